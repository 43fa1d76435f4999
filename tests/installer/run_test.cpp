// The installation run on the host build: destination forms, the walk, config.ini, the
// sound setup and every failure that stops the run.

#include <gtest/gtest.h>

#include "harness.h"
#include "ini/ini.h"
#include "installer/archive.h"
#include "installer/archive_plain.h"
#include "tests/dosmachine/progs/plain_paths.h"
#include "installer/run.h"
#include "platform/host/host.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

const std::string SOURCE_CONFIG = "; settings\r\n[game]\r\nlevel = 1\r\n";

// The game every run test installs: stored and imploded files, sizes around the copy
// block, above 65535 and 0, a lower-case name, a "$" name, nested directories.
std::vector<GameFile> Game() {
    return {{"CONFIG.INI", SOURCE_CONFIG},
            {"README.TXT", Text(5000)},
            {"DATA/BIG.DAT", Text(70000)},
            {"DATA/EXACT.BIN", Noise(16384, 1)},
            {"DATA/PLUS1.BIN", Noise(16385, 2)},
            {"DATA/MAPS/M1.MAP", Text(3000)},
            {"EMPTY.TXT", ""},
            {"lower.txt", "lower case name\r\n"},
            {"$ODD.TXT", "a name that must travel stored\r\n"}};
}

std::string Upper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

class Run : public InstallDrives {
  public:
    void SetUp() override {
        InstallDrives::SetUp();
        WriteGame(game, Game());
        ASSERT_EQ(PackGame(game, source + "/INSTALL.EXE"), 0);
    }
    void ExpectTreeComplete() {
        auto files = Game();
        for (size_t i = 0; i < files.size(); i++) {
            std::string host = Installed(Upper(files[i].path));
            if (files[i].path == "CONFIG.INI")
                continue; // rewritten by the configuration
            EXPECT_EQ(ReadFile(host), files[i].data) << files[i].path;
            HostStamp stamp;
            ASSERT_TRUE(HostStampOf(host, &stamp)) << files[i].path;
            EXPECT_EQ(stamp.time, GameFileTime(static_cast<int>(i))) << files[i].path;
            EXPECT_EQ(stamp.date, GameFileDate(static_cast<int>(i))) << files[i].path;
        }
    }
};

const std::string CONFIG_YES = "\r\n[game]\r\nlevel = 1\r\n\r\n[cdrom]\r\ndrive = d\r\n"
                               "\r\n[install]\r\nsoundSetup = yes\r\n\r\n\r\n";

struct DestinationCase {
    const char* typed;
    const char* destination; // null: refused
};

TEST(InstallDestination, AddsSeparatorsAndRefusesUnusablePaths) {
    const DestinationCase cases[] = {
        {"GAMES\\DM", "\\GAMES\\DM\\"},
        {"\\GAMES\\DM", "\\GAMES\\DM\\"},
        {"\\GAMES\\DM\\", "\\GAMES\\DM\\"},
        {"", "\\"},
        {"\\", "\\"},
        {"DM", "\\DM\\"},
        {"GAMES\\DUNMERE.V1", "\\GAMES\\DUNMERE.V1\\"},
        {"GAMES/DM", "\\GAMES\\DM\\"},
        {"/GAMES/DM/", "\\GAMES\\DM\\"},
        {"\\GAMES\\DM   ", "\\GAMES\\DM\\"},
        {"   ", "\\"},
        {"//GAMES", nullptr},
        {"GAMES\\D M", nullptr},
        {"C:\\GAMES", nullptr},
        {"GAMES\\TOOLONGNAME", nullptr},
        {"GAMES\\A.BCDE", nullptr},
        {"GAMES\\\\DM", nullptr},
        {"GAMES\\..\\DM", nullptr},
        {"GAMES\\CON", nullptr},
        {"NUL.TXT", nullptr},
        {"GAMES DM", nullptr},
        {"GAMES\\D*M", nullptr},
    };
    for (const auto& c : cases) {
        char destination[DESTINATION_BYTES];
        uint8_t fault = InstallDestination(c.typed, destination);
        if (c.destination) {
            EXPECT_EQ(fault, PATH_OK) << c.typed;
            EXPECT_STREQ(destination, c.destination) << c.typed;
        } else {
            EXPECT_NE(fault, PATH_OK) << c.typed;
        }
    }
    // 77 characters become 79 with both separators; one more is too long.
    std::string longest;
    for (int i = 0; i < 8; i++)
        longest += (i ? "\\" : "") + std::string(8, 'A');
    longest += "\\AAAAA";
    ASSERT_EQ(longest.size(), 77u);
    char destination[DESTINATION_BYTES];
    EXPECT_EQ(InstallDestination(longest.c_str(), destination), PATH_OK);
    EXPECT_EQ(InstallDestination((longest + "\\B").c_str(), destination), PATH_TOO_LONG);
}

// DOS takes 63 characters of path below the root; the destination and the entry's path
// stand joined by a "\\". A file needs room for a 12-character spare name beside it.
TEST(ArchiveLongestDestination, LeavesRoomForTheLongestPath) {
    const struct {
        const char* name;
        uint16_t path, destination;
    } cases[] = {
        {"README.TXT", 12, 51}, {"*DATA\\MAPS\\LEVEL1.MAP", 22, 41},
        {"$DATA\\MAPS", 9, 54}, {"$DATA/MAPS/CASTLE/TOWERS/NORTH", 29, 34},
        {"DATA/A.MAP", 17, 46}, {"*ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\A", 39, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveRoomNeeded(c.name), c.path);
        EXPECT_EQ(ArchiveLongestDestination(c.path), c.destination);
    }
    EXPECT_EQ(ArchiveLongestDestination(0), 64);
    EXPECT_EQ(ArchiveLongestDestination(63), 0);
}

// The roomiest valid names of each kind: none asks for more than ARCHIVE_ROOM_MOST, so a
// destination that leaves that much needs no walk; the file with 31 characters of directory
// asks for exactly that.
TEST(ArchiveMeasureHeader, NoSoundHeaderNeedsMoreThanTheMostRoom) {
    const std::string levels = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABC"; // 30 characters
    const struct {
        std::string name;
        uint16_t room;
    } cases[] = {
        {levels + "\\", ARCHIVE_ROOM_MOST},
        {levels + "E", 27 + DOS_NAME_MAX},
        {"*" + levels.substr(0, 29) + "\\", 42},
        {"*" + levels, 27 + DOS_NAME_MAX},
        {"$" + levels, 30},
        {"ABCDEFGH.TXT", DOS_NAME_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.name.size() < PAYLOAD_NAME_BYTES, true);
        uint8_t raw[PAYLOAD_HEADER_BYTES] = {};
        std::memcpy(raw, c.name.data(), c.name.size());
        uint16_t room = 0;
        uint32_t size = 0;
        ASSERT_EQ(ArchiveMeasureHeader(raw, &room, &size), ARCHIVE_ENTRY);
        EXPECT_EQ(room, c.room);
        EXPECT_LE(room, ARCHIVE_ROOM_MOST);
    }
    EXPECT_EQ(ArchiveLongestDestination(ARCHIVE_ROOM_MOST), 20);
}

// The reader takes what DOS can create and nothing else: a level with nothing in front of its
// "." or with a second one has no DOS form, nor has an empty level inside a file's path (a
// directory's is made level by level, which skips it). Names longer than 8.3 DOS cuts short.
TEST(ArchiveParseHeader, RefusesNamesDosCannotCreate) {
    const struct {
        const char* name;
        uint8_t fault;
    } cases[] = {
        {"...", PATH_NOT_8_3},
        {".EVIL", PATH_NOT_8_3},
        {"*EVIL.TXT.", PATH_NOT_8_3},
        {"DATA\\A.B.C", PATH_NOT_8_3},
        {"$DATA\\.SUB", PATH_NOT_8_3},
        {"DATA\\\\EVIL.TXT", PATH_EMPTY},
        {"*DATA//EVIL.TXT", PATH_EMPTY},
        {"..", PATH_DOT_LEVEL},
        {"EVIL.TXT", PATH_OK},
        {"EVIL.", PATH_OK},
        {"LONGFILENAME.TEXT", PATH_OK},
        {"$DATA\\\\SUB", PATH_OK},
        {"$DATA\\", PATH_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t raw[PAYLOAD_HEADER_BYTES] = {};
        std::memcpy(raw, c.name, std::strlen(c.name));
        PayloadEntryHeader header;
        char copy[ARCHIVE_NAME_COPY_BYTES];
        uint8_t fault = 0xFF;
        int parsed = ArchiveParseHeader(raw, &header, copy, &fault);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(parsed, c.fault == PATH_OK ? ARCHIVE_ENTRY : ARCHIVE_DAMAGED);
    }
}

// The walk that measures judges a header as the walk that installs does, and finds the same
// room; lower case is judged as the upper-cased copy is. The parsed header counts the
// characters of its path.
TEST(ArchiveMeasureHeader, JudgesAndMeasuresAsTheParsedHeader) {
    const struct {
        const char* name;
        uint32_t size;
    } cases[] = {
        {"README.TXT", 9},
        {"*data\\maps\\level1.map", 3},
        {"$DATA/MAPS", 0},
        {"$DATA\\MAPS", 1},
        {"DATA\\CON.TXT", 5},
        {"C:\\AUTOEXEC.BAT", 5},
        {"\\ROOT.TXT", 5},
        {"DATA\\..\\UP.TXT", 5},
        {"A*B.TXT", 5},
        {"*", 5},
        {"", 5},
        {"DATA\\\\DOUBLE.TXT", 5},
        {"*ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 5},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t raw[PAYLOAD_HEADER_BYTES] = {};
        std::memcpy(raw, c.name, std::min<size_t>(std::strlen(c.name), PAYLOAD_NAME_BYTES));
        for (int i = 0; i < 4; i++)
            raw[36 + i] = static_cast<uint8_t>(c.size >> (8 * i));
        PayloadEntryHeader header;
        char copy[ARCHIVE_NAME_COPY_BYTES];
        int parsed = ArchiveParseHeader(raw, &header, copy, nullptr);
        uint16_t room = 0;
        uint32_t size = 0;
        EXPECT_EQ(ArchiveMeasureHeader(raw, &room, &size), parsed);
        EXPECT_EQ(size, c.size);
        if (parsed == ARCHIVE_ENTRY) {
            EXPECT_EQ(room, ArchiveRoomNeeded(copy));
            EXPECT_EQ(header.pathLength, std::strlen(ArchivePathOf(copy)));
        }
    }
}

// A plain path (archive_plain.h) is judged by one quick scan, any other by the whole check.
// The judgement takes lower case as upper case, and a lower-case letter always sends a path
// to the whole check: over every short path of a small alphabet (with the device names'
// letters, dots, separators and refused characters), as a file's and as a directory's, the
// upper-case path and its lower-case twin get the same verdict, length and room.
TEST(ArchiveParseHeader, QuickScanJudgesAsTheWholeCheck) {
    char path[40];
    for (uint32_t n = 0; PlainPathNumber(n, path); n++) {
        for (const char* prefix : {"", "$"}) {
            std::string upper = prefix + std::string(path), lower = upper;
            for (char& c : lower)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower == upper)
                continue;
            SCOPED_TRACE(upper);
            int parsed[2];
            PayloadEntryHeader header[2];
            uint8_t fault[2];
            uint16_t room[2] = {0, 0};
            uint32_t size;
            for (int i = 0; i < 2; i++) {
                const std::string& name = i == 0 ? upper : lower;
                uint8_t raw[PAYLOAD_HEADER_BYTES] = {};
                std::memcpy(raw, name.data(), name.size());
                char copy[ARCHIVE_NAME_COPY_BYTES];
                parsed[i] = ArchiveParseHeader(raw, &header[i], copy, &fault[i]);
                EXPECT_EQ(ArchiveMeasureHeader(raw, &room[i], &size), parsed[i]);
            }
            ASSERT_EQ(fault[0], fault[1]);
            ASSERT_EQ(parsed[0], parsed[1]);
            if (parsed[0] == ARCHIVE_ENTRY) {
                EXPECT_EQ(header[0].pathLength, header[1].pathLength);
                EXPECT_EQ(room[0], room[1]);
            }
            uint32_t plain = ArchivePlainPath(path);
            uint16_t length = ArchivePlainLength(plain), directory = ArchivePlainDirectory(plain);
            if (plain != 0 && prefix[0] == 0 && path[0] != '*' && path[0] != '$') {
                EXPECT_EQ(parsed[0], ARCHIVE_ENTRY);
                EXPECT_EQ(header[0].pathLength, length);
                EXPECT_EQ(room[0], std::max<uint16_t>(directory + DOS_NAME_MAX, length));
            }
        }
    }
}

TEST_F(Run, CompleteInstallationUnpacksRecordsAndLeavesTheUserInTheGame) {
    RunResult run = Install();
    EXPECT_EQ(run.status, INSTALL_COMPLETE);
    ExpectTreeComplete();
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), CONFIG_YES);
    EXPECT_EQ(HostProgramsRun(), std::vector<std::string>{"setsound.exe"});
    EXPECT_EQ(PlatformGetDrive(), 2); // C:
    EXPECT_EQ(HostCurrentDir(3), "\\GAMES\\DM");
    EXPECT_EQ(HostCurrentDir(4), "\\");
    // The completion box: 11 lines, longest text 44: left 15, top 6.
    const Screen& last = run.screens.back();
    EXPECT_EQ(last.Row(6)[15], '\xDA');
    EXPECT_TRUE(last.Shows("  Install Complete!  "));
    EXPECT_EQ(last.Row(24).substr(29, 22), "Press any key to exit.");
    EXPECT_EQ(run.screens.size(), 4u);
}

TEST_F(Run, StatusLineNamesEachEntryInUpperCase) {
    // Keys typed ahead are taken one per check, so each shows the screen at that check.
    std::vector<ScriptStep> typed(40, ScriptStep{"", 'x'});
    typed.push_back({"Install Complete!", KEY_ENTER});
    RunResult run = Install(typed);
    std::set<std::string> shown;
    for (const auto& screen : run.screens) {
        std::string status = screen.Row(24);
        size_t from = status.find_first_not_of(' ');
        if (from != std::string::npos)
            shown.insert(status.substr(from, status.find_last_not_of(' ') + 1 - from));
    }
    EXPECT_TRUE(shown.count("Creating file LOWER.TXT"));
    EXPECT_TRUE(shown.count("Creating file $ODD.TXT"));
    EXPECT_TRUE(shown.count("Creating directory DATA\\MAPS"));
    EXPECT_EQ(run.status, INSTALL_COMPLETE);
    ExpectTreeComplete();
}

struct SoundCase {
    const char* name;
    int32_t result;
};

class SoundSetup : public Run, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundSetup, AnythingBut148IsRecordedAsNoAfterTheErrorBox) {
    HostSetProgramResult(GetParam().result);
    RunResult run = Install({{"SETSOUND.EXE was not", KEY_ESC}, // any key closes the box
                             {"Install Complete!", KEY_ENTER}});
    EXPECT_EQ(run.status, INSTALL_COMPLETE);
    ASSERT_EQ(run.screens.size(), 5u);
    const Screen& error = run.screens[3];
    EXPECT_TRUE(error.Shows("  Error !!!  "));
    EXPECT_TRUE(error.Shows("SETSOUND.EXE was not executed correctly."));
    EXPECT_TRUE(error.Shows(" You will have to run SETUP and option"));
    EXPECT_TRUE(error.Shows("          SET SOUND manually."));
    EXPECT_TRUE(error.Shows("Press any key to continue..."));
    EXPECT_TRUE(run.screens[4].Shows("  Install Complete!  "));
    std::string config = ReadFile(Installed("CONFIG.INI"));
    EXPECT_NE(config.find("soundSetup = no\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SoundSetup,
                         ::testing::Values(SoundCase{"Missing", -1}, SoundCase{"Zero", 0},
                                           SoundCase{"Code255", 255},
                                           SoundCase{"StoppedWith148", 0x0194}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Run, WhatTheSoundSetupWritesSurvivesTheSecondCycle) {
    std::string config = Installed("CONFIG.INI");
    HostSetProgramResult(SOUND_SETUP_SUCCESS, [&](const std::string&, const std::string& dir) {
        EXPECT_EQ(dir, "C:\\GAMES\\DM");
        std::ofstream out(config, std::ios::binary | std::ios::app);
        out << "[sound]\r\ncard = sb16\r\n";
    });
    Install();
    EXPECT_EQ(ReadFile(config), "\r\n[game]\r\nlevel = 1\r\n\r\n[cdrom]\r\ndrive = d\r\n"
                                "\r\n[sound]\r\ncard = sb16\r\n\r\n[install]\r\nsoundSetup = yes"
                                "\r\n\r\n\r\n");
}

// A sound setup that adds more than the room the first change kept: the second change then
// finds no memory, and the box says what the file lacks, not that it is as it was.
TEST_F(Run, ASecondChangeThatDoesNotFitSaysTheResultIsNotRecorded) {
    std::string config = Installed("CONFIG.INI");
    std::string written;
    HostSetProgramResult(SOUND_SETUP_SUCCESS, [&](const std::string&, const std::string&) {
        std::ofstream out(config, std::ios::binary | std::ios::app);
        out << "[sound]\r\n";
        for (int i = 0; i < 40; i++)
            out << "key" << i << " = " << i << "\r\n";
        out.close();
        written = ReadFile(config);
        // Room for the error box and a part of those keys.
        HostLimitHeap(HostHeapInUse() + sizeof(Dialog) + 10 * sizeof(IniKey));
    });
    RunResult run = Install({{"  Error !!!  ", KEY_ENTER}});
    EXPECT_EQ(run.status, INSTALL_FAILED);
    ASSERT_FALSE(run.screens.empty());
    EXPECT_TRUE(run.screens.back().Shows("CONFIG.INI is too large to change in the memory left."));
    EXPECT_TRUE(run.screens.back().Shows("The sound setup's result has not been recorded."));
    EXPECT_FALSE(run.screens.back().Shows("kept as it was"));
    EXPECT_EQ(ReadFile(config), written);
}

TEST_F(Run, AbortStopsWithoutConfigurationAndKeepsThePartialFileStamped) {
    RunResult run = Install({{"", KEY_ESC}, {"Abort Installation", KEY_DOWN}, {"", KEY_ENTER}});
    EXPECT_EQ(run.status, INSTALL_LEFT);
    EXPECT_TRUE(HostProgramsRun().empty());
    ASSERT_GE(run.screens.size(), 6u);
    EXPECT_TRUE(run.screens[4].Shows("Are you sure you want to abort?"));
    EXPECT_TRUE(run.screens[5].Shows("Stop installation process.")); // "Abort!" selected
    std::string config = Installed("CONFIG.INI");
    if (std::filesystem::exists(config)) {
        EXPECT_EQ(ReadFile(config), SOURCE_CONFIG);
    }
    // Whatever was written carries its stamp, the interrupted file included.
    auto files = Game();
    int present = 0;
    for (size_t i = 0; i < files.size(); i++) {
        std::string host = Installed(Upper(files[i].path));
        if (!std::filesystem::exists(host))
            continue;
        present++;
        HostStamp stamp;
        ASSERT_TRUE(HostStampOf(host, &stamp)) << files[i].path;
        EXPECT_EQ(stamp.date, GameFileDate(static_cast<int>(i)));
        EXPECT_EQ(stamp.time, GameFileTime(static_cast<int>(i)));
    }
    EXPECT_GE(present, 1);
    EXPECT_LT(present, static_cast<int>(files.size()));
    EXPECT_EQ(PlatformGetDrive(), 3); // the drive from before the run
}

TEST_F(Run, ContinueOrEscInTheConfirmationGoesOn) {
    for (uint16_t choice : {KEY_ENTER, KEY_ESC}) {
        TearDown();
        SetUp();
        RunResult run = Install({{"", 'a'},
                                 {"", 'b'},
                                 {"", KEY_ESC},
                                 {"Abort Installation", choice},
                                 {"Install Complete!", KEY_ENTER}});
        EXPECT_EQ(run.status, INSTALL_COMPLETE);
        ExpectTreeComplete();
        ASSERT_GE(run.screens.size(), 7u);
        EXPECT_TRUE(run.screens[6].Shows("Are you sure you want to abort?"));
    }
}

TEST_F(Run, EmptyArchiveStillRecordsTheConfiguration) {
    RemoveFolder(game);
    game = MakeTempFolder();
    ASSERT_EQ(PackGame(game, source + "/INSTALL.EXE"), 0);
    RunResult run = Install();
    EXPECT_EQ(run.status, INSTALL_COMPLETE);
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")),
              "\r\n[cdrom]\r\ndrive = d\r\n\r\n[install]\r\nsoundSetup = yes\r\n\r\n\r\n");
}

TEST_F(Run, AnUnusablePathIsRefusedAndOfferedAgain) {
    std::vector<ScriptStep> steps = {{"Main Menu", KEY_ENTER}, {"Select Destination", KEY_ENTER}};
    steps.insert(steps.end(), 9, ScriptStep{"", 0x0E08}); // Backspace over "\GAMES\DM"
    for (uint16_t k : TypeText("C:\\X"))
        steps.push_back({"", k});
    steps.push_back({"", KEY_ENTER});
    steps.push_back({"This path cannot be used:", KEY_ENTER}); // closes the error box
    steps.insert(steps.end(), 4, ScriptStep{"Enter a drive path", 0x0E08});
    for (uint16_t k : TypeText("PLAY"))
        steps.push_back({"", k});
    steps.push_back({"", KEY_ENTER});
    steps.push_back({"Install Complete!", KEY_ENTER});
    RunResult run = RunScript(steps);
    EXPECT_EQ(run.status, INSTALL_COMPLETE);
    bool refused = false;
    for (const auto& screen : run.screens)
        refused = refused || screen.Shows("Leave out the drive letter and colon.");
    EXPECT_TRUE(refused);
    EXPECT_EQ(ReadFile(target + "/PLAY/README.TXT"), Text(5000));
    EXPECT_FALSE(std::filesystem::exists(target + "/X"));
}

TEST_F(Run, MissingOwnFileIsReportedAndNothingIsCreated) {
    RunResult run = RunScript({{"Main Menu", KEY_ENTER},
                               {"Select Destination", KEY_ENTER},
                               {"Enter a drive path", KEY_ENTER},
                               {"Error", KEY_ENTER}},
                              "D:\\NOPE.EXE");
    EXPECT_EQ(run.status, INSTALL_FAILED);
    EXPECT_FALSE(std::filesystem::exists(target + "/GAMES"));
    EXPECT_TRUE(run.screens.back().Shows("The installer cannot open its own file"));
}

TEST_F(Run, NoMemoryForTheBuffersEndsWithTheConsoleLine) {
    size_t reads = 0;
    HostPushKeys({KEY_ENTER, KEY_ENTER, KEY_ENTER});
    std::string path = "D:\\INSTALL.EXE";
    HostOnKeyRead([&](uint16_t) {
        if (++reads == 3)
            HostLimitHeap(HostHeapInUse() + 6000); // room for a box, not for a buffer
    });
    int status = HostRun([&]() {
        char* argv[2] = {path.data(), nullptr};
        return ProgramMain(1, argv);
    });
    HostOnKeyRead(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_NE(HostConsole().find("Unable to allocate work buffer\r\n"), std::string::npos);
}

void EditArchive(Run* run, const std::function<void(std::string&)>& edit) {
    std::string path = run->source + "/INSTALL.EXE";
    std::string archive = ReadFile(path);
    DropIntegrityRecord(archive); // what an installer without one meets
    edit(archive);
    WriteFile(path, archive);
}

uint32_t EntryOffset(const std::string& archive, const std::string& name) {
    size_t at = 65536;
    while (at + 40 <= archive.size()) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(archive.data() + at);
        uint32_t size = e[36] | e[37] << 8 | e[38] << 16 | static_cast<uint32_t>(e[39]) << 24;
        std::string entry = archive.substr(at, 32);
        if (Upper(entry.substr(0, entry.find('\0'))) == name)
            return static_cast<uint32_t>(at);
        at += 40 + (entry[0] == '$' ? 0 : size);
    }
    return 0;
}

// Failures that stop the run: an error box naming the cause, status 2, no configuration.
// The archive edits drop the integrity record first: these are what an installer without
// one meets (with a record, the check finds the damage: IntegrityOnMachine).
struct FailureCase {
    const char* name;
    const char* shown;
    std::function<void(Run*)> arrange;
};

class Failure : public Run, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, StopsTheRunWithAnErrorBox) {
    GetParam().arrange(this);
    RunResult run = Install({{"  Error !!!  ", KEY_ENTER}});
    EXPECT_EQ(run.status, INSTALL_FAILED);
    EXPECT_TRUE(HostProgramsRun().empty());
    ASSERT_FALSE(run.screens.empty());
    const Screen& error = run.screens.back();
    EXPECT_TRUE(error.Shows("  Error !!!  "));
    EXPECT_TRUE(error.Shows(GetParam().shown)) << GetParam().name;
    std::string config = Installed("CONFIG.INI");
    if (std::filesystem::exists(config)) {
        EXPECT_EQ(ReadFile(config), SOURCE_CONFIG);
    }
    EXPECT_FALSE(std::filesystem::exists(target + "/GAMES/EVIL.TXT"));
    EXPECT_FALSE(std::filesystem::exists(target + "/EVIL.TXT"));
    for (const auto& item : std::filesystem::recursive_directory_iterator(target))
        EXPECT_EQ(item.path().filename().string().find('*'), std::string::npos) << item.path();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Failure,
    ::testing::Values(
        FailureCase{"DiskFull", "The disk is full.", [](Run*) { HostLimitDriveBytes(3, 30000); }},
        FailureCase{"CannotCreate", "could not be created", [](Run*) { HostDenyCreate(3, true); }},
        // A disk that refuses writes from some byte on (write-protected, or failing).
        FailureCase{"WriteFault", "The drive failed to write it; it may be write-protected.",
                    [](Run*) { HostFailDriveWrites(3, 30000); }},
        // A scratch on the CD inside an entry's data.
        FailureCase{"ReadFault", "The installer could not be read: DATA\\BIG.DAT",
                    [](Run* run) {
                        // The name and its NUL, behind the kind prefix if there is one.
                        std::string name("DATA\\BIG.DAT", 13);
                        size_t at = ReadFile(run->source + "/INSTALL.EXE").find(name, 65536);
                        ASSERT_NE(at, std::string::npos);
                        HostFailDriveReads(4, at + 40 + 3000);
                    }},
        // A scratch at the first header of an installer without the integrity record: no
        // end of the archive, though nothing more can be read, and no read of the record's
        // head either: the head's bytes are all in front of it.
        FailureCase{"HeaderUnreadable", "The installer could not be read: an entry's header.",
                    [](Run* run) {
                        EditArchive(run, [](std::string&) {});
                        HostFailDriveReads(4, 65536);
                    }},
        FailureCase{
            "ArchiveCutShort", "ends early",
            [](Run* run) { EditArchive(run, [](std::string& a) { a.resize(a.size() - 7); }); }},
        FailureCase{"BadStream", "packed data is damaged",
                    [](Run* run) {
                        EditArchive(run, [](std::string& a) {
                            uint32_t at = EntryOffset(a, "README.TXT");
                            ASSERT_NE(at, 0u);
                            a[at + 41] = 9; // no such dictionary size
                        });
                    }},
        FailureCase{"ABytePastTheEndCode", "packed data is damaged",
                    [](Run* run) {
                        EditArchive(run, [](std::string& a) {
                            uint32_t at = EntryOffset(a, "README.TXT");
                            ASSERT_NE(at, 0u);
                            // One more byte, taken from the next header: carry
                            // through the little-endian size.
                            for (uint32_t i = at + 36; i < at + 40 && ++a[i] == 0; i++) {
                            }
                        });
                    }},
        FailureCase{"DestinationLevelIsAFile", "could not be created or entered",
                    [](Run* run) { WriteFile(run->target + "/GAMES/DM", "a file"); }},
        FailureCase{"HeaderLeavingTheDestination", "archive is damaged",
                    [](Run* run) {
                        EditArchive(run, [](std::string& a) {
                            uint32_t at = EntryOffset(a, "README.TXT");
                            ASSERT_NE(at, 0u);
                            std::string evil = "..\\EVIL.TXT";
                            std::copy(evil.begin(), evil.end(), a.begin() + at);
                            a[at + evil.size()] = 0;
                        });
                    }},
        FailureCase{"NameDosRefuses", "archive is damaged",
                    [](Run* run) {
                        EditArchive(run, [](std::string& a) {
                            uint32_t at = EntryOffset(a, "README.TXT");
                            ASSERT_NE(at, 0u);
                            std::string wild = "A*B.TXT";
                            std::fill(a.begin() + at, a.begin() + at + 31, '\0');
                            std::copy(wild.begin(), wild.end(), a.begin() + at);
                        });
                    }},
        FailureCase{"ConfigCannotBeWritten", "CONFIG.INI could not be written",
                    [](Run*) {
                        size_t total = 0;
                        for (const auto& f : Game())
                            total += f.data.size();
                        HostLimitDriveBytes(3, total + 20);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
