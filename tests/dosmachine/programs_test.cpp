// Programs built with the project's DOS toolchain and runtime, run on the machine: the
// free-space query and critical errors through the runtime's int 24h stub, files and
// stamps, a full disk, exec along PATH, memory limits, keys and the screen, the command.

#include "dosfacts/mz.h"
#include "dosfacts/psp.h"
#include "tests/dosmachine/fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& console) {
    std::vector<std::string> lines;
    std::istringstream in(console);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct FreeLine {
    unsigned available, total, bytesPerSector, sectorsPerCluster, flag, current;
};

// DISKFREE.EXE's lines by drive letter.
std::map<char, FreeLine> FreeLines(const std::string& console) {
    std::map<char, FreeLine> lines;
    for (const std::string& line : Lines(console)) {
        FreeLine f;
        char letter;
        if (std::sscanf(line.c_str(), "%c: %u %u %u %u flag %u current %u", &letter, &f.available,
                        &f.total, &f.bytesPerSector, &f.sectorsPerCluster, &f.flag,
                        &f.current) == 7)
            lines[letter] = f;
    }
    return lines;
}

uint64_t Product(const FreeLine& f) {
    return uint64_t(f.available) * f.bytesPerSector * f.sectorsPerCluster;
}

TEST_F(MachineTest, FreeSpaceAndCriticalErrorsThroughTheRuntimeStub) {
    Install("DISKFREE.EXE", Drive('C', 40000000));
    Drive('D', 39999999);
    Drive('E');
    Drive('F');
    Drive('G', 10000000000ull);
    Drive('H', 0);
    MachineSetCritical(machine, 'E', MACHINE_CRITICAL_ALL);
    MachineSetCritical(machine, 'F', MACHINE_CRITICAL_FREE_SPACE);
    MachineResult result = MachineRun(machine, "C:\\DISKFREE.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    std::map<char, FreeLine> lines = FreeLines(MachineConsole(machine));
    ASSERT_EQ(lines.size(), 6u) << MachineConsole(machine);
    EXPECT_EQ(Product(lines['C']), 40000000u);
    EXPECT_EQ(lines['C'].bytesPerSector, 512u);
    EXPECT_LE(Product(lines['D']), 39999999u); // no three 16-bit factors give it exactly
    EXPECT_EQ(Product(lines['D']) / 1000000, 39u);
    EXPECT_EQ(Product(lines['G']), 65535ull * 512 * 128);
    EXPECT_EQ(Product(lines['H']), 0u);
    for (char letter : {'C', 'D', 'G', 'H'})
        EXPECT_EQ(lines[letter].flag, 0u) << letter;
    for (char letter : {'E', 'F'}) {
        EXPECT_EQ(lines[letter].flag, 1u) << letter;
        EXPECT_EQ(lines[letter].current, 2u) << letter; // the next DOS call works
    }
    EXPECT_NE(MachineConsole(machine).find("create failed flag 1"), std::string::npos);
    EXPECT_EQ(MachineConsole(machine).find("Retry"), std::string::npos);
    EXPECT_TRUE(MachineNotes(machine).empty());
}

TEST_F(MachineTest, CriticalErrorWithoutHandlerFailsTheCallAndIsNoted) {
    std::string c = Drive('C');
    Install("DISKFREE.EXE", c);
    WriteBytes(c + "/NOHOOK", {});
    Drive('E');
    MachineSetCritical(machine, 'E', MACHINE_CRITICAL_ALL);
    MachineResult result = MachineRun(machine, "C:\\DISKFREE.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    std::map<char, FreeLine> lines = FreeLines(MachineConsole(machine));
    EXPECT_EQ(lines.count('E'), 0u); // failed like an invalid drive
    EXPECT_NE(MachineConsole(machine).find("create failed flag 0"), std::string::npos);
    ASSERT_EQ(MachineNotes(machine).size(), 2u);
    EXPECT_NE(MachineNotes(machine)[0].find("no int 24h handler"), std::string::npos);
}

TEST_F(MachineTest, FilesDirectoriesStampsFullDiskAndRefusedCreate) {
    std::string c = Drive('C');
    std::string d = Drive('D');
    std::string e = Drive('E');
    Install("FILES.EXE", c);
    MachineLimitWrites(machine, 'D', 1500);
    MachineDenyCreate(machine, 'E', true);
    MachineResult result = MachineRun(machine, "C:\\FILES.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    std::vector<std::string> expected = {
        "mkdir 0",
        "mkdir again 5",
        "chdir 0",
        "cwd 0",
        "C:\\OUT",
        "write 20000",
        "flush 0",
        "stamp 0",
        "close 0",
        "read 20000",
        "wrong 0",
        "eof 1",
        "rename 0",
        "rename onto 5",
        "delete 0",
        "delete missing 2",
        "missing 0",
        "deep 63 0",
        "deep 64 3",
        "deep enter 0",
        "deep rename 3",
        "C:\\OUT\\D1234567\\D1234567\\D1234567\\D1234567\\D1234567\\D1234567\\ABCDE",
    };
    std::vector<std::string> lines = Lines(MachineConsole(machine));
    ASSERT_GE(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(lines[i], expected[i]);
    EXPECT_EQ(lines.back(), "denied 0");
    EXPECT_EQ(MachineCurrentDir(machine, 'C'), "\\OUT");

    std::string data = ReadFile(c + "/OUT/DATA.BIN");
    ASSERT_EQ(data.size(), 20000u);
    for (uint32_t at = 0; at < data.size(); at++)
        ASSERT_EQ(uint8_t(data[at]), uint8_t(at * 7 + at / 256)) << at;
    MachineStamp stamp = {};
    ASSERT_TRUE(MachineStampOf(machine, "C:\\OUT\\DATA.BIN", &stamp));
    EXPECT_EQ(stamp.time, 13 << 11 | 45 << 5 | 15);
    EXPECT_EQ(stamp.date, 17 << 9 | 7 << 5 | 24);
    struct stat info;
    ASSERT_EQ(stat((c + "/OUT/DATA.BIN").c_str(), &info), 0);
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 97);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 24);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 30);

    EXPECT_EQ(ReadFile(c + "/OUT/LINES.TXT"), "one\r\ntwo 2\r\n");
    EXPECT_FALSE(std::filesystem::exists(c + "/OUT/NOTES.TXT"));
    EXPECT_FALSE(std::filesystem::exists(c + "/OUT/GONE.TMP"));
    EXPECT_EQ(std::filesystem::file_size(d + "/FULL.BIN"), 1500u); // what fitted
    EXPECT_NE(MachineConsole(machine).find("full close 1"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(e));
}

TEST_F(MachineTest, ChildFoundAlongPathRunsAndReturnsItsCode) {
    Install("PARENT.EXE", Drive('C'));
    std::string d = Drive('D');
    std::filesystem::create_directories(d + "/BIN");
    Install("CHILD.EXE", d + "/BIN");
    std::filesystem::rename(d + "/BIN/CHILD.EXE", d + "/BIN/child.exe"); // found all the same
    MachineSetEnv(machine, "PATH", "D:\\NONE;D:\\BIN");
    MachineResult result = MachineRun(machine, "C:\\PARENT.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    std::vector<std::string> expected = {"parent starts", "D:\\BIN\\CHILD.EXE", "child 94",
                                         "missing -1", "drive 3"};
    EXPECT_EQ(Lines(MachineConsole(machine)), expected);
    EXPECT_EQ(MachineCurrentDrive(machine), 3);

    std::vector<std::pair<std::string, int>> runs;
    for (const MachineProgram& program : MachinePrograms(machine))
        runs.push_back({program.path, program.error ? -program.error : program.returnCode});
    std::vector<std::pair<std::string, int>> want = {
        {"C:\\PARENT.EXE", 0},       {"C:\\CHILD.EXE", -2},  {"D:\\NONE\\CHILD.EXE", -3},
        {"D:\\BIN\\CHILD.EXE", 148}, {"D:\\NOSUCH.EXE", -2}, {"D:\\NONE\\NOSUCH.EXE", -3},
        {"D:\\BIN\\NOSUCH.EXE", -2},
    };
    EXPECT_EQ(runs, want);

    // The child's environment is a copy of its parent's, with its own path behind it.
    auto environment = [this](uint16_t psp) {
        std::vector<uint8_t> word = MachineReadMemory(machine, psp, PSP_ENVIRONMENT, 2);
        std::vector<uint8_t> raw =
            MachineReadMemory(machine, uint16_t(word[0] | word[1] << 8), 0, 80);
        return std::string(raw.begin(), raw.end());
    };
    std::string parent = environment(MachinePrograms(machine)[0].psp);
    std::string child = environment(MachinePrograms(machine)[3].psp);
    size_t strings = parent.find(std::string("\0\0", 2)) + 2;
    EXPECT_EQ(child.substr(0, strings), parent.substr(0, strings));
    EXPECT_EQ(child.substr(strings, 19), std::string("\x01\0D:\\BIN\\CHILD.EXE\0", 19));
}

// The program's own heap (platform/dos/heap.cpp) on real DOS memory: blocks given back
// merge with free neighbours, and only with free ones.
TEST_F(MachineTest, TheProgramsHeapMergesFreedNeighbours) {
    Install("MEMORY.EXE", Drive('C'));
    ASSERT_EQ(MachineRun(machine, "C:\\MEMORY.EXE").end, MACHINE_EXITED);
    std::string console = MachineConsole(machine);
    EXPECT_NE(console.find(" between no whole yes\r\n"), std::string::npos) << console;
}

TEST_F(MachineTest, SmallConventionalMemoryGivesTheProgramOnlyItsMinimum) {
    std::string c = Drive('C');
    Install("MEMORY.EXE", c);
    ASSERT_EQ(MachineRun(machine, "C:\\MEMORY.EXE").end, MACHINE_EXITED);
    unsigned plenty = 0;
    std::sscanf(MachineConsole(machine).c_str(), "heap %u", &plenty);
    uint16_t psp = MachinePrograms(machine).at(0).psp;

    // The header's own minimum: PSP, load image and minimum extra paragraphs.
    std::vector<uint8_t> exe = ReadBytes(c + "/MEMORY.EXE");
    MzHeader header;
    ASSERT_TRUE(MzParse(exe.data(), exe.size(), &header));
    unsigned image = static_cast<unsigned>(MzFileBytes(header)) - MzHeaderBytes(header);
    unsigned need = 0x10 + (image + 15) / 16 + header.minExtra;
    EXPECT_GT(plenty, 30000u);

    for (unsigned paragraphs : {need, need - 1}) {
        MachineFree(machine);
        machine = MachineCreate();
        MachineMapDrive(machine, 'C', c);
        MachineSetMemory(machine, (psp + paragraphs) * 16);
        MachineResult result = MachineRun(machine, "C:\\MEMORY.EXE");
        if (paragraphs < need) {
            EXPECT_EQ(result.end, MACHINE_STOPPED);
            EXPECT_NE(result.stopReason.find("DOS error 8"), std::string::npos);
            continue;
        }
        ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
        EXPECT_EQ(MachinePrograms(machine).at(0).paragraphs, need);
        unsigned minimum = 0;
        std::sscanf(MachineConsole(machine).c_str(), "heap %u", &minimum);
        EXPECT_GE(minimum, 3584u); // the linker's smallest heap is 4096 bytes
        EXPECT_LE(minimum, 4096u);
    }
}

class MachineKeysTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        Install("KEYS.EXE", Drive('C'));
        MachineSetConsoleAttribute(machine, 0x9B);
    }
};

TEST_F(MachineKeysTest, ScriptWaitsForTheScreenAndSnapshotsIt) {
    MachinePushWait(machine, "Press keys \u2592\u2554\u2550\u2557");
    MachinePushKey(machine, 0x1E61);
    MachinePushKey(machine, 0x5000);
    MachinePushWait(machine, "Got 2");
    MachinePushKey(machine, 0x011B);
    std::vector<uint16_t> read;
    MachineOnKeyRead(machine, [&read](Machine*, uint16_t code) { read.push_back(code); });
    MachineResult result = MachineRun(machine, "C:\\KEYS.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(read, (std::vector<uint16_t>{0x1E61, 0x5000, 0x011B}));
    EXPECT_EQ(MachineConsole(machine), "keys\r\nbye\r\n");
    EXPECT_EQ(MachineAttributeModeRegister(machine), 0x04); // blink off, line graphics on

    ASSERT_EQ(MachineWaits(machine).size(), 2u);
    const MachineSnapshot& first = MachineWaits(machine)[0];
    EXPECT_EQ(first.video[0], 'P');
    EXPECT_EQ(first.video[1], 0x9F);
    EXPECT_EQ(first.video[3995], 0x1B); // cleared in the console attribute, blink bit off
    EXPECT_EQ(std::string(first.video + 3996, first.video + 4000), "E\x4EN\x4E");
    std::vector<uint8_t> past = MachineReadMemory(machine, 0xB800, 4000, 4);
    EXPECT_EQ(std::string(past.begin(), past.end()).find_first_of("D!"), std::string::npos);
    const MachineSnapshot& second = MachineWaits(machine)[1];
    std::string rows = MachineScreenDump(second.video, false);
    std::vector<std::string> screen = Lines(rows);
    EXPECT_EQ(screen[2].substr(0, 8), "key 1e61");
    EXPECT_EQ(screen[3].substr(0, 8), "key 5000");
    EXPECT_EQ(second.cursorColumn, 2);
    EXPECT_EQ(second.cursorRow, 20);
    EXPECT_EQ(second.currentDrive, 2);
    EXPECT_EQ(second.currentDirs[2], "\\");
    EXPECT_EQ(MachineRowText(machine, 20).substr(0, 5), "  bye"); // console at the cursor
}

TEST_F(MachineKeysTest, ScriptThatCannotBeMetStopsTheRunWithTheReason) {
    MachineSetIdlePollLimit(machine, 1000);
    MachinePushWait(machine, "Never shown");
    MachineResult waiting = MachineRun(machine, "C:\\KEYS.EXE");
    EXPECT_EQ(waiting.end, MACHINE_STOPPED);
    EXPECT_NE(waiting.stopReason.find("\"Never shown\""), std::string::npos) << waiting.stopReason;

    MachineFree(machine);
    machine = MachineCreate();
    MachineMapDrive(machine, 'C', root + "/C");
    MachineSetIdlePollLimit(machine, 1000);
    MachinePushKey(machine, 0x1E61);
    MachineResult empty = MachineRun(machine, "C:\\KEYS.EXE");
    EXPECT_EQ(empty.end, MACHINE_STOPPED);
    EXPECT_NE(empty.stopReason.find("key script is used up"), std::string::npos)
        << empty.stopReason;
}

TEST_F(MachineKeysTest, CommandRunsAScriptAndWritesTheScreen) {
    std::string script = root + "/keys.txt", screen = root + "/screen.txt";
    WriteFile(script, "wait Press keys\nkey a\nkey Esc\n");
    std::string command = std::string(DM_DOSMACHINE_PATH) + " --drive C=" + root + "/C --keys " +
                          script + " --screen-out " + screen + " C:\\\\KEYS.EXE > " + root +
                          "/out.txt";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(root + "/out.txt"), "keys\r\nbye\r\n");
    std::vector<std::string> rows = Lines(ReadFile(screen));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0].rfind("Press keys \u2592\u2554\u2550\u2557", 0), 0u);
    EXPECT_EQ(rows[2].substr(0, 8), "key 1e61");
}

} // namespace
