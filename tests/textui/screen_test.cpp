// Screen primitives on the host back-end's video page and attribute controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/platform.h"
#include "tests/textui/picture.h"
#include "textui/screen.h"

using picture::ExpectRegion;

namespace {

// The host's video page back to untouched cells, which the screen module is told of: it
// keeps what the status row holds.
void ResetScreen() {
    HostReset();
    ScreenForget();
}

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetScreen(); }
};

bool Untouched(int column, int row) {
    return HostCellChar(column, row) == 0 && HostCellAttr(column, row) == 0;
}

void ExpectOnlyRect(int left, int top, int right, int bottom, uint8_t character,
                    uint8_t attribute) {
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            bool inside = column >= left && column <= right && row >= top && row <= bottom;
            if (inside) {
                EXPECT_EQ(character, HostCellChar(column, row)) << column << "," << row;
                EXPECT_EQ(attribute, HostCellAttr(column, row)) << column << "," << row;
            } else {
                EXPECT_TRUE(Untouched(column, row)) << column << "," << row;
            }
        }
    }
}

struct RectCase {
    uint16_t left, top, right, bottom;
};

TEST_F(ScreenTest, FillRectWritesExactlyItsCells) {
    const RectCase cases[] = {
        {5, 3, 4, 3},    // left > right
        {5, 3, 5, 2},    // top > bottom
        {0, 24, 79, 24}, // the status row
        {3, 2, 6, 4},    {7, 7, 7, 7}, {0, 0, 79, 24},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.left << "," << c.top << "-" << c.right << "," << c.bottom);
        ResetScreen();
        FillRect(c.left, c.top, c.right, c.bottom, 0x5A, 'x');
        ExpectOnlyRect(c.left, c.top, c.right, c.bottom, 'x', 0x5A);
    }
}

TEST_F(ScreenTest, PutTextRunsOnIntoTheNextRow) {
    PutText(75, 3, "ABCDEFGHIJ", 0x1F);
    EXPECT_EQ("ABCDE", picture::CharRow(75, 3, 5));
    EXPECT_EQ("FGHIJ", picture::CharRow(0, 4, 5));
    EXPECT_EQ("xxxxx", picture::AttrRow(75, 3, 5));
    EXPECT_EQ("xxxxx", picture::AttrRow(0, 4, 5));
    EXPECT_TRUE(Untouched(74, 3));
    EXPECT_TRUE(Untouched(5, 4));
}

TEST_F(ScreenTest, PutTextOfEmptyTextWritesNothing) {
    PutText(10, 10, "", 0x1F);
    PutTextLimit(10, 10, "ABC", 0, 0x1F);
    ExpectOnlyRect(1, 1, 0, 0, 0, 0);
}

TEST_F(ScreenTest, PutTextLimitStopsAtTheLimitOrTheText) {
    PutTextLimit(10, 2, "ABCDEF", 3, 0x1F);
    PutTextLimit(10, 3, "AB", 5, 0x1F);
    EXPECT_EQ("ABC`", picture::CharRow(10, 2, 4));
    EXPECT_EQ("AB``", picture::CharRow(10, 3, 4));
}

// In 16-bit arithmetic these positions would wrap round onto the page (row 410 to cell
// (32, 0), column 32768 to cell (0, 0)); they lie past its end and must stay unwritten.
TEST_F(ScreenTest, CellsPastThePageAreNeverWritten) {
    PutText(0, 410, "X", 0x1F);
    PutText(32768, 0, "X", 0x1F);
    FillRect(0, 410, 1, 410, 0x1F, 'X');
    PutText(79, 24, "XYZ", 0x1F);
    EXPECT_EQ('X', HostCellChar(79, 24));
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            if (column != 79 || row != 24) {
                EXPECT_TRUE(Untouched(column, row)) << column << "," << row;
            }
        }
    }
}

struct StatusCase {
    const char* text;
    int column; // where the text starts
};

// The bottom row as a status line shows text from column on: blanks around it, in the
// status colours.
void ExpectStatusRow(const std::string& text, size_t column) {
    std::string characters(80, ' ');
    std::string attributes(80, 'T');
    characters.replace(column, text.size(), text);
    attributes.replace(column, text.size(), std::string(text.size(), 'p'));
    ExpectRegion(0, 24, {characters}, {attributes});
}

TEST_F(ScreenTest, StatusLineCentresItsText) {
    const std::string t41(41, 'a'), t80(80, 'b'), t28(28, 'c');
    const StatusCase cases[] = {
        {nullptr, 0}, {"", 0}, {t41.c_str(), 19}, {t80.c_str(), 0}, {t28.c_str(), 26},
    };
    for (const StatusCase& c : cases) {
        std::string text = c.text ? c.text : "";
        SCOPED_TRACE(text);
        ResetScreen();
        StatusLine(c.text);
        ExpectStatusRow(text, c.column);
        EXPECT_TRUE(Untouched(79, 23));
    }
}

// Each status line over the one before, whatever their lengths, and over a row written by
// something else: the whole row as if drawn alone.
TEST_F(ScreenTest, StatusLinesInARowEachShowOnlyTheirText) {
    const std::string t41(41, 'a'), t80(80, 'b'), t28(28, 'c'), t29(29, 'd'), t1(1, 'e');
    const StatusCase sequence[] = {{t28.c_str(), 26}, {t29.c_str(), 25}, {t28.c_str(), 26},
                                   {t41.c_str(), 19}, {t1.c_str(), 39},  {t80.c_str(), 0},
                                   {"", 0},           {t41.c_str(), 19}, {nullptr, 0},
                                   {t29.c_str(), 25}, {t29.c_str(), 25}};
    for (size_t i = 0; i < sizeof sequence / sizeof sequence[0]; i++) {
        const StatusCase& c = sequence[i];
        std::string text = c.text ? c.text : "";
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << text);
        if (i == 9)
            FillRect(0, 24, 79, 24, 0x5A, 'x'); // the row written by another writer
        StatusLine(c.text);
        ExpectStatusRow(text, c.column);
    }
}

// A status line from the buffer of the last one writes only what follows the characters the
// caller says are unchanged; from another buffer, of another length or over a row written by
// something else it writes its whole row.
TEST_F(ScreenTest, StatusLineFromWritesOnlyBehindWhatTheLastOneShowed) {
    char first[16] = "Creating FILE.A";
    char second[16] = "Creating OTHERS";
    const struct {
        char* buffer;
        const char* text;
        uint16_t same;     // what the caller says is unchanged
        const char* shown; // the row's text afterwards
        bool writeRow;     // another writer covers the row first
    } steps[] = {
        {first, "Creating FILE.A", 0, "Creating FILE.A", false},
        {first, "Creating FILE.B", 14, "Creating FILE.B", false},
        {first, "Creating FILE.C", 15, "Creating FILE.B", false}, // told all is unchanged
        {second, "Creating OTHERS", 14, "Creating OTHERS", false},
        {second, "Creating OTHER", 14, "Creating OTHER", false},
        {second, "Creating OTHEX", 13, "Creating OTHEX", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        std::strcpy(step.buffer, step.text);
        if (step.writeRow)
            FillRect(0, 24, 79, 24, 0x5A, 'x');
        uint16_t length = static_cast<uint16_t>(std::strlen(step.text));
        StatusLineFrom(step.buffer, length, step.same);
        std::string text = step.shown;
        ExpectStatusRow(text, (80 - text.size()) / 2);
    }
}

TEST_F(ScreenTest, DrawFrameKeepsItsInterior) {
    FillRect(0, 0, 9, 9, 0x33, 'z');
    DrawFrame(1, 1, 6, 4, 0x1E);
    ExpectRegion(0, 0, {"zzzzzzzz", "z{====}z", "z|zzzz|z", "z|zzzz|z", "z(====)z", "zzzzzzzz"},
                 {"cccccccc", "cwwwwwwc", "cwccccwc", "cwccccwc", "cwwwwwwc", "cccccccc"});
}

struct FrameCase {
    uint16_t left, top, right, bottom;
    std::vector<std::string> characters; // from (left, top)
};

// The top row wins over the bottom row, the left column over the right one.
TEST_F(ScreenTest, DrawFrameOfOneRowOrOneColumn) {
    const FrameCase cases[] = {
        {2, 3, 8, 3, {"{=====}"}},
        {4, 1, 4, 4, {"{", "|", "|", "("}},
        {4, 1, 4, 1, {"{"}},
        {2, 3, 3, 4, {"{}", "()"}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.characters[0]);
        ResetScreen();
        DrawFrame(c.left, c.top, c.right, c.bottom, 0x1E);
        std::vector<std::string> attributes;
        for (const std::string& row : c.characters) {
            attributes.push_back(std::string(row.size(), 'w'));
        }
        ExpectRegion(c.left, c.top, c.characters, attributes);
        EXPECT_TRUE(Untouched(c.right + 1, c.top));
        EXPECT_TRUE(Untouched(c.left, c.bottom + 1));
    }
}

TEST_F(ScreenTest, DrawSeparatorHasTeesAtBothEnds) {
    DrawSeparator(3, 2, 7, 0x1E);
    DrawSeparator(5, 4, 5, 0x1E);
    ExpectRegion(2, 2, {"`>===<`"}, {"0wwwww0"});
    ExpectRegion(4, 4, {"`>`"}, {"0w0"});
}

TEST_F(ScreenTest, DrawWindowFillsAndShadows) {
    FillRect(0, 0, 79, 24, 0x33, 'z');
    DrawWindow(10, 5, 30, 9, 0x1E, ' ', 0x00, ' ');
    const std::string blank19(19, ' ');
    const std::string edge19(19, '=');
    ExpectRegion(9, 4,
                 {
                     "zzzzzzzzzzzzzzzzzzzzzzzzz",
                     "z{" + edge19 + "}zzz",
                     "z|" + blank19 + "|  z",
                     "z|" + blank19 + "|  z",
                     "z|" + blank19 + "|  z",
                     "z(" + edge19 + ")  z",
                     "zzz" + blank19 + "  z",
                     "zzzzzzzzzzzzzzzzzzzzzzzzz",
                 },
                 {
                     "ccccccccccccccccccccccccc",
                     "c" + std::string(21, 'w') + "ccc",
                     "c" + std::string(21, 'w') + "00c",
                     "c" + std::string(21, 'w') + "00c",
                     "c" + std::string(21, 'w') + "00c",
                     "c" + std::string(21, 'w') + "00c",
                     "ccc" + std::string(21, '0') + "c",
                     "ccccccccccccccccccccccccc",
                 });
}

TEST_F(ScreenTest, DrawBackdropPaintsTheWholeScreen) {
    DrawBackdrop();
    std::vector<std::string> characters, attributes;
    characters.push_back(std::string(13, ' ') + "Dunmere Installation Program" +
                         std::string(39, ' '));
    attributes.push_back(std::string(13, 'T') + std::string(28, 't') + std::string(39, 'T'));
    for (int row = 1; row <= 23; ++row) {
        characters.push_back(std::string(80, '~'));
        attributes.push_back(std::string(80, 'b'));
    }
    characters.push_back(std::string(80, ' '));
    attributes.push_back(std::string(80, 'T'));
    ExpectRegion(0, 0, characters, attributes);
}

TEST_F(ScreenTest, SetCursorMovesTheHardwareCursor) {
    SetCursor(12, 7);
    EXPECT_EQ(12, HostCursorColumn());
    EXPECT_EQ(7, HostCursorRow());
}

// Writes the attribute mode control register the way DisableBlink reaches it.
void SetModeRegister(uint8_t value) {
    PlatformPortIn(0x3DA);
    PlatformPortOut(0x3C0, 0x30);
    PlatformPortOut(0x3C0, value);
}

struct BlinkCase {
    uint8_t before, after;
};

TEST_F(ScreenTest, DisableBlinkSetsLineGraphicsAndClearsBlink) {
    const BlinkCase cases[] = {
        {0x0C, 0x04}, // the usual text-mode value
        {0x08, 0x04}, {0x00, 0x04}, {0x04, 0x04}, {0xFF, 0xF7}, {0x41, 0x45},
    };
    for (const BlinkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.before);
        ResetScreen();
        SetModeRegister(c.before);
        ASSERT_EQ(c.before, HostAttributeModeRegister());
        DisableBlink();
        EXPECT_EQ(c.after, HostAttributeModeRegister());
        DisableBlink();
        EXPECT_EQ(c.after, HostAttributeModeRegister());
    }
}

} // namespace
