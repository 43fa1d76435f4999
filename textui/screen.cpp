// screen.cpp - the text-screen primitives; see screen.h for the contract.
#include "textui/screen.h"

#include "platform/platform.h"
#include "base/text.h"

extern const char SCREEN_TITLE[] = "Dunmere Installation Program";

namespace {

const uint16_t BYTES_PER_ROW = SCREEN_COLUMNS * 2;

// VGA attribute controller. Reading the input status register sends the controller's
// address/data flip-flop to its address state, so the next write to 0x3C0 is an index.
const uint16_t PORT_INPUT_STATUS = 0x3DA;
const uint16_t PORT_ATTRIBUTE_WRITE = 0x3C0;
const uint16_t PORT_ATTRIBUTE_READ = 0x3C1;
// Index 0x10 (mode control) with bit 5 set: with bit 5 clear the controller stops
// reading the palette and the display goes blank until the next index write.
const uint8_t ATTRIBUTE_MODE_INDEX = 0x30;
const uint8_t MODE_LINE_GRAPHICS = 0x04;
const uint8_t MODE_BLINK = 0x08;

// What StatusLineOf last drew on the status row: the text at StatusColumn, StatusLength
// cells long, from the buffer at StatusText, blanks around it. Only while StatusKnown is
// set: nothing else wrote the row.
const char* StatusText;
uint8_t StatusColumn;
uint8_t StatusLength;
bool StatusKnown;

// Blanks in the bar's colours over the status row's columns from up to end.
void StatusBlanks(uint16_t from, uint16_t end) {
    if (from < end)
        PlatformVideoFill(static_cast<uint16_t>(SCREEN_STATUS_ROW * BYTES_PER_ROW + from * 2),
                          CHAR_BLANK, ATTR_BAR, static_cast<uint16_t>(end - from));
}

// Offsets are worked out in 32 bits: in 16 bits a far-off coordinate would wrap round to
// a cell on the screen, and the page must only ever see cells that are really there.
uint32_t CellOffset(uint16_t column, uint16_t row) {
    return static_cast<uint32_t>(row) * BYTES_PER_ROW + static_cast<uint32_t>(column) * 2;
}

void PutCell(uint32_t offset, uint8_t character, uint8_t attribute) {
    StatusKnown = false;
    if (offset < PLATFORM_VIDEO_BYTES)
        PlatformVideoWrite(static_cast<uint16_t>(offset), character, attribute);
}

// The character DrawFrame puts at (column, row), or 0 for a cell it leaves alone. Top row
// before bottom row and left column before right column, so degenerate frames come out as
// their top and left pieces.
uint8_t FramePiece(uint16_t column, uint16_t row, uint16_t left, uint16_t top, uint16_t right,
                   uint16_t bottom) {
    if (row == top) {
        if (column == left)
            return CHAR_TOP_LEFT;
        return column == right ? CHAR_TOP_RIGHT : CHAR_HORIZONTAL;
    }
    if (row == bottom) {
        if (column == left)
            return CHAR_BOTTOM_LEFT;
        return column == right ? CHAR_BOTTOM_RIGHT : CHAR_HORIZONTAL;
    }
    return (column == left || column == right) ? CHAR_VERTICAL : 0;
}

} // namespace

// The loops stop on reaching the last column or row instead of running past it, so a
// rectangle that ends at 0xFFFF still ends.
void FillRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint8_t attribute,
              uint8_t character) {
    StatusKnown = false;
    if (left > right || top > bottom)
        return;
    // The cells of a row lie side by side: one fill each; the page bounds any count.
    uint32_t cells = (uint32_t)right - left + 1;
    uint16_t count = cells > PLATFORM_VIDEO_BYTES / 2 ? PLATFORM_VIDEO_BYTES / 2 : (uint16_t)cells;
    for (uint16_t row = top;; row++) {
        uint32_t offset = CellOffset(left, row);
        if (offset < PLATFORM_VIDEO_BYTES)
            PlatformVideoFill((uint16_t)offset, character, attribute, count);
        if (row == bottom)
            break;
    }
}

void PutText(uint16_t column, uint16_t row, const char* text, uint8_t attribute) {
    PutTextLimit(column, row, text, 0xFFFF, attribute);
}

void PutTextLimit(uint16_t column, uint16_t row, const char* text, uint16_t limit,
                  uint8_t attribute) {
    StatusKnown = false;
    uint32_t offset = CellOffset(column, row);
    if (offset < PLATFORM_VIDEO_BYTES)
        PlatformVideoText(static_cast<uint16_t>(offset), text, limit, attribute);
}

void DrawFrame(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint8_t attribute) {
    if (left > right || top > bottom)
        return;
    for (uint16_t row = top;; row++) {
        for (uint16_t column = left;; column++) {
            uint8_t piece = FramePiece(column, row, left, top, right, bottom);
            if (piece != 0)
                PutCell(CellOffset(column, row), piece, attribute);
            if (column == right)
                break;
        }
        if (row == bottom)
            break;
    }
}

void DrawSeparator(uint16_t left, uint16_t row, uint16_t right, uint8_t attribute) {
    if (left > right)
        return;
    for (uint16_t column = left;; column++) {
        uint8_t piece = CHAR_HORIZONTAL;
        if (column == left)
            piece = CHAR_TEE_RIGHT;
        else if (column == right)
            piece = CHAR_TEE_LEFT;
        PutCell(CellOffset(column, row), piece, attribute);
        if (column == right)
            break;
    }
}

void DrawWindow(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                uint8_t frameAttribute, uint8_t fillCharacter, uint8_t shadowAttribute,
                uint8_t shadowCharacter) {
    DrawFrame(left, top, right, bottom, frameAttribute);
    FillRect(left + 1, top + 1, right - 1, bottom - 1, frameAttribute, fillCharacter);
    FillRect(right + 1, top + 1, right + 2, bottom + 1, shadowAttribute, shadowCharacter);
    FillRect(left + 2, bottom + 1, right, bottom + 1, shadowAttribute, shadowCharacter);
}

void DisableBlink(void) {
    PlatformPortIn(PORT_INPUT_STATUS);
    PlatformPortOut(PORT_ATTRIBUTE_WRITE, ATTRIBUTE_MODE_INDEX);
    uint8_t mode = PlatformPortIn(PORT_ATTRIBUTE_READ);
    mode = static_cast<uint8_t>((mode | MODE_LINE_GRAPHICS) & ~MODE_BLINK);
    PlatformPortOut(PORT_ATTRIBUTE_WRITE, mode);
}

void SetCursor(uint16_t column, uint16_t row) {
    PlatformSetCursor(column, row);
}

void StatusLine(const char* text) {
    StatusLineOf(text, TextLength(text)); // null counts as empty
}

// Each cell of the row is written at most once: the text, and the blanks where it did not
// reach before (all of them when the row's contents are not known).
void StatusLineOf(const char* text, uint16_t length) {
    if (length > SCREEN_COLUMNS)
        length = SCREEN_COLUMNS;
    uint16_t column = static_cast<uint16_t>((SCREEN_COLUMNS - length) / 2);
    uint16_t end = static_cast<uint16_t>(column + length);
    if (StatusKnown) {
        // Centred texts share the middle column: the old text can stick out on each side
        // only, and only there do blanks return.
        StatusBlanks(StatusColumn, column);
        StatusBlanks(end, static_cast<uint16_t>(StatusColumn + StatusLength));
    } else {
        StatusBlanks(0, column);
        StatusBlanks(end, SCREEN_COLUMNS);
    }
    if (length > 0)
        PlatformVideoCells(static_cast<uint16_t>(SCREEN_STATUS_ROW * BYTES_PER_ROW + column * 2),
                           text, length, ATTR_STATUS_TEXT);
    StatusText = text;
    StatusColumn = static_cast<uint8_t>(column);
    StatusLength = static_cast<uint8_t>(length);
    StatusKnown = true;
}

void StatusLineFrom(const char* text, uint16_t length, uint16_t same) {
    if (!StatusKnown || text != StatusText || length != StatusLength) {
        StatusLineOf(text, length);
        return;
    }
    if (same < length)
        PlatformVideoCells(
            static_cast<uint16_t>(SCREEN_STATUS_ROW * BYTES_PER_ROW + (StatusColumn + same) * 2),
            text + same, static_cast<uint16_t>(length - same), ATTR_STATUS_TEXT);
}

void ScreenForget(void) {
    StatusKnown = false;
}

void ClearScreen(void) {
    PlatformClearScreen();
    ScreenForget();
}

void DrawBackdrop(void) {
    FillRect(0, 0, SCREEN_COLUMNS - 1, 0, ATTR_BAR, CHAR_BLANK);
    FillRect(0, 1, SCREEN_COLUMNS - 1, SCREEN_STATUS_ROW - 1, ATTR_BACKDROP, CHAR_SHADE);
    StatusLine(nullptr);
    PutText(SCREEN_TITLE_COLUMN, 0, SCREEN_TITLE, ATTR_TITLE_TEXT);
}
