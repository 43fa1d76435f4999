// The boxes drawn without a loop, and the abort check, called directly on the host build.

#include <gtest/gtest.h>

#include "harness.h"
#include "installer/boxes.h"
#include "installer/destination.h"
#include "platform/host/host.h"

namespace {

std::string RowText(int row, int from, int length) {
    return HostRowText(row).substr(from, length);
}

bool StatusEmpty() {
    return HostRowText(24) == std::string(80, ' ') && HostCellAttr(0, 24) == 0x79;
}

struct BoxCase {
    const char* name;
    void (*show)();
    int left, top, right, bottom; // the frame
    int titleColumn;
    const char* title;
};

class Boxes : public ::testing::TestWithParam<BoxCase> {
  protected:
    void SetUp() override { HostReset(); }
    void TearDown() override { HostReset(); }
};

// Each box: its frame where the layout puts it, its title centred in the top border,
// nothing selected, so the status line stays empty.
TEST_P(Boxes, SitWhereTheLayoutPutsThem) {
    const BoxCase& c = GetParam();
    c.show();
    EXPECT_EQ(HostCellChar(c.left, c.top), 0xDA);
    EXPECT_EQ(HostCellChar(c.right, c.top), 0xBF);
    EXPECT_EQ(HostCellChar(c.left, c.bottom), 0xC0);
    EXPECT_EQ(HostCellChar(c.right, c.bottom), 0xD9);
    EXPECT_EQ(RowText(c.top, c.titleColumn, static_cast<int>(std::string(c.title).size())),
              c.title);
    EXPECT_EQ(HostCellAttr(c.titleColumn, c.top), 0x1E);
    EXPECT_EQ(HostCellAttr(c.left + 2, c.top + 2), 0x1F);
    EXPECT_TRUE(StatusEmpty());
    EXPECT_EQ(HostKeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Drawn, Boxes,
    ::testing::Values(
        // 5 lines, longest 33: left 20, top 9; title of 17 at 22 + 8.
        BoxCase{"Searching", ShowSearchingBox, 20, 9, 56, 14, 30, "  Searching ...  "},
        // 6 lines, longest 38: left 18, top 8; title of 18 at 20 + 10.
        BoxCase{"Installing", ShowInstallingBox, 18, 8, 59, 14, 30, "  Installing ...  "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorBox, ShowsItsLinesAndTakesExactlyOneKey) {
    HostReset();
    static const char* const lines[] = {"first line", "the second, longer line", nullptr};
    HostPushKeys({KEY_ESC, KEY_ENTER});
    int status = HostRun([]() {
        ShowErrorBox(lines);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(HostKeysLeft(), 1u); // ENTER is still waiting
    HostReset();
    HostPushKeys({0x2E03, 0x0000, KEY_ESC, KEY_ENTER}); // break keys close nothing
    HostRun([]() {
        ShowErrorBox(lines);
        return 0;
    });
    EXPECT_EQ(HostKeysLeft(), 1u);
    // 3 lines, longest 23: left 25, top 10, frame to row 13.
    EXPECT_EQ(HostCellChar(25, 10), 0xDA);
    EXPECT_EQ(RowText(10, 32, 13), "  Error !!!  ");
    EXPECT_EQ(RowText(11, 27, 10), "first line");
    EXPECT_EQ(RowText(12, 27, 23), "the second, longer line");
    EXPECT_EQ(HostCellChar(25, 13), 0xC0);
    EXPECT_EQ(RowText(24, 26, 28), "Press any key to continue...");
    HostReset();
}

TEST(ErrorBox, AListOfMoreThan24LinesStopsAt24) {
    HostReset();
    static const char* lines[31];
    for (int i = 0; i < 30; i++)
        lines[i] = "line";
    lines[30] = nullptr;
    HostPushKey(KEY_ENTER);
    HostRun([]() {
        ShowErrorBox(lines);
        return 0;
    });
    // 25 lines would not fit: the window keeps to the screen, its last row above the status.
    for (int row = 0; row < 24; row++)
        for (int column = 0; column < 80; column++)
            ASSERT_NE(HostCellChar(column, row), 0) << column << "," << row;
    HostReset();
}

struct AbortCase {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t abortAfter;
    size_t keysLeft;
};

class AbortCheck : public ::testing::TestWithParam<AbortCase> {};

TEST_P(AbortCheck, OnlyEscAndTheBreakKeysOpenTheConfirmation) {
    HostReset();
    HostPushKeys(GetParam().keys);
    AbortRequested = 0;
    HostRun([]() {
        CheckAbortKey();
        return 0;
    });
    EXPECT_EQ(AbortRequested, GetParam().abortAfter);
    EXPECT_EQ(HostKeysLeft(), GetParam().keysLeft);
    // Whatever happened, the Installing box is what the caller finds on return, unless the
    // key was swallowed without a box.
    if (GetParam().keys[0] == KEY_ESC || PlatformIsBreakKey(GetParam().keys[0])) {
        EXPECT_EQ(RowText(8, 30, 18), "  Installing ...  ");
        EXPECT_TRUE(StatusEmpty());
    }
    HostReset();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AbortCheck,
    ::testing::Values(AbortCase{"LetterIsSwallowed", {'a', KEY_ESC}, 0, 1},
                      AbortCase{"EnterIsSwallowed", {KEY_ENTER}, 0, 0},
                      AbortCase{"Continue", {KEY_ESC, KEY_ENTER}, 0, 0},
                      AbortCase{"EscInTheConfirmation", {KEY_ESC, KEY_ESC}, 0, 0},
                      AbortCase{"Abort", {KEY_ESC, KEY_DOWN, KEY_ENTER}, 1, 0},
                      AbortCase{"CtrlCAborts", {0x2E03, KEY_DOWN, KEY_ENTER}, 1, 0},
                      AbortCase{"CtrlBreakContinues", {0x0000, KEY_ENTER}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
