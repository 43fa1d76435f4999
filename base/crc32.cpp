// crc32.cpp - table-driven CRC-32, four bytes per step ("slicing by four").
//
// Row 0 of the table is the classic byte table; row k gives the effect of a byte that still
// has k further zero bytes to pass through the register. Folding four bytes at once needs
// four look-ups and one 32-bit load instead of four dependent shift-and-look-up rounds,
// which roughly halves the instructions per byte on the 16-bit build. The table is built by
// the compiler, so the DOS program carries it as 4 KiB of constant data and spends no start-up
// time on it.

#include "base/crc32.h"

namespace {

struct Crc32Table {
    uint32_t row[4][256];
};

constexpr Crc32Table Crc32MakeTable() {
    Crc32Table t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.row[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 4; k++)
            t.row[k][n] = t.row[0][t.row[k - 1][n] & 0xFF] ^ (t.row[k - 1][n] >> 8);
    return t;
}

constexpr Crc32Table kCrc32 = Crc32MakeTable();

} // namespace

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
