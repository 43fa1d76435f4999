// EXPLODE.EXE - the DOS program's decoder on the machine. Reads STREAMS.BIN, records of a
// 32-bit length, a 16-bit piece size and that many stream bytes, ended by a length of
// FFFFFFFFh; decodes each with the input handed over in pieces of at most that size (bit 15
// of the size set: the piece that ends the stream is marked as its last; bit 14: the stream
// is read into memory first and decoded from there, ExplodePreparedHeld), all with one work
// area prepared once, as the installer does. Writes EXPLODE.OUT: per stream
// the result byte, then the decoded byte count, the CRC-32 of the decoded bytes and the
// stream byte the end code lies in (counted from 1; for other results the bytes taken), each
// 32 bits. Exit status 1 when a file cannot be read or written, 2 when the decoder wrote
// into the bytes just behind its work area.

#include "base/crc32.h"
#include "codec/explode.h"
#include "platform/platform.h"

namespace {

struct Feed {
    Stream* in;
    uint32_t left;  // of the stream, not yet handed over
    uint16_t piece; // the most one read hands over
    bool mark;      // the stream's last bytes go out marked as the last
    uint32_t decoded;
    uint32_t crc;
};

uint16_t ReadPiece(uint8_t* buffer, uint16_t* count, void* context) {
    Feed* feed = static_cast<Feed*>(context);
    uint16_t n = *count < feed->piece ? *count : feed->piece;
    if (feed->left < n)
        n = static_cast<uint16_t>(feed->left);
    uint16_t got = n ? StreamRead(buffer, 1, n, feed->in) : 0;
    feed->left -= got;
    if (feed->mark && got != 0 && feed->left == 0)
        *count = 0;
    return got;
}

void TakeDecoded(uint8_t* buffer, uint16_t* count, void* context) {
    Feed* feed = static_cast<Feed*>(context);
    feed->decoded += *count;
    feed->crc = Crc32Update(feed->crc, buffer, *count);
}

// Bytes behind the work area that the decoder must leave as they are.
const uint16_t GUARD_BYTES = 64;
const uint8_t GUARD_BYTE = 0x5A;

bool GuardIntact(const uint8_t* guard) {
    for (uint16_t i = 0; i < GUARD_BYTES; i++)
        if (guard[i] != GUARD_BYTE)
            return false;
    return true;
}

uint32_t Word32(const uint8_t* bytes) {
    return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void PutWord32(uint8_t* bytes, uint32_t value) {
    for (uint16_t i = 0; i < 4; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

int ProgramMain(int, char**) {
    Stream* in = StreamOpen("STREAMS.BIN", "rb");
    Stream* out = StreamOpen("EXPLODE.OUT", "wb");
    uint8_t* work = static_cast<uint8_t*>(PlatformAlloc(EXPLODE_WORK_BYTES + GUARD_BYTES));
    if (!in || !out || !work) {
        PlatformConsoleLine("cannot open STREAMS.BIN or EXPLODE.OUT");
        return 1;
    }
    uint8_t* guard = work + EXPLODE_WORK_BYTES;
    for (uint16_t i = 0; i < GUARD_BYTES; i++)
        guard[i] = GUARD_BYTE;
    ExplodePrepare(work);
    for (;;) {
        uint8_t head[6];
        if (StreamRead(head, 1, sizeof head, in) != sizeof head)
            return 1;
        uint32_t length = Word32(head);
        if (length == 0xFFFFFFFFul)
            break;
        uint16_t piece = static_cast<uint16_t>(head[4] | head[5] << 8);
        Feed feed = {in, length,     static_cast<uint16_t>(piece & 0x3FFF), (piece & 0x8000) != 0,
                     0,  CRC32_START};
        int result;
        if (piece & 0x4000) {
            uint16_t count = static_cast<uint16_t>(length);
            uint8_t* held = static_cast<uint8_t*>(PlatformAlloc(count ? count : 1));
            if (!held || StreamRead(held, 1, count, in) != count)
                return 1;
            feed.left = 0;
            result = ExplodePreparedHeld(held, count, TakeDecoded, work, &feed);
            PlatformFree(held);
        } else {
            result = ExplodePrepared(ReadPiece, TakeDecoded, work, &feed);
        }
        if (!GuardIntact(guard)) {
            PlatformConsoleLine("the decoder wrote behind its work area");
            return 2;
        }
        uint32_t taken = length - feed.left;
        uint8_t record[13];
        record[0] = static_cast<uint8_t>(result);
        PutWord32(record + 1, feed.decoded);
        PutWord32(record + 5, feed.crc);
        PutWord32(record + 9, result == EXPLODE_OK ? taken - ExplodeUnusedInput(work) : taken);
        // The rest of a stream the decoder left (behind the end code) is stepped over.
        while (feed.left != 0) {
            uint8_t skip[64];
            uint16_t n = feed.left < sizeof skip ? static_cast<uint16_t>(feed.left) : sizeof skip;
            if (StreamRead(skip, 1, n, in) != n)
                return 1;
            feed.left -= n;
        }
        if (StreamWrite(record, 1, sizeof record, out) != sizeof record)
            return 1;
    }
    return StreamClose(out) == 0 ? 0 : 1;
}
