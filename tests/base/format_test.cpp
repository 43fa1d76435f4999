// Tests of the formatter: each row against the result C's printf gives for the same format,
// written out by hand, and the cut and NUL rules of format.h.
#include "base/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Formats into a 128-byte buffer through FormatV, so an expected text must stay below 128
// characters or it is cut. The length check sits here so that each row also proves the returned
// count, which leaves out the NUL.
std::string Format(const char* format, ...) {
    char out[128];
    va_list args;
    va_start(args, format);
    int length = FormatV(out, sizeof out, format, args);
    va_end(args);
    EXPECT_EQ(length, static_cast<int>(std::string(out).size()));
    return out;
}

} // namespace

TEST(Format, Conversions) {
    // The smallest value has no positive counterpart in 32 bits, so a formatter that simply
    // negates it overflows. The l rows pass 32-bit values, whatever the width of the host's long.
    const int32_t minimum = INT32_MIN;
    const uint32_t maximum = UINT32_MAX;
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {Format("Creating file %s", "CONFIG.INI"), "Creating file CONFIG.INI"},
        {Format("[%s]", static_cast<const char*>(nullptr)), "[]"},
        {Format("%c:\\", 'D'), "D:\\"},
        {Format("%d %d %d", 0, 42, -42), "0 42 -42"},
        {Format("%u", 65535u), "65535"},
        {Format("%x %X", 0xbeefu, 0xbeefu), "beef BEEF"},
        {Format("%ld", minimum), "-2147483648"},
        {Format("%lu", maximum), "4294967295"},
        {Format("%lx %lX", static_cast<uint32_t>(0x1A2B3C4D), static_cast<uint32_t>(0xFFu)),
         "1a2b3c4d FF"},
        {Format("%ld MB", static_cast<int32_t>(38)), "38 MB"},
        {Format("[%5d]", 42), "[   42]"},
        {Format("[%-5d]", 42), "[42   ]"},
        {Format("[%05d]", 42), "[00042]"},
        {Format("[%05d]", -42), "[-0042]"},
        {Format("[%-05d]", 42), "[42   ]"},
        {Format("[%04X]", 0xAu), "[000A]"},
        {Format("[%2d]", 12345), "[12345]"},
        {Format("[%8s]", "abc"), "[     abc]"},
        {Format("[%-8s]", "abc"), "[abc     ]"},
        {Format("[%3c]", 'x'), "[  x]"},
        {Format("100%%"), "100%"},
        {Format("%d%%", 50), "50%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, UnknownConversionsAreCopiedAsWritten) {
    EXPECT_EQ(Format("a%qb"), "a%qb");
    // The unknown conversion takes no argument: the 7 is still there for the %d behind it.
    EXPECT_EQ(Format("%5q|%d", 7), "%5q|7");
    EXPECT_EQ(Format("end%"), "end%");
    // The format ends in the middle of a conversion, after its flags; what was read so far is
    // copied and the NUL is not passed.
    EXPECT_EQ(Format("end%-0"), "end%-0");
}

TEST(Format, OutputIsCutToSizeAndAlwaysTerminated) {
    // Six bytes hold five characters and the NUL, so "installer" becomes "insta" and the count is
    // 5, not the uncut 9.
    char out[6];
    EXPECT_EQ(FormatString(out, sizeof out, "%s", "installer"), 5);
    EXPECT_STREQ(out, "insta");
    EXPECT_EQ(FormatString(out, sizeof out, "%d", -123456), 5);
    EXPECT_STREQ(out, "-1234");
    EXPECT_EQ(FormatString(out, 1, "abc"), 0);
    EXPECT_STREQ(out, "");
    // With size 0 there is no room even for the NUL, so the marker must survive.
    out[0] = 'Q';
    EXPECT_EQ(FormatString(out, 0, "abc"), 0);
    EXPECT_EQ(out[0], 'Q');
}
