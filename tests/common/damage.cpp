#include "tests/common/damage.h"

#include "codec/explode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The decoder's view of a stream held in memory.
struct MemoryStream {
    const uint8_t* bytes;
    size_t at, end;
    std::string out;
};

uint16_t ReadMemory(uint8_t* buffer, uint16_t* count, void* context) {
    MemoryStream* m = static_cast<MemoryStream*>(context);
    size_t n = std::min<size_t>(*count, m->end - m->at);
    std::memcpy(buffer, m->bytes + m->at, n);
    m->at += n;
    return static_cast<uint16_t>(n);
}

void WriteMemory(uint8_t* buffer, uint16_t* count, void* context) {
    static_cast<MemoryStream*>(context)->out.append(reinterpret_cast<char*>(buffer), *count);
}

} // namespace

uint32_t SizeAt(const std::string& installer, size_t header) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; i--)
        size = size << 8 | static_cast<uint8_t>(installer[header + 36 + static_cast<size_t>(i)]);
    return size;
}

size_t EntryAt(const std::string& installer, const std::string& name) {
    size_t at = 65536;
    while (at + 40 <= installer.size()) {
        if (std::string(installer.c_str() + at) == name)
            return at;
        at += 40 + SizeAt(installer, at);
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

size_t StillDecodingFlip(const uint8_t* stream, size_t size) {
    std::vector<uint64_t> work((EXPLODE_WORK_BYTES + 7) / 8);
    MemoryStream original = {stream, 0, size, ""};
    if (Explode(ReadMemory, WriteMemory, work.data(), &original) != EXPLODE_OK)
        return size;
    std::vector<uint8_t> damaged(stream, stream + size);
    for (size_t at = size / 2; at < size; at++) {
        damaged[at] ^= STILL_DECODING_BIT;
        MemoryStream decoded = {damaged.data(), 0, size, ""};
        if (Explode(ReadMemory, WriteMemory, work.data(), &decoded) == EXPLODE_OK &&
            decoded.at == size && decoded.out.size() == original.out.size() &&
            decoded.out != original.out)
            return at;
        damaged[at] ^= STILL_DECODING_BIT;
    }
    return size;
}

void FlipWhereItStillDecodes(std::string& installer, const std::string& name) {
    size_t header = EntryAt(installer, name);
    size_t size = SizeAt(installer, header);
    size_t at =
        StillDecodingFlip(reinterpret_cast<const uint8_t*>(installer.data()) + header + 40, size);
    ASSERT_LT(at, size) << "no bit of " << name << " flips into a stream that still decodes";
    installer[header + 40 + at] ^= STILL_DECODING_BIT;
}
