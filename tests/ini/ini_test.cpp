// Tests of the configuration file store on the host back-end: drive C: is a temporary
// folder, so files are read and written as the DOS build would, and checked byte for byte.

#include "ini/ini.h"

#include "platform/host/host.h"
#include "support/mem.h"
#include "tests/common/files.h"
#include "tests/support/heap_spy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int DRIVE_C = 3;

// The worked example: a file as a user might leave it, and what the installer's two
// cycles (drive d, then a successful sound setup) make of it.
const char* const ExampleInput = "; settings\r\n"
                                 "[display]\r\n"
                                 "mode = 3\r\n"
                                 "  size = 5\r\n"
                                 "label = two words\r\n"
                                 "\r\n"
                                 "[cdrom]\r\n"
                                 "drive = e\r\n";

const char* const ExampleAfterBothCycles = "\r\n"
                                           "[display]\r\n"
                                           "mode = 3\r\n"
                                           "label = two_words\r\n"
                                           "\r\n"
                                           "[cdrom]\r\n"
                                           "drive = d\r\n"
                                           "\r\n"
                                           "[install]\r\n"
                                           "soundSetup = yes\r\n"
                                           "\r\n"
                                           "\r\n";

class IniTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostReset();
        SpyReset();
        folder = MakeTempFolder("dm-ini");
        ASSERT_NE(folder, "");
        HostMapDrive(DRIVE_C, folder, 1000, 512, 8);
        HostSetCurrentDrive(DRIVE_C - 1);
        inUse = MemBytesInUse;
    }
    void TearDown() override {
        // Every store ends in IniSave or IniFree, so nothing may be left over.
        EXPECT_EQ(MemBytesInUse, inUse);
        SpyReset();
        HostReset();
        RemoveFolder(folder);
    }

    void Write(const std::string& name, const std::string& bytes) {
        WriteFile(folder + "/" + name, bytes);
    }
    bool Exists(const std::string& name) { return fs::exists(folder + "/" + name); }
    std::string Read(const std::string& name) { return ReadFile(folder + "/" + name); }
    std::vector<std::string> Files(const std::string& sub = "") {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder + "/" + sub)) {
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder;
    uint32_t inUse = 0;
};

// The store as text: "[name]" for each section, " key=value" for each of its keys.
std::string Dump(IniFile* store) {
    std::string text;
    for (DListNode* s = DListFirst(store->sections); s; s = DListNext(s)) {
        IniSection* section = reinterpret_cast<IniSection*>(DListData(s));
        text += "[" + std::string(section->name) + "]";
        for (DListNode* k = DListFirst(section->keys); k; k = DListNext(k)) {
            IniKey* key = reinterpret_cast<IniKey*>(DListData(k));
            text += " " + std::string(key->name) + "=" + key->value;
        }
    }
    return text;
}

// Loads the file and describes what the store holds, then releases it.
std::string LoadDump(const char* path) {
    IniFile* store = IniLoad(path);
    if (!store)
        return "(null)";
    std::string text = Dump(store);
    EXPECT_EQ(store->dirty, 0);
    IniFree(store);
    return text;
}

TEST_F(IniTest, WorkedExampleComesOutExactly) {
    Write("CONFIG.INI", ExampleInput);
    EXPECT_EQ(LoadDump("C:\\config.ini"), "[display] mode=3 label=two_words[cdrom] drive=e");

    IniFile* store = IniLoad("C:\\config.ini");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(std::string(store->magic, 4), "iNiF");
    IniSet(store, "cdrom", "drive", "d");
    EXPECT_EQ(IniSave("C:\\config.ini", store), 0);
    store = IniLoad("C:\\config.ini");
    IniSet(store, "install", "soundSetup", "yes");
    EXPECT_EQ(IniSave("C:\\config.ini", store), 0);

    std::string expected = ExampleAfterBothCycles;
    EXPECT_EQ(expected.size(), 99u);
    EXPECT_EQ(Read("CONFIG.INI"), expected);
}

TEST_F(IniTest, NewFileWithOneKeyIsTheseBytes) {
    const unsigned char bytes[] = {0x0D, 0x0A, 0x5B, 0x63, 0x64, 0x72, 0x6F, 0x6D, 0x5D,
                                   0x0D, 0x0A, 0x64, 0x72, 0x69, 0x76, 0x65, 0x20, 0x3D,
                                   0x20, 0x64, 0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A};
    IniFile* store = IniLoad("C:\\config.ini");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Dump(store), "");
    IniSet(store, "cdrom", "drive", "d");
    EXPECT_EQ(IniSave("C:\\config.ini", store), 0);
    EXPECT_EQ(Read("CONFIG.INI"), std::string(bytes, bytes + sizeof bytes));
}

TEST_F(IniTest, LinesAreReadAsTheirFirstCharacterSays) {
    struct Case {
        std::string file;
        std::string store;
    };
    const std::string pad153(153, 'x'); // with ";" and "z = 1": a line of 159 characters
    const std::string pad158(158, 'x'); // with ";": the first piece of a longer line
    const Case cases[] = {
        // key lines
        {"[s]\r\nmode=3\r\n", "[s] mode="},
        {"[s]\r\nmy key = 5\r\n", "[s] my=5"},
        // every character is kept: the last line without its line end, a NUL inside a line
        {"[s]\r\nx = 12345", "[s] x=12345"},
        {"[s]\r\nname = keeper", "[s] name=keeper"},
        {std::string("[s]\r\nname = kee\0per\r\n", 21), "[s] name=keeper"},
        {std::string("[s]\r\nna\0me = keeper\r\n", 21), "[s] name=keeper"},
        {std::string("[s\0t]\r\nk = v\0", 13), "[st] k=v"},
        {"[s]\r\nlabel =\r\n", "[s] label="},
        {"[s]\r\nlabel=\r\n", "[s] label="},
        {"[s]\r\na = b=c\r\n", "[s] a=b=c"},
        {"[s]\r\n9k = v\r\n", "[s] 9k=v"},
        {"[s]\r\nk = two words\there\r\n", "[s] k=two_words_here"},
        {"[s]\r\nk = caf\x82\r\n", "[s] k=caf\x82"},
        {"[s]\r\nk = " + std::string(90, 'v') + "\r\n", "[s] k=" + std::string(79, 'v')},
        {"[s]\r\n" + std::string(40, 'n') + " = 1\r\n", "[s] " + std::string(31, 'n') + "=1"},
        {"[s]\nk = 1\n", "[s] k=1"},
        // ignored lines
        {"[s]\r\n k = 1\r\n\tk = 1\r\n;k = 1\r\n#k = 1\r\n=k = 1\r\n-k = 1\r\n", "[s]"},
        {"[s]\r\n\x01k = 1\r\n\x82k = 1\r\nk 1\r\n\r\n", "[s]"},
        // section lines
        {"[a b] tail\r\n", "[a b]"},
        {"[open\r\nk = 1\r\n", "[open] k=1"},
        {"[" + std::string(40, 'n') + "]\r\n", "[" + std::string(31, 'n') + "]"},
        {"[a]\r\n[b]\r\n[a]\r\nk = 1\r\n", "[a] k=1[b]"},
        {"[a]\r\nk = 1\r\nj = 2\r\nk = 3\r\n", "[a] k=3 j=2"},
        {"[CDROM]\r\ndrive = e\r\n[cdrom]\r\n", "[CDROM] drive=e[cdrom]"},
        // keys before the first section line
        {"k = 1\r\n[s]\r\nj = 2\r\n", "[] k=1[s] j=2"},
        // long lines: whole up to 159 characters, beyond that in pieces
        {"[s]\r\n;" + pad153 + "z = 1\r\n", "[s]"},
        {"[s]\r\n;" + pad153 + "z = 1", "[s]"},
        {"[s]\r\n;" + pad158 + "z = 1\r\n", "[s] z=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Write("CONFIG.INI", c.file);
        EXPECT_EQ(LoadDump("C:\\CONFIG.INI"), c.store);
    }
}

TEST_F(IniTest, EmptyOrMissingFileGivesAnEmptyStoreAndSavesNothing) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "empty file" : "no file");
        if (present)
            Write("CONFIG.INI", "");
        IniFile* store = IniLoad("C:\\CONFIG.INI");
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(DListFirst(store->sections), nullptr);
        EXPECT_EQ(IniSave("C:\\CONFIG.INI", store), 0);
        EXPECT_EQ(Exists("CONFIG.INI"), present);
        EXPECT_EQ(Files().size(), present ? 1u : 0u);
    }
}

TEST_F(IniTest, SaveWithoutSetLeavesTheFileUntouched) {
    const std::string file = "; keep me\r\n[s]\r\n  odd   layout\r\nk=1\r\n";
    Write("CONFIG.INI", file);
    EXPECT_EQ(IniSave("C:\\CONFIG.INI", IniLoad("C:\\CONFIG.INI")), 0);
    EXPECT_EQ(Read("CONFIG.INI"), file);
}

TEST_F(IniTest, SavedFileLoadsBackTheSameAndSavesTheSameBytes) {
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    IniSet(store, "", "first", "0");
    IniSet(store, "sound", "card", "sb16");
    IniSet(store, "sound", "port", "220");
    IniSet(store, "Sound", "card", "none");
    IniSet(store, "empty", "k", "");
    ASSERT_EQ(IniSave("C:\\CONFIG.INI", store), 0);
    const std::string saved = Read("CONFIG.INI");
    EXPECT_EQ(saved, "first = 0\r\n"
                     "\r\n[sound]\r\ncard = sb16\r\nport = 220\r\n"
                     "\r\n[Sound]\r\ncard = none\r\n"
                     "\r\n[empty]\r\nk = \r\n"
                     "\r\n\r\n");

    EXPECT_EQ(LoadDump("C:\\CONFIG.INI"),
              "[] first=0[sound] card=sb16 port=220[Sound] card=none[empty] k=");
    store = IniLoad("C:\\CONFIG.INI");
    IniSet(store, "sound", "port", "220");
    EXPECT_EQ(store->dirty, 1); // set even though nothing changed
    ASSERT_EQ(IniSave("C:\\CONFIG.INI", store), 0);
    EXPECT_EQ(Read("CONFIG.INI"), saved);
}

TEST_F(IniTest, UnnamedSectionIsWrittenFirst) {
    // An empty section line names the unnamed section too, wherever it stands.
    Write("CONFIG.INI", "[s]\r\nj = 2\r\n[]\r\nk = 1\r\n");
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    IniSet(store, "s", "j", "3");
    ASSERT_EQ(IniSave("C:\\CONFIG.INI", store), 0);
    EXPECT_EQ(Read("CONFIG.INI"), "k = 1\r\n\r\n[s]\r\nj = 3\r\n\r\n\r\n");
}

TEST_F(IniTest, SetTurnsWhiteSpaceIntoUnderscores) {
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    IniSet(store, "s", "k",
           "a b\tc\nd\re\x0b"
           "f\x0cg\x82_h");
    EXPECT_EQ(Dump(store), "[s] k=a_b_c_d_e_f_g\x82_h");
    IniFree(store);
}

TEST_F(IniTest, SectionNamesDifferByCase) {
    Write("CONFIG.INI", "[CDROM]\r\ndrive = e\r\n");
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    IniSet(store, "cdrom", "drive", "d");
    EXPECT_EQ(Dump(store), "[CDROM] drive=e[cdrom] drive=d");
    IniFree(store);
}

TEST_F(IniTest, NullStoreIsAccepted) {
    Write("CONFIG.INI", ExampleInput);
    IniSet(nullptr, "s", "k", "v");
    EXPECT_EQ(IniSave("C:\\CONFIG.INI", nullptr), 0);
    EXPECT_EQ(Read("CONFIG.INI"), ExampleInput);
}

TEST_F(IniTest, ReleaseOverwritesTheMagic) {
    std::string magicAtRelease;
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    ASSERT_NE(store, nullptr);
    void* record = MemHeaderOf(store);
    Spy().beforeFree = [&](void* block) {
        if (block == record)
            magicAtRelease = std::string(static_cast<IniFile*>(store)->magic, 4);
    };
    IniSave("C:\\CONFIG.INI", store);
    EXPECT_EQ(magicAtRelease, "DinI");
}

TEST_F(IniTest, NoMemoryForTheStoreGivesNull) {
    Write("CONFIG.INI", ExampleInput);
    HostLimitHeap(HostHeapInUse());
    EXPECT_EQ(IniLoad("C:\\CONFIG.INI"), nullptr);
    // Room for the record but not for its section list.
    HostLimitHeap(HostHeapInUse() + sizeof(MemBlockHeader) + sizeof(IniFile));
    EXPECT_EQ(IniLoad("C:\\CONFIG.INI"), nullptr);
    HostLimitHeap(SIZE_MAX);
    EXPECT_EQ(Read("CONFIG.INI"), ExampleInput);
}

TEST_F(IniTest, AKeyWithoutMemoryFailsTheWholeLoad) {
    // Measure what the store needs up to the first key, then leave less than a key's worth.
    Write("CONFIG.INI", "[a]\r\nk = 1\r\n");
    size_t heap = HostHeapInUse();
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    size_t needed = HostHeapInUse() - heap;
    IniFree(store);

    Write("CONFIG.INI", "[a]\r\nk = 1\r\nj = 2\r\nk = 3\r\n");
    HostLimitHeap(heap + needed + sizeof(IniKey) / 2);
    EXPECT_EQ(IniLoad("C:\\CONFIG.INI"), nullptr);
    EXPECT_EQ(MemBytesInUse, inUse);
    EXPECT_EQ(HostHeapInUse(), heap);
}

TEST_F(IniTest, ASetWithoutMemoryLeavesTheStoreClean) {
    Write("CONFIG.INI", "[a]\r\nk = 1\r\n");
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    ASSERT_NE(store, nullptr);
    HostLimitHeap(HostHeapInUse() + sizeof(IniKey) / 2);
    IniSet(store, "a", "new", "2");
    EXPECT_EQ(store->dirty, 0);
    IniSet(store, "a", "k", "2"); // an existing key takes no memory
    EXPECT_EQ(store->dirty, 1);
    EXPECT_EQ(IniSave("C:\\CONFIG.INI", store), 0);
    EXPECT_EQ(Read("CONFIG.INI"), "\r\n[a]\r\nk = 2\r\n\r\n\r\n");
}

// Each section as "[name]" followed by its "key=value" entries.
std::vector<std::vector<std::string>> Shape(IniFile* store) {
    std::vector<std::vector<std::string>> sections;
    for (DListNode* s = DListFirst(store->sections); s; s = DListNext(s)) {
        IniSection* section = reinterpret_cast<IniSection*>(DListData(s));
        sections.push_back({"[" + std::string(section->name) + "]"});
        for (DListNode* k = DListFirst(section->keys); k; k = DListNext(k)) {
            IniKey* key = reinterpret_cast<IniKey*>(DListData(k));
            sections.back().push_back(std::string(key->name) + "=" + key->value);
        }
    }
    return sections;
}

TEST_F(IniTest, EveryAllocationFailureFailsTheLoadAndLeavesNothingBehind) {
    Write("CONFIG.INI", ExampleInput);
    size_t heap = HostHeapInUse();
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    ASSERT_NE(store, nullptr);
    size_t needed = HostHeapInUse() - heap;
    const auto full = Shape(store);
    IniFree(store);
    ASSERT_EQ(full.size(), 2u);

    for (size_t room = 0; room <= needed; room++) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        HostLimitHeap(heap + room);
        store = IniLoad("C:\\CONFIG.INI");
        // The whole file or nothing: a part would be saved as the file.
        ASSERT_EQ(store != nullptr, room == needed);
        if (store) {
            EXPECT_EQ(Shape(store), full) << Dump(store);
            EXPECT_EQ(IniSave("C:\\CONFIG.INI", store), 0);
        }
        EXPECT_EQ(MemBytesInUse, inUse);
        EXPECT_EQ(HostHeapInUse(), heap);
    }
    EXPECT_EQ(Read("CONFIG.INI"), ExampleInput);
}

// The room a later cycle needs, asked of the heap as it stands, with the store left as it was.
TEST_F(IniTest, HasRoomAnswersForTheRecordsAndLeavesTheStoreAsItWas) {
    Write("CONFIG.INI", ExampleInput);
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    ASSERT_NE(store, nullptr);
    size_t held = HostHeapInUse();
    // What two sections of their own, the second with three keys, cost through IniSet.
    IniSet(store, "install", "soundSetup", "yes");
    IniSet(store, "sound", "card", "none");
    IniSet(store, "sound", "port", "220");
    IniSet(store, "sound", "irq", "5");
    size_t cost = HostHeapInUse() - held;
    IniFree(store);

    store = IniLoad("C:\\CONFIG.INI");
    const auto shape = Shape(store);
    held = HostHeapInUse();
    for (size_t room : {cost - 1, cost, cost + 200}) {
        SCOPED_TRACE(testing::Message() << "room " << room << " of " << cost);
        HostLimitHeap(held + room);
        EXPECT_EQ(IniHasRoom(store, 2, 4), room >= cost ? 1 : 0);
        EXPECT_EQ(Shape(store), shape);
        EXPECT_EQ(store->dirty, 0);
        EXPECT_EQ(HostHeapInUse(), held);
    }
    EXPECT_EQ(IniHasRoom(store, 0, 0), 1);
    EXPECT_EQ(IniHasRoom(store, 0, 1), 0); // a key needs a section
    EXPECT_EQ(IniHasRoom(nullptr, 1, 1), 0);
    EXPECT_EQ(Shape(store), shape);
    IniFree(store);
}

// Saving replaces the file through a temporary one beside it, so the old file survives a
// failed write; the temporary name is one no file holds.
TEST_F(IniTest, SaveReplacesTheFileThroughATemporaryOneBesideIt) {
    struct Case {
        const char* path;
        const char* folder; // where the file lies, below the drive's root
    };
    const Case cases[] = {
        {"C:\\CONFIG.INI", ""}, {"C:\\GAMES\\DM\\config.ini", "GAMES/DM"}, {"C:config.ini", ""},
        {"config.ini", ""},     {"\\GAMES\\config.ini", "GAMES"},
    };
    fs::create_directories(folder + "/GAMES/DM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string sub = c.folder;
        const std::string name = sub.empty() ? "CONFIG.INI" : sub + "/CONFIG.INI";
        Write(name, "[old]\r\nk = 1\r\n");
        // Files of the names the save would use beside it are not its own: they stay.
        const std::string beside = sub.empty() ? "" : sub + "/";
        Write(beside + "NEWFILE1.$$$", "a player's");
        Write(beside + "OLDFILE1.$$$", "left behind");
        IniFile* store = IniLoad(c.path);
        IniSet(store, "new", "k", "2");
        EXPECT_EQ(IniSave(c.path, store), 0);
        EXPECT_EQ(Read(name), "\r\n[old]\r\nk = 1\r\n\r\n[new]\r\nk = 2\r\n\r\n\r\n");
        EXPECT_EQ(Files(sub),
                  (std::vector<std::string>{"CONFIG.INI", "NEWFILE1.$$$", "OLDFILE1.$$$"}));
        EXPECT_EQ(Read(beside + "NEWFILE1.$$$"), "a player's");
        EXPECT_EQ(Read(beside + "OLDFILE1.$$$"), "left behind");
        fs::remove(folder + "/" + name);
        fs::remove(folder + "/" + beside + "NEWFILE1.$$$");
        fs::remove(folder + "/" + beside + "OLDFILE1.$$$");
    }
}

TEST_F(IniTest, FullDiskKeepsTheOldFile) {
    Write("CONFIG.INI", ExampleInput);
    // Enough for part of the new contents, not for all of it.
    for (uint64_t room : {0, 10, 60}) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        HostLimitDriveBytes(DRIVE_C, room);
        IniFile* store = IniLoad("C:\\CONFIG.INI");
        IniSet(store, "install", "soundSetup", "yes");
        EXPECT_NE(IniSave("C:\\CONFIG.INI", store), 0);
        EXPECT_EQ(Read("CONFIG.INI"), ExampleInput);
        EXPECT_EQ(Files(), std::vector<std::string>{"CONFIG.INI"});
    }
}

TEST_F(IniTest, FileThatCannotBeCreatedKeepsTheOldFile) {
    Write("CONFIG.INI", ExampleInput);
    HostDenyCreate(DRIVE_C, true);
    IniFile* store = IniLoad("C:\\CONFIG.INI");
    IniSet(store, "cdrom", "drive", "d");
    EXPECT_NE(IniSave("C:\\CONFIG.INI", store), 0);
    EXPECT_EQ(Read("CONFIG.INI"), ExampleInput);
    EXPECT_EQ(Files(), std::vector<std::string>{"CONFIG.INI"});
}

TEST_F(IniTest, MissingDirectoryIsAFailure) {
    IniFile* store = IniLoad("C:\\NOWHERE\\config.ini");
    IniSet(store, "cdrom", "drive", "d");
    EXPECT_NE(IniSave("C:\\NOWHERE\\config.ini", store), 0);
    EXPECT_TRUE(Files().empty());
}

} // namespace
