// The DOS program's block moves, run on the machine by BLOCK.EXE and held against loops of
// single bytes over the same table of cases.

#include "tests/common/block_windows.h"
#include "tests/dosmachine/fixture.h"

TEST_F(MachineTest, BlockMovesMatchLoopsOfSingleBytesOnTheMachine) {
    std::string cFolder;
    MachineResult result = RunOnC("BLOCK.EXE", &cFolder);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    ASSERT_EQ(result.exitCode, 0) << MachineConsole(machine);
    ExpectSameWindows(ReadFile(cFolder + "/BLOCK.OUT"), BlockWindows(true));
}
