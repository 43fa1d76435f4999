// extract.cpp - directory creation and the stored and imploded copies.

#include "installer/extract.h"

#include "installer/boxes.h"
#include "codec/explode.h"
#include "base/text.h"

uint32_t EntryBytesLeft;
Stream* ImplodeSource;
Stream* ImplodeTarget;

namespace {

const uint16_t PATH_BYTES = 80;

// What the decoder's callbacks saw; the decoder itself only says how it ended.
uint8_t SourceEndedEarly;
uint8_t TargetFailed;

[[noreturn]] void NoWorkBuffer() {
    PlatformConsoleLine("Unable to allocate work buffer");
    PlatformExit(1);
}

void* TakeBuffer(uint16_t bytes) {
    void* buffer = PlatformAlloc(bytes);
    if (!buffer)
        NoWorkBuffer();
    return buffer;
}

// Flush, stamp, close, in this order: a write after the stamp would overwrite it.
bool FinishFile(Stream* file, const PayloadEntryHeader* header) {
    bool ok = StreamFlush(file) == 0;
    PlatformSetFileTime(StreamHandle(file), header->time, header->date);
    ok = StreamClose(file) == 0 && ok;
    return ok;
}

// Reads and drops what is left of the entry, so the stream stands at the next header.
void SkipRest(Stream* archive, uint8_t* scratch, uint16_t size) {
    while (EntryBytesLeft > 0) {
        uint16_t block = EntryBytesLeft < size ? static_cast<uint16_t>(EntryBytesLeft) : size;
        uint16_t got = StreamRead(scratch, 1, block, archive);
        EntryBytesLeft -= got;
        if (got < block)
            break;
    }
}

} // namespace

void MakeDirectoryPath(uint16_t drive, const char* path) {
    char level[PATH_BYTES];
    char noted[PATH_BYTES];
    uint16_t notedDrive = PlatformGetDrive();
    if (PlatformGetCurrentDir(0, noted, sizeof noted) != 0)
        TextCopy(noted, sizeof noted, "\\");
    PlatformSetDrive(static_cast<uint16_t>(drive - 1));
    PlatformChangeDir("\\");
    const char* at = path[0] ? path + 1 : path;
    while (*at) {
        uint16_t n = 0;
        while (*at && *at != '\\') {
            if (n + 1u < sizeof level)
                level[n++] = *at;
            at++;
        }
        if (*at == '\\')
            at++;
        level[n] = 0;
        if (n != 0) {
            PlatformMakeDir(level);
            PlatformChangeDir(level);
        }
    }
    PlatformSetDrive(notedDrive);
    PlatformChangeDir(noted);
}

int ExtractStored(Stream* archive, const char* path, const PayloadEntryHeader* header) {
    uint8_t* buffer = static_cast<uint8_t*>(TakeBuffer(COPY_BUFFER_BYTES));
    Stream* out = StreamOpen(path, "wb");
    if (!out) {
        PlatformFree(buffer);
        return EXTRACT_CANNOT_CREATE;
    }
    int result = EXTRACT_OK;
    uint16_t block;
    do {
        block = EntryBytesLeft <= COPY_BUFFER_BYTES ? static_cast<uint16_t>(EntryBytesLeft)
                                                    : static_cast<uint16_t>(COPY_BUFFER_BYTES);
        uint16_t got = StreamRead(buffer, 1, block, archive);
        if (got != 0 && StreamWrite(buffer, 1, got, out) != got)
            result = EXTRACT_DISK_FULL;
        else if (got < block)
            result = EXTRACT_ARCHIVE_ENDED;
        if (PlatformKeyWaiting())
            CheckAbortKey();
        EntryBytesLeft -= block;
    } while (block != 0 && AbortRequested == 0 && result == EXTRACT_OK);
    if (!FinishFile(out, header) && result == EXTRACT_OK)
        result = EXTRACT_DISK_FULL;
    if (result == EXTRACT_OK && AbortRequested)
        result = EXTRACT_ABORTED;
    PlatformFree(buffer);
    return result;
}

int ExtractImploded(Stream* archive, const char* path, const PayloadEntryHeader* header) {
    ImplodeSource = archive;
    ImplodeTarget = StreamOpen(path, "wb");
    void* work = TakeBuffer(EXPLODE_WORK_BYTES);
    if (!ImplodeTarget) {
        PlatformFree(work);
        return EXTRACT_CANNOT_CREATE;
    }
    SourceEndedEarly = 0;
    TargetFailed = 0;
    int status = Explode(ImplodeRead, ImplodeWrite, work, nullptr);
    if (!FinishFile(ImplodeTarget, header))
        TargetFailed = 1;
    int result = EXTRACT_OK;
    if (TargetFailed)
        result = EXTRACT_DISK_FULL;
    else if (AbortRequested)
        result = EXTRACT_ABORTED;
    else if (SourceEndedEarly)
        result = EXTRACT_ARCHIVE_ENDED;
    else if (status != EXPLODE_OK)
        result = EXTRACT_BAD_STREAM;
    else // bytes behind the end code but inside the entry: step over them
        SkipRest(archive, static_cast<uint8_t*>(work), EXPLODE_WORK_BYTES);
    PlatformFree(work);
    return result;
}

uint16_t ImplodeRead(uint8_t* buffer, uint16_t* count, void*) {
    if (PlatformKeyWaiting())
        CheckAbortKey();
    if (AbortRequested || TargetFailed || SourceEndedEarly)
        return 0;
    if (EntryBytesLeft < *count)
        *count = static_cast<uint16_t>(EntryBytesLeft);
    uint16_t got = StreamRead(buffer, 1, *count, ImplodeSource);
    if (got < *count)
        SourceEndedEarly = 1;
    EntryBytesLeft -= got;
    return got;
}

void ImplodeWrite(uint8_t* buffer, uint16_t* count, void*) {
    if (AbortRequested || TargetFailed || *count == 0)
        return;
    if (StreamWrite(buffer, 1, *count, ImplodeTarget) != *count)
        TargetFailed = 1;
}
