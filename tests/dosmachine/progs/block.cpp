// BLOCK.EXE - the DOS program's block moves on the machine: runs the shared table of cases
// with the DOS bodies and writes every window behind each other to BLOCK.OUT.

#include "platform/platform.h"
#include "tests/common/block_cases.h"

namespace {

void Emit(const uint8_t* window, void* context) {
    StreamWrite(window, 1, BLOCK_CASES_WINDOW, static_cast<Stream*>(context));
}

} // namespace

int ProgramMain(int, char**) {
    Stream* out = StreamOpen("BLOCK.OUT", "wb");
    if (!out) {
        PlatformConsoleLine("cannot create BLOCK.OUT");
        return 1;
    }
    BlockCasesRun(Emit, out);
    return StreamClose(out) == 0 ? 0 : 1;
}
