// The machine's host-side pieces: code page 437, key codes, the key script, screen dumps.

#include "tests/dosmachine/fixture.h"

#include <iconv.h>

namespace {

// glibc's own CP437 table is an independent source for the upper half.
std::string IconvCp437(uint8_t c) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    char in[1] = {static_cast<char>(c)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return std::string(out, sizeof out - outLeft);
}

TEST(MachineCp437, UpperHalfMatchesIconv) {
    for (int c = 0x80; c <= 0xFF; c++)
        EXPECT_EQ(MachineCharUtf8(static_cast<uint8_t>(c)), IconvCp437(static_cast<uint8_t>(c)))
            << "code " << c;
}

TEST(MachineCp437, VideoGlyphsOfControlCodesAndAscii) {
    EXPECT_EQ(MachineCharUtf8(0x00), " ");
    EXPECT_EQ(MachineCharUtf8(0x01), "\u263A");
    EXPECT_EQ(MachineCharUtf8(0x1A), "\u2192");
    EXPECT_EQ(MachineCharUtf8('A'), "A");
    EXPECT_EQ(MachineCharUtf8(0xB1), "\u2592");
    EXPECT_EQ(MachineCharUtf8(0xC9), "\u2554");
}

TEST(MachineKeys, NamesAndCharactersGiveBiosCodes) {
    const struct {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"Enter", 0x1C0D},  {"Esc", 0x011B}, {"Up", 0x4800},        {"Down", 0x5000},
        {"a", 0x1E61},      {"A", 0x1E41},   {"1", 0x0231},         {"!", 0x0221},
        {"\\", 0x2B5C},     {"/", 0x352F},   {"Backspace", 0x0E08}, {"0x2E03", 0x2E03},
        {"Ctrl-C", 0x2E03},
    };
    for (const auto& c : cases) {
        uint16_t code = 0;
        EXPECT_TRUE(MachineKeyByName(c.name, &code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    uint16_t code = 0;
    EXPECT_FALSE(MachineKeyByName("Nope", &code));
    EXPECT_FALSE(MachineKeyByName("0x12345", &code));
}

TEST(MachineKeyScript, ReadsKeysTextAndWaitsAndNamesTheBadLine) {
    Machine* m = MachineCreate();
    std::string error;
    EXPECT_TRUE(
        MachineLoadKeyScript(m, "# comment\nwait Main Menu\nkey Down\ntype ab\n\n", &error));
    EXPECT_EQ(MachineKeysLeft(m), 4u);
    EXPECT_FALSE(MachineLoadKeyScript(m, "key Enter\nkey Nope\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(MachineLoadKeyScript(m, "type \xC3\xA9\n", &error));
    MachineFree(m);
}

TEST(MachineScreenDump, TextRowsThenAttributeRows) {
    uint8_t video[MACHINE_VIDEO_BYTES] = {};
    video[0] = 'H';
    video[1] = 0x1F;
    video[2] = 0xCD;
    video[3] = 0x07;
    std::string text = MachineScreenDump(video, false);
    EXPECT_EQ(text.substr(0, text.find('\n')), "H\u2550" + std::string(78, ' '));
    std::string full = MachineScreenDump(video, true);
    size_t attributes = full.find("\n\n") + 2;
    EXPECT_EQ(full.substr(attributes, 6), "1F0700");
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 51);
}

} // namespace
