// integrity_read.cpp - finding and checking the integrity record in the installer's file,
// and handing out its table a few checks at a time.
//
// The table may hold thousands of checks, and the heap is needed for other things, so it is
// never held in memory: the record is checked in one pass of small reads, and the checks are
// then read from a stream of their own as the walk needs them, taken in place from its
// buffer. A table behind the archive is read the same way; only its offset differs.

#include "installer/integrity.h"

#include "base/crc32.h"
#include "installer/archive.h"
#include "platform/platform.h"

// In a section of its own, which the DOS linker script keeps behind the layout record.
__attribute__((section(".text.reads"), used)) const IntegrityReads INTEGRITY_READS = {
    {'D', 'M', 'I', 'R'}, INTEGRITY_KNOWN_VERSIONS, INTEGRITY_KNOWN_FLAGS};

namespace {

const uint16_t PASS_BYTES = 128;

Stream* Table;
IntegrityHead Head;
uint8_t State = INTEGRITY_NONE;
uint32_t ChecksLeft;

// A check the table stream's buffer did not hold, read for the caller.
uint8_t Copy[INTEGRITY_MAX_WIDTH];

// Moves to a byte of the record. In front of the archive the stream is first put at the
// start of the block that holds it, so that its buffer fills with blocks that end at the
// archive's first byte at the latest: a read fault in the archive is the walk's to tell, at
// the entry it lies in, not the record's. A table behind the archive is read from where it
// starts: the archive's last bytes are none of its business either.
bool SeekRecord(Stream* file, uint32_t offset) {
    uint8_t first;
    if (offset < PAYLOAD_OFFSET &&
        (StreamSeek(file, offset & ~uint32_t(STREAM_BUFFER_BYTES - 1)) != 0 ||
         StreamReadSome(&first, 1, file) != 1))
        return false;
    return StreamSeek(file, offset) == 0;
}

// The CRC-32 of the table followed by the head's first 32 bytes. False when the file ends
// before the table does.
bool RecordCheck(Stream* file, const uint8_t* raw, uint32_t* crc) {
    uint8_t block[PASS_BYTES];
    uint32_t left = IntegrityTableBytes(&Head);
    *crc = CRC32_START;
    if (!SeekRecord(file, IntegrityTableOffset(&Head)))
        return false;
    while (left > 0) {
        uint16_t n = left < PASS_BYTES ? static_cast<uint16_t>(left) : PASS_BYTES;
        if (StreamRead(block, 1, n, file) != n)
            return false;
        *crc = Crc32Update(*crc, block, n);
        left -= n;
    }
    *crc = Crc32Update(*crc, raw, INTEGRITY_CHECKED_HEAD_BYTES);
    return true;
}

// What a failed read or seek of the record says: DOS failed it (a scratched CD), or else
// the bytes are not there, which the caller names.
int UnreadableOr(Stream* file, int otherwise) {
    return StreamError(file) ? INTEGRITY_UNREADABLE : otherwise;
}

int Judge(Stream* file) {
    uint8_t raw[INTEGRITY_HEAD_BYTES];
    // Shorter than the program's room: no archive, no record. A head the drive could not
    // deliver says neither: taken for none, it would switch the checks off.
    if (!SeekRecord(file, INTEGRITY_HEAD_OFFSET) ||
        StreamRead(raw, 1, INTEGRITY_HEAD_BYTES, file) != INTEGRITY_HEAD_BYTES)
        return UnreadableOr(file, INTEGRITY_NONE);
    int state = IntegrityParseHead(raw, &Head);
    if (state != INTEGRITY_VALID)
        return state;
    uint32_t crc;
    // A table DOS failed to read is no damage: the drive could not deliver it.
    if (!RecordCheck(file, raw, &crc))
        return UnreadableOr(file, INTEGRITY_DAMAGED);
    if (crc != Head.recordCheck)
        return INTEGRITY_DAMAGED;
    // A table behind the archive ends the file: bytes behind it are no part of the game.
    uint8_t extra;
    if (IntegrityTableBehind(&Head) && StreamRead(&extra, 1, 1, file) != 0)
        return INTEGRITY_DAMAGED;
    if (!SeekRecord(file, IntegrityTableOffset(&Head)))
        return UnreadableOr(file, INTEGRITY_DAMAGED);
    return INTEGRITY_VALID;
}

} // namespace

int IntegrityOpen(const char* path) {
    IntegrityClose();
    Stream* file = StreamOpen(path, "rb");
    if (!file)
        return INTEGRITY_NONE; // the run reports a file it cannot open itself
    State = static_cast<uint8_t>(Judge(file));
    if (State != INTEGRITY_VALID) {
        StreamClose(file);
        return State;
    }
    Table = file;
    ChecksLeft = Head.width != 0 ? Head.entries : 0;
    return State;
}

void IntegrityClose(void) {
    if (Table)
        StreamClose(Table);
    Table = nullptr;
    State = INTEGRITY_NONE;
}

const IntegrityHead* IntegrityCurrent(void) {
    return State == INTEGRITY_VALID ? &Head : nullptr;
}

int IntegrityNextChecks(const uint8_t** checks, uint16_t* count) {
    if (!Table || ChecksLeft == 0)
        return INTEGRITY_DAMAGED;
    uint8_t width = Head.width;
    uint16_t n = ChecksLeft < INTEGRITY_TAKE_CHECKS ? static_cast<uint16_t>(ChecksLeft)
                                                    : INTEGRITY_TAKE_CHECKS;
    const uint8_t* raw = StreamTake(Table, static_cast<uint16_t>(n * width));
    if (!raw) {
        n = 1;
        if (!(raw = StreamTake(Table, width))) {
            // The table was read whole when the record was opened: a short read now is DOS's.
            if (StreamRead(Copy, 1, width, Table) != width)
                return UnreadableOr(Table, INTEGRITY_DAMAGED);
            raw = Copy;
        }
    }
    ChecksLeft -= n;
    *checks = raw;
    *count = n;
    return INTEGRITY_VALID;
}
