// diskfree - prints what int 21h function 36h answers for each drive C: to Y:, so the host
// build can be given exactly the figures the real program sees in DOSBox.
//
// One line per drive that answers, in drive order: "LETTER available-clusters
// total-clusters bytes-per-sector sectors-per-cluster", decimal, single blanks between.
// Drives that report themselves invalid are left out. The listing ends with the line "end",
// so that a reader of the file knows when it holds all of it. Meant to run with its output
// redirected into a file; the exit status is 0.

#include "base/format.h"
#include "platform/platform.h"

namespace {

const uint16_t FIRST_DRIVE = 3; // C:
const uint16_t LAST_DRIVE = 25; // Y:
const uint16_t INVALID_DRIVE = 0xFFFF;

} // namespace

int ProgramMain(int, char**) {
    for (uint16_t drive = FIRST_DRIVE; drive <= LAST_DRIVE; drive++) {
        PlatformDiskFree space = {0, 0, 0, 0};
        PlatformGetDiskFree(drive, &space);
        if (space.sectorsPerCluster == INVALID_DRIVE)
            continue;
        char line[48];
        FormatString(line, sizeof line, "%c %u %u %u %u", static_cast<char>('A' + drive - 1),
                     space.availableClusters, space.totalClusters, space.bytesPerSector,
                     space.sectorsPerCluster);
        PlatformConsoleLine(line);
    }
    PlatformConsoleLine("end");
    return 0;
}
