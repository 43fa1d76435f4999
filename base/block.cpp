// block.cpp - the portable bodies of block.h, for the host. The DOS program links its own.

#include "base/block.h"

#include <string.h>

void BlockRepeat(uint8_t* to, const uint8_t* from, uint16_t count) {
    if (from >= to || to - from >= count) {
        memmove(to, from, count);
        return;
    }
    // From 8 or more bytes back, each 8-byte step reads only bytes already in place.
    if (to - from >= 8)
        for (; count >= 8; count = static_cast<uint16_t>(count - 8), to += 8, from += 8)
            memcpy(to, from, 8);
    while (count--)
        *to++ = *from++;
}

void BlockCopy(void* to, const void* from, uint16_t count) {
    memcpy(to, from, count);
}

void BlockFill(void* to, uint8_t value, uint16_t count) {
    memset(to, value, count);
}
