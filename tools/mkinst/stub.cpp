// stub.cpp - checks of the MZ header in front of the archive.

#include "tools/mkinst/stub.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "dosfacts/mz.h"
#include "installer/archive.h"
#include "installer/integrity.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string ExecutablePath(const std::string& self) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = 0;
        return path;
    }
    char resolved[PATH_MAX];
    return realpath(self.c_str(), resolved) ? resolved : self;
}

// Where the installed data lies, seen from the installed tools (bin/ and share/dunmere/ by
// default).
#ifdef MKINST_DATA_FROM_BIN
const char* const DATA_FROM_BIN = MKINST_DATA_FROM_BIN;
#else
const char* const DATA_FROM_BIN = "../share/dunmere";
#endif

} // namespace

StubReads StubRecordReads(const uint8_t* bytes, size_t size) {
    StubReads reads = {1u << INTEGRITY_VERSION, 0};
    MzHeader header;
    if (!MzParse(bytes, size, &header))
        return reads;
    // The code starts behind the header, with the layout record ("DMLY" and six words).
    size_t code = MzHeaderBytes(header);
    size_t at = code + 16;
    if (size < at + sizeof(IntegrityReads) || std::memcmp(bytes + code, "DMLY", 4) != 0 ||
        std::memcmp(bytes + at, INTEGRITY_READS_SIGNATURE, 4) != 0)
        return reads;
    reads.versions = static_cast<uint16_t>(bytes[at + 4] | bytes[at + 5] << 8);
    reads.flags = static_cast<uint16_t>(bytes[at + 6] | bytes[at + 7] << 8);
    return reads;
}

bool StubIsProgram(const uint8_t* bytes, size_t size) {
    return MzHasSignature(bytes, size);
}

std::string StubFindDefault(const std::string& self) {
    std::string folder = Folder(ExecutablePath(self));
    const std::string candidates[] = {folder + "/INSTALL.EXE",
                                      folder + "/" + DATA_FROM_BIN + "/INSTALL.EXE"};
    for (const std::string& candidate : candidates)
        if (IsFile(candidate))
            return candidate;
#if defined(MKINST_BUILD_DIR) && defined(MKINST_BUILD_STUB)
    char here[PATH_MAX];
    char built[PATH_MAX];
    if (realpath(folder.c_str(), here) && realpath(MKINST_BUILD_DIR, built) &&
        std::string(here) == built && IsFile(MKINST_BUILD_STUB))
        return MKINST_BUILD_STUB;
#endif
    return "";
}

uint32_t StubLoadBytes(const uint8_t* bytes, size_t size) {
    MzHeader header;
    if (!MzParse(bytes, size, &header) || header.pages == 0)
        return 0;
    return static_cast<uint32_t>(MzFileBytes(header));
}

std::string StubProblem(const uint8_t* bytes, size_t size) {
    uint32_t load = StubLoadBytes(bytes, size);
    if (load == 0)
        return "it does not start with an MZ header";
    MzHeader header;
    MzParse(bytes, size, &header);
    if (MzHeaderBytes(header) > load)
        return "its MZ header is larger than the program it describes";
    if (load > PAYLOAD_OFFSET)
        return "its MZ header covers " + std::to_string(load) +
               " bytes, more than the 65536 in front of the archive";
    return "";
}
