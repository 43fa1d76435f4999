// The program entry and the way to a destination, on the host build.

#include <gtest/gtest.h>

#include "harness.h"
#include "installer/destination.h"
#include "platform/host/host.h"

namespace {

const std::string BANNER = "Dunmere Installation Program  Version 1.00";
const std::string CLOSING =
    BANNER + "\r\n" + BANNER + "\r\nType 'DM' at the command line to play\r\n";

class Destination : public ::testing::Test {
  protected:
    void SetUp() override {
        HostReset();
        folders.push_back(MapDriveWithFree(3, 104857600)); // C: 100 Meg
        folders.push_back(MapDriveWithFree(4, 39999488));  // D: 39 Meg
        HostSetCurrentDrive(3);                            // D: is current
    }
    void TearDown() override {
        HostReset(); // a run that ended early leaves its blocks behind
        for (auto& f : folders)
            RemoveFolder(f);
    }
    std::vector<std::string> folders;
};

// The rows of the drive list's items: after the title and six fixed lines.
std::vector<std::string> DriveItems(const Screen& screen) {
    std::vector<std::string> items;
    for (int row = 0; row < 25; row++) {
        std::string text = screen.Row(row);
        size_t end = text.find(" Meg free");
        size_t border = text.find('\xB3');
        if (end != std::string::npos && border != std::string::npos)
            items.push_back(text.substr(border + 2, end + 9 - (border + 2)));
    }
    return items;
}

TEST_F(Destination, MainMenuIsTheCentredSixLineWindow) {
    RunResult run = RunInstaller({KEY_ESC});
    ASSERT_EQ(run.screens.size(), 1u);
    const Screen& s = run.screens[0];
    // 6 lines, longest text 30: left 22, top 8, frame to column 55 and row 14.
    EXPECT_EQ(s.Row(8).substr(22, 34), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4  Main Menu  "
                                       "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(s.Row(9).substr(24, 30), "Hello!  Welcome to the Dunmere");
    EXPECT_EQ(s.Attr(24, 9), 0x1F);
    EXPECT_EQ(s.Row(12).substr(24, 30), "Continue with installation ...");
    EXPECT_EQ(s.Attr(24, 12), 0x21); // selected
    EXPECT_EQ(s.Attr(24, 13), 0x1A);
    EXPECT_EQ(s.Row(11).substr(22, 34), "\xC3" + std::string(32, '\xC4') + "\xB4");
    EXPECT_EQ(s.Row(24).substr(19, 41), "Select to start the installation process.");
    EXPECT_EQ(s.Row(0).substr(13, 28), "Dunmere Installation Program");
    EXPECT_EQ(s.cursorColumn, 24);
    EXPECT_EQ(s.cursorRow, 12);
}

struct LeaveCase {
    const char* name;
    std::vector<uint16_t> keys;
};

class Leaving : public Destination, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, EndsWithTheClosingLinesAndStatus3) {
    RunResult run = RunInstaller(GetParam().keys);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.console, CLOSING);
    for (int i = 0; i < 4000; i += 2) {
        ASSERT_EQ(run.finalCells[i], ' ');
        ASSERT_EQ(run.finalCells[i + 1], 0x07);
    }
    EXPECT_EQ(HostCursorColumn(), 0);
    EXPECT_EQ(HostCursorRow(), 0);
    EXPECT_EQ(HostKeysLeft(), 0u);
    EXPECT_EQ(HostAttributeModeRegister() & 0x0C, 0x04); // blinking stays off
}

INSTANTIATE_TEST_SUITE_P(
    AllWays, Leaving,
    ::testing::Values(LeaveCase{"EscInMainMenu", {KEY_ESC}},
                      LeaveCase{"ExitItem", {KEY_DOWN, KEY_ENTER}},
                      LeaveCase{"EscEverywhere", {KEY_ENTER, KEY_ESC, KEY_ESC}},
                      // D: 39 Meg -> warning -> "Leave installation program."
                      LeaveCase{"LeaveFromWarning",
                                {KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Destination, DriveListShowsAnsweringDrivesInOrderAndLeadsOnBySpace) {
    folders.push_back(MapDriveWithFree(7, 40000000)); // G: exactly 40,000,000
    folders.push_back(MapDriveWithFree(8, 999424));   // H: below one million
    folders.push_back(MakeTempFolder());
    HostMapDrive(9, folders.back(), 100, 512, 1, HOST_DRIVE_CRITICAL); // I: not ready
    folders.push_back(MapDriveWithFree(1, 104857600));                 // A: and Z: are never probed
    folders.push_back(MapDriveWithFree(26, 104857600));
    // Into the list, C: (enough) -> path entry, ESC back; D: -> warning, Override -> path
    // entry, ESC -> warning, Go back -> list, ESC -> menu, ESC.
    RunResult run = RunInstaller({KEY_ENTER, KEY_ENTER, KEY_ESC, KEY_DOWN, KEY_ENTER, KEY_DOWN,
                                  KEY_ENTER, KEY_ESC, KEY_UP, KEY_ENTER, KEY_ESC, KEY_ESC});
    ASSERT_EQ(run.screens.size(), 12u);
    EXPECT_EQ(DriveItems(run.screens[1]),
              (std::vector<std::string>{"C: 104 Meg free", "D: 39 Meg free", "G: 40 Meg free",
                                        "H: 0 Meg free"}));
    EXPECT_TRUE(run.screens[2].Shows("Enter a drive path to place Dunmere:"));
    EXPECT_TRUE(run.screens[2].Shows("\\GAMES\\DM"));
    EXPECT_TRUE(run.screens[3].Shows("Select Destination Drive"));
    EXPECT_TRUE(run.screens[5].Shows("Warning!!!"));
    EXPECT_TRUE(run.screens[7].Shows("Enter a drive path to place Dunmere:"));
    EXPECT_TRUE(run.screens[8].Shows("Warning!!!"));
    EXPECT_TRUE(run.screens[10].Shows("Select Destination Drive"));
    EXPECT_TRUE(run.screens[11].Shows("Main Menu"));
    EXPECT_EQ(run.status, 3);
}

// 40,000,000 bytes are enough: a drive with exactly that much goes on to the path entry,
// one sector less brings the warning.
TEST_F(Destination, ExactlyTheRequiredSpaceNeedsNoWarning) {
    const struct {
        uint32_t freeBytes;
        const char* next;
    } cases[] = {{40000000, "Enter a drive path to place Dunmere:"},
                 {40000000 - 512, "Warning!!!"}};
    for (const auto& c : cases) {
        folders.push_back(MapDriveWithFree(7, c.freeBytes)); // G:, third in the list
        RunResult run = RunInstaller(
            {KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC, KEY_ESC, KEY_ESC});
        ASSERT_GE(run.screens.size(), 5u);
        EXPECT_EQ(DriveItems(run.screens[1])[2].substr(0, 2), "G:");
        EXPECT_TRUE(run.screens[4].Shows(c.next)) << c.freeBytes;
    }
}

TEST_F(Destination, ScanKeepsTheCurrentDriveAndRescansEachTime) {
    RunInstaller({KEY_ENTER, KEY_ESC, KEY_ESC});
    EXPECT_EQ(PlatformGetDrive(), 3);
    // A drive that appears between two visits shows up on the second.
    HostReset();
    folders.push_back(MapDriveWithFree(3, 104857600));
    HostSetCurrentDrive(2);
    RunResult again = RunInstaller({KEY_ENTER, KEY_ESC, KEY_ENTER, KEY_ESC, KEY_ESC});
    EXPECT_EQ(PlatformGetDrive(), 2);
    EXPECT_TRUE(again.screens[1].Shows("C: 104 Meg free"));
    EXPECT_TRUE(again.screens[3].Shows("C: 104 Meg free"));
}

TEST_F(Destination, NoDriveLeavesGoBackSelected) {
    HostReset();
    RunResult run = RunInstaller({KEY_ENTER, KEY_ENTER, KEY_ESC});
    ASSERT_GE(run.screens.size(), 2u);
    EXPECT_FALSE(run.screens[1].Shows("Meg free"));
    EXPECT_TRUE(run.screens[1].Shows("Return to previous menu options")); // status line
    EXPECT_EQ(run.status, 3);
}

TEST_F(Destination, AtMostFourteenDrivesAreListed) {
    HostReset();
    for (int drive = 3; drive <= 25; drive++)
        folders.push_back(MapDriveWithFree(drive, 50000000));
    RunResult run = RunInstaller({KEY_ENTER, KEY_ESC, KEY_ESC});
    EXPECT_TRUE(run.screens[1].Shows("P: 50 Meg free"));
    EXPECT_FALSE(run.screens[1].Shows("Q: 50 Meg free"));
    EXPECT_TRUE(run.screens[1].Shows("Go back ..."));
}

TEST(DriveFreeBytes, ProductNeverWraps) {
    PlatformDiskFree exact = {62500, 0, 640, 1}; // 40,000,000
    EXPECT_EQ(DriveFreeBytes(&exact), 40000000u);
    PlatformDiskFree huge = {65535, 65535, 512, 127}; // about 4.26e9: just fits
    EXPECT_EQ(DriveFreeBytes(&huge), 65535u * 512u * 127u);
    PlatformDiskFree over = {65535, 65535, 32768, 64}; // 1.37e11: held at the top
    EXPECT_EQ(DriveFreeBytes(&over), 0xFFFFFFFFu);
    PlatformDiskFree none = {0, 1000, 512, 4};
    EXPECT_EQ(DriveFreeBytes(&none), 0u);
}

TEST_F(Destination, NoMemoryForADialogEndsCleanly) {
    HostLimitHeap(100);
    RunResult run = RunInstaller({KEY_ESC});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("Not enough memory to run the installer\r\n"), std::string::npos);
}

} // namespace
