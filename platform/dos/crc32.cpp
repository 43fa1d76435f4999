// crc32.cpp - the DOS program's body of Crc32Update (base/crc32.h), in 16-bit code.
//
// Every byte the installer takes from its archive passes through here, so the loop is
// written out by hand: four bytes per step, eight steps per pass, ten instructions a step
// (the compiler's own rendering of the portable body takes eighteen), about 2.6 per byte in
// all. The register that holds the CRC alternates between EAX and EDX from step to step,
// which saves a move. The pass is too long for LOOP's short jump, hence DEC and JNZ.
//
// The table lives in the code segment: the data segment also holds the stack and the heap,
// and 4 KiB of table there would be 4 KiB less heap. Buffers are near (in DS), so one call
// of the loop covers at most 65535 bytes; longer lengths are taken in pieces.

#include "base/crc32.h"
#include "base/crc32_table.h"

__attribute__((section(".text.crc32_table"), aligned(4))) static const Crc32Table kCrc32Code =
    Crc32MakeTable();

// One step: the four bytes at OFF(%si) are folded into the register IN (low half LO, next
// byte HI), the new CRC lands in OUT.
#define CRC32_STEP(OFF, IN, LO, HI, OUT)                                                           \
    "xorl " #OFF "(%%si), %%" IN "\n\t"                                                            \
    "movzbl %%" LO ", %%ebx\n\t"                                                                   \
    "movzbl %%" HI ", %%edi\n\t"                                                                   \
    "shrl $16, %%" IN "\n\t"                                                                       \
    "movl %%cs:%c[t]+3072(,%%ebx,4), %%" OUT "\n\t"                                                \
    "xorl %%cs:%c[t]+2048(,%%edi,4), %%" OUT "\n\t"                                                \
    "movzbl %%" LO ", %%ebx\n\t"                                                                   \
    "shrl $8, %%" IN "\n\t"                                                                        \
    "xorl %%cs:%c[t]+1024(,%%ebx,4), %%" OUT "\n\t"                                                \
    "xorl %%cs:%c[t](,%%" IN ",4), %%" OUT "\n\t"

static inline __attribute__((always_inline)) uint32_t Crc32Piece(uint32_t c, const uint8_t* p,
                                                                 uint16_t length) {
    uint16_t passes = length / 32;
    uint16_t tail = length % 32;
    // clang-format off
    if (passes > 0)
        asm volatile("1:\n\t"
                     CRC32_STEP(0, "eax", "al", "ah", "edx")
                     CRC32_STEP(4, "edx", "dl", "dh", "eax")
                     CRC32_STEP(8, "eax", "al", "ah", "edx")
                     CRC32_STEP(12, "edx", "dl", "dh", "eax")
                     CRC32_STEP(16, "eax", "al", "ah", "edx")
                     CRC32_STEP(20, "edx", "dl", "dh", "eax")
                     CRC32_STEP(24, "eax", "al", "ah", "edx")
                     CRC32_STEP(28, "edx", "dl", "dh", "eax")
                     "addw $32, %%si\n\t"
                     "decw %%cx\n\t"
                     "jnz 1b"
                     : "+a"(c), "+S"(p), "+c"(passes)
                     : [t] "i"(&kCrc32Code)
                     : "ebx", "edx", "edi", "cc", "memory");
    // The tail of a pass (an entry's header has 8 bytes behind its 32) in steps of four
    // where it can: ten instructions and a move for four bytes, where bytes take six each.
    uint16_t quads = tail / 4;
    tail %= 4;
    if (quads > 0)
        asm volatile("1:\n\t"
                     CRC32_STEP(0, "eax", "al", "ah", "edx")
                     "movl %%edx, %%eax\n\t"
                     "addw $4, %%si\n\t"
                     "loop 1b"
                     : "+a"(c), "+S"(p), "+c"(quads)
                     : [t] "i"(&kCrc32Code)
                     : "ebx", "edx", "edi", "cc", "memory");
    if (tail > 0)
        asm volatile("xorl %%ebx, %%ebx\n"
                     "1:\n\t"
                     "movb (%%si), %%bl\n\t"
                     "xorb %%al, %%bl\n\t"
                     "shrl $8, %%eax\n\t"
                     "xorl %%cs:%c[t](,%%ebx,4), %%eax\n\t"
                     "incw %%si\n\t"
                     "loop 1b"
                     : "+a"(c), "+S"(p), "+c"(tail)
                     : [t] "i"(&kCrc32Code)
                     : "ebx", "cc", "memory");
    // clang-format on
    return c;
}

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    // Nearly every call is one piece (a header, a small file, a copy buffer's worth) and
    // takes the loop's set-up once.
    uint16_t piece;
    do {
        piece = length > 0xFFF0u ? 0xFFF0u : static_cast<uint16_t>(length);
        c = Crc32Piece(c, p, piece);
        p += piece;
        length -= piece;
    } while (length > 0);
    return ~c;
}
