// archive_plain.h - the quick way through the name check, for the archive module alone.
//
// Nearly every name a game packs is plain: levels of name characters (base/text_names.h,
// upper case) with at most one "." inside each, joined by single "\"s. Such a path is valid
// whatever else the check would look at, unless a level could be a DOS device name. The
// scan answers for those in one pass over the characters and leaves every other path to
// the whole check (archive.cpp), which gives the same answer for a plain one. Two bodies:
// archive_plain.cpp (the host's) and archive_plain16.cpp (the DOS program's, on the string
// instructions, as the path of every entry passes here).
#ifndef DUNMERE_INSTALLER_ARCHIVE_PLAIN_H
#define DUNMERE_INSTALLER_ARCHIVE_PLAIN_H

#include <stdint.h>

// Bit c - 'A' for each letter c that starts a device name: A, C, L, N and P (archive.cpp
// holds the names, and holds them to this). All lie among the first 16 letters, so the
// DOS body tests a level's first character with one bit test of a word.
constexpr uint16_t ARCHIVE_DEVICE_INITIALS = 1u << ('A' - 'A') | 1u << ('C' - 'A') |
                                             1u << ('L' - 'A') | 1u << ('N' - 'A') |
                                             1u << ('P' - 'A');

// Whether the upper-case character c starts a device name.
constexpr bool ArchiveDeviceInitial(char c) {
    unsigned bit = static_cast<unsigned>(static_cast<unsigned char>(c)) - 'A';
    return bit < 16 && (ARCHIVE_DEVICE_INITIALS >> bit & 1u) != 0;
}

// Whether path is plain: not empty; every level one or more characters of the plain name
// set, with at most one "." that is not its first character; levels joined by one "\"
// (neither "/" nor a trailing one); and no level whose first character is one of the
// ARCHIVE_DEVICE_INITIALS with 3, 4 or 6 characters in front of its "." (where the device
// names are). 0 when it is not; otherwise its characters and those up to and with its last
// "\", in one number that ArchivePlainLength and ArchivePlainDirectory take apart (a plain
// path is never empty). One register back, as the path of every entry the run installs
// passes here.
uint32_t ArchivePlainPath(const char* path);

inline uint16_t ArchivePlainLength(uint32_t plain) {
    return static_cast<uint16_t>(plain);
}
inline uint16_t ArchivePlainDirectory(uint32_t plain) {
    return static_cast<uint16_t>(plain >> 16);
}

#endif
