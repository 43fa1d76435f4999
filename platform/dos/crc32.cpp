// crc32.cpp - the DOS program's body of Crc32Update (base/crc32.h), in 16-bit code.
//
// Every byte the installer takes from its archive passes through here, so the loop is
// written out by hand: four bytes per step, eight steps per pass, ten instructions a step
// (the compiler's own rendering of the portable body takes eighteen), about 2.6 per byte in
// all. The register that holds the CRC alternates between EAX and EDX from step to step,
// which saves a move. The pass is too long for LOOP's short jump, hence DEC and JNZ.
//
// The table lives in the code segment: the data segment also holds the stack and the heap,
// and 4 KiB of table there would be 4 KiB less heap. Buffers are near (in DS), so one pass
// of the walk covers at most 65520 bytes; longer lengths are taken in pieces.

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

// Two steps, from EAX through EDX back to EAX: the pass is four of them, a tail's pair one.
#define CRC32_PAIR(OFF, NEXT)                                                                      \
    CRC32_STEP(OFF, "eax", "al", "ah", "edx") CRC32_STEP(NEXT, "edx", "dl", "dh", "eax")

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length) {
    uint32_t c = ~crc;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Nearly every call is one piece (a header, a small file, a copy buffer's worth), and a
    // small file's call costs about as much in set-up as in its header's bytes: the whole
    // walk is one block, so that nothing is kept on the stack but what is left behind the
    // piece and the piece's tail, each pushed where the steps need every register.
    // clang-format off
    asm volatile("0:\n\t"
                 "movl %%ecx, %%edx\n\t"
                 "cmpl $0xFFF0, %%ecx\n\t"
                 "jbe 1f\n\t"
                 "movl $0xFFF0, %%ecx\n"
                 "1:\n\t"
                 "subl %%ecx, %%edx\n\t"          // left behind this piece
                 "pushl %%edx\n\t"
                 "pushw %%cx\n\t"
                 "shrw $5, %%cx\n\t"
                 "jz 2f\n"
                 "3:\n\t"
                 CRC32_PAIR(0, 4)
                 CRC32_PAIR(8, 12)
                 CRC32_PAIR(16, 20)
                 CRC32_PAIR(24, 28)
                 "addw $32, %%si\n\t"
                 "decw %%cx\n\t"
                 "jnz 3b\n"
                 // The tail of a pass (an entry's header has 8 bytes behind its 32) in steps
                 // of four where it can, where bytes take six instructions each: an odd step
                 // alone, then pairs, which alternate the registers as the pass does.
                 "2:\n\t"
                 "popw %%cx\n\t"
                 "pushw %%cx\n\t"
                 "shrw $3, %%cx\n\t"          // pairs of steps; CF: one more step
                 "jnc 8f\n\t"
                 CRC32_STEP(0, "eax", "al", "ah", "edx")
                 "movl %%edx, %%eax\n\t"
                 "addw $4, %%si\n"
                 "8:\n\t"
                 "andw $3, %%cx\n\t"
                 "jz 4f\n"
                 "5:\n\t"
                 CRC32_PAIR(0, 4)
                 "addw $8, %%si\n\t"
                 "decw %%cx\n\t"              // too far for LOOP, as for the pass
                 "jnz 5b\n"
                 "4:\n\t"
                 "popw %%cx\n\t"
                 "andw $3, %%cx\n\t"
                 "jz 6f\n\t"
                 "xorl %%ebx, %%ebx\n"
                 "7:\n\t"
                 "movb (%%si), %%bl\n\t"
                 "xorb %%al, %%bl\n\t"
                 "shrl $8, %%eax\n\t"
                 "xorl %%cs:%c[t](,%%ebx,4), %%eax\n\t"
                 "incw %%si\n\t"
                 "loop 7b\n"
                 "6:\n\t"
                 "popl %%ecx\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jnz 0b"
                 : "+a"(c), "+S"(p), "+c"(length)
                 : [t] "i"(&kCrc32Code)
                 : "ebx", "edx", "edi", "cc", "memory");
    // clang-format on
    return ~c;
}
