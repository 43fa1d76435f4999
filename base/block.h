// block.h - moving and repeating blocks of bytes: the primitives under the decoder's copies
// and its window slide.
//
// The host's bodies are portable C++ (base/block.cpp); the DOS program has string-instruction
// bodies of its own (platform/dos/block.cpp), so a long copy of n bytes costs about n / 4
// instructions there (n / 2 from 2 or 3 bytes back) instead of a loop of several per byte. Buffers
// are near: at most 65535 bytes, and a count of 0 does nothing.
#ifndef DUNMERE_BASE_BLOCK_H
#define DUNMERE_BASE_BLOCK_H

#include <stdint.h>

// Copies count bytes from from to to, ascending, as a loop of single bytes would: where to
// lies behind from by less than count, the bytes already copied repeat (distance 1 repeats
// one byte), which is the meaning of a back-reference in a sliding-window code.
void BlockRepeat(uint8_t* to, const uint8_t* from, uint16_t count);

// Copies count bytes between blocks that do not overlap.
void BlockCopy(void* to, const void* from, uint16_t count);

// Sets count bytes to value.
void BlockFill(void* to, uint8_t value, uint16_t count);

#endif
