// dialog.h - framed windows with a title, text lines, separators, menu items and one-line
// input fields, and the modal key loop that drives them.
//
// A dialog is built with DialogCreate and the add operations in screen order, then either
// drawn once (DialogShow, for boxes that stay up while work goes on) or run (DialogRun, for
// menus and the path entry), then released with DialogFree by whoever created it. Up and
// Down move the highlight over menu items and input fields, ENTER calls the highlighted
// line's callback, ESC calls the title's callback (DialogClose unless the creator gave
// another), and other keys edit a highlighted input field. Callbacks run inside the loop
// and may run further dialogs; each drawing repaints the whole screen, so only the
// innermost dialog shows, and the one below is drawn again when the callback returns.
//
// Callers may rely on:
// - Texts are copied (at most DIALOG_TEXT_MAX characters, longer ones are cut), the rest of
//   the field filled with NUL; descriptions are kept as pointers and must outlive the dialog.
// - A dialog holds at most DIALOG_MAX_LINES lines, its title included; an add operation on a
//   full dialog, or on a null dialog, adds nothing.
// - The window and its shadow always lie on the screen. Up to DIALOG_MAX_SHOWN lines and
//   texts of up to DIALOG_MAX_WIDTH characters come out centred and whole; beyond that the
//   window stops at the screen's edge, longer texts are cut at its right border, and lines
//   past the last row shown are neither drawn nor selectable.
// - An input field never holds more characters than its dialog's width at the last layout.
// - QuitAll ends every running loop in turn without drawing anything again; creating a
//   dialog clears it, so a dialog created after DialogQuitAll cancels the quit.
// - DialogFree does nothing for null or for a dialog whose loop is still running.
#ifndef DUNMERE_TEXTUI_DIALOG_H
#define DUNMERE_TEXTUI_DIALOG_H

#include <stdint.h>

#define DIALOG_MAGIC 0x11223344ul
#define DIALOG_FREED 0x44332211ul

#define DIALOG_MAX_LINES 25
#define DIALOG_TEXT_BYTES 80
#define DIALOG_TEXT_MAX (DIALOG_TEXT_BYTES - 1)
// The largest window that fits with its shadow: width + 6 columns, lines + 2 rows.
#define DIALOG_MAX_WIDTH 74
#define DIALOG_MAX_SHOWN 23

enum DialogLineKind {
    LINE_TITLE = 0,     // line 0 only: centred in the top border; its callback is ESC's
    LINE_TEXT = 1,      // plain text
    LINE_MENU = 2,      // selectable; ENTER calls its callback
    LINE_SEPARATOR = 3, // a line across the window; its text only counts for the width
    LINE_INPUT = 4      // selectable; typing edits its text, ENTER calls its callback
};

typedef struct Dialog Dialog;

// line: the index of the line whose callback this is; argument: that line's argument.
typedef void (*DialogCallback)(Dialog* dialog, uint16_t line, int32_t argument);

typedef struct DialogLine {
    uint8_t kind;                 // a DialogLineKind
    char text[DIALOG_TEXT_BYTES]; // NUL-terminated, NUL-filled behind the text
    const char* description;      // status-line text while selected; null shows it empty
    DialogCallback callback;      // null: ENTER does nothing
    int32_t argument;
} DialogLine;

struct Dialog {
    uint32_t magic;     // DIALOG_MAGIC while live, DIALOG_FREED once released
    uint16_t lineCount; // lines in use, the title included
    DialogLine lines[DIALOG_MAX_LINES];
    uint16_t width;    // longest text at the last layout (bounded by DIALOG_MAX_WIDTH)
    uint16_t left;     // column of the left border
    uint16_t top;      // row of the top border, where the title is
    uint8_t closed;    // 1 unless its DialogRun loop is running
    uint16_t selected; // highlighted line; 0 (the title) when none can be selected
};

// 1 at program start. Every running DialogRun loop closes its dialog while it is 1.
extern uint8_t QuitAll;

// Clears QuitAll first, then makes the record: a zero-filled block from PlatformAlloc with
// the title as line 0, closed. A null callback becomes DialogClose. Null when the heap
// cannot supply the block.
Dialog* DialogCreate(const char* title, DialogCallback callback, int32_t argument);

void DialogAddText(Dialog* dialog, const char* text);
void DialogAddSeparator(Dialog* dialog, const char* text);
void DialogAddMenuItem(Dialog* dialog, const char* text, const char* description,
                       DialogCallback callback, int32_t argument);
void DialogAddInput(Dialog* dialog, const char* text, const char* description,
                    DialogCallback callback, int32_t argument);

// The line's live text buffer (what the user typed into an input field). Null for a null
// dialog or an index at or past DIALOG_MAX_LINES.
char* DialogLineText(Dialog* dialog, uint16_t line);

// Layout and the whole drawing; returns at once, leaving closed and selected as they were.
void DialogShow(Dialog* dialog);

// The modal loop: lays out, selects the first menu item or input field, draws, and handles
// keys until the dialog is closed or QuitAll is set. Returns at once for null.
void DialogRun(Dialog* dialog);

// Closes the dialog: its running loop returns at the end of its current pass.
void DialogEnd(Dialog* dialog);

// DialogEnd as a callback; the other arguments are ignored.
void DialogClose(Dialog* dialog, uint16_t line, int32_t argument);

void DialogQuitAll(void);

// DialogQuitAll as a callback; the arguments are ignored.
void DialogQuitAllCallback(Dialog* dialog, uint16_t line, int32_t argument);

// Marks the record DIALOG_FREED and releases it, unless it is null or its loop is running.
// Its picture stays on the screen until something is drawn over it.
void DialogFree(Dialog* dialog);

// The steps of showing and running, for the loop and for tests.
void DialogLayout(Dialog* dialog);        // width, left and top from the lines
void DialogInitSelection(Dialog* dialog); // the first selectable line, or 0
void DialogDraw(Dialog* dialog);          // backdrop, window, every line
void DialogDrawLine(Dialog* dialog, uint16_t line);
void DialogSelect(Dialog* dialog, uint16_t line);   // redraws the old and the new line
void DialogSelectNext(Dialog* dialog);              // Down: the next selectable line, no wrap
void DialogSelectPrevious(Dialog* dialog);          // Up: the previous selectable line, no wrap
void DialogEnter(Dialog* dialog);                   // the selected line's callback, then a redraw
void DialogEditInput(Dialog* dialog, uint16_t key); // a key into the selected input field

#endif
