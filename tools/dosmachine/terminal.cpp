// terminal.cpp - ANSI rendering and key decoding for the dosmachine command.

#include "tools/dosmachine/terminal.h"
#include "tools/dosmachine/machine.h"

#include "dosfacts/keycodes.h"
#include "dosfacts/keys.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The sixteen colours of the VGA's default text palette.
const uint32_t PALETTE[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

const uint16_t CTRL_RIGHT_BRACKET = 0x1D;
const int ESC_PAUSE_MS = 30; // an ESC alone is a key; one followed at once is a sequence

struct termios SavedMode;
uint8_t Shown[MACHINE_VIDEO_BYTES];
int ShownColumn = -1, ShownRow = -1;
bool ShownOnce = false;
std::string Pending; // bytes read but not decoded yet

void Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string Colour(uint8_t attribute, bool brightBackgrounds) {
    uint32_t fg = PALETTE[attribute & 15];
    uint32_t bg = PALETTE[brightBackgrounds ? attribute >> 4 : (attribute >> 4) & 7];
    char text[64];
    std::snprintf(text, sizeof text, "\x1b[%s38;2;%u;%u;%u;48;2;%u;%u;%um",
                  !brightBackgrounds && (attribute & 0x80) ? "5;" : "25;", fg >> 16, fg >> 8 & 255,
                  fg & 255, bg >> 16, bg >> 8 & 255, bg & 255);
    return text;
}

bool ReadMore(int timeoutMs) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0)
        return false;
    char buffer[64];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    Pending.append(buffer, static_cast<size_t>(n));
    return true;
}

struct Sequence {
    const char* text;
    uint16_t code;
};

const Sequence SEQUENCES[] = {
    {"\x1b[A", KEY_UP},           {"\x1b[B", KEY_DOWN},         {"\x1b[C", KEY_RIGHT},
    {"\x1b[D", KEY_LEFT},         {"\x1b[H", KEY_HOME},         {"\x1b[F", KEY_END},
    {"\x1b[1~", KEY_HOME},        {"\x1b[4~", KEY_END},         {"\x1b[2~", KEY_INSERT},
    {"\x1b[3~", KEY_DELETE},      {"\x1b[5~", KEY_PAGE_UP},     {"\x1b[6~", KEY_PAGE_DOWN},
    {"\x1bOP", KEY_F1},           {"\x1bOQ", KEY_F1 + 0x100},   {"\x1bOR", KEY_F1 + 0x200},
    {"\x1bOS", KEY_F1 + 0x300},   {"\x1b[15~", KEY_F1 + 0x400}, {"\x1b[17~", KEY_F1 + 0x500},
    {"\x1b[18~", KEY_F1 + 0x600}, {"\x1b[19~", KEY_F1 + 0x700}, {"\x1b[20~", KEY_F1 + 0x800},
    {"\x1b[21~", KEY_F1 + 0x900}, {"\x1bOH", KEY_HOME},         {"\x1bOF", KEY_END},
};

// Decodes the key at the front of Pending; returns the bytes it used (0: need more bytes).
size_t DecodeKey(uint16_t* code, bool* quit) {
    uint8_t c = static_cast<uint8_t>(Pending[0]);
    if (c == 0x1B) {
        if (Pending.size() == 1)
            return 0;
        for (const Sequence& s : SEQUENCES)
            if (Pending.compare(0, std::strlen(s.text), s.text) == 0) {
                *code = s.code;
                return std::strlen(s.text);
            }
        size_t end = 1; // an unknown sequence: skip it whole
        while (end < Pending.size() &&
               (end < 2 ||
                (!std::isalpha(static_cast<unsigned char>(Pending[end])) && Pending[end] != '~')))
            end++;
        *code = 0;
        return end < Pending.size() ? end + 1 : Pending.size();
    }
    *code = 0;
    if (c == CTRL_RIGHT_BRACKET)
        *quit = true;
    else if (c == '\r' || c == '\n')
        *code = KEY_ENTER;
    else if (c == 0x7F || c == 0x08)
        *code = KEY_BACKSPACE;
    else if (c == '\t')
        *code = KEY_TAB;
    else if (c >= 1 && c <= 26 && DosKeyForChar(static_cast<char>('a' + c - 1), code))
        *code = static_cast<uint16_t>((*code & 0xFF00) | c);
    else if (c < 0x80)
        DosKeyForChar(static_cast<char>(c), code);
    return 1;
}

} // namespace

bool TerminalSize(int* columns, int* rows) {
    struct winsize size = {};
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

bool TerminalBegin() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &SavedMode))
        return false;
    struct termios raw = SavedMode;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    Write("\x1b[?1049h\x1b[2J");
    ShownOnce = false;
    return true;
}

void TerminalEnd() {
    Write("\x1b[0m\x1b[?25h\x1b[?1049l");
    tcsetattr(STDIN_FILENO, TCSANOW, &SavedMode);
}

void TerminalRender(const uint8_t* video, int cursorColumn, int cursorRow, bool brightBackgrounds) {
    if (ShownOnce && std::memcmp(Shown, video, MACHINE_VIDEO_BYTES) == 0 &&
        cursorColumn == ShownColumn && cursorRow == ShownRow)
        return;
    std::string frame = "\x1b[?25l\x1b[H";
    int last = -1;
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            uint8_t attribute = video[row * 160 + column * 2 + 1];
            if (attribute != last)
                frame += Colour(attribute, brightBackgrounds);
            last = attribute;
            frame += MachineCharUtf8(video[row * 160 + column * 2]);
        }
        frame += row < 24 ? "\r\n" : "";
    }
    char cursor[64];
    std::snprintf(cursor, sizeof cursor, "\x1b[0m\x1b[%d;%dH\x1b[?25h", cursorRow + 1,
                  cursorColumn + 1);
    Write(frame + cursor);
    std::memcpy(Shown, video, MACHINE_VIDEO_BYTES);
    ShownColumn = cursorColumn;
    ShownRow = cursorRow;
    ShownOnce = true;
}

std::vector<uint16_t> TerminalReadKeys(int timeoutMs, bool* quit) {
    std::vector<uint16_t> keys;
    if (Pending.empty())
        ReadMore(timeoutMs);
    while (ReadMore(0)) {
    }
    while (!Pending.empty()) {
        uint16_t code = 0;
        size_t used = DecodeKey(&code, quit);
        if (used == 0 && !ReadMore(ESC_PAUSE_MS)) {
            code = KEY_ESC; // on its own
            used = 1;
        }
        if (used == 0)
            continue;
        Pending.erase(0, used);
        if (code)
            keys.push_back(code);
    }
    return keys;
}
