// screen.h - drawing on the 80 x 25 colour text screen, straight into video memory.
//
// Everything the installer shows full-screen is made of these: filled rectangles, texts,
// single-line frames and separators, framed windows with a shadow, the shaded backdrop with
// its title bar, and the status line in row 24. Each cell is stored at once through the
// platform's video calls; nothing is buffered or read back, and nothing waits for the
// display.
//
// Callers may rely on:
// - Positions are (column, row), both counted from 0 at the top left; rectangles include
//   both corners. A rectangle with left > right or top > bottom writes nothing.
// - PutText does not clip: past column 79 it goes on at column 0 of the next row. Cells
//   that would lie beyond the last one of the page (row 24, column 79) are never written,
//   however large the coordinates.
// - The screen and the cursor are the only state; DisableBlink changes the VGA once and
//   nothing switches blinking on again.
#ifndef DUNMERE_TEXTUI_SCREEN_H
#define DUNMERE_TEXTUI_SCREEN_H

#include <stdint.h>

#define SCREEN_COLUMNS 80
#define SCREEN_ROWS 25
#define SCREEN_STATUS_ROW 24
#define SCREEN_TITLE_COLUMN 13

// Attributes: background colour in the high nibble, foreground in the low one. With blinking
// off none of them needs bit 7, so they look the same before and after DisableBlink.
#define ATTR_BAR 0x79           // light blue on light grey: title bar and status line blanks
#define ATTR_STATUS_TEXT 0x70   // black on light grey
#define ATTR_TITLE_TEXT 0x71    // blue on light grey
#define ATTR_BACKDROP 0x08      // dark grey on black
#define ATTR_WINDOW 0x1E        // yellow on blue: frame, interior, dialog title, separators
#define ATTR_TEXT 0x1F          // white on blue
#define ATTR_MENU 0x1A          // light green on blue
#define ATTR_MENU_SELECTED 0x21 // blue on green
#define ATTR_INPUT 0x0F         // white on black
#define ATTR_SHADOW 0x00        // black on black
#define ATTR_PLAIN 0x07         // light grey on black: the DOS screen the installer leaves

// Code page 437 characters the primitives draw.
#define CHAR_BLANK 0x20
#define CHAR_SHADE 0xB1
#define CHAR_TOP_LEFT 0xDA
#define CHAR_TOP_RIGHT 0xBF
#define CHAR_BOTTOM_LEFT 0xC0
#define CHAR_BOTTOM_RIGHT 0xD9
#define CHAR_HORIZONTAL 0xC4
#define CHAR_VERTICAL 0xB3
#define CHAR_TEE_RIGHT 0xC3 // vertical line branching right: a separator's left end
#define CHAR_TEE_LEFT 0xB4  // vertical line branching left: a separator's right end

// The text of the title bar, drawn from SCREEN_TITLE_COLUMN of row 0.
extern const char SCREEN_TITLE[];

// Every cell of the rectangle gets the character and the attribute.
void FillRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint8_t attribute,
              uint8_t character);

// The text's characters from (column, row) rightwards, each with the attribute.
void PutText(uint16_t column, uint16_t row, const char* text, uint8_t attribute);

// PutText of at most limit characters of the text: how a window keeps a text inside itself.
void PutTextLimit(uint16_t column, uint16_t row, const char* text, uint16_t limit,
                  uint8_t attribute);

// A single-line frame on the rectangle's edge cells; the interior keeps what it held. On a
// rectangle one row high only top-row pieces appear, one column wide only left-column ones.
void DrawFrame(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint8_t attribute);

// A horizontal line from left to right with T-pieces at both ends (one T-piece, the left
// one, when left equals right).
void DrawSeparator(uint16_t left, uint16_t row, uint16_t right, uint8_t attribute);

// Frame, interior filled with fillCharacter in the frame attribute, and a shadow two columns
// wide on the right (rows top + 1 to bottom + 1) and one row high below (columns left + 2 to
// right). The shadow replaces what lay under it.
void DrawWindow(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                uint8_t frameAttribute, uint8_t fillCharacter, uint8_t shadowAttribute,
                uint8_t shadowCharacter);

// Makes attribute bit 7 select bright backgrounds instead of blinking, and lets the line
// graphics characters join across cells. Running it again changes nothing more.
void DisableBlink(void);

// Moves the hardware cursor of display page 0; its shape stays as it is.
void SetCursor(uint16_t column, uint16_t row);

// Row 24 as blanks in ATTR_BAR with the text centred in ATTR_STATUS_TEXT; an odd surplus
// puts the extra blank on the right. Null is the empty text. Texts of more than 80
// characters start at column 0 and are cut at the end of the row.
void StatusLine(const char* text);

// StatusLine of a text whose length (up to its NUL) the caller knows already.
//
// The run writes the status line for every file it installs, so the module keeps what the
// row holds and writes only the cells that change. Every other writer here forgets it; a
// caller that lets anything else write the screen (PlatformClearScreen, a child program)
// calls ScreenForget behind it.
void StatusLineOf(const char* text, uint16_t length);

// StatusLineOf of a text in the buffer the last status line came from, whose first same
// characters are still those it showed: when the length is the same as well, only the
// characters behind them are written.
void StatusLineFrom(const char* text, uint16_t length, uint16_t same);

// The screen may hold anything now: the next status line writes its whole row.
void ScreenForget(void);

// PlatformClearScreen and ScreenForget.
void ClearScreen(void);

// Repaints the whole screen: title bar, shaded rows 1-23, empty status line, title text.
void DrawBackdrop(void);

#endif
