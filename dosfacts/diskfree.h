// diskfree.h - a drive's free space as int 21h function 36h reports it: three 16-bit
// figures whose product is the free bytes.
//
// The host back-end and the DOS machine take a free space in bytes from their command
// lines and tests; this module splits it into the figures a DOS program multiplies.
#ifndef DUNMERE_DOSFACTS_DISKFREE_H
#define DUNMERE_DOSFACTS_DISKFREE_H

#include <cstdint>

struct DosDiskFree {
    uint16_t availableClusters;
    uint16_t bytesPerSector;
    uint16_t sectorsPerCluster;
};

// The product is exactly bytes where three 16-bit factors allow it (512-byte sectors and
// small clusters first, as real disks have them); otherwise the largest product below it
// with 512-byte sectors, and at most 65535 x 512 x 128 bytes.
DosDiskFree DosDiskFreeOf(uint64_t bytes);

#endif
