// TEXT.EXE - the DOS program's text scans on the machine. Writes to TEXT.OUT, one byte
// each: for every byte value c from 1 to 255 where TextSkipNameCharacters stops in "AcB"
// (0 to 3 characters in), then the low and high byte of TextLength for each length of
// TEXT_LENGTHS and for a null text, then the same two bytes of TextSameLength for each case
// of SAME_CASES, then for each of them again those of TextReplace and a byte for its copy.

#include "base/text.h"
#include "platform/platform.h"

namespace {

const uint16_t TEXT_LENGTHS[] = {0, 1, 2, 3, 255, 256, 1001};
char Text[1024];

// TextSameLength from start on for count characters with a copy of Text changed at changed.
struct SameCase {
    uint16_t start, count, changed;
};
const SameCase SAME_CASES[] = {{0, 0, 0}, {0, 1, 0},       {0, 1, 1},       {3, 5, 5},
                               {3, 5, 8}, {0, 1001, 1000}, {0, 1001, 2000}, {7, 300, 7}};

void PutByte(Stream* out, uint8_t byte) {
    StreamWrite(&byte, 1, 1, out);
}

} // namespace

int ProgramMain(int, char**) {
    Stream* out = StreamOpen("TEXT.OUT", "wb");
    if (!out) {
        PlatformConsoleLine("cannot create TEXT.OUT");
        return 1;
    }
    for (uint16_t c = 1; c < 256; c++) {
        const char text[] = {'A', static_cast<char>(c), 'B', 0};
        PutByte(out, static_cast<uint8_t>(TextSkipNameCharacters(text) - text));
    }
    for (uint16_t length : TEXT_LENGTHS) {
        for (uint16_t i = 0; i < length; i++)
            Text[i] = static_cast<char>('a' + i % 26);
        Text[length] = 0;
        uint16_t got = TextLength(Text);
        PutByte(out, static_cast<uint8_t>(got));
        PutByte(out, static_cast<uint8_t>(got >> 8));
    }
    uint16_t none = TextLength(nullptr);
    PutByte(out, static_cast<uint8_t>(none));
    PutByte(out, static_cast<uint8_t>(none >> 8));
    // Text as the length cases left it, 1001 characters, against a copy changed at one place.
    static char other[sizeof Text];
    for (const SameCase& c : SAME_CASES) {
        for (uint16_t i = 0; i < sizeof Text; i++)
            other[i] = Text[i];
        if (c.changed < sizeof Text)
            other[c.changed] = '#';
        uint16_t got = TextSameLength(Text + c.start, other + c.start, c.count);
        PutByte(out, static_cast<uint8_t>(got));
        PutByte(out, static_cast<uint8_t>(got >> 8));
    }
    // TextReplace of the same cases, into the changed copy: its result, then 1 when the copy
    // then holds the text's count characters and a NUL, and the byte behind them as it was.
    for (const SameCase& c : SAME_CASES) {
        for (uint16_t i = 0; i < sizeof Text; i++)
            other[i] = Text[i];
        if (c.changed < sizeof Text)
            other[c.changed] = '#';
        uint16_t end = static_cast<uint16_t>(c.start + c.count);
        char behind = other[end + 1];
        uint16_t got = TextReplace(other + c.start, Text + c.start, c.count);
        bool copied = other[end] == 0 && other[end + 1] == behind;
        for (uint16_t i = c.start; i < end; i++)
            copied = copied && other[i] == Text[i];
        PutByte(out, static_cast<uint8_t>(got));
        PutByte(out, static_cast<uint8_t>(got >> 8));
        PutByte(out, copied ? 1 : 0);
    }
    return StreamClose(out) == 0 ? 0 : 1;
}
