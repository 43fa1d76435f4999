// archive.h - the payload archive behind byte 65536 of the installer's own file.
//
// The format, as the builder writes it and every reader takes it:
//
//   bytes 0 to 65535       the DOS program; its MZ header covers the program alone, so DOS
//                          never loads what follows (the integrity record, integrity.h,
//                          may sit at the end of this span)
//   from byte 65536        entries, one after another, each a header and its data; no
//                          count, no directory, no terminator: the archive ends where a
//                          header read comes up short (1 to 39 stray bytes are no entry)
//
//   header, 40 bytes (integers little-endian):
//     0  32  name: kind prefix and path, NUL-terminated, "\" between levels; the bytes
//            behind the NUL mean nothing to a reader (the builder puts 3Eh in byte 31)
//    32   2  time: DOS file time (hour:5 minute:6 seconds/2:5)
//    34   2  date: DOS file date (years since 1980:7 month:4 day:5)
//    36   4  size: bytes of data behind the header
//
//   the first character of the name gives the entry's kind:
//     '$'  a directory (ARCHIVE_DIRECTORY_PREFIX): size is 0, there is no data
//     '*'  a file stored as it is (ARCHIVE_STORED_PREFIX): size bytes of the file
//     any other character starts the path of an imploded file: size bytes of one implode
//          stream (codec/explode.h), which ends with its end code; the file is what it
//          decodes to, and bytes behind the end code make the entry damaged
//   The path behind the prefix is relative to the destination, at most PAYLOAD_NAME_MAX
//   characters with the prefix, and never names anything outside it (see below). Entries
//   come in the order the builder wrote them: a directory before what lies in it.
//
// This module reads headers and judges names; the extraction (extract.h) consumes each
// entry's data. The installer, `mkinst extract` and `mkinst verify` all walk archives
// through it, and the builder writes the prefixes and checks the paths it packs with it.
//
// Callers may rely on:
// - ArchiveReadHeader never accepts a header whose name could place anything outside the
//   destination directory (drive, colon, leading "\", empty, "." or ".." levels, a DOS
//   device name), nor one with a character DOS refuses in names, nor one DOS cannot create
//   (a level with nothing in front of its "." or with two, an empty level inside a file's
//   path), nor a directory entry with data; such a header is ARCHIVE_DAMAGED and the walk
//   must stop there, before anything of that entry is written. The installer, its host
//   build and mkinst judge names with this one check.
// - The name copy is the stored name up to its NUL, upper-cased (a to z only).
#ifndef DUNMERE_INSTALLER_ARCHIVE_H
#define DUNMERE_INSTALLER_ARCHIVE_H

#include <stdint.h>

#include "dosfacts/limits.h" // DOS_PATH_MAX, DOS_NAME_MAX

typedef struct Stream Stream; // platform/platform.h

#define PAYLOAD_OFFSET 65536ul
#define PAYLOAD_HEADER_BYTES 40
#define PAYLOAD_NAME_BYTES 32
#define PAYLOAD_NAME_MAX 30 // characters of a name, kind prefix included
#define ARCHIVE_NAME_COPY_BYTES 80

// The fields behind the name; the name itself goes to the reader's name copy.
typedef struct PayloadEntryHeader {
    uint16_t time; // DOS file time
    uint16_t date; // DOS file date
    uint32_t size; // data bytes behind the header
    // Set by ArchiveParseHeader for a valid header: the characters of the name copy's path
    // (ArchivePathOf), which the judging pass counts anyway.
    uint16_t pathLength;
} PayloadEntryHeader;

#define ARCHIVE_DIRECTORY_PREFIX '$'
#define ARCHIVE_STORED_PREFIX '*'

enum ArchiveKind { ARCHIVE_DIRECTORY, ARCHIVE_STORED, ARCHIVE_IMPLODED };

enum ArchiveResult {
    ARCHIVE_ENTRY = 0,  // a header was read and is valid
    ARCHIVE_END = 1,    // the read came up short: the end of the archive
    ARCHIVE_DAMAGED = 2 // the header breaks the format's rules
};

// What is wrong with a path (ArchiveCheckPath) or a header.
enum ArchivePathFault {
    PATH_OK = 0,
    PATH_NO_NUL,         // no NUL in the 32 name bytes
    PATH_EMPTY,          // nothing behind the kind prefix, or an empty level (inside a
                         // file's path for every check, anywhere for the strict one)
    PATH_DRIVE,          // a drive letter or colon
    PATH_ROOTED,         // a leading "\"
    PATH_DOT_LEVEL,      // a "." or ".." level
    PATH_DEVICE,         // a DOS device name such as CON or LPT1, with or without extension
    PATH_DIRECTORY_DATA, // a directory entry whose size is not 0
    PATH_NOT_8_3,        // a level that is no 8.3 name (strict check); one DOS cannot create
                         // (nothing in front of its ".", a second ".") for every check
    PATH_BAD_CHARACTER,  // a character DOS refuses in names (strict check only)
    PATH_TOO_LONG,       // longer than the caller allows
    PATH_BLANK           // a blank inside a typed destination
};

// ---- Reading (archive_read.cpp, on the platform's streams) ----

// The characters an entry needs below the destination (its name behind the kind prefix): a
// directory's whole path; for a file its directory's path, a "\" and DOS_NAME_MAX, so that
// a second installation over the first, which writes beside each file, fits as well.
uint16_t ArchiveRoomNeeded(const char* nameCopy);

// The most room a valid header can ask for: a file whose name fills the 31 characters in
// front of the NUL, all of them its directory part (a trailing "\" is an empty level).
// A destination that leaves this much fits every game.
#define ARCHIVE_ROOM_MOST (PAYLOAD_NAME_BYTES - 1 + DOS_NAME_MAX)

// The longest destination, in characters of its typed form with one leading "\" and no
// trailing one ("\GAMES\DM" has 9), under which a payload whose entries need the given
// room (ArchiveMostRoomNeeded) still fits DOS's bound. 0 when not even the root leaves room.
uint16_t ArchiveLongestDestination(uint16_t roomNeeded);

// Opens the installer's file in byte mode and positions it at PAYLOAD_OFFSET. Null when
// the file cannot be opened.
Stream* ArchiveOpen(const char* path);

// Reads the next header. ARCHIVE_ENTRY fills header and nameCopy (80 bytes); ARCHIVE_END
// when fewer than 40 bytes were left (1 to 39 stray bytes are ignored); ARCHIVE_DAMAGED
// with *fault saying why (fault may be null).
int ArchiveReadHeader(Stream* archive, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault);

// What ArchiveReadEntry finds of an entry, in one record: the run reads one for every file.
typedef struct ArchiveEntryRead {
    PayloadEntryHeader header;
    uint32_t crc;        // of the 40 bytes read (or of what a short read found), and held's
    const uint8_t* held; // the entry's data, where the stream's buffer holds it, or null
    uint8_t fault;       // why the header is ARCHIVE_DAMAGED
    char name[ARCHIVE_NAME_COPY_BYTES];
} ArchiveEntryRead;

// ArchiveReadHeader for the integrity check, into entry's header, name and fault: crc gets
// the CRC-32 of the 40 bytes read. A small file's data is taken as well where the stream's
// buffer holds all of it behind a valid header: held then points at it, in place until the
// stream's next call, and crc covers the header and the data. Otherwise held is null and the
// data is still to be read.
int ArchiveReadEntry(Stream* archive, ArchiveEntryRead* entry);

// The largest ArchiveRoomNeeded of the archive's entries, and at least DOS_NAME_MAX (the
// config.ini save at the top of the destination), found by reading each header and
// seeking over its data. The walk ends where a header is short or damaged (the extraction
// reports that), or at the file offset end, where the archive ends in front of other data
// (ARCHIVE_TO_THE_END: the file's end); the stream is left at PAYLOAD_OFFSET again.
#define ARCHIVE_TO_THE_END 0xFFFFFFFFul
uint16_t ArchiveMostRoomNeeded(Stream* archive, uint32_t end);

// ---- Format rules (archive.cpp): no stream, for the host tools as well ----

// Everything ArchiveReadHeader does after reading: decodes and judges 40 raw bytes. For
// readers that take the bytes from elsewhere (the host tools).
int ArchiveParseHeader(const uint8_t* raw, PayloadEntryHeader* header, char* nameCopy,
                       uint8_t* fault);

// The same judgement of 40 raw bytes for a walk that only measures: ARCHIVE_ENTRY with
// *room = the entry's ArchiveRoomNeeded and *size its data bytes, or ARCHIVE_DAMAGED
// (*room then undefined), without a decoded header or a name copy.
int ArchiveMeasureHeader(const uint8_t* raw, uint16_t* room, uint32_t* size);

// Decodes the fields of 40 raw bytes (little-endian) into a header.
void ArchiveDecodeHeader(const uint8_t* raw, PayloadEntryHeader* header);

// The kind of an upper-cased name copy, and its path (behind the kind prefix, if any).
// Inline: the run asks for both several times for every entry.
inline uint8_t ArchiveKindOf(const char* nameCopy) {
    if (nameCopy[0] == ARCHIVE_DIRECTORY_PREFIX)
        return ARCHIVE_DIRECTORY;
    return nameCopy[0] == ARCHIVE_STORED_PREFIX ? ARCHIVE_STORED : ARCHIVE_IMPLODED;
}
inline __attribute__((always_inline)) const char* ArchivePathOf(const char* nameCopy) {
    return ArchiveKindOf(nameCopy) == ARCHIVE_IMPLODED ? nameCopy : nameCopy + 1;
}

// Judges a relative path ("DIR\FILE.TXT"): always the characters DOS accepts in names; with
// strict set also every level an 8.3 name (no empty levels), as the builder demands of what
// it packs and the run of a typed destination. Lengths are the caller's to check.
uint8_t ArchiveCheckPath(const char* path, int strict);

// A short plain-words text for a fault ("the name has a drive letter").
const char* ArchiveFaultText(uint8_t fault);

#endif
