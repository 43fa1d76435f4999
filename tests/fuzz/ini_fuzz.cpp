// libFuzzer entry: any bytes as CONFIG.INI on the host back-end, loaded, changed and saved
// through the installer's own store, in a heap as small as the DOS program's. Nothing may
// be read or written out of bounds, and every block must come back.
#include "ini/ini.h"
#include "platform/host/host.h"
#include "platform/platform.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>

namespace {

const size_t HEAP_BYTES = 40000;

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/dm-ini-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HostReset();
    HostMapDrive(3, Folder(), 1000, 512, 8);
    HostSetCurrentDrive(2);
    HostLimitHeap(HEAP_BYTES);
    std::ofstream(Folder() + "/CONFIG.INI", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    HostRun([] {
        IniFile* store = IniLoad("C:\\CONFIG.INI");
        if (store) {
            IniSet(store, "sound", "card", "blaster");
            IniSet(store, "game", "path", "C:\\GAMES\\DM");
            IniSave("C:\\OUT.INI", store);
        }
        return 0;
    });
    if (HostHeapInUse() != 0)
        abort(); // a block the store never gave back
    return 0;
}
