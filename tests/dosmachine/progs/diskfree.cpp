// DISKFREE.EXE - asks every drive for its free space with a critical-error handler that
// only sets a flag, and lists what each query gave and whether the handler ran. With the
// file C:\NOHOOK present it installs no handler at all. Then it tries to create a file on
// E:, which a test may mark critical as a whole.

#include "base/format.h"
#include "platform/platform.h"

namespace {

volatile uint16_t CriticalFlag; // set inside a DOS call, behind the compiler's back

uint16_t FlagCritical(void) {
    CriticalFlag = 1;
    return 5;
}

} // namespace

int ProgramMain(int, char**) {
    Stream* marker = StreamOpen("C:\\NOHOOK", "rb");
    if (marker)
        StreamClose(marker);
    else
        PlatformHookCriticalError(FlagCritical);
    char line[96];
    for (uint16_t drive = 1; drive <= 26; drive++) {
        CriticalFlag = 0;
        PlatformDiskFree free = {1, 2, 3, 4};
        PlatformGetDiskFree(drive, &free);
        if (free.sectorsPerCluster == 0xFFFF && !CriticalFlag)
            continue;
        // The next call must work normally, also right after a failed critical error.
        uint16_t current = PlatformGetDrive();
        FormatString(line, sizeof line, "%c: %u %u %u %u flag %u current %u", 'A' + drive - 1,
                     free.availableClusters, free.totalClusters, free.bytesPerSector,
                     free.sectorsPerCluster, CriticalFlag, current);
        PlatformConsoleLine(line);
    }
    CriticalFlag = 0;
    Stream* created = StreamOpen("E:\\MADE.TXT", "wb");
    FormatString(line, sizeof line, "create %s flag %u", created ? "made" : "failed", CriticalFlag);
    PlatformConsoleLine(line);
    if (created)
        StreamClose(created);
    return 0;
}
