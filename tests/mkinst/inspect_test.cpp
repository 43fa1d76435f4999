// Tests of mkinst list, verify and extract on installers the tests pack and then damage.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/game.h"
#include "tests/mkinst/fixture.h"

#include <zlib.h>

namespace {

void SetSize(RawEntry* entry, uint32_t size) {
    for (int i = 0; i < 4; i++)
        entry->header[36 + i] = static_cast<uint8_t>(size >> (8 * i));
}

void SetName(RawEntry* entry, const std::string& name) {
    std::fill(entry->header.begin(), entry->header.begin() + 32, 0);
    std::copy(name.begin(), name.end(), entry->header.begin());
}

// An installer as other tools write it: the program, zero filler (no integrity record), and
// the entries given.
std::vector<uint8_t> Assemble(const std::vector<uint8_t>& installer,
                              const std::vector<RawEntry>& entries) {
    std::string front(installer.begin(), installer.begin() + 65536);
    DropIntegrityRecord(front);
    std::vector<uint8_t> bytes(front.begin(), front.end());
    for (const RawEntry& entry : entries) {
        bytes.insert(bytes.end(), entry.header.begin(), entry.header.end());
        bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    }
    return bytes;
}

// The CRC-32 of an entry as stored, by zlib, as list prints it.
std::string Crc(const RawEntry& entry) {
    uLong crc = crc32(0, entry.header.data(), static_cast<uInt>(entry.header.size()));
    if (!entry.data.empty()) // zlib takes a null buffer for a request of its start value
        crc = crc32(crc, entry.data.data(), static_cast<uInt>(entry.data.size()));
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", crc);
    return text;
}

std::string Right(uint64_t value, size_t width) {
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// Entries, in order: 0 README.TXT imploded, 1 $DATA, 2 DATA\MAP.TXT imploded,
// 3 *DATA\NOISE.BIN stored.
class InspectTest : public MkinstTest {
  protected:
    void SetUp() override {
        MkinstTest::SetUp();
        AddFile("readme.txt", TextBytes(6000, 1), UtcTime(2001, 2, 3, 4, 5, 7));
        AddFile("DATA/NOISE.BIN", NoiseBytes(3000, 2), UtcTime(1996, 12, 17, 9, 30, 0));
        AddFile("DATA/MAP.TXT", TextBytes(20000, 3), UtcTime(1995, 1, 1, 0, 0, 0));
        time_t folderTime = UtcTime(1995, 5, 5, 10, 0, 0);
        struct timespec times[2] = {{folderTime, 0}, {folderTime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (game + "/DATA").c_str(), times, 0), 0);
        RunResult packed = Pack();
        ASSERT_EQ(packed.status, 0) << packed.err;
        installer = ReadBytes(Path("out.exe"));
        entries = ReadEntries(installer);
        ASSERT_EQ(entries.size(), 4u);
    }

    std::string Installer() { return "'" + Path("out.exe") + "'"; }

    std::vector<uint8_t> installer;
    std::vector<RawEntry> entries;
};

TEST_F(InspectTest, ListShowsEveryEntryAndATotal) {
    RunResult result = Run("list " + Installer());
    ASSERT_EQ(result.status, 0) << result.err;
    uint64_t readmePacked = entries[0].size;
    uint64_t mapPacked = entries[2].size;
    std::string expected =
        "Kind            Size      Packed  Date        Time      CRC-32    Name\n"
        "--------  ----------  ----------  ----------  --------  --------  ----\n"
        "imploded        6000  " +
        Right(readmePacked, 10) + "  2001-02-03  04:05:06  " + Crc(entries[0]) +
        "  README.TXT\n"
        "dir                0           0  1995-05-05  10:00:00  " +
        Crc(entries[1]) +
        "  DATA\n"
        "imploded       20000  " +
        Right(mapPacked, 10) + "  1995-01-01  00:00:00  " + Crc(entries[2]) +
        "  DATA\\MAP.TXT\n"
        "stored          3000        3000  1996-12-17  09:30:00  " +
        Crc(entries[3]) +
        "  DATA\\NOISE.BIN\n"
        "--------  ----------  ----------  ----------  --------  --------  ----\n"
        "               29000  " +
        Right(readmePacked + mapPacked + 3000, 10) +
        "                                  4 entries\n";
    EXPECT_EQ(result.out, expected);
}

TEST_F(InspectTest, ListFailsOnAnEntryThatDoesNotUnpack) {
    entries[2].data[1] = 9;
    ASSERT_TRUE(WriteBytes(Path("out.exe"), Assemble(installer, entries)));
    RunResult result = Run("list " + Installer());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("DATA\\MAP.TXT"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("4 entries"), std::string::npos);
}

using EntryEdit = std::function<void(std::vector<RawEntry>&)>;
using FileEdit = std::function<void(std::vector<uint8_t>&)>;

FileEdit Append(size_t count, uint8_t value) {
    return [=](std::vector<uint8_t>& b) { b.insert(b.end(), count, value); };
}

TEST_F(InspectTest, VerifyFindsEachKindOfDamage) {
    struct Damage {
        const char* what;
        EntryEdit editEntries;
        FileEdit editFile; // applied to the file assembled from the edited entries
        int status;
        const char* message; // on standard error, or standard output for a clean result
    };
    EntryEdit asPacked = [](std::vector<RawEntry>&) {};
    FileEdit asAssembled = [](std::vector<uint8_t>&) {};
    const std::vector<Damage> damages = {
        {"valid", asPacked, asAssembled, 0,
         ": OK: 1 directories, 1 stored and 2 imploded files, 29000 bytes unpacked"},
        {"five stray bytes", asPacked, Append(5, 'x'), 0, "note: 5 stray bytes"},
        {"39 stray bytes", asPacked, Append(39, 'x'), 0, "note: 39 stray bytes"},
        {"40 stray bytes", asPacked, Append(40, 0), 1,
         "an entry name or one of its levels is empty"},
        {"cut short", asPacked, [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, 1,
         "(DATA\\NOISE.BIN): its data runs past the end of the file"},
        {"no archive", asPacked, [](std::vector<uint8_t>& b) { b.resize(1000); }, 1,
         "ends before the archive's offset 65536"},
        {"program not MZ", asPacked, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, 1,
         "does not start with an MZ header"},
        {"dictionary code 9", [](std::vector<RawEntry>& e) { e[0].data[1] = 9; }, asAssembled, 1,
         "(README.TXT): the stream is damaged"},
        {"copy before the first byte", [](std::vector<RawEntry>& e) { e[0].data[2] |= 1; },
         asAssembled, 1, "(README.TXT): the stream is damaged"},
        {"stream cut inside its entry",
         [](std::vector<RawEntry>& e) {
             e[2].data.pop_back();
             SetSize(&e[2], e[2].size - 1);
         },
         asAssembled, 1, "(DATA\\MAP.TXT): the stream ends before its end code"},
        {"a byte behind the end code",
         [](std::vector<RawEntry>& e) {
             e[2].data.push_back(0);
             SetSize(&e[2], e[2].size + 1);
         },
         asAssembled, 1, "(DATA\\MAP.TXT): bytes follow the stream's end code"},
        {"colon", [](std::vector<RawEntry>& e) { SetName(&e[3], "*C:NOISE.BIN"); }, asAssembled, 1,
         "an entry name holds a drive or colon"},
        {"dot level", [](std::vector<RawEntry>& e) { SetName(&e[2], "DATA\\..\\..\\M.TXT"); },
         asAssembled, 1, "an entry name holds a . or .. level"},
        {"directory with data", [](std::vector<RawEntry>& e) { SetSize(&e[1], 5); }, asAssembled, 1,
         "a directory entry carries data"},
        {"no NUL", [](std::vector<RawEntry>& e) { SetName(&e[3], std::string(32, 'A')); },
         asAssembled, 1, "an entry name is not terminated"},
        {"wildcards", [](std::vector<RawEntry>& e) { SetName(&e[3], "*A*B.TXT"); }, asAssembled, 1,
         "a name holds a character DOS does not accept"},
        {"blank", [](std::vector<RawEntry>& e) { SetName(&e[0], "READ ME.TXT"); }, asAssembled, 1,
         "a name holds a character DOS does not accept"},
        {"file before its folder", [](std::vector<RawEntry>& e) { std::swap(e[1], e[2]); },
         asAssembled, 1, "(DATA\\MAP.TXT): lies in DATA, which no earlier directory entry makes"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<RawEntry> edited = entries;
        damage.editEntries(edited);
        std::vector<uint8_t> bytes = Assemble(installer, edited);
        damage.editFile(bytes);
        ASSERT_TRUE(WriteBytes(Path("damaged.exe"), bytes));
        RunResult result = Run("verify '" + Path("damaged.exe") + "'");
        EXPECT_EQ(result.status, damage.status) << result.err;
        std::string said = result.out + result.err;
        EXPECT_NE(said.find(damage.message), std::string::npos) << said;
        if (damage.status != 0) {
            EXPECT_EQ(result.err.rfind("mkinst: ", 0), 0u) << result.err;
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(InspectTest, ExtractStopsAtABadHeaderBeforeWritingItsEntry) {
    const char* const names[] = {"*..\\EVIL.BIN", "*DATA\\..\\..\\EVIL.BIN",
                                 "*C:EVIL.BIN",   "*\\EVIL.BIN",
                                 "*DATA\\CON",    "*DATA/../../EVIL.BIN"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<RawEntry> edited = entries;
        SetName(&edited[3], name);
        ASSERT_TRUE(WriteBytes(Path("bad.exe"), Assemble(installer, edited)));
        std::filesystem::remove_all(Path("x/y"));
        RunResult result = Run("extract '" + Path("bad.exe") + "' '" + Path("x/y") + "'");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("mkinst: "), std::string::npos);
        EXPECT_NE(result.err.find("bad header"), std::string::npos) << result.err;
        EXPECT_EQ(ReadBytes(Path("x/y/README.TXT")), TextBytes(6000, 1));
        for (const auto& item : std::filesystem::recursive_directory_iterator(root))
            EXPECT_EQ(item.path().filename().string().find("EVIL"), std::string::npos)
                << item.path();
        EXPECT_FALSE(std::filesystem::exists(Path("x/y/DATA/CON")));
    }
}

TEST_F(InspectTest, ExtractWritesNothingThroughALink) {
    std::filesystem::create_directories(Path("x"));
    std::filesystem::create_directories(Path("elsewhere"));
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("x/DATA").c_str()), 0);
    RunResult result = Run("extract " + Installer() + " '" + Path("x") + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("is there and is not a folder"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(Path("elsewhere")));
}

TEST_F(InspectTest, ExtractReportsACutArchiveAndADamagedStream) {
    std::vector<uint8_t> cut = installer;
    cut.resize(cut.size() - 10);
    ASSERT_TRUE(WriteBytes(Path("cut.exe"), cut));
    RunResult result = Run("extract '" + Path("cut.exe") + "' '" + Path("x") + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("(DATA\\NOISE.BIN): the file ends inside this entry's data"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(Path("x/DATA/NOISE.BIN")));

    std::vector<RawEntry> edited = entries;
    edited[2].data[1] = 9;
    ASSERT_TRUE(WriteBytes(Path("damaged.exe"), Assemble(installer, edited)));
    result = Run("extract '" + Path("damaged.exe") + "' '" + Path("z") + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("(DATA\\MAP.TXT): the stream is damaged"), std::string::npos)
        << result.err;
}

TEST_F(InspectTest, ListVerifyAndExtractSayWhenAFileIsNoInstaller) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* said;
    };
    std::vector<uint8_t> text(70000, 'x');
    const Case cases[] = {
        {"empty", {}, "not an installer: the file is 0 bytes long"},
        {"short", NoiseBytes(1000, 1), "not an installer: the file is 1000 bytes long"},
        {"no program", text, "not an installer: it does not start with an MZ header"},
    };
    for (const Case& c : cases) {
        WriteBytes(Path("other.bin"), c.bytes);
        for (const char* command : {"list", "verify", "extract"}) {
            SCOPED_TRACE(std::string(c.what) + " " + command);
            std::string extra = std::string(command) == "extract" ? " '" + Path("x") + "'" : "";
            RunResult result = Run(std::string(command) + " '" + Path("other.bin") + "'" + extra);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("mkinst: " + Path("other.bin") + ": " + c.said),
                      std::string::npos)
                << result.err;
        }
        EXPECT_FALSE(std::filesystem::exists(Path("x")));
    }
}

TEST_F(InspectTest, ExtractTakesNamesAndPatternsAndReplacesOnlyWithForce) {
    struct Case {
        const char* names;
        std::vector<std::string> made; // files and folders under x, sorted
    };
    const Case cases[] = {
        {"", {"DATA", "DATA/MAP.TXT", "DATA/NOISE.BIN", "README.TXT"}},
        {"readme.txt", {"README.TXT"}},
        {"'data\\map.txt'", {"DATA", "DATA/MAP.TXT"}},
        {"'*.BIN' README.TXT", {"DATA", "DATA/NOISE.BIN", "README.TXT"}},
        {"DATA", {"DATA", "DATA/MAP.TXT", "DATA/NOISE.BIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        std::filesystem::remove_all(Path("x"));
        RunResult result = Run("extract " + Installer() + " '" + Path("x") + "' " + c.names);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> made;
        for (const auto& item : std::filesystem::recursive_directory_iterator(Path("x")))
            made.push_back(std::filesystem::relative(item.path(), Path("x")).string());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.made);
    }
    RunResult unmatched =
        Run("extract " + Installer() + " '" + Path("y") + "' README.TXT NONE.TXT");
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_NE(unmatched.err.find("no entry matches NONE.TXT"), std::string::npos) << unmatched.err;
    EXPECT_FALSE(std::filesystem::exists(Path("y")));

    WriteBytes(Path("x/DATA/MAP.TXT"), {'o', 'w', 'n'});
    RunResult kept = Run("extract " + Installer() + " '" + Path("x") + "'");
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find(Path("x") + "/DATA/MAP.TXT: is there already"), std::string::npos)
        << kept.err;
    EXPECT_NE(kept.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadBytes(Path("x/DATA/MAP.TXT")), (std::vector<uint8_t>{'o', 'w', 'n'}));
    EXPECT_FALSE(std::filesystem::exists(Path("x/README.TXT"))) << "nothing is written";
    RunResult forced = Run("extract --force " + Installer() + " '" + Path("x") + "'");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadBytes(Path("x/DATA/MAP.TXT")), TextBytes(20000, 3));
}

} // namespace

// A file in the target that is a hard link to one outside it: --force puts a new file in its
// place, and the file outside keeps its bytes.
TEST_F(InspectTest, ExtractForceReplacesAHardLinkAndLeavesTheFileOutsideAlone) {
    struct Case {
        const char* entry; // as it lands under x
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"DATA/MAP.TXT", TextBytes(20000, 3)},    // imploded
                          {"DATA/NOISE.BIN", NoiseBytes(3000, 2)}}; // stored
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::filesystem::remove_all(Path("x"));
        const std::vector<uint8_t> outside = {'k', 'e', 'e', 'p'};
        ASSERT_TRUE(WriteBytes(Path("outside.txt"), outside));
        std::filesystem::create_directories(Path("x/DATA"));
        ASSERT_EQ(link(Path("outside.txt").c_str(), Path(std::string("x/") + c.entry).c_str()), 0);
        RunResult result = Run("extract --force " + Installer() + " '" + Path("x") + "'");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(Path("outside.txt")), outside);
        EXPECT_EQ(ReadBytes(Path(std::string("x/") + c.entry)), c.bytes);
        struct stat info;
        ASSERT_EQ(stat(Path("outside.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
    }
}

// verify --against takes --exclude as pack takes it: what pack left out of the folder is not
// missing from the installer, and a pattern that leaves out more names what it hides.
TEST_F(InspectTest, VerifyAgainstLeavesOutWhatPackExcluded) {
    AddFile(".git/HEAD", TextBytes(40, 5));
    AddFile("DATA/OLD.BAK", TextBytes(50, 6));
    AddFile("Thumbs.db", NoiseBytes(60, 7));
    const std::string excludes = "--exclude .git --exclude '*.bak' --exclude Thumbs.db";
    RunResult packed = Pack("--quiet " + excludes, "ex.exe");
    ASSERT_EQ(packed.status, 0) << packed.err;
    struct Case {
        std::string options;
        int status;
        std::vector<std::string> named; // on standard error
    };
    const Case cases[] = {
        {excludes, 0, {}},
        {"--exclude .GIT --exclude '*.BAK' --exclude thumbs.db", 0, {}}, // case ignored
        {"--exclude .git --exclude 'DATA/*.bak' --exclude Thumbs.db", 0, {}},
        {"",
         1,
         {"/.git: not in the installer", "/.git/HEAD: not in the installer",
          "DATA/OLD.BAK: not in the installer", "Thumbs.db: not in the installer"}},
        {"--exclude .git", 1, {"DATA/OLD.BAK: not in the installer"}},
        {excludes + " --exclude MAP.TXT", 1, {"DATA\\MAP.TXT: not in " + game}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult result =
            Run("verify '" + Path("ex.exe") + "' --against '" + game + "' " + c.options);
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& named : c.named)
            EXPECT_NE(result.err.find(named), std::string::npos) << named << "\n" << result.err;
        if (c.status == 0) {
            EXPECT_EQ(result.err, "");
        }
    }
    RunResult alone = Run("verify '" + Path("ex.exe") + "' --exclude .git");
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--exclude takes effect only with --against"), std::string::npos)
        << alone.err;
}
