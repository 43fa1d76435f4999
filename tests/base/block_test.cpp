// The host's block moves against loops of single bytes, over the table the DOS machine's
// BLOCK.EXE runs with the DOS bodies.

#include "tests/common/block_windows.h"

TEST(Block, MovesMatchLoopsOfSingleBytes) {
    ExpectSameWindows(BlockWindows(false), BlockWindows(true));
}
