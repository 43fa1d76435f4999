// block.cpp - the DOS program's bodies of base/block.h, on the string instructions.
//
// DS = ES throughout the program, and the direction flag stays clear, so the string
// instructions can run on near pointers as they are. A string instruction with a repeat
// prefix executes strictly element after element, lowest address first: a copy of
// n-byte elements from n or more bytes back reads only bytes already in place, which is what
// a back-reference means. So copies go by dwords (MOVSD moves 4 bytes per repetition where
// MOVSW moves 2), by words from 2 or 3 bytes back, and distance 1 is a fill with the byte
// before. The remainder of a dword run goes by one word and one byte.

#include "base/block.h"

namespace {

// Moves count bytes from from to to, ascending, 4 at a time: right where to does not lie
// 1 to 3 bytes behind from.
inline void MoveDwords(void* to, const void* from, uint16_t count) {
    asm volatile("movw %%cx, %%dx\n\t"
                 "shrw $2, %%cx\n\t"
                 "rep movsl\n\t"
                 "testb $2, %%dl\n\t"
                 "jz 1f\n\t"
                 "movsw\n"
                 "1:\n\t"
                 "testb $1, %%dl\n\t"
                 "jz 2f\n\t"
                 "movsb\n"
                 "2:"
                 : "+D"(to), "+S"(from), "+c"(count)
                 :
                 : "edx", "memory", "cc");
}

// Sets count bytes to the byte in value (repeated in all four of its bytes).
inline void FillDwords(void* to, uint32_t value, uint16_t count) {
    asm volatile("movw %%cx, %%dx\n\t"
                 "shrw $2, %%cx\n\t"
                 "rep stosl\n\t"
                 "testb $2, %%dl\n\t"
                 "jz 1f\n\t"
                 "stosw\n"
                 "1:\n\t"
                 "testb $1, %%dl\n\t"
                 "jz 2f\n\t"
                 "stosb\n"
                 "2:"
                 : "+D"(to), "+c"(count)
                 : "a"(value)
                 : "edx", "memory", "cc");
}

// The same 2 bytes at a time, right from 2 or more bytes back.
inline void MoveWords(void* to, const void* from, uint16_t count) {
    asm volatile("shr $1, %%cx\n\t"
                 "rep movsw\n\t"
                 "jnc 1f\n\t"
                 "movsb\n"
                 "1:"
                 : "+D"(to), "+S"(from), "+c"(count)
                 :
                 : "memory", "cc");
}

inline void FillWords(void* to, uint16_t value, uint16_t count) {
    asm volatile("shr $1, %%cx\n\t"
                 "rep stosw\n\t"
                 "jnc 1f\n\t"
                 "stosb\n"
                 "1:"
                 : "+D"(to), "+c"(count)
                 : "a"(value)
                 : "memory", "cc");
}

} // namespace

// A dword run takes 4 instructions more to set up than a word run, so it pays from 16 bytes
// on; a back-reference first tells its distance, so there it pays from 40.
const uint16_t DWORDS_FROM = 16;
const uint16_t REPEAT_DWORDS_FROM = 40;

void BlockRepeat(uint8_t* to, const uint8_t* from, uint16_t count) {
    if (to - from == 1) {
        uint32_t value = from[0] * 0x01010101u;
        if (count >= DWORDS_FROM)
            FillDwords(to, value, count);
        else
            FillWords(to, static_cast<uint16_t>(value), count);
        return;
    }
    if (count < REPEAT_DWORDS_FROM || to - from == 2 || to - from == 3)
        MoveWords(to, from, count);
    else
        MoveDwords(to, from, count);
}

void BlockCopy(void* to, const void* from, uint16_t count) {
    if (count < DWORDS_FROM)
        MoveWords(to, from, count);
    else
        MoveDwords(to, from, count);
}

void BlockFill(void* to, uint8_t value, uint16_t count) {
    if (count < DWORDS_FROM)
        FillWords(to, static_cast<uint16_t>(value * 0x0101u), count);
    else
        FillDwords(to, value * 0x01010101u, count);
}
