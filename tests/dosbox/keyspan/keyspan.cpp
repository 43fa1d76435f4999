// keyspan - stays resident and measures, in the PC's own time, the longest stretch the next
// program works between two waits for a key: for the installer, from its read of the ENTER
// on the path field to its wait at the completion box, the span the benchmarks time (its
// child programs' time included).
//
// Usage: KEYSPAN.EXE FILE (a full path: the program may leave another drive current). It hooks int
// 16h: at each call that waits for a key (AH=00h or 10h) the BIOS ticks since the previous such
// call returned are held against the longest so far. It hooks int 21h: when the program that waited
// first ends (AH=4Ch), that longest stretch goes into FILE as "TICKS\r\n" (decimal BIOS ticks of
// 65536/1193182 s: at a fixed cycle setting DOSBox counts them in cycles, however busy the host
// is), and both hooks disarm. The program's own end goes on as before.
//
// Only the code segment stays resident, with the hooks' state in it. Without a file name,
// or with one longer than the hook holds, it says so and ends with status 1.

#include "platform/dos/dos.h"
#include "platform/platform.h"

#include "dosfacts/psp.h"
#include "tests/dosbox/resident.h"

namespace {

const uint16_t NAME_LIMIT = 64; // the bytes KeySpanFile holds (the .fill below), its end included

extern "C" {
extern char KeySpanFile[NAME_LIMIT];
extern uint8_t KeySpanArmed;
void KeySpanKeyHook(void);
void KeySpanDosHook(void);
extern uint16_t KeySpanOldKey[2], KeySpanOldDos[2];
}

} // namespace

int ProgramMain(int, char**) {
    uint16_t length = DosFarByte(DosPspSegment, PSP_COMMAND_TAIL);
    uint16_t at = 1, n = 0;
    while (at <= length &&
           DosFarByte(DosPspSegment, static_cast<uint16_t>(PSP_COMMAND_TAIL + at)) == ' ')
        at++;
    for (; at <= length && n + 1 < NAME_LIMIT; at++, n++) {
        uint8_t c = DosFarByte(DosPspSegment, static_cast<uint16_t>(PSP_COMMAND_TAIL + at));
        if (c == ' ' || c == '\r')
            break;
        ResidentCodeByte(&KeySpanFile[n], c);
    }
    if (n == 0 || n + 1 >= NAME_LIMIT) {
        PlatformConsoleLine("Usage: KEYSPAN FILE (a file name of at most 63 characters)");
        return 1;
    }
    ResidentCodeByte(&KeySpanArmed, 1);
    ResidentHook(0x16, KeySpanKeyHook, KeySpanOldKey);
    ResidentHook(0x21, KeySpanDosHook, KeySpanOldDos);
    ResidentEnd();
}

// The hooks, in the code segment with their state: they run inside any program's calls, on
// its stack, and keep every register but what the service itself gives back.
asm(R"(
    .section .text.keyspan,"ax",@progbits
    .code16
    .globl KeySpanKeyHook, KeySpanDosHook, KeySpanFile, KeySpanArmed, KeySpanOldKey, KeySpanOldDos
KeySpanKeyHook:
    cmpb    $1, %cs:KeySpanArmed
    jne     9f
    cmp     $0x00, %ah
    je      1f
    cmp     $0x10, %ah
    jne     9f
1:  push    %ax
    push    %bx
    push    %ds
    cmpw    $0, %cs:KeySpanPsp
    jne     2f
    mov     $0x62, %ah          # the first wait: whose it is, for the end to be its end
    pushf
    lcall   *%cs:KeySpanOldDos
    mov     %bx, %cs:KeySpanPsp
    jmp     3f
2:  pushw   $0x40
    pop     %ds
    mov     0x6C, %ax           # the ticks now, less those when the last wait ended
    sub     %cs:KeySpanLast, %ax
    cmp     %cs:KeySpanLongest, %ax
    jbe     3f
    mov     %ax, %cs:KeySpanLongest
3:  pop     %ds
    pop     %bx
    pop     %ax
    pushf                       # the wait itself, then the ticks it ended at
    lcall   *%cs:KeySpanOldKey
    push    %ds
    push    %bx
    pushw   $0x40
    pop     %ds
    mov     0x6C, %bx
    mov     %bx, %cs:KeySpanLast
    pop     %bx
    pop     %ds
    iret
9:  ljmp    *%cs:KeySpanOldKey

KeySpanDosHook:
    cmpb    $1, %cs:KeySpanArmed
    jne     9f
    cmp     $0x4C, %ah
    jne     9f
    cmpw    $0, %cs:KeySpanPsp  # the end of the program that waited first, not of a child
    je      9f
    push    %ax
    push    %bx
    mov     $0x62, %ah
    pushf
    lcall   *%cs:KeySpanOldDos
    cmp     %cs:KeySpanPsp, %bx
    pop     %bx
    pop     %ax
    jne     9f
    movb    $0, %cs:KeySpanArmed
    pusha
    push    %ds
    push    %cs
    pop     %ds
    mov     KeySpanLongest, %ax # in decimal, from the back, into KeySpanText
    mov     $KeySpanText + 6, %di
    mov     $10, %bx
1:  xor     %dx, %dx
    div     %bx
    add     $0x30, %dl
    dec     %di
    mov     %dl, (%di)
    test    %ax, %ax
    jnz     1b
    mov     %di, %si
    mov     $0x3C00, %ax        # create FILE, write the figure and its line end, close
    xor     %cx, %cx
    mov     $KeySpanFile, %dx
    pushf
    lcall   *KeySpanOldDos
    jc      2f
    mov     %ax, %bx
    mov     $KeySpanText + 8, %cx
    sub     %si, %cx
    mov     %si, %dx
    mov     $0x4000, %ax
    pushf
    lcall   *KeySpanOldDos
    mov     $0x3E00, %ax
    pushf
    lcall   *KeySpanOldDos
2:  pop     %ds
    popa
9:  ljmp    *%cs:KeySpanOldDos

KeySpanOldKey:
    .word   0, 0
KeySpanOldDos:
    .word   0, 0
KeySpanLast:
    .word   0
KeySpanLongest:
    .word   0
KeySpanPsp:
    .word   0
KeySpanArmed:
    .byte   0
KeySpanText:
    .ascii  "000000\r\n"
KeySpanFile:
    .fill   64, 1, 0
    .text
    .code16gcc
)");
