// libFuzzer entry: any bytes as the archive behind an installer's program, walked the way
// mkinst walks it (the installer's own header check and path rules) with every imploded
// entry decoded. The walk must end and stay inside the file; the sanitizers watch.
#include "installer/archive.h"
#include "tools/mkinst/walk.h"

#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(PAYLOAD_OFFSET + size, 0);
    if (size != 0)
        std::memcpy(file.data() + PAYLOAD_OFFSET, data, size);
    Walk walk;
    WalkStart(&walk, file);
    WalkEntry entry;
    while (WalkNext(&walk, &entry) == WALK_ENTRY) {
        ArchiveCheckPath(entry.path, 1);
        ArchiveRoomNeeded(entry.name);
        if (entry.kind == ARCHIVE_IMPLODED) {
            uint64_t decoded = 0;
            if (WalkExplode(entry.data, entry.available, nullptr, &decoded) == 0)
                WalkHasBytesBehindEnd(entry.data, entry.available);
        }
    }
    return 0;
}
