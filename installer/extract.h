// extract.h - turning payload entries into directories and files on the destination drive.
//
// The run sets EntryBytesLeft to the header's size, then calls ExtractStored or
// ExtractImploded with the full path of the new file. Both poll the keyboard between
// blocks (CheckAbortKey), give the file the header's DOS date and time (a partial file left
// by an abort or a failure too). After EXTRACT_OK the archive stream stands at the next
// header; after any other result the walk must stop.
//
// Callers may rely on:
// - Only the bytes a read really delivered are written or handed to the decoder.
// - A failure is reported, never passed over: the result says what went wrong.
// - A buffer that cannot be had ends the program: "Unable to allocate work buffer", exit 1.
#ifndef DUNMERE_INSTALLER_EXTRACT_H
#define DUNMERE_INSTALLER_EXTRACT_H

#include <stdint.h>

#include "installer/archive.h"
#include "platform/platform.h"

#define COPY_BUFFER_BYTES 16384u

enum ExtractResult {
    EXTRACT_OK = 0,
    EXTRACT_ABORTED,       // "Abort!" was chosen; the partial file stays
    EXTRACT_CANNOT_CREATE, // the output file could not be created
    EXTRACT_DISK_FULL,     // a write stored fewer bytes than asked
    EXTRACT_BAD_STREAM,    // the decoder found the stream invalid
    EXTRACT_ARCHIVE_ENDED  // the archive ended inside the entry's data
};

extern uint32_t EntryBytesLeft;
extern Stream* ImplodeSource;
extern Stream* ImplodeTarget;

// Creates every level of path (which begins with "\") on drive (1 = A:), then restores the
// current drive and its current directory. Levels that exist already are no error.
void MakeDirectoryPath(uint16_t drive, const char* path);

int ExtractStored(Stream* archive, const char* path, const PayloadEntryHeader* header);
int ExtractImploded(Stream* archive, const char* path, const PayloadEntryHeader* header);

// The decoder's callbacks (the context is unused: the state is the module's).
uint16_t ImplodeRead(uint8_t* buffer, uint16_t* count, void* context);
void ImplodeWrite(uint8_t* buffer, uint16_t* count, void* context);

#endif
