// escon - stays resident and puts ESC into the BIOS keyboard buffer at the moment the next
// program creates a file of a given name, so that a test can make the installer see ESC at
// a point of its own progress instead of racing the emulator with a key sent from outside.
//
// Usage: ESCON.EXE NAME. NAME is matched, without regard to case, against the end of the
// path of each create call (int 21h AH=3Ch, 5Bh, and 6Ch); the match has to start the path
// or stand behind a '\', '/' or ':'. The first match queues the key ESC (0x011B) with
// int 16h AH=05h and disarms the hook; the call itself then goes on to DOS unchanged, so the
// file is created as it would be. The hook stays in int 21h, disarmed, until the PC restarts.
//
// Only the program's code segment stays resident: the hook keeps its state there and uses
// nothing of the data segment. Without a name, or with one longer than the hook holds, it
// says so and ends with status 1, hooking nothing.

#include "platform/dos/dos.h"
#include "platform/platform.h"

#include "dosfacts/psp.h"

namespace {

const uint16_t NAME_LIMIT = 80; // the bytes EsconName holds (the .fill below), its end included

extern "C" {
extern char EsconName[NAME_LIMIT];
extern uint16_t EsconLength;
extern uint8_t EsconArmed;
void EsconHook(void);
}

void CodeByte(uint16_t at, uint8_t value) {
    asm volatile("movb %b0, %%cs:(%k1)" : : "q"(value), "r"(static_cast<uint32_t>(at)) : "memory");
}

void CodeWord(uint16_t at, uint16_t value) {
    asm volatile("movw %w0, %%cs:(%k1)" : : "r"(value), "r"(static_cast<uint32_t>(at)) : "memory");
}

uint16_t Near(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// The command tail's first word, upper-cased; its length, or NAME_LIMIT when it does not fit.
uint16_t ReadName(char* name) {
    uint16_t length = DosFarByte(DosPspSegment, PSP_COMMAND_TAIL);
    uint16_t at = 1;
    while (at <= length &&
           DosFarByte(DosPspSegment, static_cast<uint16_t>(PSP_COMMAND_TAIL + at)) == ' ')
        at++;
    uint16_t n = 0;
    for (; at <= length; at++) {
        char c = static_cast<char>(
            DosFarByte(DosPspSegment, static_cast<uint16_t>(PSP_COMMAND_TAIL + at)));
        if (c == ' ' || c == '\r')
            break;
        if (n + 1 >= NAME_LIMIT)
            return NAME_LIMIT;
        name[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    name[n] = 0;
    return n;
}

} // namespace

int ProgramMain(int, char**) {
    char name[NAME_LIMIT];
    uint16_t length = ReadName(name);
    if (length == 0 || length == NAME_LIMIT) {
        PlatformConsoleLine(
            "Usage: ESCON NAME (a file name or the end of a path, at most 79 characters)");
        return 1;
    }
    for (uint16_t i = 0; i < length; i++)
        CodeByte(static_cast<uint16_t>(Near(EsconName) + i), static_cast<uint8_t>(name[i]));
    CodeWord(Near(&EsconLength), length);
    CodeByte(Near(&EsconArmed), 1);
    // Hooks int 21h and ends, keeping the PSP and the code: DX paragraphs from the PSP on.
    asm volatile(R"(
        pushw   %%es
        mov     $0x3521, %%ax
        int     $0x21
        mov     %%bx, %%cs:EsconOldVector
        mov     %%es, %%cs:EsconOldVector+2
        popw    %%es
        pushw   %%ds
        pushw   %%cs
        popw    %%ds
        mov     $EsconHook, %%dx
        mov     $0x2521, %%ax
        int     $0x21
        popw    %%ds
        mov     %%cs, %%dx
        sub     %0, %%dx
        add     $__data_para, %%dx
        mov     $0x3100, %%ax
        int     $0x21
    )"
                 :
                 : "r"(DosPspSegment)
                 : "ax", "bx", "dx", "memory");
    return 1; // not reached: DOS keeps the program resident
}

// The hook, in the code segment and with its state there: it runs inside any program's int 21h
// call, with that program's DS and stack. It keeps every register and the flags it was called
// with, and leaves by a far jump to the vector it replaced, with the caller's frame untouched.
asm(R"(
    .section .text.escon,"ax",@progbits
    .code16
    .globl EsconHook, EsconName, EsconLength, EsconArmed
EsconHook:
    pushf
    cmpb    $0, %cs:EsconArmed
    je      9f
    push    %si
    cmp     $0x6C, %ah          # extended open or create: the path is at DS:SI
    je      2f
    cmp     $0x3C, %ah          # create, and create new: at DS:DX
    je      1f
    cmp     $0x5B, %ah
    jne     8f
1:  mov     %dx, %si
2:  push    %ax
    push    %bx
    push    %cx
    push    %di
    mov     %si, %di            # DI to the path's end
3:  cmpb    $0, (%di)
    je      4f
    inc     %di
    jmp     3b
4:  mov     %cs:EsconLength, %cx
    mov     %di, %ax
    sub     %si, %ax
    cmp     %cx, %ax
    jb      7f                  # the path is shorter than the name
    mov     $EsconName, %bx
    add     %cx, %bx
5:  jcxz    6f                  # from the back: the name against the path's end
    dec     %di
    dec     %bx
    dec     %cx
    mov     (%di), %al
    cmp     $0x61, %al
    jb      51f
    cmp     $0x7A, %al
    ja      51f
    sub     $0x20, %al
51: cmp     %cs:(%bx), %al
    jne     7f
    jmp     5b
6:  cmp     %si, %di            # the name starts the path, or a level of it
    je      61f
    mov     -1(%di), %al
    cmp     $0x5C, %al
    je      61f
    cmp     $0x2F, %al
    je      61f
    cmp     $0x3A, %al
    jne     7f
61: movb    $0, %cs:EsconArmed
    mov     $0x011B, %cx        # ESC: scan code 01h, character 1Bh
    mov     $0x05, %ah
    int     $0x16
7:  pop     %di
    pop     %cx
    pop     %bx
    pop     %ax
8:  pop     %si
9:  popf
    ljmp    *%cs:EsconOldVector

EsconOldVector:
    .word   0, 0
EsconLength:
    .word   0
EsconArmed:
    .byte   0
EsconName:
    .fill   80, 1, 0
    .text
    .code16gcc
)");
