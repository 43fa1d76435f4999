// KEYS.EXE - a small full-screen program: switches blinking off, writes a title and a text
// that runs off the end of the page, then polls the keyboard and lists each key's code until
// ESC. The exit status is the number of keys.

#include "base/format.h"
#include "dosfacts/keycodes.h"
#include "platform/platform.h"

namespace {

void Text(uint16_t column, uint16_t row, const char* text, uint8_t attribute) {
    for (uint16_t i = 0; text[i]; i++)
        PlatformVideoWrite(static_cast<uint16_t>(row * 160 + (column + i) * 2),
                           static_cast<uint8_t>(text[i]), attribute);
}

void BlinkOff() {
    PlatformPortIn(0x3DA);
    PlatformPortOut(0x3C0, 0x30);
    uint8_t mode = PlatformPortIn(0x3C1);
    PlatformPortOut(0x3C0, static_cast<uint8_t>((mode | 0x04) & ~0x08));
}

} // namespace

int ProgramMain(int, char**) {
    PlatformConsoleLine("keys");
    PlatformClearScreen();
    BlinkOff();
    Text(0, 0, "Press keys \xB1\xC9\xCD\xBB", 0x9F);
    // Run off the end of the page: only the cells on it may be written, by either writer (the
    // second puts the last cell's "N" again).
    PlatformVideoText(PLATFORM_VIDEO_BYTES - 4, "END!", 4, 0x4E);
    PlatformVideoCells(PLATFORM_VIDEO_BYTES - 2, "N!", 2, 0x4E);
    int count = 0;
    char line[40];
    for (;;) {
        while (!PlatformKeyWaiting()) {
        }
        uint16_t code = PlatformReadKey();
        if (code == KEY_ESC)
            break;
        count++;
        FormatString(line, sizeof line, "key %04x", code);
        Text(0, static_cast<uint16_t>(1 + count), line, 0x1E);
        FormatString(line, sizeof line, "Got %d", count);
        Text(40, 0, line, 0x07);
        PlatformSetCursor(static_cast<uint16_t>(count), 20);
    }
    PlatformConsoleLine("bye");
    return count;
}
