// MEMORY.EXE - takes heap blocks until there are no more and prints how many bytes it got.

#include "base/format.h"
#include "platform/platform.h"

int ProgramMain(int, char**) {
    uint32_t total = 0;
    while (PlatformAlloc(256))
        total += 256;
    char line[40];
    FormatString(line, sizeof line, "heap %lu", total);
    PlatformConsoleLine(line);
    return 0;
}
