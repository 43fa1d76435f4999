// The DOS program's text scans, run on the machine by TEXT.EXE: the name scan stops exactly
// at the characters DOS refuses in names, at "." and at lower-case letters; the length
// counts to the NUL.

#include "base/text_names.h"
#include "tests/dosmachine/fixture.h"

TEST_F(MachineTest, TextScansStopWhereTheyShouldOnTheMachine) {
    std::string cFolder = Drive('C');
    Install("TEXT.EXE", cFolder);
    MachineSetCurrentDrive(machine, 'C');
    MachineResult result = MachineRun(machine, "C:\\TEXT.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    ASSERT_EQ(result.exitCode, 0) << MachineConsole(machine);
    std::string out = ReadFile(cFolder + "/TEXT.OUT");
    const unsigned lengths[] = {0, 1, 2, 3, 255, 256, 1001, 0}; // the last for a null text
    ASSERT_EQ(out.size(), 255 + 2 * sizeof lengths / sizeof lengths[0]);
    for (unsigned c = 1; c < 256; c++) {
        // "A", then c: the scan passes both and "B" when c is a name character but "." or a
        // lower-case letter.
        bool passes = c != '.' && (c < 'a' || c > 'z') && TextIsNameCharacter(static_cast<char>(c));
        EXPECT_EQ(static_cast<unsigned>(static_cast<uint8_t>(out[c - 1])), passes ? 3u : 1u)
            << "character " << c;
    }
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
        unsigned got =
            static_cast<uint8_t>(out[255 + 2 * i]) | static_cast<uint8_t>(out[256 + 2 * i]) << 8;
        EXPECT_EQ(got, lengths[i]) << "case " << i;
    }
}
