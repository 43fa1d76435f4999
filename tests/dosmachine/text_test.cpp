// The DOS program's text scans, run on the machine by TEXT.EXE: the name scan stops exactly
// at the characters DOS refuses in names, at "." and at lower-case letters; the length
// counts to the NUL; the common start of two texts ends at their first difference, where a
// replacing copy starts. And the archive's quick name scan, which stands on the same bit
// test (PLAIN.EXE).

#include "base/text_names.h"
#include "installer/archive_plain.h"
#include "tests/dosmachine/fixture.h"
#include "tests/dosmachine/progs/plain_paths.h"

TEST_F(MachineTest, TextScansStopWhereTheyShouldOnTheMachine) {
    std::string cFolder;
    MachineResult result = RunOnC("TEXT.EXE", &cFolder);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    ASSERT_EQ(result.exitCode, 0) << MachineConsole(machine);
    std::string out = ReadFile(cFolder + "/TEXT.OUT");
    const unsigned lengths[] = {0, 1, 2, 3, 255, 256, 1001, 0}; // the last for a null text
    // start, count, changed (as in TEXT.EXE) and what TextSameLength gives.
    const unsigned same[][4] = {{0, 0, 0, 0},          {0, 1, 0, 0},  {0, 1, 1, 1},
                                {3, 5, 5, 2},          {3, 5, 8, 5},  {0, 1001, 1000, 1000},
                                {0, 1001, 2000, 1001}, {7, 300, 7, 0}};
    const size_t nLengths = sizeof lengths / sizeof lengths[0];
    const size_t nSame = sizeof same / sizeof same[0];
    ASSERT_EQ(out.size(), 255 + 2 * nLengths + 5 * nSame);
    for (unsigned c = 1; c < 256; c++) {
        // "A", then c: the scan passes both and "B" when c is a name character but a
        // lower-case letter.
        bool passes = (c < 'a' || c > 'z') && TextIsNameCharacter(static_cast<char>(c));
        EXPECT_EQ(static_cast<unsigned>(static_cast<uint8_t>(out[c - 1])), passes ? 3u : 1u)
            << "character " << c;
    }
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
        unsigned got =
            static_cast<uint8_t>(out[255 + 2 * i]) | static_cast<uint8_t>(out[256 + 2 * i]) << 8;
        EXPECT_EQ(got, lengths[i]) << "case " << i;
    }
    for (size_t i = 0; i < nSame; i++) {
        size_t at = 255 + 2 * nLengths + 2 * i;
        unsigned got = static_cast<uint8_t>(out[at]) | static_cast<uint8_t>(out[at + 1]) << 8;
        EXPECT_EQ(got, same[i][3]) << "same case " << i;
        // TextReplace says the same, and leaves the text copied with its NUL behind.
        at = 255 + 2 * nLengths + 2 * nSame + 3 * i;
        got = static_cast<uint8_t>(out[at]) | static_cast<uint8_t>(out[at + 1]) << 8;
        EXPECT_EQ(got, same[i][3]) << "replace case " << i;
        EXPECT_EQ(out[at + 2], 1) << "replace case " << i;
    }
}

// The archive's quick name scan, run on the machine by PLAIN.EXE over every short path of a
// small alphabet and a few longer ones: the hand-written body answers as the host's does.
TEST_F(MachineTest, PlainPathScanAnswersAsTheHostsOnTheMachine) {
    std::string cFolder;
    MachineResult result = RunOnC("PLAIN.EXE", &cFolder);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    ASSERT_EQ(result.exitCode, 0) << MachineConsole(machine);
    std::string out = ReadFile(cFolder + "/PLAIN.OUT");
    char path[40];
    uint32_t n = 0;
    unsigned plain = 0;
    for (; PlainPathNumber(n, path); n++) {
        uint32_t found = ArchivePlainPath(path);
        bool yes = found != 0;
        uint16_t length = ArchivePlainLength(found), directory = ArchivePlainDirectory(found);
        plain += yes;
        ASSERT_LT(n, out.size());
        ASSERT_EQ(static_cast<uint8_t>(out[n]), PlainPathAnswer(yes, length, directory))
            << "path \"" << path << "\"";
    }
    EXPECT_EQ(out.size(), n);
    EXPECT_GT(plain, 0u);
}
