// The DOS program's block moves, run on the machine by BLOCK.EXE and held against loops of
// single bytes over the same table of cases.

#include "tests/common/block_cases.h"
#include "tests/dosmachine/fixture.h"

namespace {

void Append(const uint8_t* window, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(window),
                                               BLOCK_CASES_WINDOW);
}

} // namespace

TEST_F(MachineTest, BlockMovesMatchLoopsOfSingleBytesOnTheMachine) {
    std::string cFolder = Drive('C');
    Install("BLOCK.EXE", cFolder);
    MachineSetCurrentDrive(machine, 'C');
    MachineResult result = MachineRun(machine, "C:\\BLOCK.EXE");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    ASSERT_EQ(result.exitCode, 0) << MachineConsole(machine);
    std::string got = ReadFile(cFolder + "/BLOCK.OUT"), expected;
    BlockCasesRun(Append, &expected, true);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t at = 0; at < got.size(); at += BLOCK_CASES_WINDOW)
        EXPECT_EQ(got.substr(at, BLOCK_CASES_WINDOW), expected.substr(at, BLOCK_CASES_WINDOW))
            << "case " << at / BLOCK_CASES_WINDOW;
}
