// archive_plain.cpp - the host's body of ArchivePlainPath (archive_plain.h).

#include "installer/archive_plain.h"

#include "base/text.h"

namespace {

// A level whose base name has the length of a device name and starts as one may be one.
bool MayBeDevice(const char* level, uint16_t base) {
    return ArchiveDeviceInitial(level[0]) && (base == 3 || base == 4 || base == 6);
}

} // namespace

bool ArchivePlainPath(const char* path, uint16_t* length, uint16_t* directory) {
    const char* level = path;
    const char* dot = nullptr;
    const char* at = path;
    for (;; at++) {
        at = TextSkipNameCharacters(at); // the plain name set (base/text_names.h)
        char c = *at;
        if (c == '.') {
            if (dot || at == level)
                return false;
            dot = at;
            continue;
        }
        if (at == level || MayBeDevice(level, static_cast<uint16_t>((dot ? dot : at) - level)))
            return false;
        if (c == 0)
            break;
        if (c != '\\')
            return false;
        level = at + 1;
        dot = nullptr;
    }
    *length = static_cast<uint16_t>(at - path);
    *directory = static_cast<uint16_t>(level - path);
    return true;
}
