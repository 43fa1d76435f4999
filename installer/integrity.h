// integrity.h - the integrity record: check values of the payload archive, kept in the
// filler between the end of the DOS program and byte 65536.
//
// The archive itself carries no checksum and must stay as it is, so that every reader of the
// format sees the same entries. The filler in front of it is read by nobody else, and the
// builder puts the record there. An installer without a record (a file written by other
// tools) is installed as before; one with a record is checked entry by entry as it is read.
//
// Layout (integers little-endian). The head always fills the last INTEGRITY_HEAD_BYTES
// bytes in front of the archive, so a reader finds it at one place. Where the table lies
// depends on the version:
//
//   version 1: the table lies right in front of the head, so the program in front may grow
//          up to the table's start. The archive ends the file.
//   version 2: byte 11 holds flags. With INTEGRITY_TABLE_BEHIND the table lies behind the
//          archive's last entry, from byte 65536 + payload bytes, and ends the file: the
//          walk ends at the payload length, not at the end of the file. Without it the
//          table lies in front of the head as in version 1. Its width is always 4. With
//          INTEGRITY_PROGRESS the Installing box shows the share of the unpacked bytes
//          installed so far, as a percentage.
//
//   table: one check per entry, in archive order, each the low `width` bytes of the
//          CRC-32 of the entry as stored: its 40-byte header followed by its `size` data
//          bytes (a directory entry: the header alone).
//   head, at 65536 - INTEGRITY_HEAD_BYTES:
//     0   8  signature "DMCHECK" and 1Ah: text, neither zeros nor code
//     8   2  version, INTEGRITY_VERSION (1) or INTEGRITY_FLAGGED_VERSION (2)
//    10   1  width: check bytes per entry in the table; 4, 2, 1 or 0 in version 1, 4 in 2
//    11   1  version 1: zero; version 2: flags, only those of INTEGRITY_KNOWN_FLAGS
//    12   2  room the entries need below the destination, in characters: the largest
//            ArchiveRoomNeeded, at least DOS_NAME_MAX (what ArchiveMostRoomNeeded finds)
//    14   2  zero
//    16   4  entry count
//    20   4  payload bytes: the entries, from byte 65536 on (version 1, and version 2
//            with the table in front: to the end of the file)
//    24   4  unpacked bytes: the files' sizes once installed, added up
//    28   4  list check: CRC-32 of every entry's whole CRC-32, 4 bytes each in archive
//            order (so that what a narrow table lets pass is still caught at the end)
//    32   4  record check: CRC-32 of the table followed by head bytes 0 to 31
//
// The table takes entries x width bytes; the table's place and length follow from the
// head's payload bytes, entry count and width, and the record check covers it. The builder
// writes version 1 with 4-byte checks where the table fits in front of the head, else
// version 2 with the table behind the archive: every entry keeps its whole check whatever
// their number. Version 1 records with a width below 4 (written by earlier builders for
// many entries) are still read: they let a damaged entry pass its own check now and then
// (one time in 65536 with 2 bytes), and the list check finds it at the end of the walk,
// when the damaged file is on the disk already.
//
// Callers may rely on: IntegrityParseHead accepts only a head with the signature, a known
// version, a width and flags that version allows, zero fillers, a table in front of the
// head that leaves the MZ header's first INTEGRITY_MZ_BYTES alone, and a table behind the
// archive whose end a 32-bit offset reaches, after at least 40 bytes per entry; whether the
// record check holds is the reader's to find out (it needs the table).
#ifndef DUNMERE_INSTALLER_INTEGRITY_H
#define DUNMERE_INSTALLER_INTEGRITY_H

#include <stdint.h>

typedef struct Stream Stream; // platform/platform.h

#define INTEGRITY_HEAD_BYTES 36
#define INTEGRITY_HEAD_OFFSET (65536ul - INTEGRITY_HEAD_BYTES)
#define INTEGRITY_CHECKED_HEAD_BYTES 32 // the head bytes the record check covers
#define INTEGRITY_VERSION 1             // the table in front of the head, any width
#define INTEGRITY_FLAGGED_VERSION 2     // flags in byte 11, whole checks only
#define INTEGRITY_TABLE_BEHIND 0x01     // version 2: the table lies behind the archive
#define INTEGRITY_PROGRESS 0x02         // version 2: the Installing box shows the share installed
#define INTEGRITY_KNOWN_FLAGS (INTEGRITY_TABLE_BEHIND | INTEGRITY_PROGRESS)
// The versions this program reads, a bit for each (bit 1: version 1).
#define INTEGRITY_KNOWN_VERSIONS ((1u << INTEGRITY_VERSION) | (1u << INTEGRITY_FLAGGED_VERSION))

// What the DOS program reads of integrity records, for the builder: the DOS linker script
// puts it right behind the layout record at the start of the program's code (16 bytes into
// the code, which starts behind the MZ header), so that mkinst never writes a record, or a
// flag, into an installer whose program cannot honour it. A program without it (built
// before it was there) reads version 1 only.
#define INTEGRITY_READS_SIGNATURE "DMIR"
typedef struct IntegrityReads {
    char signature[4]; // INTEGRITY_READS_SIGNATURE, without a NUL
    uint16_t versions; // INTEGRITY_KNOWN_VERSIONS
    uint16_t flags;    // INTEGRITY_KNOWN_FLAGS
} IntegrityReads;
extern const IntegrityReads INTEGRITY_READS;
#define INTEGRITY_SIGNATURE_BYTES 8
#define INTEGRITY_MAX_WIDTH 4
#define INTEGRITY_MZ_BYTES 32 // the program's header, which no table may reach into

extern const char INTEGRITY_SIGNATURE[INTEGRITY_SIGNATURE_BYTES + 1];

typedef struct IntegrityHead {
    uint8_t version;
    uint8_t flags; // 0 in version 1
    uint8_t width;
    uint16_t roomNeeded;
    uint32_t entries;
    uint32_t payloadBytes;
    uint32_t unpackedBytes;
    uint32_t listCheck;
    uint32_t recordCheck;
} IntegrityHead;

enum IntegrityState {
    INTEGRITY_NONE = 0,    // no record: the archive is taken as it is
    INTEGRITY_VALID = 1,   // a record whose own check holds
    INTEGRITY_DAMAGED = 2, // a record that is there but broken
    // DOS failed a read of the record's head or table (a scratched CD): nothing is known of
    // the record, not even whether there is one, or of the data, and the run cannot go on
    // checked.
    INTEGRITY_UNREADABLE = 3
};

// ---- Format rules (integrity.cpp): no stream, for the host tools as well ----

// Where the table starts for a head, and its length.
uint32_t IntegrityTableBytes(const IntegrityHead* head);
uint32_t IntegrityTableOffset(const IntegrityHead* head);

// Whether the table lies behind the archive; the file then ends at IntegrityTableOffset +
// IntegrityTableBytes, and the archive at PAYLOAD_OFFSET + payloadBytes (the table's offset).
inline int IntegrityTableBehind(const IntegrityHead* head) {
    return (head->flags & INTEGRITY_TABLE_BEHIND) != 0;
}

// INTEGRITY_NONE when the bytes hold no head (fewer than 6 of the signature's 8 bytes),
// INTEGRITY_DAMAGED when they hold one that breaks the rules above (a signature with one
// or two bytes wrong included), INTEGRITY_VALID with *head filled otherwise.
int IntegrityParseHead(const uint8_t* raw, IntegrityHead* head);
void IntegrityEncodeHead(const IntegrityHead* head, uint8_t* raw);

// The low width bytes of a CRC-32, as the table stores them, and the mask that compares.
uint32_t IntegrityMask(uint8_t width);

// Whether an entry's CRC-32 passes its check from the table, compared under the mask of
// the table's width (IntegrityMask). The installer and mkinst judge entries with this alone.
inline int IntegrityCheckMatches(uint32_t crc, uint32_t check, uint32_t mask) {
    return ((crc ^ check) & mask) == 0;
}

// ---- Reading (integrity_read.cpp, on the platform's streams) ----

// Looks for the record in the installer's file and, when there is one, checks it whole
// (one pass over the table). The result is IntegrityState; after INTEGRITY_VALID the head
// is IntegrityCurrent and the checks are read with IntegrityNextChecks. Holds a stream of
// its own on the file until IntegrityClose. A record in front of the archive is read
// without a byte of the archive, its checks as well: a read the drive fails there is the
// walk's to report, not the record's.
int IntegrityOpen(const char* path);
void IntegrityClose(void);
const IntegrityHead* IntegrityCurrent(void); // null without a valid record

// The next entries' checks from the table, in place: INTEGRITY_VALID with *checks at *count
// of them (1 to INTEGRITY_TAKE_CHECKS, of the table's width each, read with IntegrityCheckAt),
// which stay there until the next call; INTEGRITY_UNREADABLE when DOS failed the read
// (nothing is known of the entry then); INTEGRITY_DAMAGED when the table is used up. The
// checks are taken from the stream's buffer where it holds them, one at a time where it does
// not: the table is read from DOS when it would be read for one check, entry by entry.
#define INTEGRITY_TAKE_CHECKS 16
int IntegrityNextChecks(const uint8_t** checks, uint16_t* count);

// The check of the table's width at raw (widths are 1, 2 or 4; the bytes behind a narrow
// check are not its own).
inline uint32_t IntegrityCheckAt(const uint8_t* raw, uint8_t width) {
    uint32_t value = raw[0];
    if (width >= 2)
        value |= uint32_t(raw[1]) << 8;
    if (width == 4)
        value |= uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24;
    return value;
}

#endif
