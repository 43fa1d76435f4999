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
extern Stream* ImplodeSource;
extern Stream* ImplodeTarget;

// Where an entry's file is being written (ExtractOpenOutput to one of the two ends).
typedef struct ExtractOutput {
    Stream* stream;
    const char* path;               // the entry's file, as the caller keeps it
    char fresh[EXTRACT_PATH_BYTES]; // the file beside it that is written, or "" for path
} ExtractOutput;

// EXTRACT_OK with output->stream open for writing in byte mode, or EXTRACT_CANNOT_CREATE.
int ExtractOpenOutput(ExtractOutput* output, const char* path);

// The entry's file is complete: flush, stamp and close it, then put it in place. EXTRACT_OK;
// or EXTRACT_DISK_FULL / EXTRACT_CANNOT_CREATE, with the output then as after an abandon
// that keeps a new file's part.
int ExtractCommitOutput(ExtractOutput* output, const PayloadEntryHeader* header);

// The entry's file is not to be used: flush, stamp and close it; a fresh file beside an old
// one is deleted, the old file stays as it was. A file that did not exist before stays, with
// what it got, unless removeNew is set: then it is deleted too. False when the flush or the
// close lost data (what stays on disk is then shorter still).
bool ExtractAbandonOutput(ExtractOutput* output, const PayloadEntryHeader* header, bool removeNew);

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

int ExtractStored(Stream* archive, const char* path, const PayloadEntryHeader* header);
int ExtractImploded(Stream* archive, const char* path, const PayloadEntryHeader* header);

// The decoder's callbacks (the context is unused: the state is the module's).
uint16_t ImplodeRead(uint8_t* buffer, uint16_t* count, void* context);
void ImplodeWrite(uint8_t* buffer, uint16_t* count, void* context);

#endif
