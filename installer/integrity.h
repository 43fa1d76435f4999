// integrity.h - the integrity record: check values of the payload archive, kept in the
// filler between the end of the DOS program and byte 65536.
//
// The archive itself carries no checksum and must stay as it is, so that every reader of the
// format sees the same entries. The filler in front of it is read by nobody else, and the
// builder puts the record there. An installer without a record (a file written by other
// tools) is installed as before; one with a record is checked entry by entry as it is read.
//
// Layout (integers little-endian). The record ends at byte 65536: its head fills the last
// INTEGRITY_HEAD_BYTES bytes in front of the archive, its table lies right in front of the
// head, so the program in front may grow up to the table's start.
//
//   table: one check per entry, in archive order, each the low `width` bytes of the
//          CRC-32 of the entry as stored: its 40-byte header followed by its `size` data
//          bytes (a directory entry: the header alone).
//   head, at 65536 - INTEGRITY_HEAD_BYTES:
//     0   8  signature "DMCHECK" and 1Ah: text, neither zeros nor code
//     8   2  version, INTEGRITY_VERSION
//    10   1  width: check bytes per entry in the table, 4, 2, 1 or 0
//    11   1  zero
//    12   2  room the entries need below the destination, in characters: the largest
//            ArchiveRoomNeeded, at least DOS_NAME_MAX (what ArchiveLongestPath finds)
//    14   2  zero
//    16   4  entry count
//    20   4  payload bytes: from byte 65536 to the end of the file
//    24   4  unpacked bytes: the files' sizes once installed, added up
//    28   4  list check: CRC-32 of every entry's whole CRC-32, 4 bytes each in archive
//            order (so that what a narrow table lets pass is still caught at the end)
//    32   4  record check: CRC-32 of the table followed by head bytes 0 to 31
//
// The table takes entries x width bytes. The builder gives each entry 4 bytes while they
// fit in front of the program's end, else 2, else 1; with width 0 only the list check, the
// counts and the lengths are left. A width below 4 lets a damaged entry pass its own check
// now and then (one time in 65536 with 2 bytes); the list check then finds it at the end of
// the walk, when the damaged file is on the disk already.
//
// Callers may rely on: IntegrityParseHead accepts only a head with the signature, the
// version, a known width, zero fillers and a table that leaves the MZ header's first
// INTEGRITY_MZ_BYTES alone; whether the record check holds is the reader's to find out (it
// needs the table).
#ifndef DUNMERE_INSTALLER_INTEGRITY_H
#define DUNMERE_INSTALLER_INTEGRITY_H

#include <stdint.h>

typedef struct Stream Stream; // platform/platform.h

#define INTEGRITY_HEAD_BYTES 36
#define INTEGRITY_HEAD_OFFSET (65536ul - INTEGRITY_HEAD_BYTES)
#define INTEGRITY_CHECKED_HEAD_BYTES 32 // the head bytes the record check covers
#define INTEGRITY_VERSION 1
#define INTEGRITY_SIGNATURE_BYTES 8
#define INTEGRITY_MAX_WIDTH 4
#define INTEGRITY_MZ_BYTES 32 // the program's header, which no table may reach into

extern const char INTEGRITY_SIGNATURE[INTEGRITY_SIGNATURE_BYTES + 1];

typedef struct IntegrityHead {
    uint8_t width;
    uint16_t longestPath;
    uint32_t entries;
    uint32_t payloadBytes;
    uint32_t unpackedBytes;
    uint32_t listCheck;
    uint32_t recordCheck;
} IntegrityHead;

enum IntegrityState {
    INTEGRITY_NONE = 0,   // no record: the archive is taken as it is
    INTEGRITY_SOUND = 1,  // a record whose own check holds
    INTEGRITY_DAMAGED = 2 // a record that is there but broken
};

// ---- Format rules (integrity.cpp): no stream, for the host tools as well ----

// Where the table starts for a head, and its length.
uint32_t IntegrityTableBytes(const IntegrityHead* head);
uint32_t IntegrityTableOffset(const IntegrityHead* head);

// INTEGRITY_NONE when the bytes hold no head (fewer than 6 of the signature's 8 bytes),
// INTEGRITY_DAMAGED when they hold one that breaks the rules above (a signature with one
// or two bytes wrong included), INTEGRITY_SOUND with *head filled otherwise.
int IntegrityParseHead(const uint8_t* raw, IntegrityHead* head);
void IntegrityEncodeHead(const IntegrityHead* head, uint8_t* raw);

// The low width bytes of a CRC-32, as the table stores them, and the mask that compares.
uint32_t IntegrityMask(uint8_t width);

// ---- Reading (integrity_read.cpp, on the platform's streams) ----

// Looks for the record in the installer's file and, when there is one, checks it whole
// (one pass over the table). The result is IntegrityState; after INTEGRITY_SOUND the head
// is IntegrityCurrent and the checks are read with IntegrityNextCheck. Holds a stream of
// its own on the file until IntegrityClose.
int IntegrityOpen(const char* path);
void IntegrityClose(void);
const IntegrityHead* IntegrityCurrent(void); // null without a sound record

// The next entry's check from the table (masked to the width); false when the table is
// used up or cannot be read.
int IntegrityNextCheck(uint32_t* check);

#endif
