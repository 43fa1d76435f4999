// extract.h - turning payload entries into directories and files on the destination drive.
//
// The run sets EntryBytesLeft to the header's size, then calls ExtractStored or
// ExtractImploded with the full path of the new file. Both poll the keyboard between
// blocks (CheckAbortKey), give the file the header's DOS date and time (a partial file left
// by an abort or a failure too). After EXTRACT_OK the archive stream stands at the next
// header; after any other result the walk must stop.
//
// A file that exists already is replaced only once its new contents are complete: they go
// to a fresh file beside it, which takes the old file's place on success and is deleted on
// any failure or abort, so the old file stays byte for byte. A file that did not exist is
// written in place, and what an abort or a failure leaves of it stays, stamped.
//
// Callers may rely on:
// - Only the bytes a read really delivered are written or handed to the decoder.
// - A failure is reported, never passed over: the result says what went wrong.
// - A buffer that cannot be had ends the program: "Unable to allocate work buffer", exit 1;
//   it is taken before the entry's file is created, so nothing is written then.
#ifndef DUNMERE_INSTALLER_EXTRACT_H
#define DUNMERE_INSTALLER_EXTRACT_H

#include <stdint.h>

#include "installer/archive.h"
#include "installer/integrity.h"
#include "platform/platform.h"

#define COPY_BUFFER_BYTES 16384u
#define EXTRACT_PATH_BYTES 200 // any path the run builds: drive, destination, entry name

enum ExtractResult {
    EXTRACT_OK = 0,
    EXTRACT_ABORTED,       // "Abort!" was chosen; the partial file stays
    EXTRACT_CANNOT_CREATE, // the output file could not be created
    EXTRACT_DISK_FULL,     // a write stored fewer bytes than asked
    EXTRACT_BAD_STREAM,    // the stream is invalid, or bytes follow its end code
    EXTRACT_ARCHIVE_ENDED, // the archive ended inside the entry's data
    EXTRACT_DAMAGED        // the entry fails its integrity check (EntryCheck)
};

extern uint32_t EntryBytesLeft;

// The entry's data where the run took it from the archive stream's buffer with its header
// (ArchiveReadEntry), or null: the extraction then reads it from the stream. Held data is
// in EntryCheck.crc already, and no other call on the archive stream may come before the
// extraction is done with it.
extern const uint8_t* EntryHeld;

// The check of the entry being extracted, for an installer that carries an integrity record
// (integrity.h). Before each entry the run sets on, the expected check and its mask (0 when
// the record keeps no check per entry), and crc to the CRC-32 of the entry's header (and of
// its data when it is held); the extraction folds every data byte it reads into crc. With on
// set, an entry whose CRC does not match, or whose stream breaks or ends early (which the
// builder never writes), ends with EXTRACT_DAMAGED, its new file deleted (an older file it
// was to replace stays).
typedef struct EntryCheckState {
    uint8_t on;
    uint32_t crc;
    uint32_t expected;
    uint32_t mask;
} EntryCheckState;

extern EntryCheckState EntryCheck;

// Whether the CRC folded so far agrees with the entry's recorded check.
inline __attribute__((always_inline)) bool ExtractEntryMatches(void) {
    return IntegrityCheckMatches(EntryCheck.crc, EntryCheck.expected, EntryCheck.mask) != 0;
}

// Creates every level of path (which begins with "\"; levels split by "\" or "/") on drive
// (1 = A:), then restores the current drive and its current directory. Levels that exist
// already are no error. Returns 0 when every level exists; otherwise it has stopped at the
// first level that could be neither made nor entered (nothing is made behind it), and the
// result is the length of the part of path that ends with that level (1 when not even the
// root could be entered).
uint16_t MakeDirectoryPath(uint16_t drive, const char* path);

// Takes and releases the copy buffer and the decoder's work area, each in turn and each with
// a dialog record beside it (the abort confirmation opens while a buffer is held), so that
// a heap too short for them ends the program as an extraction would ("Unable to allocate
// work buffer", exit 1), but before anything has been written.
void ExtractCheckBuffers(void);

// Gives back what the extractions keep between entries (the decoder's prepared work area).
// The run calls it once the walk is over, so that the heap is whole again for config.ini.
void ExtractReleaseBuffers(void);

// After an extraction that failed for a reason of its own (EXTRACT_CANNOT_CREATE,
// EXTRACT_DISK_FULL): whether the entry fails its integrity check, once the data the
// extraction left unread has been read into it. A damaged header or data can be the
// failure's cause (a name DOS cannot create). False without a check (EntryCheck.on clear).
bool ExtractCheckFails(Stream* archive);

// A stored file of up to STREAM_BUFFER_BYTES takes no buffer from the heap: its data goes
// through the new file's stream buffer. A larger one is copied through COPY_BUFFER_BYTES.
int ExtractStored(Stream* archive, const char* path, const PayloadEntryHeader* header);
int ExtractImploded(Stream* archive, const char* path, const PayloadEntryHeader* header);

#endif
