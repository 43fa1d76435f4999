// record.h - the integrity record (installer/integrity.h) on the builder's side: pack
// drafts it entry by entry and places it in front of the archive; list and verify read it.
//
// Callers may rely on:
// - RecordBuild gives every entry its whole 4-byte check: the table goes in front of the head
//   where it fits between the program's end and the head, else behind the archive (a
//   version 2 record); no record at all only when not even the head fits or the file is
//   too long for the record's 32-bit counts.
// - RecordRead never trusts a record whose own check fails, nor a table behind the archive
//   that does not end the file: state INTEGRITY_DAMAGED then, with problem saying what is
//   wrong. It reads the records of earlier builders (narrow checks) as well.
// - RecordEntryFails and RecordArchiveProblems are the one test of entries and archive
//   against a record that list, verify and extract all make.
#ifndef DUNMERE_TOOLS_MKINST_RECORD_H
#define DUNMERE_TOOLS_MKINST_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/integrity.h"
#include "tools/mkinst/walk.h"

struct RecordDraft {
    std::vector<uint32_t> crcs;         // every entry's whole CRC-32, in archive order
    uint16_t roomNeeded = DOS_NAME_MAX; // the room the entries need, as ArchiveMostRoomNeeded
    uint64_t unpackedBytes = 0;
};

// The CRC-32 of an entry as stored: its 40-byte header, then its data.
uint32_t RecordEntryCrc(const uint8_t* header, const uint8_t* data, size_t size);

// Notes one entry as pack writes it; unpacked is the bytes it installs.
void RecordNote(RecordDraft* draft, const uint8_t* header, const uint8_t* data, size_t size,
                uint64_t unpacked);

// The record's bytes: front to be placed so that it ends at byte 65536 (the head, and the
// table when it fits there), behind to follow the archive's last entry (the table, when it
// does not fit in front). Both empty when no record can be written, with *note saying why;
// *note also tells when the table goes behind the archive.
struct RecordBytes {
    std::vector<uint8_t> front;
    std::vector<uint8_t> behind;
};

// flags are version 2 flags beside INTEGRITY_TABLE_BEHIND (INTEGRITY_PROGRESS): with any,
// the record is of version 2 wherever its table lies.
RecordBytes RecordBuild(const RecordDraft& draft, uint64_t payloadBytes, uint32_t programEnd,
                        uint8_t flags, std::string* note);

struct RecordView {
    int state = INTEGRITY_NONE;   // IntegrityState
    IntegrityHead head = {};      // when INTEGRITY_VALID
    std::vector<uint32_t> checks; // the table, masked to the width
    std::string problem;          // when INTEGRITY_DAMAGED
};

RecordView RecordRead(const std::vector<uint8_t>& file);

// A check as text: 8 hex digits for a whole CRC-32, 2 per byte of a narrower one.
std::string RecordCrcText(uint32_t check, uint8_t width);

// The CRC-32 of the sequence of whole entry CRCs, as the list check holds it.
uint32_t RecordListCheck(const std::vector<uint32_t>& crcs);

// True when a valid record keeps a check for the entry at index (from 0, in archive order)
// and crc, the entry's whole CRC-32 as RecordEntryCrc gives it, does not pass it. An entry
// the table has no check for (width 0, or behind the table's end) passes.
bool RecordEntryFails(const RecordView& record, size_t index, uint32_t crc);

// The archive as a whole against a valid record, once every entry is walked (bytesBehind:
// the file's bytes from PAYLOAD_OFFSET on, a table behind the archive included; crcs: each
// one's whole CRC-32, in order): one line for each of its length, its entry count and the
// list check that disagrees. The list check is left out when entryFailed says that an
// entry failed its own check already: it would only say that again.
std::vector<std::string> RecordArchiveProblems(const RecordView& record, uint64_t payloadBytes,
                                               const std::vector<uint32_t>& crcs, bool entryFailed);

#endif
