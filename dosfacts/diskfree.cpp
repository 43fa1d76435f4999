// diskfree.cpp - free bytes split into the figures of int 21h function 36h.

#include "dosfacts/diskfree.h"

#include <vector>

namespace {

const uint64_t SECTOR_BYTES = 512;
const uint64_t MOST_SECTORS_PER_CLUSTER = 128;
const uint64_t MOST_CLUSTERS = 65535;

} // namespace

DosDiskFree DosDiskFreeOf(uint64_t bytes) {
    DosDiskFree free = {0, static_cast<uint16_t>(SECTOR_BYTES), 1};
    if (bytes >= MOST_CLUSTERS * SECTOR_BYTES * MOST_SECTORS_PER_CLUSTER) {
        free.availableClusters = static_cast<uint16_t>(MOST_CLUSTERS);
        free.sectorsPerCluster = static_cast<uint16_t>(MOST_SECTORS_PER_CLUSTER);
        return free;
    }
    for (uint64_t spc = 1; spc <= 65535; spc++) {
        if (bytes % (SECTOR_BYTES * spc) == 0 && bytes / (SECTOR_BYTES * spc) <= MOST_CLUSTERS) {
            free.availableClusters = static_cast<uint16_t>(bytes / (SECTOR_BYTES * spc));
            free.sectorsPerCluster = static_cast<uint16_t>(spc);
            return free;
        }
    }
    std::vector<uint64_t> divisors;
    for (uint64_t d = 1; d <= 65535 && d <= bytes; d++)
        if (bytes % d == 0)
            divisors.push_back(d);
    for (uint64_t b : divisors)
        for (uint64_t s : divisors) {
            uint64_t rest = bytes / b;
            if (rest % s == 0 && rest / s <= MOST_CLUSTERS) {
                free.availableClusters = static_cast<uint16_t>(rest / s);
                free.bytesPerSector = static_cast<uint16_t>(b);
                free.sectorsPerCluster = static_cast<uint16_t>(s);
                return free;
            }
        }
    for (uint64_t spc = 1; spc <= MOST_SECTORS_PER_CLUSTER; spc *= 2) {
        if (bytes / (SECTOR_BYTES * spc) <= MOST_CLUSTERS) {
            free.availableClusters = static_cast<uint16_t>(bytes / (SECTOR_BYTES * spc));
            free.sectorsPerCluster = static_cast<uint16_t>(spc);
            return free;
        }
    }
    return free;
}
