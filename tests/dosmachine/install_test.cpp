// The real INSTALL.EXE on the DOS machine: every dialog against the host build cell for cell,
// the installed tree with its stamps, current drives and directories, critical errors in the
// drive scan, short memory, a full disk, a refused create, the sound setup's outcomes, and
// ESC inside an imploded entry.

#include "dosfacts/stamp.h"
#include "tests/common/damage.h"
#include "tests/common/files.h"
#include "tests/common/game.h"
#include "tests/dosmachine/twin.h"

#include "platform/host/host.h"
#include "platform/platform.h"
#include "installer/integrity.h"
#include "installer/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::string SOURCE_CONFIG = "; settings\r\n[game]\r\nlevel = 1\r\n";
const std::string PROGRAM = "D:\\INSTALL.EXE";
const std::string LETTERS = "CDEF";
const std::string BANNER = "Dunmere Installation Program  Version 1.00";
const std::string PLAY_HINT = "Type 'DM' at the command line to play";
const std::string FAILED_HINT = "The installation did not complete. Run INSTALL again to redo it.";

std::string Padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
}

std::string Story(size_t size) {
    std::mt19937 random(7);
    const char* const words[] = {"the", "keep", "of",    "Dunmere", "stands", "above",
                                 "a",   "cold", "river", "and",     "waits",  "\r\n"};
    std::string data;
    while (data.size() < size)
        data += std::string(words[random() % 12]) + " ";
    data.resize(size);
    return data;
}

void SetSizeAt(std::string& bytes, size_t header, size_t size) {
    for (size_t i = 0; i < 4; i++)
        bytes[header + 36 + i] = static_cast<char>(size >> (8 * i));
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

std::string DosPath(std::string relative) {
    for (char& c : relative)
        if (c == '/')
            c = '\\';
    return Upper(relative);
}

bool Shows(const WaitView& view, const std::string& text) {
    for (int row = 0; row < 25; row++) {
        std::string chars;
        for (int column = 0; column < 80; column++)
            chars += static_cast<char>(view.video[static_cast<size_t>(row * 160 + column * 2)]);
        if (chars.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The drives of every run: C: the destination, D: the installer (current, in \KEEP), E: a
// drive whose free-space query raises a critical error, F: too little room.
struct DriveSpace {
    char letter;
    uint16_t available, total, bytesPerSector, sectorsPerCluster;
};
const DriveSpace SPACES[] = {{'C', 50000, 60000, 512, 4},  // 102,400,000 bytes
                             {'D', 20000, 30000, 512, 8},  // 81,920,000
                             {'F', 39062, 40000, 512, 2}}; // 39,999,488

// Main menu, the first drive (C:), the path as offered.
std::vector<ScriptStep> ToInstall(std::vector<ScriptStep> then) {
    std::vector<ScriptStep> steps = {{"Main Menu", KEY_ENTER},
                                     {"Select Destination Drive", KEY_ENTER},
                                     {"Enter a drive path", KEY_ENTER}};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

struct Played {
    MachineResult result;
    std::vector<WaitView> views;
};

class InstallerOnMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        root = MakeTempFolder("dminstall");
        machine = MachineCreate();
        files = {{"CONFIG.INI", SOURCE_CONFIG, UtcTime(1995, 6, 15, 13, 45, 30)},
                 {"README.TXT", Story(5000), UtcTime(1995, 6, 14, 9, 0, 2)},
                 {"SETSOUND.EXE", ReadFile(SETSOUND_PATH), UtcTime(1995, 5, 1, 23, 59, 58)},
                 {"NOISE.BIN", Noise(16385, 1), UtcTime(1994, 12, 31, 0, 0, 0)},
                 {"EMPTY.TXT", "", UtcTime(1980, 1, 1, 0, 0, 0)},
                 {"notes.txt", "written in lower case\r\n", UtcTime(2001, 2, 28, 7, 8, 10)},
                 {"DATA/STORY.TXT", Story(300000), UtcTime(1995, 6, 1, 12, 30, 44)},
                 {"DATA/MAPS/LEVEL1.MAP", std::string(32400, '.'), UtcTime(1995, 6, 2, 18, 1, 0)}};
        fs::create_directories(Game() + "/SAVE");
    }
    void TearDown() override {
        MachineFree(machine);
        HostReset();
        RemoveFolder(root);
    }

    std::string Game() const { return root + "/game"; }
    std::string Folder(const std::string& side, char letter) const {
        return root + "/" + side + "/" + letter;
    }
    // The machine's host folder of the destination.
    std::string Installed(const std::string& relative = "") const {
        return Folder("machine", 'C') + "/GAMES/DM/" + relative;
    }

    // Packs the game with the real builder into D: of both sides; edit, when given, changes
    // the packed bytes first.
    // An edit meets an installer without its integrity record, as other tools write them,
    // unless keepRecord is set: with the record the check finds the damage first.
    void Pack(const std::function<void(std::string&)>& edit = nullptr, bool keepRecord = false,
              const std::string& options = "") {
        ASSERT_TRUE(WriteGame(Game(), files));
        std::string out = root + "/INSTALL.EXE";
        ASSERT_EQ(PackGame(Game(), out, "--level 0 " + options), 0);
        if (edit) {
            std::string bytes = ReadFile(out);
            if (!keepRecord)
                DropIntegrityRecord(bytes);
            edit(bytes);
            ASSERT_TRUE(WriteFile(out, bytes));
        }
        for (const char* side : {"machine", "host"}) {
            fs::create_directories(Folder(side, 'D') + "/KEEP");
            fs::copy_file(out, Folder(side, 'D') + "/INSTALL.EXE",
                          fs::copy_options::overwrite_existing);
        }
    }

    void MapMachine(Machine* m = nullptr) {
        m = m ? m : machine;
        for (const DriveSpace& s : SPACES) {
            fs::create_directories(Folder("machine", s.letter));
            MachineMapDrive(m, s.letter, Folder("machine", s.letter));
            MachineSetFreeClusters(m, s.letter, s.available, s.total, s.bytesPerSector,
                                   s.sectorsPerCluster);
        }
        fs::create_directories(Folder("machine", 'E'));
        MachineMapDrive(m, 'E', Folder("machine", 'E'));
        MachineSetCritical(m, 'E', MACHINE_CRITICAL_FREE_SPACE);
        MachineSetCurrentDrive(m, 'D');
        MachineSetCurrentDir(m, 'D', "\\KEEP");
    }

    void MapHost() {
        HostReset();
        for (const DriveSpace& s : SPACES) {
            fs::create_directories(Folder("host", s.letter));
            HostMapDrive(s.letter - 'A' + 1, Folder("host", s.letter), s.available,
                         s.bytesPerSector, s.sectorsPerCluster);
        }
        fs::create_directories(Folder("host", 'E'));
        HostMapDrive(5, Folder("host", 'E'), 0, 0, 0, HOST_DRIVE_CRITICAL);
        HostSetCurrentDrive(3);
        PlatformChangeDir("D:\\KEEP");
        HostSetProgramResult(148);
    }

    // Plays the script on both, with each side's own arrangement on top of the drives, and
    // holds every view of the machine against the host build's.
    Played Play(const std::vector<ScriptStep>& steps,
                const std::function<void(Machine*)>& onMachine = nullptr,
                const std::function<void()>& onHost = nullptr) {
        MapMachine();
        if (onMachine)
            onMachine(machine);
        MachinePushScript(machine, steps);
        Played played{MachineRun(machine, PROGRAM), MachineViews(machine, LETTERS)};
        MapHost();
        if (onHost)
            onHost();
        HostOutcome host = HostPlayScript(steps, PROGRAM, LETTERS);
        EXPECT_EQ(played.result.end, MACHINE_EXITED) << played.result.stopReason;
        EXPECT_EQ(played.result.exitCode, host.status) << host.stopReason;
        size_t waits = 0;
        for (const ScriptStep& step : steps)
            waits += !step.waitFor.empty();
        EXPECT_EQ(played.views.size(), waits);
        EXPECT_EQ(host.views.size(), waits);
        for (size_t i = 0; i < played.views.size() && i < host.views.size(); i++) {
            const WaitView& m = played.views[i];
            const WaitView& h = host.views[i];
            SCOPED_TRACE("at the wait for \"" + h.waitedFor + "\"");
            EXPECT_EQ(m.waitedFor, h.waitedFor);
            std::string diff = ScreenDiff(h.video, m.video);
            EXPECT_TRUE(diff.empty()) << "screens differ:\n" << diff;
            EXPECT_EQ(m.cursorColumn, h.cursorColumn);
            EXPECT_EQ(m.cursorRow, h.cursorRow);
            EXPECT_EQ(m.currentDrive, h.currentDrive);
            EXPECT_EQ(m.dirs, h.dirs);
        }
        return played;
    }

    // Plays a run that stops at a scratch on the CD at the offset into the installer: both
    // sides fail reads there, and the error box is taken.
    Played PlayScratchAt(uint64_t offset) {
        return Play(
            ToInstall({{"  Error !!!  ", KEY_ENTER}}),
            [offset](Machine* m) { MachineFailReads(m, 'D', offset); },
            [offset]() { HostFailDriveReads(4, offset); });
    }

    const WaitView* View(const Played& played, const std::string& waitedFor) {
        for (const WaitView& view : played.views)
            if (view.waitedFor == waitedFor)
                return &view;
        ADD_FAILURE() << "no view at \"" << waitedFor << "\"";
        return nullptr;
    }

    // The programs the installer started, after itself.
    std::vector<MachineProgram> Children() const {
        const std::vector<MachineProgram>& all = MachinePrograms(machine);
        return std::vector<MachineProgram>(all.begin() + (all.empty() ? 0 : 1), all.end());
    }

    // Every file but CONFIG.INI, which a complete run rewrites.
    void ExpectFilesInstalled() {
        for (const GameFile& file : files)
            if (file.path != "CONFIG.INI")
                ExpectFileInstalled(file);
    }

    void ExpectFileInstalled(const GameFile& file) {
        SCOPED_TRACE(file.path);
        std::string dos = "C:\\GAMES\\DM\\" + DosPath(file.path);
        EXPECT_EQ(ReadFile(MachineHostPath(machine, dos)), file.data);
        MachineStamp stamp = {};
        ASSERT_TRUE(MachineStampOf(machine, dos, &stamp));
        EXPECT_EQ(stamp.time, StampFromTime(file.when).time);
        EXPECT_EQ(stamp.date, StampFromTime(file.when).date);
    }

    // The console output and the two rows it leaves on the cleared screen.
    void ExpectClosingLines(const std::string& hint) {
        EXPECT_EQ(MachineConsole(machine), BANNER + "\r\n" + BANNER + "\r\n" + hint + "\r\n");
        EXPECT_EQ(MachineRowText(machine, 0), Padded(BANNER));
        EXPECT_EQ(MachineRowText(machine, 1), Padded(hint));
    }

    void ExpectConfigUntouched() {
        std::string config = Installed("CONFIG.INI");
        if (fs::exists(config)) {
            EXPECT_EQ(ReadFile(config), SOURCE_CONFIG);
        }
    }

    std::string root;
    Machine* machine = nullptr;
    std::vector<GameFile> files;
};

TEST_F(InstallerOnMachine, DialogsMatchTheHostBuildAndTheScanSkipsTheFailingDrive) {
    Pack();
    std::vector<ScriptStep> steps = {{"Main Menu", KEY_ENTER},
                                     {"Select Destination Drive", KEY_DOWN},
                                     {"", KEY_DOWN},
                                     {"", KEY_ENTER}, // F:, too little room
                                     {"Warning!!!", KEY_DOWN},
                                     {"", KEY_ENTER}, // Override
                                     {"Enter a drive path", KEY_BACKSPACE}};
    steps.insert(steps.end(), 8, ScriptStep{"", KEY_BACKSPACE});
    for (const ScriptStep& step : TypeSteps("C:\\X"))
        steps.push_back(step);
    steps.push_back({"", KEY_ENTER});
    steps.push_back({"This path cannot be used:", KEY_ENTER});
    steps.push_back({"Enter a drive path", KEY_ESC});         // back to the warning
    steps.push_back({"not have enough space.", KEY_DOWN});    // Override stays selected
    steps.push_back({"Exit the install program", KEY_ENTER}); // Leave installation program.
    Played played = Play(steps);

    const WaitView* list = View(played, "Select Destination Drive");
    ASSERT_TRUE(list);
    EXPECT_TRUE(Shows(*list, "C: 102 Meg free"));
    EXPECT_TRUE(Shows(*list, "D: 81 Meg free"));
    EXPECT_TRUE(Shows(*list, "F: 39 Meg free"));
    EXPECT_FALSE(Shows(*list, "E: "));
    EXPECT_EQ(list->currentDrive, 3); // the scan restored D:
    EXPECT_EQ(list->dirs.at('D'), "\\KEEP");
    EXPECT_TRUE(MachineNotes(machine).empty()); // the handler failed the error, no prompt
    EXPECT_FALSE(fs::exists(Folder("machine", 'C') + "/X"));
    EXPECT_FALSE(fs::exists(Folder("machine", 'F') + "/GAMES"));
    EXPECT_EQ(MachineRowText(machine, 0).rfind("Dunmere Installation Program", 0), 0u);
    EXPECT_EQ(MachineRowText(machine, 1).rfind("Type 'DM' at the command line to play", 0), 0u);
}

TEST_F(InstallerOnMachine, CompleteRunInstallsEveryFileWithItsStampAndEntersTheGame) {
    Pack();
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
    std::set<std::string> expected = {"DATA", "DATA/MAPS", "SAVE"}, found;
    for (const GameFile& file : files)
        expected.insert(Upper(file.path));
    for (const auto& entry : fs::recursive_directory_iterator(Installed()))
        found.insert(fs::relative(entry.path(), Installed()).string());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(fs::is_directory(Installed("SAVE")));

    const WaitView* entry = View(played, "Enter a drive path");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->currentDrive, 3);
    EXPECT_EQ(MachineCurrentDrive(machine), 2); // C:, in the game's directory
    EXPECT_EQ(MachineCurrentDir(machine, 'C'), "\\GAMES\\DM");
    EXPECT_EQ(MachineCurrentDir(machine, 'D'), "\\KEEP");
    ExpectClosingLines(PLAY_HINT);
    // The installer and the sound setup end with their standard handles as they got them
    // and no file left open.
    ASSERT_EQ(MachinePrograms(machine).size(), 2u);
    for (const MachineProgram& program : MachinePrograms(machine))
        EXPECT_EQ(program.handlesChanged, std::vector<uint16_t>()) << program.path;
}

// The path typed over the offered one, then keys that edit it further.
std::vector<ScriptStep> TypedPath(const std::string& typed, std::vector<uint16_t> keys,
                                  std::vector<ScriptStep> then) {
    std::vector<ScriptStep> steps = {{"Main Menu", KEY_ENTER},
                                     {"Select Destination Drive", KEY_ENTER},
                                     {"Enter a drive path", KEY_BACKSPACE}};
    steps.insert(steps.end(), 8, ScriptStep{"", KEY_BACKSPACE});
    for (const ScriptStep& step : TypeSteps(typed))
        steps.push_back(step);
    for (uint16_t key : keys)
        steps.push_back({"", key});
    steps.push_back({"", KEY_ENTER});
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

struct TypedCase {
    const char* name;
    const char* typed;
    std::vector<uint16_t> keys; // after the text: Right and End add blanks
    const char* refusal;        // the error box's reason; null: the game installs in \GAMES\DM
    friend void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }
};

class TypedDestination : public InstallerOnMachine,
                         public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedDestination, IsTakenAsDosTakesItOrRefusedWithTheReason) {
    const TypedCase& c = GetParam();
    Pack();
    std::vector<ScriptStep> then;
    if (c.refusal)
        then = {{"This path cannot be used:", KEY_ENTER},
                {"Enter a drive path", KEY_ESC},
                {"Select Destination Drive", KEY_ESC},
                {"Main Menu", KEY_ESC}};
    else
        then = {{"Install Complete!", KEY_ENTER}};
    Played played = Play(TypedPath(c.typed, c.keys, then));
    if (c.refusal) {
        EXPECT_EQ(played.result.exitCode, 3);
        const WaitView* box = View(played, "This path cannot be used:");
        ASSERT_TRUE(box);
        EXPECT_TRUE(Shows(*box, c.refusal));
        EXPECT_TRUE(fs::is_empty(Folder("machine", 'C')));
    } else {
        EXPECT_EQ(played.result.exitCode, 0);
        ExpectFilesInstalled();
        EXPECT_EQ(MachineCurrentDir(machine, 'C'), "\\GAMES\\DM");
    }
}

const uint16_t KEY_RIGHT = 0x4D00, KEY_END = 0x4F00;

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedDestination,
    ::testing::Values(TypedCase{"Slashes", "GAMES/DM", {}, nullptr},
                      TypedCase{"RootedWithSlash", "/GAMES/DM/", {}, nullptr},
                      TypedCase{"TrailingBlanks", "\\GAMES\\DM ", {KEY_RIGHT, KEY_END}, nullptr},
                      TypedCase{"BlankInside", "\\GAMES\\D M", {}, "holds a blank"},
                      TypedCase{
                          "DoubledAtTheStart", "//GAMES", {}, "A level of the path is empty."}),
    [](const auto& info) { return std::string(info.param.name); });

// A game whose longest path, a directory, has the 29 characters a name allows: under a
// destination longer than 34 characters its path below the root would pass the 63 DOS takes.
class DeepGame : public InstallerOnMachine {
  protected:
    void SetUp() override {
        InstallerOnMachine::SetUp();
        fs::create_directories(Game() + "/DATA/MAPS/CASTLE/TOWERS/NORTH");
    }
};

// With the integrity record and without it, the refusal is the same.
class DeepGameRecord : public DeepGame, public ::testing::WithParamInterface<bool> {};

TEST_P(DeepGameRecord, ADestinationWithoutRoomForTheLongestPathIsRefusedAtThePathEntry) {
    if (GetParam())
        Pack();
    else
        Pack([](std::string&) {}); // an edit meets the installer without its record
    std::string longest = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDD";
    ASSERT_EQ(longest.size(), 34u);
    Played played = Play(TypedPath(longest + "D", {},
                                   {{"This path is too long for DOS:", KEY_ENTER},
                                    {"Enter a drive path", KEY_ESC},
                                    {"Select Destination Drive", KEY_ESC},
                                    {"Main Menu", KEY_ESC}}));
    EXPECT_EQ(played.result.exitCode, 3);
    const WaitView* box = View(played, "This path is too long for DOS:");
    ASSERT_TRUE(box);
    EXPECT_TRUE(Shows(*box, "This game allows a path of at most 34 characters."));
    EXPECT_TRUE(fs::is_empty(Folder("machine", 'C')));
}

INSTANTIATE_TEST_SUITE_P(Records, DeepGameRecord, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithRecord" : "WithoutRecord");
});

TEST_F(DeepGame, TheLongestDestinationTheGameAllowsInstallsEverything) {
    Pack();
    std::string longest = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDD";
    Played played = Play(TypedPath(longest, {}, {{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    EXPECT_TRUE(
        fs::is_directory(Folder("machine", 'C') +
                         "/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDD/DATA/MAPS/CASTLE/TOWERS/NORTH"));
    EXPECT_EQ(ReadFile(MachineHostPath(machine, "C:" + longest + "\\README.TXT")), files[1].data);
}

// A game with a file at the bottom of its deepest directory. Installing over an earlier
// installation writes each file beside its older copy under a 12-character spare name, so
// the longest destination the installer offers must leave room for that too.
class DeepFileGame : public InstallerOnMachine {
  protected:
    void SetUp() override {
        InstallerOnMachine::SetUp();
        files.push_back({"DATA/MAPS/CASTLE/TOWERS/A.TXT", "new", UtcTime(1995, 6, 3, 8, 0, 0)});
    }

    // The figure the refusal of a too-long destination gives.
    int AllowedLength() {
        std::string tooLong = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE";
        Played played = Play(TypedPath(tooLong, {},
                                       {{"This path is too long for DOS:", KEY_ENTER},
                                        {"Enter a drive path", KEY_ESC},
                                        {"Select Destination Drive", KEY_ESC},
                                        {"Main Menu", KEY_ESC}}));
        const WaitView* box = View(played, "This path is too long for DOS:");
        if (!box)
            return 0;
        std::string chars;
        for (size_t i = 0; i < box->video.size(); i += 2)
            chars += static_cast<char>(box->video[i]);
        size_t at = chars.find("at most ");
        MachineFree(machine); // a machine runs one program: the next play takes a new one
        machine = MachineCreate();
        return at == std::string::npos ? 0 : std::atoi(chars.c_str() + at + 8);
    }
};

// Levels of eight letters, cut to the length; never ending in a separator.
std::string DestinationOfLength(int length) {
    std::string path;
    char letter = 'A';
    while (static_cast<int>(path.size()) < length) {
        size_t level = path.size() - path.rfind('\\');
        if (path.empty() || level > 8) {
            path += '\\';
            letter++;
        } else {
            path += letter;
        }
    }
    if (path.back() == '\\')
        std::swap(path[path.size() - 2], path[path.size() - 1]);
    return path;
}

TEST_F(DeepFileGame, TheLongestDestinationAllowedInstallsOverAnEarlierInstallation) {
    Pack();
    int allowed = AllowedLength();
    ASSERT_GT(allowed, 0);
    std::string destination = DestinationOfLength(allowed);
    ASSERT_EQ(static_cast<int>(destination.size()), allowed);
    std::string folder = destination.substr(1);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    auto older = [&](const std::string& side) {
        std::string dir = Folder(side, 'C') + "/" + folder + "/DATA/MAPS/CASTLE/TOWERS";
        fs::create_directories(dir);
        ASSERT_TRUE(WriteFile(dir + "/A.TXT", "old"));
    };
    Played played = Play(
        TypedPath(destination, {}, {{"Install Complete!", KEY_ENTER}}),
        [&](Machine*) { older("machine"); }, [&] { older("host"); });
    EXPECT_EQ(played.result.exitCode, 0);
    EXPECT_EQ(ReadFile(MachineHostPath(machine,
                                       "C:" + destination + "\\DATA\\MAPS\\CASTLE\\TOWERS\\A.TXT")),
              "new");
}

struct BreakCase {
    const char* name;
    const char* script; // MachineLoadKeyScript text
    int status;
    friend void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }
};

class BreakKeys : public InstallerOnMachine, public ::testing::WithParamInterface<BreakCase> {};

// Ctrl-C and Ctrl-Break never reach DOS: no "^C" on the screen, no end through DOS; while
// unpacking they ask as ESC does. With BREAK=ON at the start, which would have DOS look for
// them at every file call, BREAK and the Ctrl-Break vector are as they were at the end.
TEST_P(BreakKeys, AreTakenByTheInstaller) {
    const BreakCase& c = GetParam();
    Pack();
    MapMachine();
    MachineSetBreakChecking(machine, true);
    std::string error;
    ASSERT_TRUE(MachineLoadKeyScript(machine, c.script, &error)) << error;
    MachineResult result = MachineRun(machine, PROGRAM);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.terminationType, 0);
    EXPECT_EQ(result.exitCode, c.status);
    EXPECT_EQ(MachineKeysLeft(machine), 0u);
    for (const MachineSnapshot& shot : MachineWaits(machine)) {
        std::string screen = MachineScreenDump(shot.video, false);
        EXPECT_EQ(screen.find("^C"), std::string::npos) << shot.waitedFor << "\n" << screen;
    }
    EXPECT_EQ(MachineConsole(machine).find("^C"), std::string::npos);
    ExpectClosingLines(PLAY_HINT);
    EXPECT_TRUE(MachineBreakChecking(machine));
    std::vector<uint8_t> vector = MachineReadMemory(machine, 0, 0x1B * 4, 4);
    EXPECT_EQ(vector, (std::vector<uint8_t>{0x1B * 8, 0x00, 0x00, 0xF0})); // the BIOS's own
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BreakKeys,
    ::testing::Values(
        BreakCase{"InDialogsNothing",
                  "wait Main Menu\nkey Ctrl-C\nkey Ctrl-Break\nkey Enter\n"
                  "wait Select Destination Drive\nkey Enter\n"
                  "wait Enter a drive path\nkey Ctrl-C\nkey Ctrl-Break\ntype x\n"
                  "wait \\GAMES\\DMx \nkey Esc\n"
                  "wait Select Destination Drive\nkey Esc\nwait Main Menu\nkey Esc\n",
                  3},
        BreakCase{"CtrlCWhileUnpackingAsksAndAborts",
                  "wait Main Menu\nkey Enter\nwait Select Destination Drive\nkey Enter\n"
                  "wait Enter a drive path\nkey Enter\n"
                  "wait Creating file DATA\\STORY.TXT\nkey Ctrl-C\n"
                  "wait Abort Installation\nkey Ctrl-C\nkey Down\n"
                  "wait Stop installation process.\nkey Enter\n",
                  3},
        BreakCase{"CtrlBreakWhileUnpackingAsksAndGoesOn",
                  "wait Main Menu\nkey Enter\nwait Select Destination Drive\nkey Enter\n"
                  "wait Enter a drive path\nkey Enter\n"
                  "wait Creating file DATA\\STORY.TXT\nkey Ctrl-Break\n"
                  "wait Abort Installation\nkey Ctrl-Break\nkey Enter\n"
                  "wait Install Complete!\nkey Ctrl-C\nkey Enter\n",
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SoundCase {
    const char* name;
    const char* chosenStatus; // SETSOUND.TST, or null
    bool missing;             // no SETSOUND.EXE in the game
    int32_t hostResult;
    const char* config;
    std::string program = ""; // the bytes of SETSOUND.EXE in place of the test program's
    friend void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }
};

const char* const CONFIG_SOUND_YES = "\r\n[game]\r\nlevel = 1\r\n\r\n[cdrom]\r\ndrive = d\r\n"
                                     "\r\n[sound]\r\ncard = none\r\n"
                                     "\r\n[install]\r\nsoundSetup = yes\r\n\r\n\r\n";

class SoundSetup : public InstallerOnMachine, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundSetup, OutcomeIsRecordedInTheConfiguration) {
    const SoundCase& c = GetParam();
    if (c.chosenStatus)
        files.push_back({"SETSOUND.TST", c.chosenStatus, UtcTime(1995, 6, 3, 1, 2, 4)});
    if (c.missing)
        files.erase(files.begin() + 2);
    if (!c.program.empty())
        files[2].data = c.program;
    Pack();
    bool fails = c.hostResult != 148;
    std::vector<ScriptStep> then;
    if (fails)
        then.push_back({"SETSOUND.EXE was not executed correctly.", KEY_ESC});
    then.push_back({"Install Complete!", KEY_ENTER});
    Played played = Play(ToInstall(then), nullptr, [&]() { HostSetProgramResult(c.hostResult); });
    EXPECT_EQ(played.result.exitCode, 0);
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), c.config);
    std::vector<MachineProgram> children = Children();
    ASSERT_FALSE(children.empty());
    if (c.missing) {
        for (const MachineProgram& child : children)
            EXPECT_NE(child.error, 0) << child.path;
    } else {
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0].path, "C:\\GAMES\\DM\\SETSOUND.EXE");
        EXPECT_EQ(children[0].tail, "");
        EXPECT_EQ(children[0].returnCode, c.hostResult);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SoundSetup,
    ::testing::Values(SoundCase{"EndsWith148", nullptr, false, 148, CONFIG_SOUND_YES},
                      SoundCase{"EndsWith7", "7\r\n", false, 7,
                                "\r\n[game]\r\nlevel = 1\r\n\r\n[cdrom]\r\ndrive = d\r\n"
                                "\r\n[sound]\r\ncard = none\r\n"
                                "\r\n[install]\r\nsoundSetup = no\r\n\r\n\r\n"},
                      SoundCase{"Missing", nullptr, true, -1,
                                "\r\n[game]\r\nlevel = 1\r\n\r\n[cdrom]\r\ndrive = d\r\n"
                                "\r\n[install]\r\nsoundSetup = no\r\n\r\n\r\n"},
                      // No MZ header: DOS runs the file as a COM image whatever its name
                      // (mov ax, 4C94h; int 21h).
                      SoundCase{"ComImageEndsWith148", nullptr, false, 148,
                                "\r\n[game]\r\nlevel = 1\r\n\r\n[cdrom]\r\ndrive = d\r\n"
                                "\r\n[install]\r\nsoundSetup = yes\r\n\r\n\r\n",
                                "\xB8\x94\x4C\xCD\x21"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the archive begins in an installer's file.
const uint64_t PAYLOAD_START = 65536;

struct StopCase {
    const char* name;
    const char* shown;
    std::function<void(Machine*)> onMachine;
    std::function<void()> onHost;
    std::function<void(std::string&)> edit = nullptr; // of the packed installer
    const char* named = nullptr;                      // the file the box names, if checked
    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StoppedRun : public InstallerOnMachine, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRun, ShowsTheErrorBoxAndLeavesTheConfigurationAlone) {
    Pack(GetParam().edit);
    Played played =
        Play(ToInstall({{"  Error !!!  ", KEY_ENTER}}), GetParam().onMachine, GetParam().onHost);
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), GetParam().shown));
    if (GetParam().named) {
        EXPECT_TRUE(
            Shows(played.views.back(), std::string("Unable to install ") + GetParam().named));
    }
    ExpectConfigUntouched();
    EXPECT_TRUE(Children().empty());
    ExpectClosingLines(FAILED_HINT);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StoppedRun,
    ::testing::Values(StopCase{"DiskFull", "The disk is full.",
                               [](Machine* m) { MachineLimitWrites(m, 'C', 30000); },
                               []() { HostLimitDriveBytes(3, 30000); }},
                      StopCase{"CannotCreate", "could not be created",
                               [](Machine* m) { MachineDenyCreate(m, 'C', true); },
                               []() { HostDenyCreate(3, true); }},
                      // The first entry's size runs to the end of the file, over every
                      // entry behind it. (Without the integrity record, which would name
                      // the damage first: DamagedInstaller.)
                      StopCase{"SizeRunsToTheEnd", "Its packed data is damaged.", nullptr, nullptr,
                               [](std::string& bytes) {
                                   size_t at = EntryAt(bytes, "CONFIG.INI");
                                   SetSizeAt(bytes, at, bytes.size() - at - 40);
                               },
                               "C:\\GAMES\\DM\\CONFIG.INI"},
                      // One byte of the next header counted into the entry.
                      StopCase{"AByteBehindTheEndCode", "Its packed data is damaged.", nullptr,
                               nullptr,
                               [](std::string& bytes) {
                                   size_t at = EntryAt(bytes, "CONFIG.INI");
                                   SetSizeAt(bytes, at, SizeAt(bytes, at) + 1);
                               },
                               "C:\\GAMES\\DM\\CONFIG.INI"},
                      // A scratch on the CD at the first header, in an installer without
                      // the integrity record: the walk must not take it for the archive's end.
                      StopCase{"HeaderUnreadable", "could not be read: an entry's header.",
                               [](Machine* m) { MachineFailReads(m, 'D', PAYLOAD_START); },
                               []() { HostFailDriveReads(4, PAYLOAD_START); }, [](std::string&) {}},
                      // A name DOS would refuse: the reader refuses it before anything of
                      // the entry is written, as mkinst verify does.
                      StopCase{"NameDosRefuses", "archive is damaged", nullptr, nullptr,
                               [](std::string& bytes) {
                                   size_t at = EntryAt(bytes, "README.TXT");
                                   std::string wild = "A*B.TXT";
                                   std::fill(bytes.begin() + at, bytes.begin() + at + 31, '\0');
                                   std::copy(wild.begin(), wild.end(), bytes.begin() + at);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A level of a directory path that exists as a file: the run stops there, and nothing is
// made behind it, neither the levels that follow nor the payload's directories.
struct BlockedCase {
    const char* name;
    std::vector<GameFile> files; // the game; empty for the fixture's
    const char* blocker;         // the file in the way, below C:
    const char* named;           // the path the box names
    friend void PrintTo(const BlockedCase& c, std::ostream* out) { *out << c.name; }
};

class BlockedDirectory : public InstallerOnMachine,
                         public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedDirectory, StopsAtTheLevelThatCannotBeEntered) {
    const BlockedCase& c = GetParam();
    if (!c.files.empty())
        files = c.files;
    Pack();
    std::string blocker = "/" + std::string(c.blocker);
    Played played = Play(
        ToInstall({{"  Error !!!  ", KEY_ENTER}}),
        [&](Machine*) { ASSERT_TRUE(WriteFile(Folder("machine", 'C') + blocker, "in the way")); },
        [&]() { ASSERT_TRUE(WriteFile(Folder("host", 'C') + blocker, "in the way")); });
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), std::string("Unable to install ") + c.named));
    EXPECT_TRUE(Shows(played.views.back(), "The directory could not be created or entered."));
    EXPECT_EQ(ReadFile(Folder("machine", 'C') + blocker), "in the way");
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(Folder("machine", 'C')))
        if (entry.is_directory())
            found.insert(fs::relative(entry.path(), Folder("machine", 'C')).string());
    std::set<std::string> expected;
    for (std::string level = fs::path(c.blocker).parent_path().string(); !level.empty();
         level = fs::path(level).parent_path().string())
        expected.insert(level);
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(Children().empty());
    ExpectClosingLines(FAILED_HINT);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, BlockedDirectory,
    ::testing::Values(
        // The archive begins with a directory entry, which would be made beside the file.
        BlockedCase{"DestinationLevel",
                    {{"SUB/A.TXT", "a"}, {"SUB/DEEP/B.TXT", "b"}},
                    "GAMES/DM",
                    "C:\\GAMES\\DM"},
        BlockedCase{"PayloadLevel", {}, "GAMES/DM/DATA", "C:\\GAMES\\DM\\DATA"}),
    [](const auto& info) { return std::string(info.param.name); });

// ESC while the status line names the large imploded file, after three other keys that the
// abort checks swallow, so the decoder is well into the entry.
std::vector<ScriptStep> EscInsideStory(uint16_t choice) {
    std::vector<ScriptStep> steps = ToInstall({{"Creating file DATA\\STORY.TXT", 'x'},
                                               {"", 'y'},
                                               {"", 'z'},
                                               {"", KEY_ESC},
                                               {"Abort Installation", choice}});
    if (choice == KEY_DOWN)
        steps.push_back({"Stop installation process.", KEY_ENTER});
    else
        steps.push_back({"Install Complete!", KEY_ENTER});
    return steps;
}

TEST_F(InstallerOnMachine, AbortInsideAnImplodedEntryLeavesThePartialFileStamped) {
    Pack();
    Played played = Play(EscInsideStory(KEY_DOWN));
    EXPECT_EQ(played.result.exitCode, 3);
    const GameFile& story = files[6];
    std::string partial = ReadFile(Installed("DATA/STORY.TXT"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), story.data.size());
    EXPECT_EQ(partial, story.data.substr(0, partial.size()));
    MachineStamp stamp = {};
    ASSERT_TRUE(MachineStampOf(machine, "C:\\GAMES\\DM\\DATA\\STORY.TXT", &stamp));
    EXPECT_EQ(stamp.time, StampFromTime(story.when).time);
    EXPECT_EQ(stamp.date, StampFromTime(story.when).date);
    for (size_t i = 0; i < 6; i++) // CONFIG.INI as extracted: no configuration followed
        ExpectFileInstalled(files[i]);
    EXPECT_FALSE(fs::exists(Installed("DATA/MAPS")));
    EXPECT_FALSE(fs::exists(Installed("SAVE")));
    EXPECT_TRUE(Children().empty());

    const WaitView* confirm = View(played, "Abort Installation");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->currentDrive, 3); // making the destination restored D:\KEEP
    EXPECT_EQ(confirm->dirs.at('D'), "\\KEEP");
    EXPECT_EQ(MachineCurrentDrive(machine), 3);
    EXPECT_EQ(MachineCurrentDir(machine, 'D'), "\\KEEP");
    ExpectClosingLines(PLAY_HINT);
}

TEST_F(InstallerOnMachine, ContinueInTheConfirmationCompletesTheRun) {
    Pack();
    Played played = Play(EscInsideStory(KEY_ENTER));
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), CONFIG_SOUND_YES);
}

// A config.ini of one section and this many key lines.
std::string ManyKeys(int keys) {
    std::string text = "[game]\r\n";
    for (int i = 0; i < keys; i++)
        text += "key" + std::to_string(i) + " = " + std::to_string(i % 10) + "\r\n";
    return text;
}

// Main menu, drive F: (too little room), "Override ...", the path as offered: the most
// dialogs that are open while config.ini is changed.
std::vector<ScriptStep> ThroughTheWarning(std::vector<ScriptStep> then) {
    std::vector<ScriptStep> steps = {{"Main Menu", KEY_ENTER},
                                     {"Select Destination Drive", KEY_DOWN},
                                     {"", KEY_DOWN},
                                     {"", KEY_ENTER},
                                     {"Warning!!!", KEY_DOWN},
                                     {"", KEY_ENTER},
                                     {"Enter a drive path", KEY_ENTER}};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

class ConfigCapacity : public InstallerOnMachine {
  protected:
    // The configuration and the sound setup alone: the other files change nothing here and
    // take time to pack.
    void SetUp() override {
        InstallerOnMachine::SetUp();
        files = {files[0], files[2]};
    }

    // The builder refuses the larger files these runs need unless it is told to pack them.
    void PackBeyondTheLimit() { Pack(nullptr, false, "--force"); }

    struct Outcome {
        MachineResult result;
        std::string config; // afterwards
        std::string screen; // at the last wait
    };

    // A run on the drive with a config.ini of this many keys, to the box it ends with.
    Outcome Run(int keys, bool throughWarning, const char* box) {
        files[0].data = ManyKeys(keys);
        PackBeyondTheLimit();
        char letter = throughWarning ? 'F' : 'C';
        fs::remove_all(Folder("machine", letter) + "/GAMES");
        Machine* m = MachineCreate();
        MapMachine(m);
        std::vector<ScriptStep> then = {{box, KEY_ENTER}};
        MachinePushScript(m, throughWarning ? ThroughTheWarning(then) : ToInstall(then));
        Outcome outcome;
        outcome.result = MachineRun(m, PROGRAM);
        outcome.config =
            ReadFile(MachineHostPath(m, std::string(1, letter) + ":\\GAMES\\DM\\CONFIG.INI"));
        if (!MachineWaits(m).empty())
            outcome.screen = MachineScreenDump(MachineWaits(m).back().video, false);
        MachineFree(m);
        return outcome;
    }

    // Whether a complete run on the drive keeps a config.ini of this many keys whole.
    bool Holds(int keys, bool throughWarning) {
        Outcome outcome = Run(keys, throughWarning, "Install Complete!");
        const std::string& config = outcome.config;
        return outcome.result.end == MACHINE_EXITED && outcome.result.exitCode == 0 &&
               config.find("\r\nkey" + std::to_string(keys - 1) + " = ") != std::string::npos &&
               config.find("soundSetup = yes") != std::string::npos;
    }

    // The most keys a run holds, found by halving between a file that fits and one that
    // does not.
    int Capacity(bool throughWarning, int fits, int fails) {
        EXPECT_TRUE(Holds(fits, throughWarning));
        EXPECT_FALSE(Holds(fails, throughWarning));
        while (fails - fits > 1) {
            int middle = (fits + fails) / 2;
            (Holds(middle, throughWarning) ? fits : fails) = middle;
        }
        return fits;
    }
};

TEST_F(ConfigCapacity, ARunHoldsAtLeastTheKeysTheBuilderAllows) {
    int warned = Capacity(true, CONFIG_CAPACITY_KEYS, 2 * CONFIG_CAPACITY_KEYS);
    int plain = Capacity(false, warned, warned + 64);
    std::printf("config.ini on DOS: %d key lines (%zu bytes) with the warning open, %d (%zu "
                "bytes) without\n",
                warned, ManyKeys(warned).size(), plain, ManyKeys(plain).size());
    EXPECT_LE(warned, plain);
    EXPECT_GE(warned, CONFIG_CAPACITY_KEYS);
}

// Just above what a run holds, on either way: the first change must not be written when the
// second cannot be, whatever the sound setup adds in its room.
TEST_F(ConfigCapacity, AFileJustTooLargeIsKeptAsShippedAndTheBoxSaysSo) {
    for (bool throughWarning : {true, false}) {
        SCOPED_TRACE(throughWarning ? "through the warning" : "from the drive list");
        int most = Capacity(throughWarning, CONFIG_CAPACITY_KEYS, 2 * CONFIG_CAPACITY_KEYS);
        for (int keys = most + 1; keys <= most + 8; keys++) {
            SCOPED_TRACE(testing::Message() << keys << " keys");
            Outcome outcome = Run(keys, throughWarning, "  Error !!!  ");
            ASSERT_EQ(outcome.result.end, MACHINE_EXITED) << outcome.result.stopReason;
            EXPECT_EQ(outcome.result.exitCode, 2);
            EXPECT_TRUE(outcome.config == ManyKeys(keys))
                << "changed: " << outcome.config.size() << " bytes, shipped "
                << ManyKeys(keys).size();
            EXPECT_NE(outcome.screen.find("CONFIG.INI is too large to change in the memory left."),
                      std::string::npos)
                << outcome.screen;
            EXPECT_NE(outcome.screen.find("The file has been kept as it was."), std::string::npos);
        }
    }
}

TEST_F(ConfigCapacity, AFileTooLargeForTheStoreStopsTheRunAndIsKeptByteForByte) {
    files[0].data = ManyKeys(2 * CONFIG_CAPACITY_KEYS);
    PackBeyondTheLimit();
    MapMachine();
    MachinePushScript(machine, ToInstall({{"  Error !!!  ", KEY_ENTER}}));
    MachineResult result = MachineRun(machine, PROGRAM);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 2);
    ASSERT_FALSE(MachineWaits(machine).empty());
    const MachineSnapshot& box = MachineWaits(machine).back();
    std::string screen = MachineScreenDump(box.video, false);
    EXPECT_NE(screen.find("CONFIG.INI is too large to change in the memory left."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("The file has been kept as it was."), std::string::npos);
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), files[0].data);
    EXPECT_TRUE(Children().empty());
    ExpectClosingLines(FAILED_HINT);
}

// Where the installer's heap begins in conventional memory: behind its stack, in the data
// segment that follows its code. The layout record at the start of the code gives both.
uint32_t HeapStart(const std::string& exe, uint16_t psp) {
    std::string bytes = ReadFile(exe);
    auto word = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                     static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    size_t code = word(8) * 16;
    EXPECT_EQ(bytes.substr(code, 4), "DMLY");
    uint32_t dataSegment = psp + 0x10 + word(code + 6);
    uint32_t stackTop = word(code + 12);
    return dataSegment * 16 + ((stackTop + 1) & ~1u);
}

struct MemoryCase {
    const char* name;
    uint32_t heapBytes;
    const char* line;
    const char* lastWait; // the furthest dialog the run reaches
    friend void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }
};

class ShortMemory : public InstallerOnMachine, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(ShortMemory, EndsWithTheConsoleLineAndStatus1) {
    Pack();
    // Where DOS loads the program does not depend on how much memory lies behind it.
    Machine* probe = MachineCreate();
    MachineMapDrive(probe, 'D', Folder("machine", 'D'));
    MachineSetCurrentDrive(probe, 'D');
    MachinePushScript(probe, {{"Main Menu", KEY_ESC}});
    MachineRun(probe, PROGRAM);
    ASSERT_FALSE(MachinePrograms(probe).empty());
    uint16_t psp = MachinePrograms(probe)[0].psp;
    MachineFree(probe);

    uint32_t memory =
        HeapStart(Folder("machine", 'D') + "/INSTALL.EXE", psp) + GetParam().heapBytes;
    MapMachine();
    MachineSetMemory(machine, memory & ~15u);
    MachinePushScript(machine, ToInstall({}));
    MachineResult result = MachineRun(machine, PROGRAM);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(MachineConsole(machine).find(std::string(GetParam().line) + "\r\n"),
              std::string::npos)
        << MachineConsole(machine);
    ASSERT_FALSE(MachineWaits(machine).empty());
    EXPECT_EQ(MachineWaits(machine).back().waitedFor, GetParam().lastWait);
    EXPECT_TRUE(Children().empty());
    EXPECT_TRUE(fs::is_empty(Folder("machine", 'C'))); // found out before anything was made
}

// A dialog record takes about 2.4 KiB: 12000 bytes hold the four that are live at once
// before the first entry, but neither the copy buffer nor the decoder's work area; 4200
// bytes hold the main menu and not the Searching box that comes next. 22000 bytes hold the
// dialogs and some 12 KiB beside them: less than the copy buffer and the decoder's work
// area (16384 bytes each) need.
const uint32_t HEAP_FOR_WORK_AREA_ONLY = 22000;
INSTANTIATE_TEST_SUITE_P(
    Heaps, ShortMemory,
    ::testing::Values(
        MemoryCase{"NoWorkBuffer", 12000, "Unable to allocate work buffer", "Enter a drive path"},
        MemoryCase{"NoCopyBuffer", HEAP_FOR_WORK_AREA_ONLY, "Unable to allocate work buffer",
                   "Enter a drive path"},
        MemoryCase{"NoDialog", 4200, "Not enough memory to run the installer", "Main Menu"}),
    [](const auto& info) { return std::string(info.param.name); });

// A game installed before: its files stand where the run writes new ones.
const std::string OLD_CONFIG = "; kept by the player\r\n[cdrom]\r\ndrive = q\r\n";
const std::string OLD_STORY = "an older story, shorter than the new one\r\n";

struct ReplaceCase {
    const char* name;
    std::function<void(std::string&)> edit; // of the packed installer
    std::vector<ScriptStep> then;           // after ENTER on the path
    int status;
    const char* shown; // on the last screen
    std::function<void(Machine*)> onMachine;
    std::function<void()> onHost;
    std::string config;      // CONFIG.INI afterwards
    bool storyReplaced;      // else the old STORY.TXT stays as it was
    bool keepRecord = false; // the edit meets the integrity record
    bool critical = false;   // the failure comes through the program's critical-error handler
    friend void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }
};

// Writes on C: fail from a byte inside DATA\STORY.TXT on: every file before it is complete.
const uint64_t WRITES_BEFORE_THE_FAULT = 100000;

// Where, in the installer on D:, a stretch of DATA\STORY.TXT's data cannot be read.
uint64_t ScratchInStory(const std::string& installer) {
    return EntryAt(ReadFile(installer), "DATA\\STORY.TXT") + 40 + 5000;
}

class ReplacedFile : public InstallerOnMachine, public ::testing::WithParamInterface<ReplaceCase> {
  protected:
    void PlaceOldFiles(const std::string& side) {
        WriteFile(Folder(side, 'C') + "/GAMES/DM/CONFIG.INI", OLD_CONFIG);
        WriteFile(Folder(side, 'C') + "/GAMES/DM/DATA/STORY.TXT", OLD_STORY);
    }

    // What lies in the destination's folders besides the game's own files.
    std::vector<std::string> Strays() {
        std::vector<std::string> strays;
        for (const auto& entry : fs::recursive_directory_iterator(Installed()))
            if (entry.path().extension() == ".$$$")
                strays.push_back(entry.path().string());
        return strays;
    }
};

TEST_P(ReplacedFile, AnOldFileStaysUntilItsNewContentsAreComplete) {
    const ReplaceCase& c = GetParam();
    Pack(c.edit, c.keepRecord);
    Played played = Play(
        ToInstall(c.then),
        [&](Machine* m) {
            PlaceOldFiles("machine");
            if (c.onMachine)
                c.onMachine(m);
        },
        [&]() {
            PlaceOldFiles("host");
            if (c.onHost)
                c.onHost();
        });
    EXPECT_EQ(played.result.exitCode, c.status);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), c.shown));
    // The handler failed each error (the run ended, so nothing retried for ever).
    EXPECT_TRUE(MachineNotes(machine).empty());
    EXPECT_EQ(MachineCriticalErrors(machine, 'C') + MachineCriticalErrors(machine, 'D') > 0,
              c.critical);
    EXPECT_EQ(Strays(), std::vector<std::string>());
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), c.config);
    if (c.storyReplaced)
        ExpectFilesInstalled(); // the new STORY.TXT with its own stamp
    else
        EXPECT_EQ(ReadFile(Installed("DATA/STORY.TXT")), OLD_STORY);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReplacedFile,
    ::testing::Values(
        ReplaceCase{"Complete",
                    nullptr,
                    {{"Install Complete!", KEY_ENTER}},
                    0,
                    "Install Complete!",
                    nullptr,
                    nullptr,
                    CONFIG_SOUND_YES,
                    true},
        // CONFIG.INI is the first file; the disk is full inside it.
        ReplaceCase{"DiskFull",
                    nullptr,
                    {{"  Error !!!  ", KEY_ENTER}},
                    2,
                    "The disk is full.",
                    [](Machine* m) { MachineLimitWrites(m, 'C', 10); },
                    []() { HostLimitDriveBytes(3, 10); },
                    OLD_CONFIG,
                    false},
        // A disk that fails in the middle of DATA\STORY.TXT (write-protected
        // from then on, or broken).
        ReplaceCase{"WriteFault",
                    nullptr,
                    {{"  Error !!!  ", KEY_ENTER}},
                    2,
                    "The drive failed to write it; it may be write-protected.",
                    [](Machine* m) { MachineFailWrites(m, 'C', WRITES_BEFORE_THE_FAULT); },
                    []() { HostFailDriveWrites(3, WRITES_BEFORE_THE_FAULT); },
                    SOURCE_CONFIG, // replaced before, as extracted
                    false,
                    false,
                    true},
        // A scratch on the CD inside DATA\STORY.TXT's data.
        ReplaceCase{"ReadFault",
                    nullptr,
                    {{"  Error !!!  ", KEY_ENTER}},
                    2,
                    "The installer could not be read: DATA\\STORY.TXT",
                    [](Machine* m) {
                        MachineFailReads(m, 'D', ScratchInStory(MachineHostPath(m, PROGRAM)));
                    },
                    []() { HostFailDriveReads(4, ScratchInStory(HostResolve(PROGRAM))); },
                    SOURCE_CONFIG,
                    false,
                    false,
                    true},
        ReplaceCase{"DamagedStream",
                    [](std::string& bytes) { bytes[EntryAt(bytes, "CONFIG.INI") + 41] = 9; },
                    {{"  Error !!!  ", KEY_ENTER}},
                    2,
                    "Its packed data is damaged.",
                    nullptr,
                    nullptr,
                    OLD_CONFIG,
                    false},
        // With the integrity record: the damaged new file goes, the old one stays.
        ReplaceCase{"DamagedWithRecord",
                    [](std::string& bytes) {
                        bytes[EntryAt(bytes, "DATA\\STORY.TXT") + 40 + 5000] ^= 0x10;
                    },
                    {{"  Error !!!  ", KEY_ENTER}},
                    2,
                    "The installer's data is damaged: DATA\\STORY.TXT",
                    nullptr,
                    nullptr,
                    SOURCE_CONFIG, // replaced before, as extracted
                    false,
                    true},
        ReplaceCase{"Abort",
                    nullptr,
                    {{"Creating file DATA\\STORY.TXT", 'x'},
                     {"", 'y'},
                     {"", 'z'},
                     {"", KEY_ESC},
                     {"Abort Installation", KEY_DOWN},
                     {"Stop installation process.", KEY_ENTER}},
                    3,
                    "Stop installation process.",
                    nullptr,
                    nullptr,
                    SOURCE_CONFIG, // replaced before the abort, as extracted
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// The names the installer writes under beside the files it replaces, shipped by the game
// and kept by the player. A game installed before stands in the destination, so every file
// and config.ini are replaced through spare names.
struct SpareCase {
    const char* name;
    std::vector<std::string> shipped; // besides the game's files
    std::vector<std::string> players; // the player's own files in the destination
    friend void PrintTo(const SpareCase& c, std::ostream* out) { *out << c.name; }
};

class SpareNames : public InstallerOnMachine, public ::testing::WithParamInterface<SpareCase> {
  protected:
    void PlaceEarlierInstallation(const std::string& side) {
        std::string top = Folder(side, 'C') + "/GAMES/DM/";
        fs::create_directories(top + "SAVE");
        fs::create_directories(top + "DATA/MAPS");
        for (const GameFile& file : files)
            WriteFile(top + Upper(file.path), "older " + file.path + "\r\n");
        for (const std::string& path : GetParam().players)
            WriteFile(top + path, "the player's " + path);
    }
};

TEST_P(SpareNames, AreTakenOnlyWhereNothingHoldsThem) {
    for (const std::string& path : GetParam().shipped)
        files.push_back({path, "shipped as " + path, UtcTime(1995, 6, 20, 10, 0, 0)});
    Pack();
    Played played = Play(
        ToInstall({{"Install Complete!", KEY_ENTER}}),
        [&](Machine*) { PlaceEarlierInstallation("machine"); },
        [&]() { PlaceEarlierInstallation("host"); });
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), CONFIG_SOUND_YES);
    std::set<std::string> expected = {"DATA", "DATA/MAPS", "SAVE"}, found;
    for (const GameFile& file : files)
        expected.insert(Upper(file.path));
    for (const std::string& path : GetParam().players) {
        expected.insert(path);
        EXPECT_EQ(ReadFile(Installed(path)), "the player's " + path);
    }
    for (const auto& entry : fs::recursive_directory_iterator(Installed()))
        found.insert(fs::relative(entry.path(), Installed()).string());
    EXPECT_EQ(found, expected); // nothing lost, nothing left behind
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SpareNames,
    ::testing::Values(SpareCase{"ShippedByTheGame",
                                {"INISAVE.$$$", "NEWFILE1.$$$", "NEWFILE2.$$$", "OLDFILE1.$$$",
                                 "OLDFILE2.$$$", "DATA/NEWFILE1.$$$", "DATA/OLDFILE1.$$$"},
                                {}},
                      SpareCase{"KeptByThePlayer",
                                {},
                                {"INISAVE.$$$", "NEWFILE1.$$$", "NEWFILE2.$$$", "OLDFILE1.$$$",
                                 "OLDFILE2.$$$", "OLDFILE3.$$$", "DATA/NEWFILE1.$$$",
                                 "DATA/MAPS/OLDFILE1.$$$", "SAVE/NEWFILE1.$$$"}}),
    [](const auto& info) { return std::string(info.param.name); });

// config.ini as the game ships it, every character of which comes through both changes.
struct ConfigTextCase {
    const char* name;
    std::string shipped;
    friend void PrintTo(const ConfigTextCase& c, std::ostream* out) { *out << c.name; }
};

class ConfigText : public InstallerOnMachine,
                   public ::testing::WithParamInterface<ConfigTextCase> {};

TEST_P(ConfigText, KeepsEveryCharacterOfTheShippedFile) {
    files = {{"CONFIG.INI", GetParam().shipped, UtcTime(1995, 6, 15, 13, 45, 30)}, files[2]};
    Pack();
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")),
              "\r\n[game]\r\nname = keeper\r\n\r\n[cdrom]\r\ndrive = d\r\n"
              "\r\n[sound]\r\ncard = none\r\n\r\n[install]\r\nsoundSetup = yes\r\n\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigText,
    ::testing::Values(ConfigTextCase{"NoLineEndAtTheEnd", "[game]\r\nname = keeper"},
                      ConfigTextCase{"NulInsideALine",
                                     std::string("[game]\r\nname = kee\0per\r\n", 24)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The integrity record ----

// The damage that the DOS program's own bodies see: its CRC-32 over stored data, over an
// imploded stream its decoder takes to the end, and over a small entry held with its header
// in the stream's buffer; and a name DOS itself cannot create. Every other kind of damage
// is judged by the shared code alone: tests/installer/damage_test.cpp.
struct DamageCase {
    const char* name;
    std::function<void(std::string&)> edit; // of the packed installer, record included
    const char* shown;                      // behind "The installer's data is damaged: "
    const char* gone;                       // the damaged file, which must not stay
    friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
};

class DamagedInstaller : public InstallerOnMachine,
                         public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedInstaller, StopsWithTheDamageNamedAndNothingConfigured) {
    const DamageCase& c = GetParam();
    Pack(c.edit, true);
    Played played = Play(ToInstall({{"  Error !!!  ", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(
        Shows(played.views.back(), std::string("The installer's data is damaged: ") + c.shown));
    EXPECT_TRUE(Shows(played.views.back(), "Copy the installer again, or clean the CD,"));
    ExpectConfigUntouched();
    EXPECT_TRUE(Children().empty()); // no sound setup
    ExpectClosingLines(FAILED_HINT);
    EXPECT_TRUE(!c.gone || !fs::exists(Installed(c.gone))) << c.gone;
}

// Entries run CONFIG.INI, EMPTY.TXT, NOISE.BIN (stored), notes.txt, README.TXT,
// SETSOUND.EXE, DATA, ...
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedInstaller,
    ::testing::Values(DamageCase{"StoredEntryBit",
                                 [](std::string& b) {
                                     b[EntryAt(b, "*NOISE.BIN") + 40 + 16000] ^= 0x01;
                                 },
                                 "NOISE.BIN", "NOISE.BIN"},
                      DamageCase{"ImplodedStreamThatStillDecodes",
                                 [](std::string& b) { FlipWhereItStillDecodes(b, "SETSOUND.EXE"); },
                                 "SETSOUND.EXE", "SETSOUND.EXE"},
                      // A small entry, whose data the stream's buffer holds behind its header:
                      // checked as one with it.
                      DamageCase{"SmallImplodedStreamThatStillDecodes",
                                 [](std::string& b) { FlipWhereItStillDecodes(b, "notes.txt"); },
                                 "NOTES.TXT", "NOTES.TXT"},
                      // A name DOS cannot create ("README/TXT": no folder README): the entry's
                      // check tells why, not the failed create.
                      DamageCase{"NameMadeUncreatable",
                                 [](std::string& b) { b[EntryAt(b, "README.TXT") + 6] ^= 0x01; },
                                 "README/TXT", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the record's table lies: behind the archive when the program leaves too little room
// in front of it (its file padded behind what DOS loads), in front as earlier builders
// wrote it for many entries, narrowed to 1 byte or none. A flipped bit is found by the
// entry's check, or by the list check at the end where the record keeps none.
struct LayoutCase {
    const char* name;
    size_t room;       // bytes between the program's end and the head; 0: the usual program
    int earlierWidth;  // -1: as packed; else rewritten as an earlier record of this width
    int version;       // of the record the installer carries
    const char* shown; // behind "The installer's data is damaged: "
    friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }
};

class RecordLayout : public InstallerOnMachine, public ::testing::WithParamInterface<LayoutCase> {
  protected:
    // Packs with the program padded to leave room bytes in front of the head.
    void PackPadded(size_t room, const std::function<void(std::string&)>& edit) {
        Pack();
        std::string program = ReadFile(root + "/INSTALL.EXE");
        size_t lastPage = static_cast<uint8_t>(program[2]) | static_cast<uint8_t>(program[3]) << 8;
        size_t pages = static_cast<uint8_t>(program[4]) | static_cast<uint8_t>(program[5]) << 8;
        program.resize(lastPage ? (pages - 1) * 512 + lastPage : pages * 512);
        program.resize(65536 - 36 - room, '\x90');
        ASSERT_TRUE(WriteFile(root + "/PADDED.EXE", program));
        Pack(edit, true, "--stub '" + root + "/PADDED.EXE'");
    }

    // Packs as the case lays the record out; damage, when given, comes behind the record.
    void PackAsLaidOut(const std::function<void(std::string&)>& damage) {
        const LayoutCase& c = GetParam();
        auto edit = [&c, &damage](std::string& b) {
            if (c.earlierWidth >= 0) {
                ASSERT_TRUE(WriteEarlierRecord(b, c.earlierWidth));
            }
            if (damage)
                damage(b);
        };
        if (c.room != 0)
            PackPadded(c.room, edit);
        else
            Pack(edit, true);
    }
};

TEST_P(RecordLayout, InstallsEverything) {
    PackAsLaidOut(nullptr);
    EXPECT_EQ(ReadFile(Folder("machine", 'D') + "/INSTALL.EXE")[65536 - 36 + 8],
              GetParam().version);
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
}

TEST_P(RecordLayout, FindsAFlippedBit) {
    PackAsLaidOut([](std::string& b) { b[EntryAt(b, "*NOISE.BIN") + 40 + 9000] ^= 0x04; });
    Played played = Play(ToInstall({{"  Error !!!  ", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(),
                      std::string("The installer's data is damaged: ") + GetParam().shown));
    ExpectConfigUntouched();
    EXPECT_TRUE(Children().empty());
}

// A scratch on the CD in the table's last check: the drive could not deliver the record,
// which says nothing of damage, and the run stops before anything is written.
TEST_P(RecordLayout, AScratchInTheTableIsAFailedRead) {
    PackAsLaidOut(nullptr);
    std::string packed = ReadFile(Folder("machine", 'D') + "/INSTALL.EXE");
    uint64_t scratch = GetParam().version == 2 ? packed.size() - 2 : 65536 - 36 - 2;
    Played played = PlayScratchAt(scratch);
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), "The installer could not be read: "));
    ExpectConfigUntouched();
    EXPECT_TRUE(Children().empty());
}

// A scratch on the CD at the archive's first byte, which spoils every read from there on:
// the record in front of it is read whole, and the walk tells of the header it cannot read.
// A table behind the archive lies in the spoilt part, and is told first.
TEST_P(RecordLayout, AScratchAtTheFirstHeaderIsTheHeaders) {
    PackAsLaidOut(nullptr);
    Played played = PlayScratchAt(PAYLOAD_START);
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(
        Shows(played.views.back(), GetParam().version == 2
                                       ? "The installer could not be read: its check record."
                                       : "The installer could not be read: an entry's header."));
    ExpectConfigUntouched();
    EXPECT_TRUE(Children().empty());
}

// A scratch on the CD where the record's head lies: unread, the record may be there or not,
// so the run cannot go on unchecked; it stops as for a table it cannot read, and the
// destination stays as it was.
TEST_F(InstallerOnMachine, AScratchInTheRecordsHeadIsAFailedRead) {
    Pack();
    Played played = PlayScratchAt(INTEGRITY_HEAD_OFFSET);
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), "The installer could not be read: its check record."));
    EXPECT_FALSE(fs::exists(Installed()));
    EXPECT_TRUE(Children().empty());
}

// 11 entries, 44 bytes of table.
INSTANTIATE_TEST_SUITE_P(
    Tables, RecordLayout,
    ::testing::Values(LayoutCase{"BehindTheArchive", 15, -1, 2, "NOISE.BIN"},
                      LayoutCase{"BehindWithNoRoomInFront", 1, -1, 2, "NOISE.BIN"},
                      LayoutCase{"InFront", 0, -1, 1, "NOISE.BIN"},
                      LayoutCase{"EarlierOneByteChecks", 0, 1, 1, "NOISE.BIN"},
                      LayoutCase{"EarlierNoChecks", 0, 0, 1, "a file it has installed."}),
    [](const auto& info) { return std::string(info.param.name); });

// A game of more entries than the filler in front of byte 65536 has room for checks of,
// even of one byte each: the usual files, then FILLER_FOLDERS folders of 200 small files.
const int FILLER_FOLDERS = 85; // 17,011 entries, a table of 68,044 bytes

class ManyEntries : public InstallerOnMachine {
  protected:
    void SetUp() override {
        InstallerOnMachine::SetUp();
        for (int folder = 0; folder < FILLER_FOLDERS; folder++)
            for (int file = 0; file < 200; file++) {
                std::string name = std::to_string(folder) + "/F" + std::to_string(file) + ".TXT";
                files.push_back({"FILL" + name, "entry " + name + "\r\n", FILLER_TIME});
            }
    }

    void PackMany(const std::function<void(std::string&)>& edit = nullptr) {
        Pack(edit, true, "--store '*'");
        std::string packed = ReadFile(Folder("machine", 'D') + "/INSTALL.EXE");
        EXPECT_EQ(packed[65536 - 36 + 8], 2);  // version
        EXPECT_EQ(packed[65536 - 36 + 10], 4); // width
        EXPECT_EQ(packed[65536 - 36 + 11], 1); // the table behind the archive
    }

    void PlaceOldConfig() {
        for (const char* side : {"machine", "host"})
            ASSERT_TRUE(WriteFile(Folder(side, 'C') + "/GAMES/DM/CONFIG.INI", OLD_CONFIG));
    }

    const std::string OLD_CONFIG = "; the player's own\r\n[game]\r\nlevel = 7\r\n";
    const time_t FILLER_TIME = UtcTime(1996, 3, 4, 5, 6, 8);
};

TEST_F(ManyEntries, EveryFileIsInstalled) {
    PackMany();
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
}

// The first entry, CONFIG.INI, over the player's older one: its damage is found before the
// older file is replaced, and the box names it.
TEST_F(ManyEntries, AFlippedByteInTheFirstFileLeavesTheOlderOneAsItWas) {
    PackMany([](std::string& b) { b[EntryAt(b, "*CONFIG.INI") + 40 + 12] ^= 0x0C; });
    PlaceOldConfig();
    Played played = Play(ToInstall({{"  Error !!!  ", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), "The installer's data is damaged: CONFIG.INI"));
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), OLD_CONFIG);
    EXPECT_TRUE(Children().empty());
}

// The last file, its check the table's last: named, and not left behind.
TEST_F(ManyEntries, AFlippedByteInTheLastFileIsNamedAndTheFileRemoved) {
    std::string last = "FILL" + std::to_string(FILLER_FOLDERS - 1) + "\\F199.TXT";
    PackMany([&last](std::string& b) { b[EntryAt(b, "*" + last) + 40 + 3] ^= 0x01; });
    PlaceOldConfig();
    Played played = Play(ToInstall({{"  Error !!!  ", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), "The installer's data is damaged: " + last));
    EXPECT_FALSE(fs::exists(Installed("FILL" + std::to_string(FILLER_FOLDERS - 1) + "/F199.TXT")));
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), SOURCE_CONFIG); // replaced, as extracted
    EXPECT_TRUE(Children().empty());
}

// A scratch on the CD that spoils the table behind the first check only once the walk is
// under way (the record's own pass read it whole): the check the walk cannot read later on
// is a failed read, not damage of the entry it belongs to. On the machine alone, whose idle
// hook can start the fault in the middle of the run.
TEST_F(ManyEntries, ATableThatCannotBeReadDuringTheWalkIsAFailedRead) {
    PackMany();
    std::string packed = ReadFile(Folder("machine", 'D') + "/INSTALL.EXE");
    IntegrityHead head;
    ASSERT_EQ(IntegrityParseHead(
                  reinterpret_cast<const uint8_t*>(packed.data()) + INTEGRITY_HEAD_OFFSET, &head),
              INTEGRITY_VALID);
    uint64_t scratch = IntegrityTableOffset(&head) + head.width;
    MapMachine();
    // The walk looks for a key while it installs; by then it holds the first check.
    MachineOnIdle(machine, [scratch](Machine* m, bool) {
        if (MachineRowText(m, 24).find("Creating file") != std::string::npos)
            MachineFailReads(m, 'D', scratch);
    });
    MachinePushScript(machine, ToInstall({{"  Error !!!  ", KEY_ENTER}}));
    MachineResult result = MachineRun(machine, PROGRAM);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 2);
    std::vector<WaitView> views = MachineViews(machine, LETTERS);
    ASSERT_FALSE(views.empty());
    EXPECT_TRUE(Shows(views.back(), "The installer could not be read: its check record."));
    EXPECT_GT(MachineCriticalErrors(machine, 'D'), 0u);
    EXPECT_EQ(ReadFile(Installed("CONFIG.INI")), SOURCE_CONFIG); // the walk had begun
    EXPECT_TRUE(Children().empty());
}

// A table in front of the head that takes more than one of the streams' blocks: each of
// the record's reads still stops short of the archive, and the checks still line up with
// the entries across the blocks' seams.
class TableOfBlocks : public InstallerOnMachine {
  protected:
    void SetUp() override {
        InstallerOnMachine::SetUp();
        for (int file = 0; file < 300; file++) {
            std::string name = "FILL/F" + std::to_string(file) + ".TXT";
            files.push_back({name, "entry " + name + "\r\n", UtcTime(1996, 3, 4, 5, 6, 8)});
        }
        Pack(nullptr, true, "--store '*'");
        std::string packed = ReadFile(Folder("machine", 'D') + "/INSTALL.EXE");
        IntegrityHead head;
        ASSERT_EQ(IntegrityParseHead(reinterpret_cast<const uint8_t*>(packed.data()) +
                                         INTEGRITY_HEAD_OFFSET,
                                     &head),
                  INTEGRITY_VALID);
        ASSERT_FALSE(IntegrityTableBehind(&head));
        ASSERT_GT(IntegrityTableBytes(&head) + INTEGRITY_HEAD_BYTES, STREAM_BUFFER_BYTES);
    }
};

TEST_F(TableOfBlocks, EveryFileIsInstalled) {
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
}

TEST_F(TableOfBlocks, AScratchAtTheFirstHeaderIsTheHeaders) {
    Played played = PlayScratchAt(PAYLOAD_START);
    EXPECT_EQ(played.result.exitCode, 2);
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), "The installer could not be read: an entry's header."));
    ExpectConfigUntouched();
    EXPECT_TRUE(Children().empty());
}

// Damage of the kinds above, on an installer without the record, is installed as before:
// unseen. (README.TXT, not SETSOUND.EXE: the run would start the damaged program.)
TEST_F(InstallerOnMachine, WithoutTheRecordADamagedEntryIsInstalledAsBefore) {
    Pack([](std::string& b) {
        b[EntryAt(b, "*NOISE.BIN") + 40 + 16000] ^= 0x01;
        FlipWhereItStillDecodes(b, "README.TXT");
        b += "1234567";
    });
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    for (size_t i : {1, 3}) { // README.TXT, NOISE.BIN
        EXPECT_TRUE(fs::exists(Installed(files[i].path))) << files[i].path;
        EXPECT_NE(ReadFile(Installed(files[i].path)), files[i].data) << files[i].path;
    }
}

// One entry written by the test, header and data, behind the bytes so far.
void AppendEntry(std::string& bytes, const std::string& name, time_t when,
                 const std::string& data) {
    std::string header(40, '\0');
    std::copy(name.begin(), name.end(), header.begin());
    DosStamp stamp = StampFromTime(when);
    uint16_t time = stamp.time, date = stamp.date;
    uint32_t size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 2; i++) {
        header[32 + i] = static_cast<char>(time >> (8 * i));
        header[34 + i] = static_cast<char>(date >> (8 * i));
    }
    for (int i = 0; i < 4; i++)
        header[36 + i] = static_cast<char>(size >> (8 * i));
    bytes += header + data;
}

// An archive written by other code: the program in front, zero filler, and entries the test
// writes itself, every file stored; extra, when given, is one more stored file in front of
// the game's files.
void WriteOwnArchive(std::string& bytes, const std::vector<GameFile>& files,
                     const std::string& extra = "") {
    bytes.resize(65536);
    DropIntegrityRecord(bytes);
    time_t stamp = LocalTime(1996, 1, 2, 3, 4, 6);
    AppendEntry(bytes, "$DATA\\MAPS", stamp, "");
    AppendEntry(bytes, "$SAVE", stamp, "");
    if (!extra.empty())
        AppendEntry(bytes, "*" + extra, stamp, "odd one\r\n");
    for (const GameFile& file : files)
        AppendEntry(bytes, "*" + DosPath(file.path), file.when, file.data);
}

TEST_F(InstallerOnMachine, AnArchiveWrittenByOtherCodeInstallsAsBefore) {
    Pack([this](std::string& b) { WriteOwnArchive(b, files); });
    Played played = Play(ToInstall({{"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    ExpectFilesInstalled();
    EXPECT_TRUE(fs::is_directory(Installed("SAVE")));
}

// Names the reader must judge as DOS takes them: the installer refuses before it writes
// anything of an entry whose name DOS cannot create, and mkinst verify and extract, which
// walk with the same reader, refuse exactly those names too.
struct NameCase {
    const char* name; // behind the stored prefix
    bool installs;
    const char* where; // the host path of the file under the destination, when it installs
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }
};

class OddName : public InstallerOnMachine, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OddName, IsRefusedByTheInstallerAndMkinstAlike) {
    const NameCase& c = GetParam();
    Pack([&](std::string& b) { WriteOwnArchive(b, files, c.name); });
    std::string installer = "'" + Folder("machine", 'D') + "/INSTALL.EXE'";
    Played played =
        Play(ToInstall({{c.installs ? "Install Complete!" : "  Error !!!  ", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, c.installs ? 0 : 2);
    EXPECT_EQ(RunMkinst("verify " + installer), c.installs ? 0 : 1);
    EXPECT_EQ(RunMkinst("extract " + installer + " '" + root + "/x'"), c.installs ? 0 : 1);
    if (c.installs) {
        EXPECT_EQ(ReadFile(Installed(c.where)), "odd one\r\n");
        ExpectFilesInstalled();
        return;
    }
    ASSERT_FALSE(played.views.empty());
    EXPECT_TRUE(Shows(played.views.back(), "The installer's archive is damaged:"));
    ExpectClosingLines(FAILED_HINT);
    // Nothing behind the directories in front of it.
    std::set<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(Installed()))
        made.insert(fs::relative(entry.path(), Installed()).string());
    EXPECT_EQ(made, (std::set<std::string>{"DATA", "DATA/MAPS", "SAVE"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddName,
    ::testing::Values(NameCase{"...", false, nullptr}, NameCase{".EVIL", false, nullptr},
                      NameCase{"EVIL.TXT.", false, nullptr},
                      NameCase{"DATA\\\\EVIL.TXT", false, nullptr},
                      NameCase{"DATA\\A.B.C", false, nullptr},
                      NameCase{"EVIL.TXT", true, "EVIL.TXT"},
                      NameCase{"DATA\\EVIL", true, "DATA/EVIL"},
                      NameCase{"DATA/MAPS\\EVIL.TXT", true, "DATA/MAPS/EVIL.TXT"}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.name; *c; c++)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name + std::to_string(info.index);
    });

// A memory manager may run DOS in virtual 8086 mode and show a program FLAGS as a 286
// does: still a 386, and the installer runs as on any other.
TEST_F(InstallerOnMachine, A386InVirtual8086ModeRunsTheInstaller) {
    Pack();
    Played played =
        Play({{"Main Menu", KEY_ESC}}, [](Machine* m) { MachineSetCpu(m, MACHINE_CPU_386_V86); });
    EXPECT_EQ(played.result.exitCode, INSTALL_LEFT);
}

// A PC the installer cannot run on: it says so in one console line and ends with its own
// status before it draws anything or touches the VGA, and the CPU comes first.
struct UnfitCase {
    const char* name;
    MachineCpu cpu;
    MachineAdapter adapter;
    const char* line;
    int status;
    friend void PrintTo(const UnfitCase& c, std::ostream* out) { *out << c.name; }
};

const char NEEDS_386[] = "This installer needs a 386 or later.";
const char NEEDS_VGA[] = "This installer needs a colour VGA in 80 x 25 text mode.";

class UnfitPc : public InstallerOnMachine, public ::testing::WithParamInterface<UnfitCase> {};

TEST_P(UnfitPc, IsRefusedWithALineAndAStatusOfItsOwnAndTheScreenLeftAlone) {
    Pack();
    MapMachine();
    MachineSetCpu(machine, GetParam().cpu);
    MachineSetAdapter(machine, GetParam().adapter);
    MachineResult result = MachineRun(machine, PROGRAM);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, GetParam().status);
    EXPECT_EQ(MachineConsole(machine), std::string(GetParam().line) + "\r\n");
    // The attribute controller as the BIOS left the text mode: blinking on, line graphics on.
    EXPECT_EQ(MachineAttributeModeRegister(machine), 0x0C);
    const uint8_t* video = MachineVideo(machine);
    for (int row = 0; row < 25; row++)
        EXPECT_EQ(MachineRowText(machine, row), Padded(row == 0 ? GetParam().line : ""));
    for (int cell = 0; cell < MACHINE_VIDEO_BYTES / 2; cell++)
        EXPECT_EQ(video[cell * 2 + 1], 0x07) << "cell " << cell;
    EXPECT_TRUE(fs::is_empty(Folder("machine", 'C')));
}

INSTANTIATE_TEST_SUITE_P(
    Machines, UnfitPc,
    ::testing::Values(UnfitCase{"On8086", MACHINE_CPU_8086, MACHINE_ADAPTER_VGA, NEEDS_386,
                                PLATFORM_EXIT_NEEDS_386},
                      UnfitCase{"On286", MACHINE_CPU_286, MACHINE_ADAPTER_VGA, NEEDS_386,
                                PLATFORM_EXIT_NEEDS_386},
                      UnfitCase{"On8086WithAnMda", MACHINE_CPU_8086, MACHINE_ADAPTER_MDA, NEEDS_386,
                                PLATFORM_EXIT_NEEDS_386},
                      UnfitCase{"WithAnEga", MACHINE_CPU_386, MACHINE_ADAPTER_EGA, NEEDS_VGA,
                                PLATFORM_EXIT_NEEDS_VGA},
                      UnfitCase{"WithACga", MACHINE_CPU_386, MACHINE_ADAPTER_CGA, NEEDS_VGA,
                                PLATFORM_EXIT_NEEDS_VGA},
                      UnfitCase{"WithAnMda", MACHINE_CPU_386, MACHINE_ADAPTER_MDA, NEEDS_VGA,
                                PLATFORM_EXIT_NEEDS_VGA},
                      UnfitCase{"WithAVgaOnAMonochromeDisplay", MACHINE_CPU_386,
                                MACHINE_ADAPTER_VGA_MONO, NEEDS_VGA, PLATFORM_EXIT_NEEDS_VGA},
                      // Mode 3 all the same, but the screens would take its top half.
                      UnfitCase{"WithAVgaIn50Rows", MACHINE_CPU_386, MACHINE_ADAPTER_VGA_50_ROWS,
                                NEEDS_VGA, PLATFORM_EXIT_NEEDS_VGA}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// ---- The share installed, for an installer packed with --progress ----

// The usual game and a stored file of 12 MB behind it: a percent takes several blocks of the
// copy, each followed by a look at the keyboard, so every whole percent meets a wait.
class ProgressShown : public InstallerOnMachine {
  protected:
    void SetUp() override {
        InstallerOnMachine::SetUp();
        files.push_back({"DATA/BIG.DAT", Noise(12000000, 5), UtcTime(1996, 1, 2, 3, 4, 6)});
    }
};

// The Installing box's empty line below its text, as it stands in a view: its text area
// starts where "Please wait ..." does and is as wide as that line.
struct BoxLine {
    std::string text;   // the characters of the text area
    bool plain = true;  // blanks as the window's interior, the rest white on blue as text
    bool found = false; // the box is on the screen
};

BoxLine FigureLine(const WaitView& view) {
    const std::string first = "Please wait while we install the files";
    BoxLine line;
    for (int row = 0; row + 4 < 25 && !line.found; row++) {
        std::string chars;
        for (int column = 0; column < 80; column++)
            chars += static_cast<char>(view.video[static_cast<size_t>(row * 160 + column * 2)]);
        size_t at = chars.find(first);
        if (at == std::string::npos)
            continue;
        line.found = true;
        for (size_t column = at; column < at + first.size(); column++) {
            size_t cell = static_cast<size_t>(row + 3) * 160 + column * 2;
            char c = static_cast<char>(view.video[cell]);
            line.text += c;
            line.plain = line.plain && view.video[cell + 1] == (c == ' ' ? 0x1E : 0x1F);
        }
    }
    return line;
}

// The figure alone in the line, centred in it as the box centres its title.
std::string Centred(const std::string& figure) {
    size_t width = std::string("Please wait while we install the files").size();
    size_t left = (width - figure.size()) / 2;
    return std::string(left, ' ') + figure + std::string(width - left - figure.size(), ' ');
}

TEST_F(ProgressShown, EveryTenthOfTheWayIsShownUpTo100BeforeTheCompletionBox) {
    Pack(nullptr, false, "--progress");
    std::vector<ScriptStep> steps = ToInstall({});
    const char* const FIGURES[] = {"10%", "50%", "90%", "100%"};
    for (const char* figure : FIGURES)
        steps.push_back({figure, 'x'}); // a key the abort check swallows
    steps.push_back({"Install Complete!", KEY_ENTER});
    Played played = Play(steps);
    EXPECT_EQ(played.result.exitCode, 0);
    for (const char* figure : FIGURES) {
        SCOPED_TRACE(figure);
        const WaitView* view = View(played, figure);
        ASSERT_TRUE(view);
        BoxLine line = FigureLine(*view);
        ASSERT_TRUE(line.found);
        EXPECT_EQ(line.text, Centred(figure));
        EXPECT_TRUE(line.plain);
    }
    ExpectFilesInstalled();
}

// Continue in the abort confirmation brings the box back with the figure in it: the one it
// showed, or the next, when the block copied behind the confirmation reached it.
TEST_F(ProgressShown, ContinueInTheConfirmationDrawsTheFigureAgain) {
    Pack(nullptr, false, "--progress");
    Played played = Play(ToInstall({{"50%", KEY_ESC},
                                    {"Abort Installation", KEY_ENTER},
                                    {"Please wait while we install the files", 'x'},
                                    {"Install Complete!", KEY_ENTER}}));
    EXPECT_EQ(played.result.exitCode, 0);
    const WaitView* confirmation = View(played, "Abort Installation");
    const WaitView* again = View(played, "Please wait while we install the files");
    ASSERT_TRUE(confirmation && again);
    EXPECT_FALSE(FigureLine(*confirmation).found);
    BoxLine line = FigureLine(*again);
    ASSERT_TRUE(line.found);
    EXPECT_TRUE(line.text == Centred("50%") || line.text == Centred("51%")) << line.text;
    EXPECT_TRUE(line.plain);
}

// Without the flag the line stays empty all the way, and the screens are those of the same
// installer with the flag in every cell but the figure's line.
TEST_F(ProgressShown, WithoutTheFlagTheScreensAreAsBefore) {
    std::vector<ScriptStep> steps = ToInstall({{"Creating file README.TXT", 'x'},
                                               {"Creating file DATA\\BIG.DAT", 'x'},
                                               {"Creating file DATA\\MAPS\\LEVEL1.MAP", 'x'},
                                               {"Install Complete!", KEY_ENTER}});
    Pack();
    Played plain = Play(steps);
    Pack(nullptr, false, "--progress");
    MachineFree(machine);
    machine = MachineCreate();
    RemoveFolder(Folder("machine", 'C'));
    RemoveFolder(Folder("host", 'C'));
    Played shown = Play(steps);
    ASSERT_EQ(plain.views.size(), steps.size());
    ASSERT_EQ(shown.views.size(), steps.size());
    for (size_t i = 3; i + 1 < steps.size(); i++) {
        SCOPED_TRACE(steps[i].waitFor);
        BoxLine line = FigureLine(plain.views[i]);
        ASSERT_TRUE(line.found);
        EXPECT_EQ(line.text, Centred(""));
        EXPECT_TRUE(line.plain);
        std::vector<uint8_t> without = plain.views[i].video, with = shown.views[i].video;
        EXPECT_NE(FigureLine(shown.views[i]).text, Centred(""));
        for (size_t cell = 13 * 160; cell < 14 * 160; cell++)
            with[cell] = without[cell];
        EXPECT_TRUE(with == without) << ScreenDiff(without, with);
    }
}
