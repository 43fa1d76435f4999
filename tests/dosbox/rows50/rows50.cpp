// rows50 - switches a VGA's colour text mode to 50 rows by loading the ROM's 8x8 font
// (int 10h 1112h, which also sets the rows in the BIOS data area), and ends with status 0.
// The next program of the batch then starts on that screen.

#include "platform/platform.h"

int ProgramMain(int, char**) {
    uint16_t ax = 0x1112, bx = 0x0000; // BL: font block 0
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "cx", "dx", "memory", "cc");
    return 0;
}
