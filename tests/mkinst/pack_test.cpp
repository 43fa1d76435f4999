// Tests of mkinst pack: what it writes, checked byte by byte and through extract, and what it
// refuses.

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "dosfacts/mz.h"
#include "ini/ini.h"
#include "installer/archive.h"
#include "tests/mkinst/fixture.h"

#include "installer/run.h"

namespace {

time_t ModificationTime(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mtime;
}

std::map<std::string, RawEntry> ByName(const std::vector<RawEntry>& entries) {
    std::map<std::string, RawEntry> named;
    for (const RawEntry& entry : entries)
        named[entry.name] = entry;
    return named;
}

// Folders and files left in root besides the fixture's own.
std::vector<std::string> Leftovers(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(root)) {
        std::string name = item.path().filename().string();
        if (name != "game" && name != "stub.exe")
            found.push_back(name);
    }
    return found;
}

TEST_F(MkinstTest, PackVerifyExtractGivesBackEveryFileWithItsTime) {
    struct Case {
        const char* path;      // as on the host
        const char* extracted; // as the installer makes it
        std::vector<uint8_t> bytes;
        time_t when;
        time_t expected; // the stamp, read as UTC
    };
    const std::vector<Case> cases = {
        {"readme.txt", "README.TXT", TextBytes(5000, 1), UtcTime(2001, 2, 3, 4, 5, 7),
         UtcTime(2001, 2, 3, 4, 5, 6)},
        {"OLD.TXT", "OLD.TXT", TextBytes(300, 2), UtcTime(1975, 6, 1, 12, 0, 0),
         UtcTime(1980, 1, 1, 0, 0, 0)},
        {"LATE.TXT", "LATE.TXT", TextBytes(300, 3), UtcTime(2120, 1, 1, 0, 0, 0),
         UtcTime(2107, 12, 31, 23, 59, 58)},
        {"Data/noise.bin", "DATA/NOISE.BIN", NoiseBytes(20000, 4), UtcTime(1996, 12, 17, 9, 30, 0),
         UtcTime(1996, 12, 17, 9, 30, 0)},
        {"Data/EMPTY.DAT",
         "DATA/EMPTY.DAT",
         {},
         UtcTime(1995, 1, 1, 0, 0, 1),
         UtcTime(1995, 1, 1, 0, 0, 0)},
        {"Data/Maps/LEVEL1.MAP", "DATA/MAPS/LEVEL1.MAP", TextBytes(300000, 5),
         UtcTime(1994, 12, 31, 23, 59, 59), UtcTime(1994, 12, 31, 23, 59, 58)},
        {"Data/Maps/EDGE.BIN", "DATA/MAPS/EDGE.BIN", TextBytes(16385, 6),
         UtcTime(2000, 6, 15, 18, 45, 20), UtcTime(2000, 6, 15, 18, 45, 20)},
    };
    for (const Case& c : cases)
        AddFile(c.path, c.bytes, c.when);
    AddFolder("SAVES");

    ASSERT_EQ(Pack().status, 0);
    RunResult verified = Run("verify '" + Path("out.exe") + "'");
    EXPECT_EQ(verified.status, 0) << verified.err;
    RunResult extracted = Run("extract '" + Path("out.exe") + "' '" + Path("x") + "'");
    ASSERT_EQ(extracted.status, 0) << extracted.err;

    for (const Case& c : cases) {
        std::string path = Path("x/") + c.extracted;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.path;
        EXPECT_EQ(ModificationTime(path), c.expected) << c.path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("x/SAVES")));
}

TEST_F(MkinstTest, StormLibDecodesEveryStreamOfEverySetting) {
    AddFile("A.TXT", TextBytes(40000, 7));
    AddFile("SUB/B.TXT", TextBytes(9000, 8));
    AddFile("SUB/C.BIN", NoiseBytes(700, 9)); // stored: a check that storm sees only streams
    const std::map<std::string, std::vector<uint8_t>> originals = {
        {"A.TXT", TextBytes(40000, 7)}, {"SUB\\B.TXT", TextBytes(9000, 8)}};
    struct Setting {
        const char* options;
        int literals; // byte 0 of every stream; -1: either
        int dictCode; // byte 1; -1: any of 4, 5, 6
    };
    const Setting settings[] = {
        {"--literals plain --dict 1024", 0, 4},
        {"--literals plain --dict 2048", 0, 5},
        {"--literals plain --dict 4096", 0, 6},
        {"--literals coded --dict 1024", 1, 4},
        {"--literals coded --dict 2048", 1, 5},
        {"--literals coded --dict 4096", 1, 6},
        {"", -1, -1},
        {"--level fast", -1, -1},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.options);
        ASSERT_EQ(Pack(setting.options).status, 0);
        unsigned streams = 0;
        for (const RawEntry& entry : ReadEntries(ReadBytes(Path("out.exe")))) {
            if (entry.name[0] == ARCHIVE_DIRECTORY_PREFIX || entry.name[0] == ARCHIVE_STORED_PREFIX)
                continue;
            streams++;
            ASSERT_GE(entry.data.size(), 2u);
            if (setting.literals >= 0) {
                EXPECT_EQ(entry.data[0], setting.literals) << entry.name;
                EXPECT_EQ(entry.data[1], setting.dictCode) << entry.name;
            }
            EXPECT_EQ(StormExplode(entry.data), originals.at(entry.name)) << entry.name;
        }
        EXPECT_EQ(streams, originals.size());
    }
}

TEST_F(MkinstTest, NameFieldsEndInZerosAndTheMarkByte) {
    AddFile("A.TXT", TextBytes(100, 1));
    AddFile("ABCDEFGH/ABCDEFGH/ABCDEFGH.TXT", TextBytes(100, 2)); // 30 characters, imploded
    AddFile("ABCDEFGH/ABCDEFGH/ABCDEFG.TXT", NoiseBytes(100, 3)); // 29 and the "*"
    ASSERT_EQ(Pack().status, 0);
    std::vector<RawEntry> entries = ReadEntries(ReadBytes(Path("out.exe")));
    ASSERT_EQ(entries.size(), 5u);
    for (const RawEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_LE(entry.name.size(), 30u);
        for (size_t i = entry.name.size(); i <= 30; i++)
            EXPECT_EQ(entry.header[i], 0) << "byte " << i;
        EXPECT_EQ(entry.header[31], 0x3E);
    }
    std::map<std::string, RawEntry> named = ByName(entries);
    EXPECT_TRUE(named.count("ABCDEFGH\\ABCDEFGH\\ABCDEFGH.TXT"));
    EXPECT_TRUE(named.count("*ABCDEFGH\\ABCDEFGH\\ABCDEFG.TXT"));
}

TEST_F(MkinstTest, DirectoriesComeBeforeTheirContentsFilesBeforeSubfolders) {
    AddFile("b.txt", TextBytes(50, 1));
    AddFile("A.TXT", TextBytes(50, 2));
    AddFolder("zdir");
    AddFile("adir/x.txt", TextBytes(50, 3));
    AddFile("adir/Sub/Y.TXT", TextBytes(50, 4));
    AddFile("adir/_LAST.TXT", TextBytes(50, 5));
    ASSERT_EQ(Pack().status, 0);
    std::vector<std::string> names;
    for (const RawEntry& entry : ReadEntries(ReadBytes(Path("out.exe"))))
        names.push_back(entry.name);
    // "_" (5Fh) sorts after the upper-case letters; the host's case is kept in the archive.
    const std::vector<std::string> expected = {"A.TXT",
                                               "b.txt",
                                               "$adir",
                                               "adir\\x.txt",
                                               "adir\\_LAST.TXT",
                                               "$adir\\Sub",
                                               "adir\\Sub\\Y.TXT",
                                               "$zdir"};
    EXPECT_EQ(names, expected);
}

TEST_F(MkinstTest, StoredWhenTheNameOrTheDataOrTheOptionsSaySo) {
    struct Case {
        const char* path;
        std::vector<uint8_t> bytes;
        const char* entry; // the name in the archive
    };
    const std::vector<Case> cases = {
        {"$SAVE.DAT", TextBytes(4000, 1), "*$SAVE.DAT"},
        {"$DIR/INNER.TXT", TextBytes(4000, 2), "*$DIR\\INNER.TXT"},
        {"NOISE.BIN", NoiseBytes(5000, 3), "*NOISE.BIN"},
        {"EMPTY.TXT", {}, "*EMPTY.TXT"},
        {"SOUND/INTRO.WAV", TextBytes(4000, 4), "*SOUND\\INTRO.WAV"},
        {"SOUND/VOICE.TXT", TextBytes(4000, 5), "*SOUND\\VOICE.TXT"},
        {"SOUND/README.TXT", TextBytes(4000, 6), "SOUND\\README.TXT"},
        {"OTHER.TXT", TextBytes(4000, 7), "OTHER.TXT"},
        // No room for the "*": imploded although the stream is larger than the file.
        {"ABCDEFGH/ABCDEFGH/ABCDEFGH.BIN", NoiseBytes(3000, 8), "ABCDEFGH\\ABCDEFGH\\ABCDEFGH.BIN"},
    };
    for (const Case& c : cases)
        AddFile(c.path, c.bytes);
    ASSERT_EQ(Pack("--store '*.wav' --store 'sound/v*'").status, 0);
    std::map<std::string, RawEntry> named = ByName(ReadEntries(ReadBytes(Path("out.exe"))));
    EXPECT_TRUE(named.count("$$DIR"));
    for (const Case& c : cases) {
        ASSERT_TRUE(named.count(c.entry)) << c.entry;
        const RawEntry& entry = named[c.entry];
        if (c.entry[0] == ARCHIVE_STORED_PREFIX)
            EXPECT_EQ(entry.data, c.bytes) << c.entry;
        else
            EXPECT_EQ(StormExplode(entry.data), c.bytes) << c.entry;
    }
}

TEST_F(MkinstTest, RefusedPathsNameTheFileAndWriteNothing) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        const char* options;
        std::vector<std::string> named; // what the message must mention
    };
    const std::vector<Case> cases = {
        {{"LONGNAME1.TXT"}, {}, "", {"LONGNAME1.TXT", "8.3"}},
        {{"ABCDEFGHI/X.TXT"}, {}, "", {"ABCDEFGHI", "8.3"}},
        {{"A.TEXT"}, {}, "", {"A.TEXT", "8.3"}},
        {{"TWO.DOTS.TXT"}, {}, "", {"TWO.DOTS.TXT"}},
        {{"CON.TXT"}, {}, "", {"CON.TXT", "device"}},
        {{"SUB/LPT1"}, {}, "", {"SUB/LPT1", "device"}},
        {{"A+B.TXT"}, {}, "", {"A+B.TXT", "character"}},
        {{"A B.TXT"}, {}, "", {"A B.TXT", "character"}},
        {{"*X.TXT"}, {}, "", {"*X.TXT", "character"}},
        {{"a.txt", "A.TXT"}, {}, "", {"a.txt", "A.TXT", "upper-cased"}},
        {{"sub"}, {"SUB"}, "", {"sub", "SUB", "upper-cased"}},
        {{"ABCDEFGH/ABCDEFGH/ABCD/ABCD.TXT"}, {}, "", {"ABCDEFGH/ABCDEFGH/ABCD/ABCD.TXT", "31"}},
        {{}, {"ABCDEFGH/ABCDEFGH/ABCDEFGH.ABC"}, "", {"ABCDEFGH/ABCDEFGH/ABCDEFGH.ABC", "30"}},
        {{"ABCDEFGH/ABCDEFGH/ABCDEFGH.TXT"}, {}, "--store '*'", {"ABCDEFGH.TXT", "30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named[0]);
        std::filesystem::remove_all(game);
        AddFolder("");
        AddFile("GOOD.TXT", TextBytes(100, 1));
        for (const std::string& folder : c.folders)
            AddFolder(folder);
        for (const std::string& file : c.files)
            AddFile(file, TextBytes(100, 2));
        RunResult result = Pack(c.options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("mkinst: ", 0), 0u) << result.err;
        for (const std::string& word : c.named)
            EXPECT_NE(result.err.find(word), std::string::npos) << result.err;
        EXPECT_EQ(Leftovers(root), std::vector<std::string>());
    }
}

TEST_F(MkinstTest, LinksAndSpecialFilesAreRefused) {
    AddFile("GOOD.TXT", TextBytes(100, 1));
    ASSERT_EQ(symlink("GOOD.TXT", (game + "/LINK.TXT").c_str()), 0);
    ASSERT_EQ(mkfifo((game + "/PIPE").c_str(), 0600), 0);
    RunResult result = Pack();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("mkinst: LINK.TXT: is a symbolic link"), std::string::npos);
    EXPECT_NE(result.err.find("mkinst: PIPE: is not a regular file"), std::string::npos);
    EXPECT_EQ(Leftovers(root), std::vector<std::string>());
}

TEST_F(MkinstTest, AFailedPackLeavesAnEarlierInstallerAlone) {
    AddFile("CON", TextBytes(100, 1));
    ASSERT_TRUE(WriteBytes(Path("out.exe"), {'o', 'l', 'd'}));
    EXPECT_EQ(Pack().status, 1);
    EXPECT_EQ(ReadBytes(Path("out.exe")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(MkinstTest, TheSameFolderGivesTheSameBytesWhateverTheJobs) {
    for (unsigned i = 0; i < 12; i++)
        AddFile("F" + std::to_string(i) + ".DAT",
                i % 3 ? TextBytes(3000 + i * 7000, i) : NoiseBytes(2000 + i, i));
    AddFile("DEEP/ER/LAST.TXT", TextBytes(70000, 99));
    ASSERT_EQ(Pack("--jobs 1", "one.exe").status, 0);
    ASSERT_EQ(Pack("--jobs 5", "five.exe").status, 0);
    ASSERT_EQ(Pack("", "all.exe").status, 0);
    std::vector<uint8_t> one = ReadBytes(Path("one.exe"));
    EXPECT_EQ(one, ReadBytes(Path("five.exe")));
    EXPECT_EQ(one, ReadBytes(Path("all.exe")));
}

TEST_F(MkinstTest, TheProgramComesFirstThenZerosThenTheRecordThenTheSummary) {
    AddFile("A.TXT", TextBytes(10000, 1));
    AddFile("B/C.BIN", NoiseBytes(1000, 2));
    RunResult result = Pack();
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<uint8_t> installer = ReadBytes(Path("out.exe"));
    std::vector<uint8_t> stubBytes = StubBytes();
    ASSERT_GT(installer.size(), 65536u);
    EXPECT_TRUE(std::equal(stubBytes.begin(), stubBytes.end(), installer.begin()));
    // The integrity record ends at 65536: its 36-byte head and 4 bytes for each of 3 entries.
    size_t record = 36 + 3 * 4;
    EXPECT_TRUE(std::all_of(installer.begin() + stubBytes.size(),
                            installer.begin() + 65536 - record, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(installer.begin() + 65500, installer.begin() + 65508), "DMCHECK\x1A");
    std::string expected = Path("out.exe") + ": 2 files, 1 directories, 11000 bytes in, " +
                           std::to_string(installer.size() - 65536) + " bytes out, ratio ";
    EXPECT_EQ(result.out.rfind(expected, 0), 0u) << result.out;
}

std::vector<uint8_t> ConfigOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A config.ini of this many records as the installer's store counts them: one section of
// keys, the last of them written again in the ways the store takes as the same key (a
// repeat, a NUL in its name, a name cut to 31 characters), and lines that take no room.
std::string ConfigOfRecords(size_t records) {
    std::string name(40, 'k');
    std::string text = "; comment\r\n[game]\r\n";
    for (size_t i = 1; i < records; i++)
        text += "key" + std::to_string(i) + " = 1\r\n";
    text += name + "1 = 1\r\n" + name + "2 = 2\r\n"; // both cut to the same 31 characters
    text += "[cdrom]\r\n[game]\r\nkey1 = 2\r\nnot a key\r\n";
    text += std::string("ke\0y1 = 3\r\n", 11);
    // The rest of a line longer than a piece is read as a line of its own: a key.
    text += ";" + std::string(INI_LINE_BYTES - 2, 'x') + "z = 1\r\n";
    return text;
}

// The limit is the installer's: beyond it, a file that would stop every installation on
// the warning's way is refused unless --force; near it, a warning.
TEST_F(MkinstTest, AConfigBeyondWhatTheInstallerHoldsIsRefusedUnlessForced) {
    AddFile("SETSOUND.EXE", StubBytes()); // no other warning
    const std::string limit = std::to_string(CONFIG_CAPACITY_KEYS);
    auto near = [&](size_t records) {
        return "mkinst: warning: CONFIG.INI has " + std::to_string(records) +
               " key lines, near the " + limit + " the installer holds in DOS's memory\n";
    };
    const std::string beyond = "CONFIG.INI has " + std::to_string(CONFIG_CAPACITY_KEYS + 1) +
                               " key lines, more than the " + limit +
                               " the installer holds in DOS's memory";
    const struct {
        size_t records; // with the z key of the long line and the cdrom section
        const char* options;
        int status;
        std::string err;
    } cases[] = {
        {CONFIG_NEAR_CAPACITY_KEYS, "", 0, ""},
        {CONFIG_NEAR_CAPACITY_KEYS + 1, "", 0, near(CONFIG_NEAR_CAPACITY_KEYS + 1)},
        {CONFIG_CAPACITY_KEYS, "", 0, near(CONFIG_CAPACITY_KEYS)},
        {CONFIG_CAPACITY_KEYS + 1, "", 1,
         "mkinst: " + beyond +
             ": an installation would stop with an error box and leave it as shipped; "
             "--force packs it anyway\n"},
        {CONFIG_CAPACITY_KEYS + 1, "--force", 0,
         "mkinst: warning: " + beyond +
             ": an installation stops with an error box and leaves it as shipped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records " << c.options);
        std::filesystem::remove(Path("out.exe"));
        AddFile("CONFIG.INI", ConfigOf(ConfigOfRecords(c.records - 2)));
        RunResult result = Pack(c.options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(std::filesystem::exists(Path("out.exe")), c.status == 0);
    }
}

TEST_F(MkinstTest, TheSummaryGivesTheLongestDestinationDosAllows) {
    AddFile("A.TXT", TextBytes(100, 1));
    RunResult flat = Pack();
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_NE(flat.out.find("\nlongest destination on DOS: 51 characters (\\GAMES\\DM has 9)\n"),
              std::string::npos)
        << flat.out;
    AddFolder("DATA/MAPS/CASTLE/TOWERS/NORTH");
    RunResult deep = Pack();
    ASSERT_EQ(deep.status, 0) << deep.err;
    EXPECT_NE(deep.out.find("\nlongest destination on DOS: 34 characters"), std::string::npos)
        << deep.out;
}

TEST_F(MkinstTest, TheProgramMustBeAnMzFileThatEndsBy65536) {
    AddFile("A.TXT", TextBytes(100, 1));
    std::vector<uint8_t> notMz = StubBytes();
    notMz[0] = 'X';
    std::vector<uint8_t> tooLong = StubBytes();
    tooLong[2] = 1; // 129 pages, the last holding one byte: 65537 bytes
    tooLong[4] = 129;
    std::vector<uint8_t> bigFile = StubBytes();
    bigFile.resize(65537);
    std::vector<uint8_t> atLimit = StubBytes();
    atLimit[4] = 128; // exactly 65536 bytes
    struct Case {
        const char* what;
        std::vector<uint8_t> stubBytes;
        int status;
    };
    const Case cases[] = {{"not MZ", notMz, 1},
                          {"header past 65536", tooLong, 1},
                          {"file past 65536", bigFile, 1},
                          {"ends at 65536", atLimit, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(stub, c.stubBytes));
        RunResult result = Pack();
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status != 0) {
            EXPECT_NE(result.err.find("mkinst: " + stub), std::string::npos) << result.err;
        }
        std::filesystem::remove(Path("out.exe"));
    }
    std::filesystem::remove(stub);
    EXPECT_EQ(Pack().status, 3);
}

TEST_F(MkinstTest, UsageErrorsAndHelp) {
    const char* const wrong[] = {"",
                                 "frobnicate",
                                 "pack game",
                                 "pack -o out.exe",
                                 "pack game -o out.exe --dict 8192",
                                 "pack game -o out.exe --literals fancy",
                                 "pack game -o out.exe --level 7",
                                 "pack game -o out.exe --jobs 0",
                                 "pack game -o out.exe --frob",
                                 "list",
                                 "list a.exe b.exe",
                                 "extract a.exe",
                                 "verify --frob a.exe",
                                 "pack game -o out.exe --quiet=yes",
                                 "pack game -o out.exe --mtime yesterday",
                                 "extract a.exe x --frob"};
    for (const char* arguments : wrong) {
        RunResult result = Run(arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(result.err.rfind("mkinst: ", 0), 0u) << arguments;
    }
    RunResult inside = Run("pack '" + game + "' -o '" + game + "/OUT.EXE' --stub '" + stub + "'");
    EXPECT_EQ(inside.status, 2) << inside.err;
    EXPECT_FALSE(std::filesystem::exists(game + "/OUT.EXE"));
    const char* const helps[] = {"--help",         "pack --help",   "list -h",
                                 "extract --help", "verify --help", "help"};
    for (const char* arguments : helps) {
        RunResult result = Run(arguments);
        EXPECT_EQ(result.status, 0) << arguments;
        EXPECT_EQ(result.out.rfind("usage: mkinst", 0), 0u) << arguments;
    }
    // Values attached with "=", as the command lines before took them, short forms too.
    AddFile("A.TXT", TextBytes(100, 1));
    RunResult attached =
        Run("pack '" + game + "' -o='" + Path("eq.exe") + "' --stub='" + stub + "'");
    EXPECT_EQ(attached.status, 0) << attached.err;
    EXPECT_TRUE(std::filesystem::exists(Path("eq.exe")));
    RunResult version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mkinst (Dunmere installer tools) ", 0), 0u) << version.out;
}

} // namespace

namespace {

std::vector<std::string> EntryNames(const std::vector<RawEntry>& entries) {
    std::vector<std::string> names;
    for (const RawEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

// Letters in which no pair of neighbours comes twice (a de Bruijn sequence of the 16 letters
// a-p, rotated by the seed): the encoder finds no copy, so every dictionary size gives a
// stream of the same size.
std::vector<uint8_t> NoRepeats(unsigned seed) {
    std::vector<uint8_t> sequence;
    for (int a = 0; a < 16; a++) {
        sequence.push_back(static_cast<uint8_t>('a' + a));
        for (int b = a + 1; b < 16; b++) {
            sequence.push_back(static_cast<uint8_t>('a' + b));
            sequence.push_back(static_cast<uint8_t>('a' + a));
        }
    }
    std::rotate(sequence.begin(), sequence.begin() + seed % sequence.size(), sequence.end());
    return sequence;
}

TEST_F(MkinstTest, ExcludedFilesAndFoldersAreLeftOutBeforeTheirNamesAreJudged) {
    AddFile("GAME.EXE", TextBytes(100, 1));
    AddFile(".git/objects/ab/cdef0123456789", TextBytes(100, 2));
    AddFile("DATA/Thumbs.db", TextBytes(100, 3));
    AddFile("DATA/MAP.DAT", TextBytes(100, 4));
    AddFile("DATA/MAP.BAK", TextBytes(100, 5));
    AddFile("SAVE/SLOT1.SAV", TextBytes(100, 6));
    AddFile("NOTES/long note.txt", TextBytes(100, 7));
    RunResult result =
        Pack("--exclude .git --exclude thumbs.db --exclude '*.bak' --exclude 'save/*' "
             "--exclude NOTES");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> expected = {"GAME.EXE", "$DATA", "DATA\\MAP.DAT", "$SAVE"};
    EXPECT_EQ(EntryNames(ReadEntries(ReadBytes(Path("out.exe")))), expected);
}

TEST_F(MkinstTest, NamesTravelInCodePage437AndListShowsThemAsDosDoes) {
    AddFile("caf\xC3\xA9.txt", TextBytes(100, 1)); // e acute: 82h
    AddFile("\xC3\x9C"
            "BER/\xC3\xB1.DAT",
            TextBytes(100, 2)); // U umlaut 9Ah, n tilde A4h
    ASSERT_EQ(Pack().status, 0);
    const std::vector<std::string> expected = {"caf\x82.txt",
                                               "$\x9A"
                                               "BER",
                                               "\x9A"
                                               "BER\\\xA4.DAT"};
    EXPECT_EQ(EntryNames(ReadEntries(ReadBytes(Path("out.exe")))), expected);
    RunResult listed = Run("list '" + Path("out.exe") + "'");
    EXPECT_NE(listed.out.find("  CAF\xC3\xA9.TXT\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  \xC3\x9C"
                              "BER\\\xC3\xB1.DAT\n"),
              std::string::npos);
    ASSERT_EQ(Run("extract '" + Path("out.exe") + "' '" + Path("x") + "'").status, 0);
    EXPECT_EQ(ReadBytes(Path("x/CAF\xC3\xA9.TXT")), TextBytes(100, 1));

    struct Refused {
        const char* name;
        const char* said;
    };
    const Refused refused[] = {
        {"EURO\xE2\x82\xAC.TXT", "'\xE2\x82\xAC' has no place in code page 437"},
        {"BAD\xFF.TXT", "BAD\xFF.TXT: the name is not UTF-8"}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        AddFile(c.name, TextBytes(10, 3));
        RunResult result = Pack("", "refused.exe");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        std::filesystem::remove(game + "/" + c.name);
    }
}

TEST_F(MkinstTest, StampsAreUtcInEveryZoneAndClampedByMtimeOrSourceDateEpoch) {
    AddFile("OLD.TXT", TextBytes(100, 1), UtcTime(1995, 3, 4, 5, 6, 8));
    AddFile("NEW.TXT", TextBytes(100, 2), UtcTime(2024, 7, 1, 12, 0, 0));
    AddFolder("SUB");
    time_t folderTime = UtcTime(2023, 1, 1, 0, 0, 0);
    struct timespec times[2] = {{folderTime, 0}, {folderTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (game + "/SUB").c_str(), times, 0), 0);
    // The zone and the variable reach mkinst through the environment it inherits.
    auto packIn = [this](const char* zone, const char* epoch, const std::string& options) {
        setenv("TZ", zone, 1);
        if (epoch)
            setenv("SOURCE_DATE_EPOCH", epoch, 1);
        else
            unsetenv("SOURCE_DATE_EPOCH");
        RunResult result = Pack(options);
        unsetenv("TZ");
        unsetenv("SOURCE_DATE_EPOCH");
        return result;
    };
    struct Case {
        const char* zone;
        const char* epoch; // SOURCE_DATE_EPOCH, or null for none
        const char* options;
        uint16_t newTime, newDate; // NEW.TXT's stamp
    };
    const uint16_t noon = 12 << 11, july1st2024 = (2024 - 1980) << 9 | 7 << 5 | 1;
    const uint16_t midnight = 0, jan1st2020 = (2020 - 1980) << 9 | 1 << 5 | 1;
    const Case cases[] = {
        {"UTC", nullptr, "", noon, july1st2024},
        {"Asia/Tokyo", nullptr, "", noon, july1st2024},
        {"America/New_York", nullptr, "", noon, july1st2024},
        {"Asia/Tokyo", nullptr, "--mtime 2020-01-01", midnight, jan1st2020},
        {"UTC", "1577836800", "", midnight, jan1st2020},
        {"UTC", "1", "--mtime @1577836800", midnight, jan1st2020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + (c.epoch ? c.epoch : "-") + " " + c.options);
        RunResult result = packIn(c.zone, c.epoch, c.options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::map<std::string, RawEntry> named = ByName(ReadEntries(ReadBytes(Path("out.exe"))));
        EXPECT_EQ(named["OLD.TXT"].time, 5 << 11 | 6 << 5 | 4);
        EXPECT_EQ(named["OLD.TXT"].date, (1995 - 1980) << 9 | 3 << 5 | 4);
        EXPECT_EQ(named["NEW.TXT"].time, c.newTime);
        EXPECT_EQ(named["NEW.TXT"].date, c.newDate);
        uint16_t subDate = c.newDate == jan1st2020 ? jan1st2020 : (2023 - 1980) << 9 | 1 << 5 | 1;
        EXPECT_EQ(named["$SUB"].date, subDate);
    }
    EXPECT_EQ(packIn("UTC", "soon", "").status, 2);
    EXPECT_EQ(packIn("UTC", nullptr, "--mtime 2020-13-01").status, 2);
}

TEST_F(MkinstTest, WarningsTellWhatTheInstallerExpectsAndThePackStillSucceeds) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        uint64_t bigFile; // bytes of a further file, 0 for none
        std::vector<std::string> warned;
        std::vector<uint8_t> soundSetup = StubBytes(); // the bytes of a file setsound.exe
    };
    std::vector<uint8_t> reversed = StubBytes();
    std::swap(reversed[0], reversed[1]); // "ZM", which DOS loads as well
    const std::vector<uint8_t> cut = {'M', 'Z', 0, 2, 1, 0, 0, 0, 2, 0};
    std::vector<uint8_t> huge(MZ_COM_IMAGE_MOST + 1, 0x90);
    const std::vector<Case> cases = {
        {"complete", {"SETSOUND.EXE", "config.ini"}, 0, {}},
        {"no sound setup", {"CONFIG.INI"}, 0, {"no SETSOUND.EXE"}},
        {"no config", {"setsound.exe", "SUB/CONFIG.INI"}, 0, {"no CONFIG.INI"}},
        {"exactly 40000000", {"SETSOUND.EXE", "CONFIG.INI"}, 40000000 - 512 - 100, {}},
        {"one byte more", {"SETSOUND.EXE", "CONFIG.INI"}, 40000001 - 512 - 100, {"40000001 bytes"}},
        {"sound setup ZM", {"SETSOUND.EXE", "CONFIG.INI"}, 0, {}, reversed},
        {"sound setup of text",
         {"setsound.exe", "CONFIG.INI"},
         0,
         {"setsound.exe: it starts with no MZ header, so DOS runs its bytes as a COM image"},
         TextBytes(100, 1)},
        {"sound setup empty",
         {"SETSOUND.EXE", "CONFIG.INI"},
         0,
         {"SETSOUND.EXE: it starts with no MZ header"},
         {}},
        {"sound setup cut short",
         {"SETSOUND.EXE", "CONFIG.INI"},
         0,
         {"SETSOUND.EXE: its MZ header is cut short, so DOS cannot load it"},
         cut},
        {"sound setup too large for a COM image",
         {"SETSOUND.EXE", "CONFIG.INI"},
         0,
         {"SETSOUND.EXE: it starts with no MZ header and is too large for a COM image"},
         huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(game);
        AddFolder("");
        for (const std::string& file : c.files)
            AddFile(file, file == "SETSOUND.EXE" || file == "setsound.exe" ? c.soundSetup
                                                                           : TextBytes(100, 1));
        if (c.bigFile) {
            // A sparse file, stored, so the test reads no real disk and encodes nothing.
            AddFile("DATA/BIG.DAT", {});
            std::filesystem::resize_file(game + "/DATA/BIG.DAT", c.bigFile);
        }
        RunResult result = Pack("--store 'data/*'");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(" bytes out, ratio "), std::string::npos);
        size_t warnings = 0;
        for (size_t at = 0; (at = result.err.find("mkinst: warning: ", at)) != std::string::npos;
             at++)
            warnings++;
        EXPECT_EQ(warnings, c.warned.size()) << result.err;
        for (const std::string& word : c.warned)
            EXPECT_NE(result.err.find(word), std::string::npos) << result.err;
        RunResult quiet = Pack("--store 'data/*' --quiet");
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, result.err) << "--quiet keeps the warnings";
    }
}

TEST_F(MkinstTest, TheSummaryRatioLeavesTheHeadersOut) {
    AddFile("A.TXT", {'h', 'i'});
    RunResult result = Pack();
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(": 1 files, 0 directories, 2 bytes in, 42 bytes out, ratio 100.0%"),
              std::string::npos)
        << result.out;
}

TEST_F(MkinstTest, StreamsOfEqualSizeGoToTheFirstSettingWhateverTheJobs) {
    for (unsigned i = 0; i < 40; i++)
        AddFile("F" + std::to_string(i) + ".TXT", NoRepeats(i * 7));
    for (const char* jobs : {"--jobs 1", "--jobs 16", "--jobs 16", "--jobs 16"}) {
        SCOPED_TRACE(jobs);
        ASSERT_EQ(Pack(jobs).status, 0);
        for (const RawEntry& entry : ReadEntries(ReadBytes(Path("out.exe")))) {
            ASSERT_GE(entry.data.size(), 2u) << entry.name;
            EXPECT_EQ(entry.data[0], 1) << entry.name << ": coded literals are smaller";
            EXPECT_EQ(entry.data[1], 4) << entry.name << ": 1024 comes first of the equal";
        }
    }
}

TEST_F(MkinstTest, TheInstallerIsWrittenOnlyAsARegularFileOrANewOne) {
    AddFile("A.TXT", TextBytes(100, 1));
    WriteBytes(Path("target.exe"), {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink(Path("target.exe").c_str(), Path("link.exe").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("pipe.exe").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("folder.exe"));
    const char* const refused[] = {"link.exe", "pipe.exe", "folder.exe"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        RunResult result = Pack("", name);
        EXPECT_EQ(result.status, 3);
        EXPECT_NE(result.err.find("mkinst: " + Path(name) + ": is a"), std::string::npos)
            << result.err;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.exe")));
    EXPECT_EQ(ReadBytes(Path("target.exe")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(std::filesystem::status(Path("pipe.exe")).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(Pack("", "target.exe").status, 0) << "a regular file is replaced";
}

TEST_F(MkinstTest, PeakMemoryDoesNotGrowWithTheJobs) {
    // 24 MB of zeros encode fast, and more than the budget lets run side by side.
    WriteBytes(game + "/ZEROS.DAT", {});
    std::filesystem::resize_file(game + "/ZEROS.DAT", 24000000);
    long one = 0, many = 0;
    ASSERT_EQ(RunMeasured("pack '" + game + "' -o '" + Path("one.exe") + "' --stub '" + stub +
                              "' --level fast --literals coded --jobs 1",
                          &one)
                  .status,
              0);
    ASSERT_EQ(RunMeasured("pack '" + game + "' -o '" + Path("many.exe") + "' --stub '" + stub +
                              "' --level fast --literals coded --jobs 12",
                          &many)
                  .status,
              0);
    EXPECT_LT(many, one * 3 / 2) << "peak KiB with 1 job: " << one << ", with 12: " << many;
    EXPECT_EQ(ReadBytes(Path("one.exe")), ReadBytes(Path("many.exe")));
}

} // namespace

namespace {

TEST_F(MkinstTest, TheProgressBarCountsBytesAndTellsTheTimeLeft) {
    AddFile("BIG.TXT", TextBytes(4000000, 1));
    // The bar is drawn only on a terminal: script(1) gives the run one.
    std::string pack = std::string(MKINST_PATH) + " pack '" + game + "' -o '" + Path("out.exe") +
                       "' --stub '" + stub + "' --jobs 1 --literals coded";
    std::string command =
        "script -qfec \"" + pack + "\" /dev/null </dev/null >'" + Path("terminal.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = ReadFile(Path("terminal.txt"));
    EXPECT_NE(shown.find(" of 4.0 MB"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // Part-way figures: the bar moves inside the one large file.
    EXPECT_NE(shown.find("%  1."), std::string::npos) << shown;
}

} // namespace
