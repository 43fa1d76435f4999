// libFuzzer entry: any bytes as CONFIG.INI on the host back-end, loaded, changed and saved
// through the installer's own store, in a heap as small as the DOS program's. Nothing may
// be read or written out of bounds, and every block must come back.
#include "ini/ini.h"
#include "platform/host/host.h"
#include "platform/platform.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const size_t HEAP_BYTES = 40000;

// The drive's folder, one for the whole run, taken away when the run ends: libFuzzer and the
// seeds' replay end through exit(), which runs a static's destructor (a crash does not).
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "dm-ini-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& Folder() {
    static const ScratchFolder folder;
    if (folder.path.empty()) {
        fprintf(stderr, "ini_fuzz: cannot make a folder for drive C:\n");
        exit(1);
    }
    return folder.path;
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
