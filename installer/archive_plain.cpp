// archive_plain.cpp - the host's body of ArchivePlainPath (archive_plain.h).

#include "installer/archive_plain.h"

#include "base/text.h"

namespace {

// A level whose base name has the length of a device name and starts as one may be one.
bool MayBeDevice(const char* level, uint16_t base) {
    return ArchiveDeviceInitial(level[0]) && (base == 3 || base == 4 || base == 6);
}

} // namespace

uint32_t ArchivePlainPath(const char* path) {
    const char* level = path;
    const char* dot = nullptr;
    const char* at = path;
    for (;; at++) {
        at = TextSkipNameCharacters(at); // the plain name set (base/text_names.h)
        char c = *at;
        if (c == '.') {
            if (dot || at == level)
                return 0;
            dot = at;
            continue;
        }
        if (at == level || MayBeDevice(level, static_cast<uint16_t>((dot ? dot : at) - level)))
            return 0;
        if (c == 0)
            break;
        if (c != '\\')
            return 0;
        level = at + 1;
        dot = nullptr;
    }
    return static_cast<uint16_t>(at - path) | static_cast<uint32_t>(level - path) << 16;
}
