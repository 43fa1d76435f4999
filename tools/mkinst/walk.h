// walk.h - the entries of an installer file held in memory, read the installer's way.
//
// WalkNext judges each 40-byte header with ArchiveParseHeader, the very check the installer
// makes, and steps over the entry's data by its size field. The archive's end ends the walk
// where a header read would come up short; the bytes left there are counted, not read. The
// archive ends with the file, or where an integrity record's table behind it begins (the
// payload length its head gives, installer/integrity.h).
//
// WalkExplode runs the installer's decoder over one imploded entry's data.
#ifndef DUNMERE_TOOLS_MKINST_WALK_H
#define DUNMERE_TOOLS_MKINST_WALK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "installer/archive.h"

enum WalkResult {
    WALK_ENTRY,  // entry filled; data may be cut short (available < header.size)
    WALK_END,    // fewer than 40 bytes left; Walk.stray says how many
    WALK_DAMAGED // the header at entry.offset breaks the rules; Walk.fault says which
};

struct Walk {
    const std::vector<uint8_t>* file;
    size_t end;   // of the archive: the file's end, or where a record's table begins
    size_t at;    // offset of the next header
    size_t stray; // at the end: bytes behind the last entry
    uint8_t fault;
};

struct WalkEntry {
    size_t offset; // of the header in the file
    PayloadEntryHeader header;
    char name[ARCHIVE_NAME_COPY_BYTES]; // the upper-cased copy, prefix included
    uint8_t kind;                       // ArchiveKind
    const char* path;                   // into name, behind the prefix
    const uint8_t* data;                // the entry's data in the file
    uint32_t available;                 // of header.size, the bytes the file holds
};

// Throws Failure (STATUS_FAULT) naming the file when it cannot be an installer: shorter than
// the 65536 bytes in front of the archive, or without a DOS program (an MZ header) in front.
void WalkRequireInstaller(const std::vector<uint8_t>& file, const std::string& name);

// The file must stay alive and unchanged while the walk is used. A file shorter than 65536
// bytes holds no entries.
void WalkStart(Walk* walk, const std::vector<uint8_t>& file);
int WalkNext(Walk* walk, WalkEntry* entry);

// "entry at offset 65576 (DATA\MAP.DAT)", for messages about an entry.
std::string WalkLabel(const WalkEntry& entry);

// Decodes the stream, handing decoded bytes to sink (which may be empty). Returns the
// decoder's result (EXPLODE_OK, EXPLODE_INPUT_ENDED, EXPLODE_INVALID); *decoded gets the
// number of bytes decoded.
using WalkSink = std::function<void(const uint8_t* bytes, size_t count)>;
int WalkExplode(const uint8_t* data, uint32_t size, const WalkSink& sink, uint64_t* decoded);

// True when the end code already lies before the stream's last byte, so that the entry
// carries bytes the decoder never uses. Only meaningful for a stream that decodes fine.
bool WalkHasBytesBehindEnd(const uint8_t* data, uint32_t size);

#endif
