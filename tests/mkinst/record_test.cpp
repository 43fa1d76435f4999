// Tests of the integrity record that mkinst pack writes in front of the archive (its table
// behind it when the filler has no room), read back by the layout alone with zlib's CRC-32,
// and of verify, list and extract against it and against records of earlier builders.

#include "tests/common/damage.h"
#include "tests/common/game.h"
#include "tests/mkinst/fixture.h"

#include <zlib.h>

#include <filesystem>
#include <functional>

namespace {

const size_t HEAD = 65536 - 36; // where the record's head starts

uint32_t Long(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t Zlib(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) // zlib takes a null buffer for a request of its start value
        return 0;
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

uint32_t EntryCrc(const RawEntry& entry) {
    std::vector<uint8_t> stored = entry.header;
    stored.insert(stored.end(), entry.data.begin(), entry.data.end());
    return Zlib(stored);
}

// Entries, in order: 0 README.TXT imploded, 1 $DATA, 2 DATA\MAP.TXT imploded,
// 3 *DATA\NOISE.BIN stored.
class RecordTest : public MkinstTest {
  protected:
    void SetUp() override {
        MkinstTest::SetUp();
        AddFile("readme.txt", TextBytes(6000, 1));
        AddFile("DATA/NOISE.BIN", NoiseBytes(3000, 2));
        AddFile("DATA/MAP.TXT", TextBytes(20000, 3));
    }

    // Packs (with a program of programBytes, 0 for the usual one) and reads the result back.
    void PackWith(size_t programBytes = 0, const std::string& options = "") {
        if (programBytes != 0) {
            std::vector<uint8_t> program = StubBytes();
            program.resize(programBytes, 0x90);
            ASSERT_TRUE(WriteBytes(stub, program));
        }
        packed = Pack(options);
        ASSERT_EQ(packed.status, 0) << packed.err;
        installer = ReadBytes(Path("out.exe"));
        entries = ReadEntries(
            std::vector<uint8_t>(installer.begin(), installer.begin() + ArchiveEnd(installer)));
        ASSERT_EQ(entries.size(), 4u);
    }

    // Where the archive ends by the layout: a version 2 head with flag 1 puts the table
    // behind the payload bytes it gives, otherwise the archive ends the file.
    static size_t ArchiveEnd(const std::vector<uint8_t>& bytes) {
        if (bytes[HEAD + 8] == 2 && (bytes[HEAD + 11] & 1) != 0)
            return 65536 + Long(bytes, HEAD + 20);
        return bytes.size();
    }

    // The installer with its record rewritten as earlier builders wrote it for many entries.
    std::vector<uint8_t> Earlier(int width) const {
        std::string bytes(installer.begin(), installer.end());
        EXPECT_TRUE(WriteEarlierRecord(bytes, width));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    RunResult Verify(const std::vector<uint8_t>& bytes, const std::string& options = "") {
        EXPECT_TRUE(WriteBytes(Path("check.exe"), bytes));
        return Run("verify '" + Path("check.exe") + "' " + options);
    }

    // Extracts the bytes given into the folder x, fresh, with the names given.
    RunResult Extract(const std::vector<uint8_t>& bytes, const std::string& names = "") {
        EXPECT_TRUE(WriteBytes(Path("check.exe"), bytes));
        std::filesystem::remove_all(Path("x"));
        return Run("extract '" + Path("check.exe") + "' '" + Path("x") + "' " + names);
    }

    RunResult packed;
    std::vector<uint8_t> installer;
    std::vector<RawEntry> entries;
};

TEST_F(RecordTest, PackWritesTheRecordAsLaidOutAndZlibAgreesWithEveryCheck) {
    PackWith();
    std::vector<uint8_t> stubBytes = StubBytes();
    size_t table = HEAD - 4 * entries.size();
    EXPECT_TRUE(std::equal(stubBytes.begin(), stubBytes.end(), installer.begin()));
    EXPECT_TRUE(std::all_of(installer.begin() + stubBytes.size(), installer.begin() + table,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(installer.begin() + HEAD, installer.begin() + HEAD + 8), "DMCHECK\x1A");
    EXPECT_EQ(installer[HEAD + 8] | installer[HEAD + 9] << 8, 1);    // version
    EXPECT_EQ(installer[HEAD + 10], 4);                              // width
    EXPECT_EQ(installer[HEAD + 12] | installer[HEAD + 13] << 8, 17); // DATA\ and 12: NOISE.BIN
    EXPECT_EQ(Long(installer, HEAD + 16), entries.size());           // entries
    EXPECT_EQ(Long(installer, HEAD + 20), installer.size() - 65536); // payload bytes
    EXPECT_EQ(Long(installer, HEAD + 24), 29000u);                   // unpacked bytes
    std::vector<uint8_t> crcs;
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(Long(installer, table + 4 * i), EntryCrc(entries[i])) << entries[i].name;
        for (int k = 0; k < 4; k++)
            crcs.push_back(static_cast<uint8_t>(EntryCrc(entries[i]) >> (8 * k)));
    }
    EXPECT_EQ(Long(installer, HEAD + 28), Zlib(crcs)); // list check
    std::vector<uint8_t> checked(installer.begin() + table, installer.begin() + HEAD + 32);
    EXPECT_EQ(Long(installer, HEAD + 32), Zlib(checked));                     // record check
    EXPECT_EQ(packed.err.find("integrity"), std::string::npos) << packed.err; // nothing narrowed
}

// A program that leaves too little room for the table in front of the head (down to none):
// the table goes behind the archive with every entry's whole check, the installer ends
// there, and verify, list and extract walk the archive to its recorded end and find damage
// by the entry's own check.
TEST_F(RecordTest, WithoutRoomInFrontTheWholeChecksGoBehindTheArchive) {
    for (size_t room : {15, 4, 0}) {
        SCOPED_TRACE(room);
        PackWith(HEAD - room);
        EXPECT_EQ(installer[HEAD + 8] | installer[HEAD + 9] << 8, 2); // version
        EXPECT_EQ(installer[HEAD + 10], 4);                           // width
        EXPECT_EQ(installer[HEAD + 11], 1);                           // flags: table behind
        EXPECT_NE(packed.err.find("table (4 entries) lies behind the archive"), std::string::npos)
            << packed.err;
        size_t table = ArchiveEnd(installer);
        ASSERT_EQ(installer.size(), table + 4 * entries.size());
        EXPECT_EQ(Long(installer, HEAD + 16), entries.size());
        for (size_t i = 0; i < entries.size(); i++)
            EXPECT_EQ(Long(installer, table + 4 * i), EntryCrc(entries[i])) << entries[i].name;
        std::vector<uint8_t> checked(installer.begin() + static_cast<long>(table), installer.end());
        checked.insert(checked.end(), installer.begin() + HEAD, installer.begin() + HEAD + 32);
        EXPECT_EQ(Long(installer, HEAD + 32), Zlib(checked)); // record check
        RunResult valid = Verify(installer);
        EXPECT_EQ(valid.status, 0) << valid.err;
        EXPECT_NE(valid.out.find("integrity record matches"), std::string::npos) << valid.out;
        RunResult listed = Run("list '" + Path("check.exe") + "'");
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find(" 4 entries"), std::string::npos) << listed.out;
        RunResult unpacked = Extract(installer);
        EXPECT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(ReadBytes(Path("x/DATA/NOISE.BIN")), NoiseBytes(3000, 2));
        std::vector<uint8_t> damaged = installer;
        damaged[entries[3].offset + 40 + 100] ^= 0x01;
        RunResult found = Verify(damaged);
        EXPECT_EQ(found.status, 1);
        EXPECT_NE(found.err.find("(DATA\\NOISE.BIN): damaged"), std::string::npos) << found.err;
        RunResult refused = Extract(damaged);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("(DATA\\NOISE.BIN): damaged"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(Path("x")));
    }
    PackWith(HEAD + 1); // no room for the head itself
    EXPECT_NE(packed.err.find("no integrity record"), std::string::npos) << packed.err;
    RunResult none = Verify(installer);
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.err.find("note: no integrity record"), std::string::npos) << none.err;
}

// Records as earlier builders wrote them for many entries, their checks narrowed in front
// of the head, are read as before: damage is found by the entry's bytes, or at the last by
// the list check.
TEST_F(RecordTest, EarlierRecordsWithNarrowChecksAreStillRead) {
    struct Case {
        int width;
        const char* found; // by verify, after one flipped bit in NOISE.BIN
    } cases[] = {
        {2, "(DATA\\NOISE.BIN): damaged"}, {1, "(DATA\\NOISE.BIN): damaged"}, {0, "list check"}};
    PackWith();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> earlier = Earlier(c.width);
        RunResult valid = Verify(earlier);
        EXPECT_EQ(valid.status, 0) << valid.err;
        EXPECT_NE(valid.out.find("integrity record matches"), std::string::npos) << valid.out;
        earlier[entries[3].offset + 40 + 100] ^= 0x01;
        RunResult found = Verify(earlier);
        EXPECT_EQ(found.status, 1);
        EXPECT_NE(found.err.find(c.found), std::string::npos) << found.err;
        RunResult refused = Extract(earlier);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(c.found), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(Path("x")));
    }
}

// A record that fails its own rules makes the listing fail too: the installer would stop on
// it before writing anything.
TEST_F(RecordTest, ListFailsOnADamagedRecord) {
    struct Case {
        const char* name;
        size_t programBytes; // 0: the usual program, the table in front of the head
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* said;
    } cases[] = {
        {"TableInFront", 0, [](std::vector<uint8_t>& b) { b[HEAD - 3] ^= 0x10; },
         "its own check does not match"},
        {"Head", 0, [](std::vector<uint8_t>& b) { b[HEAD + 24] ^= 0x01; },
         "its own check does not match"},
        {"Version", 0, [](std::vector<uint8_t>& b) { b[HEAD + 8] = 3; }, "head is damaged"},
        {"TableBehind", HEAD, [](std::vector<uint8_t>& b) { b[b.size() - 5] ^= 0x02; },
         "its own check does not match"},
        {"BytesBehindTheTable", HEAD, [](std::vector<uint8_t>& b) { b.push_back(0); },
         "does not end the file"},
        {"TableCut", HEAD, [](std::vector<uint8_t>& b) { b.pop_back(); }, "does not end the file"},
        {"UnknownFlag", HEAD, [](std::vector<uint8_t>& b) { b[HEAD + 11] |= 0x80; },
         "head is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackWith(c.programBytes);
        std::vector<uint8_t> bytes = installer;
        c.edit(bytes);
        ASSERT_TRUE(WriteBytes(Path("check.exe"), bytes));
        RunResult result = Run("list '" + Path("check.exe") + "'");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("the installer stops before it writes anything"),
                  std::string::npos)
            << result.err;
    }
}

// Where STILL_DECODING_BIT of the entry's stream flips into damage only a check sees.
size_t FlipThatStillDecodes(const RawEntry& entry) {
    size_t at = StillDecodingFlip(entry.data.data(), entry.data.size());
    EXPECT_LT(at, entry.data.size()) << "no such bit in " << entry.name;
    return at;
}

TEST_F(RecordTest, VerifyNamesEveryDamagedEntryAndAWrongLength) {
    PackWith();
    size_t map = entries[2].offset + 40 + FlipThatStillDecodes(entries[2]);
    size_t table = HEAD - 4 * entries.size();
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::vector<const char*> found;
    } cases[] = {
        {"stored and imploded",
         [&](std::vector<uint8_t>& b) {
             b[entries[3].offset + 40 + 7] ^= 0x80;
             b[map] ^= STILL_DECODING_BIT;
         },
         {"(DATA\\NOISE.BIN): damaged", "(DATA\\MAP.TXT): damaged"}},
        {"header stamp",
         [&](std::vector<uint8_t>& b) { b[entries[0].offset + 32] ^= 0x01; },
         {"(README.TXT): damaged"}},
        {"bytes added",
         [](std::vector<uint8_t>& b) { b.push_back('x'); },
         {"bytes long, the integrity record says"}},
        {"cut at an entry boundary",
         [&](std::vector<uint8_t>& b) { b.resize(entries[3].offset); },
         {"holds 3 entries, the integrity record says 4"}},
        {"record table",
         [&](std::vector<uint8_t>& b) { b[table + 5] ^= 0x01; },
         {"its own check does not match"}},
        {"record signature",
         [](std::vector<uint8_t>& b) { b[HEAD + 1] ^= 0x01; },
         {"integrity record's head is damaged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = installer;
        c.edit(bytes);
        RunResult result = Verify(bytes);
        EXPECT_EQ(result.status, 1);
        for (const char* found : c.found)
            EXPECT_NE(result.err.find(found), std::string::npos) << result.err;
    }
}

TEST_F(RecordTest, ListFailsOnAnEntryThatDoesNotMatchTheRecord) {
    PackWith();
    std::vector<uint8_t> bytes = installer;
    bytes[entries[3].offset + 40 + 7] ^= 0x80;
    ASSERT_TRUE(WriteBytes(Path("check.exe"), bytes));
    RunResult result = Run("list '" + Path("check.exe") + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("(DATA\\NOISE.BIN) does not match the integrity record"),
              std::string::npos)
        << result.err;
}

TEST_F(RecordTest, VerifyAgainstAFolderNamesEveryDifference) {
    PackWith();
    RunResult same = Verify(installer, "--against '" + game + "'");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("same as " + game), std::string::npos) << same.out;

    std::vector<uint8_t> changed = TextBytes(20000, 3);
    changed[12345] ^= 1;
    ASSERT_TRUE(WriteBytes(game + "/DATA/MAP.TXT", changed));
    std::filesystem::remove(game + "/DATA/NOISE.BIN");
    AddFile("DATA/EXTRA.BIN", NoiseBytes(10, 4));
    RunResult differ = Verify(installer, "--against '" + game + "'");
    EXPECT_EQ(differ.status, 1);
    for (const char* found : {"DATA\\MAP.TXT: differs from", "first difference at byte 12345",
                              "DATA\\NOISE.BIN: not in", "DATA/EXTRA.BIN: not in the installer"})
        EXPECT_NE(differ.err.find(found), std::string::npos) << found << "\n" << differ.err;
}

// Every entry that goes out is held against the record before anything is written; entries
// not chosen are not, and without a record extract writes what the archive holds, as before.
TEST_F(RecordTest, ExtractRefusesDamagedEntriesBeforeWritingAnything) {
    PackWith();
    size_t map = entries[2].offset + 40 + FlipThatStillDecodes(entries[2]);
    size_t noise = entries[3].offset + 40 + 7;
    size_t table = HEAD - 4 * entries.size();
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    Edit both = [&](std::vector<uint8_t>& b) {
        b[noise] ^= 0x80;
        b[map] ^= STILL_DECODING_BIT;
    };
    struct Case {
        const char* what;
        Edit edit;
        const char* names;
        int status;
        const char* said; // in the error
        bool written;     // the chosen entries are out, as the archive holds them
    } cases[] = {
        {"stored", [&](std::vector<uint8_t>& b) { b[noise] ^= 0x80; }, "", 1,
         "(DATA\\NOISE.BIN): damaged: it does not match the integrity record", false},
        {"imploded, still decoding", [&](std::vector<uint8_t>& b) { b[map] ^= STILL_DECODING_BIT; },
         "", 1, "(DATA\\MAP.TXT): damaged: it does not match the integrity record", false},
        {"chosen through its folder", both, "DATA", 1, "(DATA\\NOISE.BIN): damaged", false},
        {"bytes added", [](std::vector<uint8_t>& b) { b.push_back('x'); }, "", 1,
         "bytes long, the integrity record says", false},
        {"an entry added behind",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> added = entries[0].header;
             added[0] = 'S'; // SEADME.TXT
             b.insert(b.end(), added.begin(), added.end());
             b.insert(b.end(), entries[0].data.begin(), entries[0].data.end());
         },
         "SEADME.TXT", 1, "(SEADME.TXT): the integrity record knows no such entry", false},
        {"not chosen", both, "README.TXT", 0, "", true},
        {"no record",
         [&](std::vector<uint8_t>& b) {
             both(b);
             std::string front(b.begin(), b.begin() + 65536);
             DropIntegrityRecord(front);
             std::copy(front.begin(), front.end(), b.begin());
         },
         "", 0, "", true},
        {"record damaged", [&](std::vector<uint8_t>& b) { b[table + 5] ^= 0x01; }, "", 1,
         "its own check does not match; the entries go out unchecked", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = installer;
        c.edit(bytes);
        RunResult result = Extract(bytes, c.names);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        if (!c.written) {
            EXPECT_NE(result.err.find("nothing was extracted"), std::string::npos) << result.err;
            EXPECT_FALSE(std::filesystem::exists(Path("x")));
            continue;
        }
        // What went out is what the archive holds, damaged or not.
        EXPECT_EQ(ReadBytes(Path("x/README.TXT")), TextBytes(6000, 1));
        std::vector<RawEntry> held = ReadEntries(bytes);
        if (std::string(c.names).empty()) {
            EXPECT_EQ(ReadBytes(Path("x/DATA/MAP.TXT")), StormExplode(held[2].data));
            EXPECT_EQ(ReadBytes(Path("x/DATA/NOISE.BIN")), held[3].data);
        }
    }
}

// Without a check per entry the record cannot stop a chosen entry up front; one whose stream
// then breaks leaves no file, as the installer commits none, not one left as if complete.
TEST_F(RecordTest, ExtractRemovesAFileWhoseStreamBreaksWhereTheRecordKeepsNoCheck) {
    PackWith();
    std::vector<uint8_t> bytes = Earlier(0);
    bytes[entries[2].offset + 40 + 1] = 9; // no dictionary size the format knows
    RunResult result = Extract(bytes, "DATA/MAP.TXT");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("(DATA\\MAP.TXT): damaged: the stream does not decode to its end; "
                              "the file was not written"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(Path("x/DATA")));
    EXPECT_FALSE(std::filesystem::exists(Path("x/DATA/MAP.TXT")));
}

// --progress asks for a record of version 2 with flag 2, wherever its table lies; a program
// that does not say it reads such records is never given one, nor a table behind the archive.
TEST_F(RecordTest, ProgressSetsItsFlagForAProgramThatReadsIt) {
    for (size_t programBytes : {size_t(0), HEAD}) {
        SCOPED_TRACE(programBytes);
        PackWith(programBytes, "--progress");
        EXPECT_EQ(installer[HEAD + 8] | installer[HEAD + 9] << 8, 2);
        EXPECT_EQ(installer[HEAD + 11], programBytes ? 3 : 2); // table behind, progress
        RunResult sound = Verify(installer);
        EXPECT_EQ(sound.status, 0) << sound.err;
        EXPECT_NE(sound.out.find("integrity record matches"), std::string::npos) << sound.out;
    }
    struct Case {
        const char* name;
        size_t programBytes; // 0: the usual size
        const char* options;
        const char* refusal; // null: packed, with a record of version 1
    } cases[] = {
        {"Progress", 0, "--progress", "cannot honour --progress (a flag in the integrity record)"},
        {"TableBehind", HEAD, "", "whose table lies behind the archive"},
        {"Plain", 0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> program = StubBytes(true);
        if (c.programBytes)
            program.resize(c.programBytes, 0x90);
        ASSERT_TRUE(WriteBytes(stub, program));
        std::filesystem::remove(Path("out.exe"));
        RunResult result = Pack(c.options);
        if (!c.refusal) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(ReadBytes(Path("out.exe"))[HEAD + 8], 1);
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("it reads integrity records of version 1 only"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.exe")));
    }
}

} // namespace
