// extract.cpp - directory creation and the stored and imploded copies.

#include "installer/extract.h"

#include "installer/boxes.h"
#include "installer/progress.h"
#include "codec/explode.h"
#include "base/block.h"
#include "base/crc32.h"
#include "base/text.h"

uint32_t EntryBytesLeft;
const uint8_t* EntryHeld;
EntryCheckState EntryCheck;

namespace {

const uint16_t PATH_BYTES = 80;

// Where an entry's file is being written (OpenOutput to one of the two ends).
typedef struct ExtractOutput {
    Stream* stream;
    const char* path;               // the entry's file, as the caller keeps it
    char fresh[EXTRACT_PATH_BYTES]; // the file beside it that is written, or "" for path
} ExtractOutput;

// The decoder's input and output while an imploded entry is extracted.
Stream* ImplodeSource;
Stream* ImplodeTarget;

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

// Building the decoder's tables costs more than unpacking a small file, so the work area is
// prepared once and kept from entry to entry, but only while the heap has room beside it
// for the copy buffer and the abort confirmation at once: a short heap gives it back after
// each entry, as if it were never kept.
void* KeptWork;

bool RoomBesideWorkArea() {
    void* copy = PlatformAlloc(COPY_BUFFER_BYTES);
    Dialog* confirmation = copy ? DialogCreate("", nullptr, 0) : nullptr;
    bool room = confirmation != nullptr;
    if (confirmation)
        DialogFree(confirmation);
    PlatformFree(copy);
    return room;
}

void* TakeWorkArea() {
    if (KeptWork)
        return KeptWork;
    void* work = TakeBuffer(EXPLODE_WORK_BYTES);
    ExplodePrepare(work);
    if (RoomBesideWorkArea())
        KeptWork = work;
    return work;
}

void GiveWorkArea(void* work) {
    if (work != KeptWork)
        PlatformFree(work);
}

// Enters the level in the current directory, making it first when it is not there. A file
// of that name is never made a directory beside: DOS refuses that, but DOSBox makes a
// second entry of the same name in a disk image's directory.
bool EnterLevel(const char* level) {
    if (PlatformChangeDir(level) == 0)
        return true;
    if (PlatformFileOpens(level))
        return false;
    PlatformMakeDir(level);
    return PlatformChangeDir(level) == 0;
}

bool FinishFile(Stream* file, const PayloadEntryHeader* header) {
    return StreamCloseStamped(file, header->time, header->date) == 0;
}

// Adds bytes read from the archive for the current entry to its CRC.
void FoldIntoCheck(const uint8_t* bytes, uint16_t count) {
    if (EntryCheck.on && count != 0)
        EntryCheck.crc = Crc32Update(EntryCheck.crc, bytes, count);
}

// The extraction's result with the entry's check applied: with a record, data that fails
// its check or cannot be decoded to its end is damaged; what was made of it must not stay.
int ApplyCheck(int result) {
    if (!EntryCheck.on)
        return result;
    bool damaged = result == EXTRACT_BAD_STREAM || result == EXTRACT_ARCHIVE_ENDED ||
                   (result == EXTRACT_OK && !ExtractEntryMatches());
    return damaged ? EXTRACT_DAMAGED : result;
}

// OpenOutput's body, in line where an imploded entry and a small stored one take it.
inline __attribute__((always_inline)) int OpenOutputInline(ExtractOutput* output,
                                                           const char* path) {
    output->path = path;
    output->fresh[0] = 0;
    output->stream = PlatformFileOpens(path)
                         ? PlatformCreateSpare(output->fresh, sizeof output->fresh, path, "wb")
                         : StreamCreate(path);
    return output->stream ? EXTRACT_OK : EXTRACT_CANNOT_CREATE;
}

// The entry's file is complete: flush, stamp and close it, then put it in place. EXTRACT_OK;
// or EXTRACT_DISK_FULL / EXTRACT_CANNOT_CREATE, with the output then as after an abandon
// that keeps a new file's part. In line, as each entry takes it.
inline __attribute__((always_inline)) int CommitOutput(ExtractOutput* output,
                                                       const PayloadEntryHeader* header) {
    if (!FinishFile(output->stream, header)) {
        if (output->fresh[0])
            PlatformDeleteFile(output->fresh);
        return EXTRACT_DISK_FULL;
    }
    if (output->fresh[0] && PlatformReplaceFile(output->fresh, output->path) != 0)
        return EXTRACT_CANNOT_CREATE;
    return EXTRACT_OK;
}

// EXTRACT_OK with output->stream open for writing in byte mode, or EXTRACT_CANNOT_CREATE.
int OpenOutput(ExtractOutput* output, const char* path) {
    return OpenOutputInline(output, path);
}

// The entry's file is not to be used: flush, stamp and close it; a fresh file beside an old
// one is deleted, the old file stays as it was. A file that did not exist before stays, with
// what it got, unless removeNew is set: then it is deleted too. False when the flush or the
// close lost data (what stays on disk is then shorter still).
bool AbandonOutput(ExtractOutput* output, const PayloadEntryHeader* header, bool removeNew) {
    bool kept = FinishFile(output->stream, header);
    if (output->fresh[0])
        PlatformDeleteFile(output->fresh);
    else if (removeNew)
        PlatformDeleteFile(output->path);
    return kept;
}

// The end of an entry's extraction: the file is committed when all went well, else
// abandoned with what it got (a damaged one removed). A lost flush counts as a full disk,
// as a lost write does.
int EndEntry(ExtractOutput* output, const PayloadEntryHeader* header, int result) {
    if (result == EXTRACT_OK && AbortRequested)
        result = EXTRACT_ABORTED;
    result = ApplyCheck(result);
    if (result == EXTRACT_OK)
        return CommitOutput(output, header);
    if (!AbandonOutput(output, header, result == EXTRACT_DAMAGED) && result != EXTRACT_DAMAGED)
        result = EXTRACT_DISK_FULL;
    return result;
}

} // namespace

uint16_t MakeDirectoryPath(uint16_t drive, const char* path) {
    char level[PATH_BYTES];
    char noted[PATH_BYTES];
    uint16_t notedDrive = PlatformGetDrive();
    if (PlatformGetCurrentDir(0, noted, sizeof noted) != 0)
        TextCopy(noted, sizeof noted, "\\");
    PlatformSetDrive(static_cast<uint16_t>(drive - 1));
    // Each level is made, if need be, and entered; a level that cannot be entered ends the
    // walk there, or the levels behind it would be made wherever the walk stood.
    uint16_t failed = PlatformChangeDir("\\") == 0 ? 0 : 1;
    // DOS takes "/" as a separator too, and an entry's path may hold it: a level is never
    // handed to DOS with a separator inside, which it would take for two levels.
    const char* at = path[0] ? path + 1 : path;
    while (*at && failed == 0) {
        uint16_t n = 0;
        while (*at && *at != '\\' && *at != '/') {
            if (n + 1u < sizeof level)
                level[n++] = *at;
            at++;
        }
        level[n] = 0;
        if (n != 0 && !EnterLevel(level))
            failed = static_cast<uint16_t>(at - path);
        if (*at != 0)
            at++;
    }
    PlatformSetDrive(notedDrive);
    PlatformChangeDir(noted);
    return failed;
}

// ESC opens the abort confirmation while a buffer is held, and a dialog that cannot be had
// ends the program: each buffer is tried with room for one more dialog beside it.
void ExtractCheckBuffers(void) {
    static const uint16_t BUFFERS[] = {COPY_BUFFER_BYTES, EXPLODE_WORK_BYTES};
    for (uint16_t bytes : BUFFERS) {
        void* buffer = TakeBuffer(bytes);
        Dialog* confirmation = DialogCreate("", nullptr, 0);
        if (!confirmation)
            NoWorkBuffer();
        DialogFree(confirmation);
        PlatformFree(buffer);
    }
}

void ExtractReleaseBuffers(void) {
    PlatformFree(KeptWork);
    KeptWork = nullptr;
}

bool ExtractCheckFails(Stream* archive) {
    if (!EntryCheck.on)
        return false;
    // Held data went into the check with its header; otherwise what the extraction left
    // unread is read now, in small pieces: the failure path need not be fast.
    uint8_t piece[128];
    uint32_t left = EntryHeld ? 0 : EntryBytesLeft;
    while (left > 0) {
        uint16_t n = left < sizeof piece ? static_cast<uint16_t>(left) : sizeof piece;
        uint16_t got = StreamRead(piece, 1, n, archive);
        FoldIntoCheck(piece, got);
        if (got != n)
            return true; // the archive ends inside the entry, which the builder never writes
        left -= n;
    }
    EntryBytesLeft = 0;
    return !ExtractEntryMatches();
}

// A stored file that fits a stream's buffer needs no copy buffer. Data the run holds already
// takes one write, made at once: the stamp behind it is the next DOS call either way. Other data
// (it runs past the end of the archive's buffer) is the copy in blocks below in one block, through
// the new file's own buffer: the same reads, write and looks at the keyboard, in the same order.
static int ExtractSmall(Stream* archive, const char* path, const PayloadEntryHeader* header) {
    ExtractOutput output;
    if (OpenOutputInline(&output, path) != EXTRACT_OK)
        return EXTRACT_CANNOT_CREATE;
    uint16_t block = static_cast<uint16_t>(EntryBytesLeft);
    uint16_t got = block;
    int result = EXTRACT_OK;
    if (EntryHeld) {
        if (got != 0 && StreamWriteNow(EntryHeld, got, output.stream) != got)
            result = EXTRACT_DISK_FULL;
    } else {
        uint16_t stored;
        const uint8_t* bytes;
        got = StreamCopy(archive, output.stream, block, &stored, &bytes);
        FoldIntoCheck(bytes, got);
        if (got != 0 && stored != got)
            result = EXTRACT_DISK_FULL;
        else if (got < block)
            result = EXTRACT_ARCHIVE_ENDED;
    }
    ProgressCountInline(got);
    EntryBytesLeft = 0;
    if (PlatformKeyWaiting())
        CheckAbortKey();
    // The copy in blocks looks once more behind its last block, finding the entry's end.
    if (!EntryHeld && block != 0 && result == EXTRACT_OK && !AbortRequested && PlatformKeyWaiting())
        CheckAbortKey();
    return EndEntry(&output, header, result);
}

int ExtractStored(Stream* archive, const char* path, const PayloadEntryHeader* header) {
    if (EntryHeld || EntryBytesLeft <= STREAM_BUFFER_BYTES)
        return ExtractSmall(archive, path, header);
    uint8_t* buffer = static_cast<uint8_t*>(PlatformAlloc(COPY_BUFFER_BYTES));
    if (!buffer) { // the kept work area may be what stands in the way
        ExtractReleaseBuffers();
        buffer = static_cast<uint8_t*>(TakeBuffer(COPY_BUFFER_BYTES));
    }
    ExtractOutput output;
    if (OpenOutput(&output, path) != EXTRACT_OK) {
        PlatformFree(buffer);
        return EXTRACT_CANNOT_CREATE;
    }
    int result = EXTRACT_OK;
    uint16_t block;
    do {
        block = EntryBytesLeft <= COPY_BUFFER_BYTES ? static_cast<uint16_t>(EntryBytesLeft)
                                                    : static_cast<uint16_t>(COPY_BUFFER_BYTES);
        uint16_t got = StreamRead(buffer, 1, block, archive);
        FoldIntoCheck(buffer, got);
        if (got != 0 && StreamWrite(buffer, 1, got, output.stream) != got)
            result = EXTRACT_DISK_FULL;
        else if (got < block)
            result = EXTRACT_ARCHIVE_ENDED;
        ProgressCount(got);
        if (PlatformKeyWaiting())
            CheckAbortKey();
        EntryBytesLeft -= block;
    } while (block != 0 && AbortRequested == 0 && result == EXTRACT_OK);
    PlatformFree(buffer);
    return EndEntry(&output, header, result);
}

// The decoder's callbacks (the context is unused: the state is the module's).
static uint16_t ImplodeRead(uint8_t* buffer, uint16_t* count, void*) {
    // Only an entry without data is asked for more than it has: its last bytes go out marked
    // as the last (*count 0), and the walk looks at the keyboard behind each entry anyway.
    if (EntryBytesLeft == 0) {
        *count = 0;
        return 0;
    }
    if (PlatformKeyWaiting())
        CheckAbortKey();
    if (AbortRequested || TargetFailed || SourceEndedEarly)
        return 0;
    if (EntryBytesLeft < *count)
        *count = static_cast<uint16_t>(EntryBytesLeft);
    uint16_t got = *count;
    if (EntryHeld) {
        BlockCopy(buffer, EntryHeld, got);
        EntryHeld += got;
    } else {
        // Fewer bytes than asked are no end while the stream has more: it hands out its
        // buffered bytes first, so that the larger reads behind them skip its buffer.
        got = StreamReadSome(buffer, *count, ImplodeSource);
        FoldIntoCheck(buffer, got);
        if (got < *count && (got == 0 || StreamEof(ImplodeSource) || StreamError(ImplodeSource)))
            SourceEndedEarly = 1;
    }
    EntryBytesLeft -= got;
    if (EntryBytesLeft == 0)
        *count = 0;
    return got;
}

// Every write but an entry's last is a slide's, of 4 KiB or more, which goes straight to DOS
// from an empty buffer; the last one goes there at once too, where the buffer would keep a
// short one for the close: nothing reaches DOS or the keyboard in between.
static void ImplodeWrite(uint8_t* buffer, uint16_t* count, void*) {
    if (AbortRequested || TargetFailed || *count == 0)
        return;
    if (StreamWriteNow(buffer, *count, ImplodeTarget) != *count)
        TargetFailed = 1;
    ProgressCountInline(*count);
}

// Held data goes to the decoder as it lies, without the read callback. The keyboard is looked
// at first, as the read would; an entry without data gets no look, and an abort leaves it
// unread.
static int ExplodeHeld(void* work) {
    uint16_t count = static_cast<uint16_t>(EntryBytesLeft);
    if (count != 0 && PlatformKeyWaiting())
        CheckAbortKey();
    if (AbortRequested)
        return EXPLODE_INPUT_ENDED;
    int status = ExplodePreparedHeld(EntryHeld, count, ImplodeWrite, work, nullptr);
    EntryHeld += count;
    EntryBytesLeft = 0;
    return status;
}

int ExtractImploded(Stream* archive, const char* path, const PayloadEntryHeader* header) {
    void* work = TakeWorkArea();
    ExtractOutput output;
    if (OpenOutputInline(&output, path) != EXTRACT_OK) {
        GiveWorkArea(work);
        return EXTRACT_CANNOT_CREATE;
    }
    ImplodeSource = archive;
    ImplodeTarget = output.stream;
    SourceEndedEarly = 0;
    TargetFailed = 0;
    int status =
        EntryHeld ? ExplodeHeld(work) : ExplodePrepared(ImplodeRead, ImplodeWrite, work, nullptr);
    int result = EXTRACT_OK;
    if (TargetFailed)
        result = EXTRACT_DISK_FULL;
    else if (AbortRequested)
        result = EXTRACT_ABORTED;
    else if (SourceEndedEarly)
        result = EXTRACT_ARCHIVE_ENDED;
    // The format puts nothing behind the end code inside an entry: bytes there mean that
    // the entry is damaged, its size perhaps running over the entries behind it.
    else if (status != EXPLODE_OK || EntryBytesLeft != 0 || ExplodeUnusedInput(work) != 0)
        result = EXTRACT_BAD_STREAM;
    GiveWorkArea(work);
    return EndEntry(&output, header, result);
}
