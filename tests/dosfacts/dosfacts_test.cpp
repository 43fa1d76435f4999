// DOS's facts on the host side: the key script every tool reads, and the MZ header of the
// program the build makes.

#include "dosfacts/keycodes.h"
#include "dosfacts/keyscript.h"
#include "dosfacts/mz.h"
#include "dosfacts/stamp.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyScript, ReadsEveryFormOfItem) {
    std::vector<KeyScriptStep> steps;
    std::string error;
    ASSERT_TRUE(KeyScriptParse("# comment\r\n\n  wait   Install Complete!  \nkey Enter\n"
                               "key a\nkey 0x2E03\ntype A:\nwait \xE2\x95\x94 box\n",
                               &steps, &error))
        << error;
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_TRUE(steps[0].wait);
    EXPECT_EQ(steps[0].text, "  Install Complete!  "); // blanks behind the first one stay
    const uint16_t keys[] = {KEY_ENTER, 0x1E61, 0x2E03, 0x1E41, 0x273A};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_FALSE(steps[i + 1].wait) << i;
        EXPECT_EQ(steps[i + 1].key, keys[i]) << i;
    }
    EXPECT_EQ(steps[6].text, "\xE2\x95\x94 box");
    EXPECT_EQ(steps[6].screenText, "\xC9 box"); // code page 437, as video memory holds it
}

TEST(KeyScript, NamesTheFirstLineItCannotRead) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"key Enter\nkey Nope\n", "line 2: cannot read \"key Nope\""},
        {"wait\n", "line 1: cannot read \"wait\""},
        {"key 0x12345\n", "line 1: cannot read \"key 0x12345\""},
        {"type \xC3\xA9\n", "line 1: cannot read \"type \xC3\xA9\""},
        {"press Enter\n", "line 1: cannot read \"press Enter\""},
    };
    for (const auto& c : cases) {
        std::vector<KeyScriptStep> steps;
        std::string error;
        EXPECT_FALSE(KeyScriptParse(c.script, &steps, &error)) << c.script;
        EXPECT_EQ(error, c.error);
    }
}

TEST(Stamp, PacksLocalTimeOrUtcAndClampsToTheYearsDosHas) {
    const struct {
        time_t when;
        uint16_t time, date;
    } cases[] = {
        {LocalTime(1997, 7, 24, 13, 45, 31), 13 << 11 | 45 << 5 | 15, 17 << 9 | 7 << 5 | 24},
        {LocalTime(1975, 6, 1, 12, 0, 0), 0, 1 << 5 | 1},
        {LocalTime(2120, 1, 1, 0, 0, 0), 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
    };
    for (const auto& c : cases) {
        DosStamp stamp = StampFromLocalTime(c.when);
        EXPECT_EQ(stamp.time, c.time);
        EXPECT_EQ(stamp.date, c.date);
    }
    // two-second steps
    EXPECT_EQ(StampToLocalTime(StampFromLocalTime(cases[0].when)), cases[0].when - 1);
    DosStamp utc = StampFromTime(852076800 + 3600); // 1997-01-01 01:00:00 UTC
    EXPECT_EQ(utc.time, 1 << 11);
    EXPECT_EQ(utc.date, 17 << 9 | 1 << 5 | 1);
    EXPECT_EQ(StampToTime(utc), 852076800 + 3600);
}

TEST(Mz, TheBuiltProgramsHeaderCoversTheFileAndRoundTrips) {
    std::vector<uint8_t> exe = ReadBytes(STUB_PATH);
    MzHeader header;
    ASSERT_TRUE(MzParse(exe.data(), exe.size(), &header));
    EXPECT_EQ(MzFileBytes(header), static_cast<int64_t>(exe.size()));
    EXPECT_EQ(header.relocations, 0);
    EXPECT_LE(header.minExtra, header.maxExtra);
    uint8_t again[MZ_HEADER_BYTES];
    MzFormat(header, again);
    EXPECT_TRUE(std::equal(again, again + MZ_HEADER_BYTES, exe.begin()));
    EXPECT_FALSE(MzParse(exe.data(), MZ_HEADER_BYTES - 1, &header));
}

} // namespace
