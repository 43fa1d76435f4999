// dos.h - internals shared by the files of the DOS back-end.
#ifndef DUNMERE_PLATFORM_DOS_DOS_H
#define DUNMERE_PLATFORM_DOS_DOS_H

#include "base/regs.h"

#include <stdint.h>

extern "C" {
extern uint16_t DosPspSegment;             // set by the start-up code
extern uint32_t DosCriticalHandlerAddress; // near address of the C++ handler
void DosInstallCriticalStub(void);
// Point int 1Bh and int 23h at a handler that returns at once, the old vectors kept in
// DosOldBreakVectors; and put those back.
void DosHookBreakVectors(void);
void DosUnhookBreakVectors(void);
extern uint32_t DosOldBreakVectors[2]; // int 1Bh, int 23h: offset, then segment
int32_t DUNMERE_STACK_ARGS DosExec(uint16_t name, uint16_t paramBlock);
[[noreturn]] void DosStart(void);
}

// Register image for one int 21h call; carry is the carry flag afterwards.
struct DosRegs {
    uint16_t ax, bx, cx, dx, si, di;
    uint8_t carry;
};
void DosInt21(DosRegs* regs);

uint8_t DosFarByte(uint16_t segment, uint16_t offset);
uint16_t DosFarWord(uint16_t segment, uint16_t offset);

void DosHeapInit(uint16_t start, uint16_t end);

// Copies the value of an environment variable into buffer (cut to size - 1). 0 when found.
int DosGetEnv(const char* name, char* buffer, uint16_t size);

#endif
