// resident.h - what the DOSBox tests' resident helpers (KEYSPAN, ONCREATE) share: their hooks
// keep their state in the code segment, the only part of the program that stays in memory,
// so the program writes that state through CS; it puts its hooks into the vectors, keeping
// each old vector where its hook chains to; and it ends resident.
//
// Hooks and old-vector slots are near labels of the code segment (in the helper's own asm).

#ifndef DUNMERE_TESTS_DOSBOX_RESIDENT_H
#define DUNMERE_TESTS_DOSBOX_RESIDENT_H

#include "platform/dos/dos.h"

#include <stdint.h>

namespace {

inline uint32_t ResidentNear(const void* at) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(at));
}

inline void ResidentCodeByte(const void* at, uint8_t value) {
    asm volatile("movb %b0, %%cs:(%k1)" : : "q"(value), "r"(ResidentNear(at)) : "memory");
}

inline void ResidentCodeWord(const void* at, uint16_t value) {
    asm volatile("movw %w0, %%cs:(%k1)" : : "r"(value), "r"(ResidentNear(at)) : "memory");
}

// Int 21h 35h into the slot (offset, then segment), then 25h with DS:DX = CS:hook.
inline void ResidentHook(uint8_t vector, void (*hook)(void), uint16_t* oldSlot) {
    asm volatile(R"(
        pushw   %%es
        mov     %%cx, %%ax
        int     $0x21
        mov     %%bx, %%cs:(%%edi)
        mov     %%es, %%cs:2(%%edi)
        popw    %%es
        pushw   %%ds
        pushw   %%cs
        popw    %%ds
        mov     %%si, %%dx
        mov     %%cx, %%ax
        mov     $0x25, %%ah
        int     $0x21
        popw    %%ds
    )"
                 :
                 : "c"(static_cast<uint16_t>(0x3500 | vector)),
                   "S"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hook))),
                   "D"(ResidentNear(oldSlot))
                 : "ax", "bx", "dx", "memory");
}

// Int 21h 31h: keeps DX paragraphs from the PSP on, through the end of the code segment.
[[noreturn]] inline void ResidentEnd() {
    asm volatile(R"(
        mov     %%cs, %%dx
        sub     %0, %%dx
        add     $__data_para, %%dx
        mov     $0x3100, %%ax
        int     $0x21
    )"
                 :
                 : "r"(DosPspSegment)
                 : "ax", "dx", "memory");
    __builtin_unreachable();
}

} // namespace

#endif
