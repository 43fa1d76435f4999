// block.cpp - the portable bodies of block.h, for the host. The DOS program links its own.

#include "base/block.h"

#include <string.h>

void BlockRepeat(uint8_t* to, const uint8_t* from, uint16_t count) {
    if (from >= to || to - from >= count) {
        memmove(to, from, count);
        return;
    }
    // From 8 or more bytes back, each 8-byte step reads only bytes already in place.
    if (to - from >= 8) {
        for (; count >= 8; count = static_cast<uint16_t>(count - 8), to += 8, from += 8)
            memcpy(to, from, 8);
        while (count--)
            *to++ = *from++;
        return;
    }
    // A short distance repeats a pattern: each whole pattern copied in place doubles the
    // stretch that repeats, so the source stays put while the distance grows.
    uint16_t distance = static_cast<uint16_t>(to - from);
    while (count > distance) {
        memcpy(to, from, distance);
        to += distance;
        count = static_cast<uint16_t>(count - distance);
        distance = static_cast<uint16_t>(distance * 2);
    }
    memcpy(to, from, count);
}

void BlockCopy(void* to, const void* from, uint16_t count) {
    memcpy(to, from, count);
}

void BlockFill(void* to, uint8_t value, uint16_t count) {
    memset(to, value, count);
}
