// crc32_table.h - the look-up table behind Crc32Update, for its two bodies only (the
// portable one in base/crc32.cpp, the 16-bit one of the DOS program). The compiler builds
// it, so neither program spends start-up time on it.
//
// Row 0 is the classic byte table; row k gives the effect of a byte that still has k zero
// bytes to pass through the register behind it. With the four rows, four bytes are folded
// into the register at once: one 32-bit load and four independent look-ups in place of four
// dependent shift-and-look-up rounds.
#ifndef DUNMERE_BASE_CRC32_TABLE_H
#define DUNMERE_BASE_CRC32_TABLE_H

#include <stdint.h>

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

#endif
