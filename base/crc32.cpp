// crc32.cpp - the portable body of Crc32Update, four bytes per step (crc32_table.h). The
// DOS program has its own body in its platform back-end, with the table in its code segment.

#include "base/crc32.h"
#include "base/crc32_table.h"

static constexpr Crc32Table kCrc32 = Crc32MakeTable();

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    for (; length >= 4; length -= 4, p += 4) {
        // Byte loads keep this independent of alignment and byte order.
        c ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        c = kCrc32.row[3][c & 0xFF] ^ kCrc32.row[2][(c >> 8) & 0xFF] ^
            kCrc32.row[1][(c >> 16) & 0xFF] ^ kCrc32.row[0][c >> 24];
    }
    for (; length > 0; length--, p++)
        c = kCrc32.row[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}
