// libFuzzer entry: any bytes as a stream, fed in pieces whose sizes the input's first byte
// picks. The decoder must end and stay inside its buffers (the sanitizers watch), and the
// pieces must not matter: fed all at once, or held in a block of its own size
// (ExplodePreparedHeld), the stream gives the same result, the same bytes and the same end.
#include "codec/explode.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

struct Feed {
    const uint8_t* data;
    size_t size;
    size_t piece;
    size_t delivered;
    size_t written;
    uint32_t hash; // of the decoded bytes, FNV-1a
};

uint16_t FeedRead(uint8_t* buffer, uint16_t* count, void* context) {
    Feed* f = static_cast<Feed*>(context);
    size_t n = f->size < f->piece ? f->size : f->piece;
    if (n > *count)
        n = *count;
    memcpy(buffer, f->data, n);
    f->data += n;
    f->size -= n;
    f->delivered += n;
    return static_cast<uint16_t>(n);
}

void FeedWrite(uint8_t* buffer, uint16_t* count, void* context) {
    Feed* f = static_cast<Feed*>(context);
    for (uint16_t i = 0; i < *count; i++) // every delivered byte must be readable
        f->hash = (f->hash ^ buffer[i]) * 16777619u;
    f->written += *count;
}

struct Outcome {
    int result;
    size_t written;
    uint32_t hash;
    size_t end; // after EXPLODE_OK: the bytes up to the end code's last byte
};

Outcome Decode(const uint8_t* data, size_t size, size_t piece, void* work) {
    Feed feed = {data, size, piece, 0, 0, 2166136261u};
    int result = Explode(FeedRead, FeedWrite, work, &feed);
    size_t end = result == EXPLODE_OK ? feed.delivered - ExplodeUnusedInput(work) : 0;
    return {result, feed.written, feed.hash, end};
}

Outcome DecodeHeld(const uint8_t* data, size_t size, void* work) {
    std::vector<uint8_t> held(data, data + size);
    Feed feed = {nullptr, 0, 0, size, 0, 2166136261u};
    ExplodePrepare(work);
    int result =
        ExplodePreparedHeld(held.data(), static_cast<uint16_t>(size), FeedWrite, work, &feed);
    size_t end = result == EXPLODE_OK ? size - ExplodeUnusedInput(work) : 0;
    return {result, feed.written, feed.hash, end};
}

bool Same(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.written == b.written && a.hash == b.hash && a.end == b.end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<uint8_t> work(EXPLODE_WORK_BYTES);
    Outcome pieces = Decode(data + 1, size - 1, size_t{1} + data[0] * 37u, work.data());
    Outcome whole = Decode(data + 1, size - 1, size, work.data());
    if (!Same(pieces, whole) ||
        (size - 1 <= 0xFFFF && !Same(DecodeHeld(data + 1, size - 1, work.data()), whole)))
        __builtin_trap();
    return 0;
}
