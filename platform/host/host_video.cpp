// host_video.cpp - the host back-end's screen: video memory as an array, the cursor, the
// console attribute and the VGA attribute controller.

#include "platform/host/internal.h"

namespace {

struct VideoState {
    uint8_t video[PLATFORM_VIDEO_BYTES] = {};
    int cursorColumn = 0, cursorRow = 0;
    uint8_t consoleAttribute = 0x07;
    bool attributeDataNext = false; // the attribute controller's flip-flop
    uint8_t attributeIndex = 0;
    uint8_t attributeRegisters[0x20] = {};

    VideoState() { attributeRegisters[0x10] = 0x08; } // colour text mode with blinking on
};

VideoState& State() {
    static VideoState state;
    return state;
}

} // namespace

void HostResetVideo() {
    State() = VideoState();
}

void PlatformVideoWrite(uint16_t offset, uint8_t character, uint8_t attribute) {
    if (offset >= PLATFORM_VIDEO_BYTES)
        return;
    State().video[offset] = character;
    if (offset + 1u < PLATFORM_VIDEO_BYTES)
        State().video[offset + 1] = attribute;
}

void PlatformVideoFill(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count) {
    for (; count > 0 && offset < PLATFORM_VIDEO_BYTES; count--, offset += 2)
        PlatformVideoWrite(offset, character, attribute);
}

void PlatformVideoText(uint16_t offset, const char* text, uint16_t count, uint8_t attribute) {
    for (; count > 0 && *text != 0 && offset < PLATFORM_VIDEO_BYTES; count--, offset += 2)
        PlatformVideoWrite(offset, static_cast<uint8_t>(*text++), attribute);
}

void PlatformVideoCells(uint16_t offset, const char* text, uint16_t count, uint8_t attribute) {
    for (; count > 0 && offset < PLATFORM_VIDEO_BYTES; count--, offset += 2)
        PlatformVideoWrite(offset, static_cast<uint8_t>(*text++), attribute);
}

void PlatformSetCursor(uint16_t column, uint16_t row) {
    State().cursorColumn = column & 0xFF;
    State().cursorRow = row & 0xFF;
}

void PlatformClearScreen(void) {
    uint8_t attribute = State().consoleAttribute & 0x7F;
    for (uint16_t offset = 0; offset < PLATFORM_VIDEO_BYTES; offset += 2)
        PlatformVideoWrite(offset, ' ', attribute);
    PlatformSetCursor(0, 0);
}

// Only the VGA attribute controller is emulated: 3DAh resets its flip-flop, 3C0h takes an
// index and a value in turn, 3C1h reads the indexed register.
uint8_t PlatformPortIn(uint16_t port) {
    VideoState& s = State();
    switch (port) {
    case 0x3DA:
        s.attributeDataNext = false;
        return 0;
    case 0x3C0:
        return s.attributeIndex;
    case 0x3C1:
        return s.attributeRegisters[s.attributeIndex & 0x1F];
    default:
        return 0xFF;
    }
}

void PlatformPortOut(uint16_t port, uint8_t value) {
    VideoState& s = State();
    if (port != 0x3C0)
        return;
    if (s.attributeDataNext)
        s.attributeRegisters[s.attributeIndex & 0x1F] = value;
    else
        s.attributeIndex = value;
    s.attributeDataNext = !s.attributeDataNext;
}

const uint8_t* HostVideo() {
    return State().video;
}

static int CellOffset(int column, int row) {
    if (column < 0 || column >= 80 || row < 0 || row >= 25)
        return -1;
    return row * 160 + column * 2;
}

uint8_t HostCellChar(int column, int row) {
    int at = CellOffset(column, row);
    return at < 0 ? 0 : State().video[at];
}

uint8_t HostCellAttr(int column, int row) {
    int at = CellOffset(column, row);
    return at < 0 ? 0 : State().video[at + 1];
}

std::string HostRowText(int row) {
    std::string text;
    for (int column = 0; column < 80; column++)
        text += static_cast<char>(HostCellChar(column, row));
    return text;
}

int HostCursorColumn() {
    return State().cursorColumn;
}

int HostCursorRow() {
    return State().cursorRow;
}

void HostSetConsoleAttribute(uint8_t attribute) {
    State().consoleAttribute = attribute;
}

uint8_t HostAttributeModeRegister() {
    return State().attributeRegisters[0x10];
}

bool HostScreenShows(const std::string& text) {
    for (int row = 0; row < 25; row++)
        if (HostRowText(row).find(text) != std::string::npos)
            return true;
    return false;
}
