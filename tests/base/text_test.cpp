// Tests of the shared string helpers.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Text, LengthCountsUpToTheNulAndNullIsEmpty) {
    EXPECT_EQ(TextLength(nullptr), 0);
    EXPECT_EQ(TextLength(""), 0);
    // The doubled backslash is one character, which makes 2 + 1 + 5 = 8.
    EXPECT_EQ(TextLength("C:\\GAMES"), 8);
}

// Each field splits into three zones: the copied text, zeros up to size, and the untouched Z bytes
// from size on. With size 3, "abc" gives "ab", one zero and five bytes still Z.
TEST(Text, CopyCutsToSizeAndClearsTheRestOfTheField) {
    struct Case {
        uint16_t size;
        const char* src;
        const char* expected;
        uint16_t copied;
    } cases[] = {
        {8, "abc", "abc", 3}, {4, "abc", "abc", 3}, {3, "abc", "ab", 2},
        {1, "abc", "", 0},    {8, nullptr, "", 0},  {8, "", "", 0},
    };
    for (const Case& c : cases) {
        char field[8];
        // The fill differs from zero, so a byte the copy failed to clear shows up, as does one
        // written beyond size.
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(TextCopy(field, c.size, c.src), c.copied) << c.size;
        EXPECT_STREQ(field, c.expected);
        for (uint16_t i = static_cast<uint16_t>(std::strlen(c.expected)); i < c.size; i++)
            EXPECT_EQ(field[i], 0) << "stale byte at " << i;
        for (uint16_t i = c.size; i < sizeof field; i++)
            EXPECT_EQ(field[i], 'Z') << "wrote past size at " << i;
    }
}

TEST(Text, CopyWithSizeZeroWritesNothing) {
    char field[2] = {'Q', 'Q'};
    EXPECT_EQ(TextCopy(field, 0, "abc"), 0);
    EXPECT_EQ(field[0], 'Q');
}

// Unlike TextCopy this one does not clear the rest of the field, and it returns the address of the
// NUL, where a next piece of text can be put.
TEST(Text, CopyToCutsToSizeTouchesNothingBehindTheNulAndReturnsIt) {
    struct Case {
        uint16_t size;
        const char* src;
        // Null marks the row with size 0: no NUL is written, and the result is the start of the
        // field itself.
        const char* expected;
    } cases[] = {
        {8, "abc", "abc"}, {4, "abc", "abc"}, {3, "abc", "ab"},
        {1, "abc", ""},    {8, nullptr, ""},  {0, "abc", nullptr},
    };
    for (const Case& c : cases) {
        char field[8];
        std::memset(field, 'Z', sizeof field);
        char* end = TextCopyTo(field, c.size, c.src);
        size_t length = c.expected ? std::strlen(c.expected) : 0;
        EXPECT_EQ(end, field + length) << c.size;
        if (c.expected) {
            EXPECT_STREQ(field, c.expected);
        }
        // The first byte that must be untouched lies one behind the NUL, or at 0 when size is 0
        // and no NUL was written. For "abc" in 8 bytes the check covers 4 to 7, which lie inside
        // size.
        for (size_t i = length + (c.size != 0); i < sizeof field; i++)
            EXPECT_EQ(field[i], 'Z') << "wrote behind the NUL at " << i;
    }
}

// A name put over the last one of a run keeps what they share and copies the rest with its
// NUL, touching nothing behind; the result counts what was there already.
TEST(Text, ReplaceCopiesFromTheFirstDifference) {
    // In the first row the names share "D000\T0000", 10 characters, so the copy starts at the
    // digit. In the second all 15 match, yet the NUL must still be written, because a # stands in
    // its place.
    const struct {
        const char* before;
        const char* text;
        uint16_t count;
        const char* after;
        uint16_t same;
    } cases[] = {
        {"D000\\T00001.TXT##", "D000\\T00002.TXT", 15, "D000\\T00002.TXT", 10},
        {"D000\\T00001.TXT##", "D000\\T00001.TXT", 15, "D000\\T00001.TXT", 15},
        {"ABCDEFGH##", "XBCDEFGH", 8, "XBCDEFGH", 0},
        {"ABCDEFGH##", "ABC", 3, "ABC", 3},
        {"ABCDEFGH##", "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[24];
        std::strcpy(buffer, c.before);
        EXPECT_EQ(TextReplace(buffer, c.text, c.count), c.same);
        EXPECT_STREQ(buffer, c.after);
        // The NUL goes to index count, so the byte after it is the first that must keep its old
        // value: the second # in the first row, the E when "ABC" goes over "ABCDEFGH".
        EXPECT_EQ(buffer[c.count + 1], c.before[c.count + 1]);
    }
}

TEST(Text, AppendCutsWhatDoesNotFit) {
    // The size is that of the whole buffer, including the text already there. With size 6, "C:"
    // leaves room for three more characters and the NUL; "full" in 5 leaves none.
    struct Case {
        const char* start;
        uint16_t size;
        const char* src;
        const char* expected;
    } cases[] = {
        {"C:", 16, "\\GAMES", "C:\\GAMES"},
        {"C:", 6, "\\GAMES", "C:\\GA"},
        {"full", 5, "x", "full"},
        {"", 4, nullptr, ""},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.start);
        TextAppend(buffer, c.size, c.src);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(Text, EqualityWithAndWithoutCase) {
    // The last two pairs differ by just 0x20, the same distance as between a capital and its small
    // letter, so a comparison that merely ignores that bit would take them for equal.
    struct Case {
        const char* a;
        const char* b;
        int equal, equalNoCase;
    } cases[] = {
        {"setsound.exe", "setsound.exe", 1, 1},
        {"setsound.exe", "SETSOUND.EXE", 0, 1},
        {"abc", "abcd", 0, 0},
        {"abcd", "abc", 0, 0},
        {"", nullptr, 1, 1},
        {"@", "`", 0, 0}, // neighbours of the letters are no letters
        {"[", "{", 0, 0},
    };
    for (const Case& c : cases) {
        // Both sides are reduced to true or false, so the functions may return any nonzero value
        // for equal.
        EXPECT_EQ(TextEqual(c.a, c.b) != 0, c.equal != 0) << c.a;
        EXPECT_EQ(TextEqualNoCase(c.a, c.b) != 0, c.equalNoCase != 0) << c.a;
    }
}

TEST(Text, UpperChangesOnlyAsciiLetters) {
    // The backquote and the brace lie directly before a and after z, and catch a range check that
    // is off by one.
    char text[] = "dm\\game-1.exe `{z\x84\x94";
    TextUpper(text);
    EXPECT_STREQ(text, "DM\\GAME-1.EXE `{Z\x84\x94");
    EXPECT_EQ(TextUpperChar('a'), 'A');
    EXPECT_EQ(TextUpperChar('Z'), 'Z');
    EXPECT_EQ(TextUpperChar('\x81'), '\x81'); // code page 437 u-umlaut stays
    TextUpper(nullptr);
}

// The directory part ends behind the last backslash or, without one, behind the drive's colon. In
// the last case 12 characters of directory and 12 of name do not fit in 16 bytes, which gives 0
// and an empty path instead of a cut one.
TEST(Text, SiblingPathTakesTheDirectoryOfThePath) {
    char path[16];
    EXPECT_EQ(TextSiblingPath(path, sizeof path, "C:\\DM\\A.INI", "B.$$$"), 1);
    EXPECT_STREQ(path, "C:\\DM\\B.$$$");
    EXPECT_EQ(TextSiblingPath(path, sizeof path, "C:A.INI", "B.$$$"), 1);
    EXPECT_STREQ(path, "C:B.$$$");
    EXPECT_EQ(TextSiblingPath(path, sizeof path, "A.INI", "B.$$$"), 1);
    EXPECT_STREQ(path, "B.$$$");
    EXPECT_EQ(TextSiblingPath(path, sizeof path, "C:\\GAMES\\DM\\A.INI", "LONGNAME.$$$"), 0);
    EXPECT_STREQ(path, "");
}
