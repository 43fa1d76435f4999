// libFuzzer entry: any bytes as a stream, fed in pieces whose sizes the input's first byte
// picks. The decoder must end and stay inside its buffers; the sanitizers watch.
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
    size_t written;
};

uint16_t FeedRead(uint8_t* buffer, uint16_t* count, void* context) {
    Feed* f = static_cast<Feed*>(context);
    size_t n = f->size < f->piece ? f->size : f->piece;
    if (n > *count)
        n = *count;
    memcpy(buffer, f->data, n);
    f->data += n;
    f->size -= n;
    return static_cast<uint16_t>(n);
}

void FeedWrite(uint8_t* buffer, uint16_t* count, void* context) {
    Feed* f = static_cast<Feed*>(context);
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < *count; i++)
        sink = static_cast<uint8_t>(sink ^ buffer[i]); // every delivered byte must be readable
    f->written += *count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Feed feed = {data + 1, size - 1, size_t{1} + data[0] * 37u, 0};
    std::vector<uint8_t> work(EXPLODE_WORK_BYTES);
    Explode(FeedRead, FeedWrite, work.data(), &feed);
    return 0;
}
