// crc32.h - the CRC-32 of zip, gzip and PNG, the one checksum of the project.
//
// Reflected polynomial 0xEDB88320, register preset to all ones and inverted at the end, so
// "123456789" gives 0xCBF43926. The value is a running one: start with CRC32_START, feed the
// bytes in pieces of any size, and the result after each piece is the CRC-32 of everything
// fed so far (Crc32Update(Crc32Update(0, a), b) is the CRC-32 of a followed by b). Works the
// same in the DOS program and in the host tools; a length of 0 returns crc unchanged.
#ifndef DUNMERE_BASE_CRC32_H
#define DUNMERE_BASE_CRC32_H

#include <stdint.h>

#define CRC32_START 0u

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length);

#endif
