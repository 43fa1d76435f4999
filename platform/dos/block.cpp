// block.cpp - the DOS program's bodies of base/block.h, on the string instructions.
//
// DS = ES throughout the program, and the direction flag stays clear, so MOVSW and STOSW
// can run on near pointers as they are. A string instruction with a repeat prefix executes
// strictly element after element, lowest address first: a word copy from two or more bytes
// back reads only bytes already in place, which is what a back-reference means. Distance 1
// is a fill with the byte before.

#include "base/block.h"

// BlockRepeat carries its own copies of the fill and copy bodies instead of calling the two
// below: the decoder calls it for every back-reference, and the calls cost the installation
// about 2 % more instructions (10.43 against 10.64 per byte on the demo payload).
void BlockRepeat(uint8_t* to, const uint8_t* from, uint16_t count) {
    if (to - from == 1) {
        uint16_t value = static_cast<uint16_t>(from[0] * 0x0101u);
        asm volatile("shr $1, %%cx\n\t"
                     "rep stosw\n\t"
                     "jnc 1f\n\t"
                     "stosb\n"
                     "1:"
                     : "+D"(to), "+c"(count)
                     : "a"(value)
                     : "memory", "cc");
        return;
    }
    asm volatile("shr $1, %%cx\n\t"
                 "rep movsw\n\t"
                 "jnc 1f\n\t"
                 "movsb\n"
                 "1:"
                 : "+D"(to), "+S"(from), "+c"(count)
                 :
                 : "memory", "cc");
}

void BlockCopy(void* to, const void* from, uint16_t count) {
    asm volatile("shr $1, %%cx\n\t"
                 "rep movsw\n\t"
                 "jnc 1f\n\t"
                 "movsb\n"
                 "1:"
                 : "+D"(to), "+S"(from), "+c"(count)
                 :
                 : "memory", "cc");
}

void BlockFill(void* to, uint8_t value, uint16_t count) {
    uint16_t pair = static_cast<uint16_t>(value * 0x0101u);
    asm volatile("shr $1, %%cx\n\t"
                 "rep stosw\n\t"
                 "jnc 1f\n\t"
                 "stosb\n"
                 "1:"
                 : "+D"(to), "+c"(count)
                 : "a"(pair)
                 : "memory", "cc");
}
