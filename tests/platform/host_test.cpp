// Tests of the host back-end: DOS path resolution and current directories, file calls and
// their DOS errors, free space and critical errors, memory, keys, screen and ports.
#include "fixture.h"

#include "platform/platform.h"
#include "platform/raw.h"

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <vector>

namespace {

class HostTest : public HostDriveTest {
  protected:
    void SetUp() override {
        HostDriveTest::SetUp();
        droot = root + "/DRIVE_D";
        std::filesystem::create_directories(droot);
        HostMapDrive(4, droot, 50, 512, 127);
        MakeHostDir("GAMES/DM");
        ASSERT_EQ(PlatformChangeDir("\\GAMES"), 0);
    }
    std::string droot;
};

int CriticalCalls;
uint16_t CountingHandler() {
    CriticalCalls++;
    return 5;
}

} // namespace

TEST_F(HostTest, PathsResolveAgainstDrivesAndCurrentDirectories) {
    struct Case {
        const char* dos;
        std::string host; // relative to C:'s folder, or "" for no mapped drive
    } cases[] = {
        {"file.txt", "/GAMES/FILE.TXT"},
        {".\\dm\\x", "/GAMES/DM/X"},
        {"\\A\\b.TXT", "/A/B.TXT"},
        {"c:..\\z", "/Z"},
        {"C:\\GAMES\\.\\DM\\..\\SAVE", "/GAMES/SAVE"},
        {"C:/GAMES/DM", "/GAMES/DM"},
        {"d:x", "/DRIVE_D/X"},
        {"D:\\X\\..\\Y", "/DRIVE_D/Y"},
        {"C:\\", ""},
        {"E:\\X", "none"},
        {"..\\..", "none"},
    };
    for (const Case& c : cases) {
        std::string expected = c.host == "none" ? "" : root + c.host;
        EXPECT_EQ(HostResolve(c.dos), expected) << c.dos;
    }
}

TEST_F(HostTest, ChangeDirWithALetterSetsThatDrivesDirectoryOnly) {
    std::filesystem::create_directories(droot + "/SUB/DEEP");
    EXPECT_EQ(PlatformChangeDir("D:\\SUB"), 0);
    EXPECT_EQ(HostCurrentDir(4), "\\SUB");
    EXPECT_EQ(HostCurrentDir(3), "\\GAMES");
    EXPECT_EQ(PlatformGetDrive(), 2);
    EXPECT_EQ(PlatformChangeDir("d:deep"), 0); // relative to D:'s own directory
    EXPECT_EQ(HostCurrentDir(4), "\\SUB\\DEEP");
    EXPECT_EQ(PlatformChangeDir("DM"), 0);
    EXPECT_EQ(HostCurrentDir(3), "\\GAMES\\DM");
    EXPECT_EQ(PlatformChangeDir("NOWHERE"), 3);
    EXPECT_EQ(PlatformChangeDir("E:\\"), 15);
    EXPECT_EQ(HostCurrentDir(3), "\\GAMES\\DM");
}

TEST_F(HostTest, CurrentDirectoryInFullForm) {
    char buffer[80];
    EXPECT_EQ(PlatformGetCurrentDir(0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "C:\\GAMES");
    EXPECT_EQ(PlatformGetCurrentDir(4, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "D:\\");
    EXPECT_NE(PlatformGetCurrentDir(5, buffer, sizeof buffer), 0);
    EXPECT_EQ(PlatformGetCurrentDir(3, buffer, 9), 0); // exactly the text and its NUL
    EXPECT_NE(PlatformGetCurrentDir(3, buffer, 8), 0);
}

TEST_F(HostTest, SetDriveChangesTheCurrentDriveWhenItExists) {
    PlatformSetDrive(3);
    EXPECT_EQ(PlatformGetDrive(), 3);
    char buffer[80];
    PlatformGetCurrentDir(0, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "D:\\");
    EXPECT_EQ(HostResolve("X.TXT"), droot + "/X.TXT");
    PlatformSetDrive(10); // K: is not there
    EXPECT_EQ(PlatformGetDrive(), 3);
}

TEST_F(HostTest, FileCallsAnswerWithDosErrors) {
    int16_t handle;
    EXPECT_EQ(RawOpen("MISSING.TXT", &handle), 2);
    EXPECT_EQ(RawOpen("\\NODIR\\A.TXT", &handle), 3);
    EXPECT_EQ(RawOpen("Q:\\A.TXT", &handle), 15);
    EXPECT_EQ(RawOpen("DM", &handle), 5);
    EXPECT_EQ(RawCreate("\\NODIR\\A.TXT", &handle), 3);
    EXPECT_EQ(PlatformMakeDir("DM"), 5);
    EXPECT_EQ(PlatformMakeDir("\\NODIR\\SUB"), 3);
    EXPECT_EQ(PlatformMakeDir("C:\\GAMES\\NEW"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/GAMES/NEW"));
    EXPECT_EQ(PlatformDeleteFile("MISSING.TXT"), 2);
    EXPECT_EQ(PlatformDeleteFile("NEW"), 5);
}

TEST_F(HostTest, RenameMovesAFileButNeverReplacesOne) {
    WriteHostFile("GAMES/A.TXT", "a");
    WriteHostFile("GAMES/B.TXT", "b");
    EXPECT_EQ(PlatformRenameFile("A.TXT", "B.TXT"), 5);
    EXPECT_EQ(ReadHostFile("GAMES/B.TXT"), "b");
    EXPECT_EQ(PlatformRenameFile("A.TXT", "DM\\C.TXT"), 0);
    EXPECT_EQ(ReadHostFile("GAMES/DM/C.TXT"), "a");
    EXPECT_FALSE(std::filesystem::exists(root + "/GAMES/A.TXT"));
    EXPECT_EQ(PlatformRenameFile("A.TXT", "D.TXT"), 2);
    EXPECT_EQ(PlatformRenameFile("B.TXT", "D:\\B.TXT"), 17);
    EXPECT_EQ(PlatformDeleteFile("B.TXT"), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/GAMES/B.TXT"));
}

TEST_F(HostTest, ReplaceFilePutsTheNewFileInPlaceAndKeepsTheOldOneOnFailure) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> before; // files in C:\GAMES
        const char* fresh;
        const char* path;
        int result;
        std::map<std::string, std::string> after; // every file in C:\GAMES afterwards
    } cases[] = {
        {"an old file",
         {{"NEW.TMP", "new"}, {"A.TXT", "old"}},
         "NEW.TMP",
         "A.TXT",
         0,
         {{"A.TXT", "new"}}},
        {"no old file", {{"NEW.TMP", "new"}}, "NEW.TMP", "A.TXT", 0, {{"A.TXT", "new"}}},
        // A file that holds a spare name is none of the run's: it stays, the next name serves.
        {"a spare's name held",
         {{"NEW.TMP", "new"}, {"A.TXT", "old"}, {"OLDFILE1.$$$", "kept"}},
         "NEW.TMP",
         "A.TXT",
         0,
         {{"A.TXT", "new"}, {"OLDFILE1.$$$", "kept"}}},
        {"the old file has the spare's name",
         {{"NEW.TMP", "new"}, {"OLDFILE1.$$$", "old"}},
         "NEW.TMP",
         "OLDFILE1.$$$",
         0,
         {{"OLDFILE1.$$$", "new"}}},
        {"no new file", {{"A.TXT", "old"}}, "NEW.TMP", "A.TXT", 2, {{"A.TXT", "old"}}},
    };
    std::vector<std::pair<std::string, std::string>> allHeld = {{"NEW.TMP", "new"},
                                                                {"A.TXT", "old"}};
    for (char n = '1'; n <= '9'; n++)
        allHeld.push_back({std::string("OLDFILE") + n + ".$$$", std::string(1, n)});
    std::map<std::string, std::string> allKept(allHeld.begin() + 1, allHeld.end());
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"every spare's name held", allHeld, "NEW.TMP", "A.TXT", 5, allKept});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root + "/GAMES");
        for (const auto& file : c.before)
            WriteHostFile("GAMES/" + file.first, file.second);
        EXPECT_EQ(PlatformReplaceFile(c.fresh, c.path), c.result);
        std::map<std::string, std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/GAMES"))
            after[entry.path().filename().string()] =
                ReadHostFile("GAMES/" + entry.path().filename().string());
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(HostTest, CreateSpareTakesTheFirstNameNothingHoldsAndChangesNoOtherFile) {
    struct Case {
        const char* what;
        std::vector<std::string> files, folders; // in C:\GAMES, each file holding its name
        const char* taken;                       // the spare's name, or "" for none
    } cases[] = {
        {"a free directory", {"A.TXT"}, {}, "NEWFILE1.$$$"},
        {"a file of the first name", {"NEWFILE1.$$$", "OLDFILE1.$$$"}, {}, "NEWFILE2.$$$"},
        {"a folder of the first name", {}, {"NEWFILE1.$$$"}, "NEWFILE2.$$$"},
        {"every name held but the last",
         {"NEWFILE1.$$$", "NEWFILE2.$$$", "NEWFILE3.$$$", "NEWFILE4.$$$", "NEWFILE5.$$$",
          "NEWFILE6.$$$", "NEWFILE7.$$$"},
         {"NEWFILE8.$$$"},
         "NEWFILE9.$$$"},
        {"every name held",
         {"NEWFILE1.$$$", "NEWFILE2.$$$", "NEWFILE3.$$$", "NEWFILE4.$$$", "NEWFILE5.$$$",
          "NEWFILE6.$$$", "NEWFILE7.$$$", "NEWFILE8.$$$", "NEWFILE9.$$$"},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root + "/GAMES");
        MakeHostDir("GAMES");
        for (const std::string& name : c.files)
            WriteHostFile("GAMES/" + name, name);
        for (const std::string& name : c.folders)
            MakeHostDir("GAMES/" + name);
        char spare[200] = "x";
        Stream* s = PlatformCreateSpare(spare, sizeof spare, "C:\\GAMES\\CONFIG.INI", "w");
        EXPECT_EQ(s != nullptr, c.taken[0] != 0);
        EXPECT_EQ(std::string(spare), c.taken[0] ? std::string("C:\\GAMES\\") + c.taken : "");
        if (s) {
            StreamPrintf(s, "new\n");
            EXPECT_EQ(StreamClose(s), 0);
            EXPECT_EQ(ReadHostFile(std::string("GAMES/") + c.taken), "new\r\n");
        }
        for (const std::string& name : c.files)
            EXPECT_EQ(ReadHostFile("GAMES/" + name), name);
        for (const std::string& name : c.folders)
            EXPECT_TRUE(std::filesystem::is_directory(root + "/GAMES/" + name));
    }
}

TEST_F(HostTest, DeniedCreateFailsWithAccessDenied) {
    HostDenyCreate(3, true);
    EXPECT_EQ(StreamOpen("NEW.TXT", "w"), nullptr);
    int16_t handle;
    EXPECT_EQ(RawCreate("NEW.TXT", &handle), 5);
    EXPECT_NE(StreamOpen("D:\\NEW.TXT", "w"), nullptr); // other drives still work
    StreamCloseAll();
}

TEST_F(HostTest, FileTimeIsRecordedAndReachesTheHostFile) {
    Stream* s = StreamOpen("DM\\GAME.EXE", "wb");
    ASSERT_NE(s, nullptr);
    StreamWrite("MZ", 1, 2, s);
    StreamFlush(s);
    // 1994-06-17 13:45:30: date (14 << 9) | (6 << 5) | 17, time (13 << 11) | (45 << 5) | 15
    const uint16_t date = (14 << 9) | (6 << 5) | 17, time = (13 << 11) | (45 << 5) | 15;
    EXPECT_EQ(PlatformSetFileTime(StreamHandle(s), time, date), 0);
    StreamClose(s);
    HostStamp stamp;
    ASSERT_TRUE(HostStampOf(HostResolve("C:\\GAMES\\DM\\GAME.EXE"), &stamp));
    EXPECT_EQ(stamp.time, time);
    EXPECT_EQ(stamp.date, date);
    struct stat info;
    ASSERT_EQ(stat((root + "/GAMES/DM/GAME.EXE").c_str(), &info), 0);
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 94);
    EXPECT_EQ(local.tm_mon, 5);
    EXPECT_EQ(local.tm_mday, 17);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 30);
    EXPECT_FALSE(HostStampOf(root + "/GAMES/OTHER", &stamp));
    EXPECT_EQ(PlatformSetFileTime(19, time, date), 6);
}

TEST_F(HostTest, FreeSpaceAnswersTheMappedFigures) {
    PlatformDiskFree free = {};
    PlatformGetDiskFree(4, &free);
    EXPECT_EQ(free.availableClusters, 50);
    EXPECT_EQ(free.bytesPerSector, 512);
    EXPECT_EQ(free.sectorsPerCluster, 127);
    PlatformGetDiskFree(0, &free); // the current drive, C:
    EXPECT_EQ(free.availableClusters, 1000);
    EXPECT_EQ(free.sectorsPerCluster, 8);
    PlatformGetDiskFree(25, &free);
    EXPECT_EQ(free.sectorsPerCluster, 0xFFFF);
}

TEST_F(HostTest, CriticalDriveCallsTheHandlerAndLeavesTheResult) {
    HostMapDrive(5, droot, 7, 512, 4, HOST_DRIVE_CRITICAL);
    CriticalCalls = 0;
    PlatformHookCriticalError(CountingHandler);
    PlatformDiskFree free = {0x1111, 0x2222, 0x3333, 0x4444};
    PlatformGetDiskFree(5, &free);
    EXPECT_EQ(CriticalCalls, 1);
    EXPECT_EQ(free.availableClusters, 0x1111);
    EXPECT_EQ(free.totalClusters, 0x2222);
    EXPECT_EQ(free.bytesPerSector, 0x3333);
    EXPECT_EQ(free.sectorsPerCluster, 0x4444);
    // A handle call fails with the handler's code.
    EXPECT_EQ(StreamOpen("E:\\X.TXT", "w"), nullptr);
    EXPECT_EQ(PlatformMakeDir("E:\\DIR"), 5);
    EXPECT_EQ(CriticalCalls, 3);
}

TEST_F(HostTest, CriticalErrorWithoutAHandlerStopsTheRun) {
    HostMapDrive(5, droot, 7, 512, 4, HOST_DRIVE_CRITICAL);
    PlatformDiskFree free = {};
    EXPECT_EQ(HostRun([&] {
                  PlatformGetDiskFree(5, &free);
                  return 0;
              }),
              -1000);
    EXPECT_NE(HostStopReason().find("critical"), std::string::npos);
}

TEST_F(HostTest, HeapLimitAndLiveBytes) {
    HostLimitHeap(1000);
    void* a = PlatformAlloc(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(PlatformAlloc(401), nullptr);
    void* b = PlatformAlloc(400);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(HostHeapInUse(), 1000u);
    PlatformFree(a);
    PlatformFree(nullptr);
    EXPECT_EQ(HostHeapInUse(), 400u);
    PlatformFree(b);
    EXPECT_EQ(HostHeapInUse(), 0u);
    int stray;
    EXPECT_EQ(HostRun([&] {
                  PlatformFree(&stray);
                  return 0;
              }),
              -1000);
}

TEST_F(HostTest, KeysComeFromTheQueueAndAnEmptyQueueStopsTheRun) {
    HostPushKeys({0x011B, 0x1C0D});
    std::vector<std::pair<uint16_t, size_t>> seen;
    HostOnKeyRead([&](uint16_t code) { seen.push_back({code, HostKeysLeft()}); });
    EXPECT_TRUE(PlatformKeyWaiting());
    EXPECT_EQ(HostKeysLeft(), 2u); // waiting leaves the key there
    EXPECT_EQ(PlatformReadKey(), 0x011B);
    EXPECT_EQ(PlatformReadKey(), 0x1C0D);
    EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, size_t>>{{0x011B, 2}, {0x1C0D, 1}}));
    EXPECT_EQ(HostRun([] { return static_cast<int>(PlatformReadKey()); }), -1000);
    EXPECT_NE(HostStopReason(), "");
}

TEST_F(HostTest, IdlePollingStopsAfterTheLimit) {
    int polls = 0;
    int status = HostRun([&] {
        for (;;) {
            polls++;
            if (PlatformKeyWaiting())
                return 1;
        }
    });
    EXPECT_EQ(status, -1000);
    EXPECT_EQ(polls, HOST_IDLE_POLLS);
    // A key in between starts the count again.
    polls = 0;
    HostRun([&] {
        for (int i = 0; i < HOST_IDLE_POLLS - 1; i++)
            PlatformKeyWaiting();
        HostPushKey(0x5000);
        PlatformKeyWaiting();
        PlatformReadKey();
        for (;;) {
            polls++;
            PlatformKeyWaiting();
        }
        return 0;
    });
    EXPECT_EQ(polls, HOST_IDLE_POLLS);
}

TEST_F(HostTest, VideoWritesStayInsideThePage) {
    PlatformVideoWrite(24 * 160 + 79 * 2, 'Z', 0x1F);
    PlatformVideoWrite(PLATFORM_VIDEO_BYTES, 'X', 0x4E);
    PlatformVideoWrite(0xFFFE, 'X', 0x4E);
    EXPECT_EQ(HostCellChar(79, 24), 'Z');
    EXPECT_EQ(HostCellAttr(79, 24), 0x1F);
    EXPECT_EQ(HostRowText(24).back(), 'Z');
    PlatformSetCursor(12, 3);
    EXPECT_EQ(HostCursorColumn(), 12);
    EXPECT_EQ(HostCursorRow(), 3);
}

TEST_F(HostTest, ClearScreenUsesTheConsoleAttributeWithoutBlink) {
    HostSetConsoleAttribute(0x9E);
    PlatformSetCursor(5, 5);
    PlatformClearScreen();
    for (int row = 0; row < 25; row++)
        for (int column = 0; column < 80; column++) {
            ASSERT_EQ(HostCellChar(column, row), ' ');
            ASSERT_EQ(HostCellAttr(column, row), 0x1E);
        }
    EXPECT_EQ(HostCursorColumn(), 0);
    EXPECT_EQ(HostCursorRow(), 0);
}

TEST_F(HostTest, AttributeControllerTakesTheBlinkSequence) {
    EXPECT_EQ(HostAttributeModeRegister(), 0x08);
    PlatformPortOut(0x3C0, 0x30); // leaves the flip-flop in the data state
    PlatformPortIn(0x3DA);        // back to the index state
    PlatformPortOut(0x3C0, 0x30);
    uint8_t mode = PlatformPortIn(0x3C1);
    EXPECT_EQ(mode, 0x08);
    PlatformPortOut(0x3C0, static_cast<uint8_t>((mode | 0x04) & ~0x08));
    EXPECT_EQ(HostAttributeModeRegister(), 0x04);
    PlatformPortOut(0x3C0, 0x31); // the next pair writes another register
    PlatformPortOut(0x3C0, 0x55);
    EXPECT_EQ(HostAttributeModeRegister(), 0x04);
}

TEST_F(HostTest, RunProgramRecordsTheNameAndReturnsTheSetResult) {
    EXPECT_EQ(PlatformRunProgram("SETSOUND.EXE"), -1);
    std::string dirSeen;
    HostSetProgramResult(0x0094,
                         [&](const std::string&, const std::string& dir) { dirSeen = dir; });
    PlatformChangeDir("DM");
    EXPECT_EQ(PlatformRunProgram("setsound.exe"), 0x0094);
    EXPECT_EQ(dirSeen, "C:\\GAMES\\DM");
    EXPECT_EQ(HostProgramsRun(), (std::vector<std::string>{"SETSOUND.EXE", "setsound.exe"}));
}

TEST_F(HostTest, ResetRestoresTheStartState) {
    HostPushKey(1);
    PlatformVideoWrite(0, 'A', 7);
    PlatformPortOut(0x3C0, 0x30);
    PlatformPortOut(0x3C0, 0x00);
    PlatformConsoleLine("x");
    PlatformSetDrive(3);
    HostReset();
    EXPECT_EQ(HostKeysLeft(), 0u);
    EXPECT_EQ(HostVideo()[0], 0);
    EXPECT_EQ(HostAttributeModeRegister(), 0x08);
    EXPECT_EQ(HostConsole(), "");
    EXPECT_EQ(PlatformGetDrive(), 2);
    EXPECT_EQ(HostResolve("C:\\X"), ""); // no drives
}
