// MEMORY.EXE - takes heap blocks until there are no more and prints how many bytes it got;
// then gives them back, every other one first, and asks for the whole again in one block,
// which only a heap that merges neighbouring free blocks can give.

#include "base/format.h"
#include "platform/platform.h"

namespace {

const uint16_t BLOCK_BYTES = 256;
const uint16_t MOST_BLOCKS = 256; // more than a 64 KiB segment holds

void* Blocks[MOST_BLOCKS];

} // namespace

int ProgramMain(int, char**) {
    uint16_t count = 0;
    while (count < MOST_BLOCKS && (Blocks[count] = PlatformAlloc(BLOCK_BYTES)) != nullptr)
        count++;
    uint32_t total = static_cast<uint32_t>(count) * BLOCK_BYTES;
    for (uint16_t i = 0; i < count; i += 2)
        PlatformFree(Blocks[i]);
    // Each free block now lies between two in use: nothing bigger fits anywhere.
    void* between = PlatformAlloc(3 * BLOCK_BYTES);
    for (uint16_t i = 1; i < count; i += 2)
        PlatformFree(Blocks[i]);
    void* whole = total <= 0xFFF0u ? PlatformAlloc(static_cast<uint16_t>(total)) : nullptr;
    char line[60];
    FormatString(line, sizeof line, "heap %lu between %s whole %s", total, between ? "yes" : "no",
                 whole ? "yes" : "no");
    PlatformConsoleLine(line);
    return 0;
}
