// start.cpp - the assembly half of the DOS runtime: start-up, the critical-error stub, the
// Ctrl-C and Ctrl-Break handler and the program execution call.
//
// GCC's 16-bit code is 32-bit code with size prefixes (.code16gcc): calls push 4-byte return
// addresses, arguments on the stack sit in 4-byte slots (DosExec's, which is marked
// DUNMERE_STACK_ARGS; the rest take none) and ESP's upper half must stay 0. Everything here
// keeps to that. Segment registers: CS holds the code, DS = ES = SS the data segment;
// GS is scratch for far accesses (platform code reloads it before each use).

#include "platform/dos/dos.h"
#include "platform/platform.h"

#define START_TEXT(x) START_TEXT_OF(x)
#define START_TEXT_OF(x) #x

// Start-up. DOS enters with DS = ES = PSP and SS:SP from the MZ header. First the CPU: the
// compiler's code needs a 386, and on anything older its first 32-bit instruction would hang
// the PC or scribble over the screen. The test runs on an 8086 (the assembler holds this
// stretch to 8086 instructions) and reads FLAGS bits 12-15: an 8086 or 80186 keeps them all
// set, a 286 in real mode lets none of them be set, a 386 keeps IOPL and NT as written. A 386
// in virtual 8086 mode (under a memory manager) may hide IOPL and NT from the program; its
// machine status word then shows protection on, which no 286 running this code can. Then:
// switch to our own data segment, clear .bss, set up the stack, and go to C++.
asm(R"(
    .section .text.start,"ax",@progbits
    .code16
    .globl _start
_start:
    .arch   i8086
    pushf
    pop     %cx
    mov     %cx, %ax
    and     $0x0FFF, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    and     $0xF000, %ax
    cmp     $0xF000, %ax
    je      CpuRefused
    mov     %cx, %ax
    or      $0x7000, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %cx
    popf
    test    $0x7000, %ax
    jnz     CpuFits
    .arch   i286
    smsw    %ax
    .arch   i8086
    test    $1, %al
    jnz     CpuFits
CpuRefused:
    push    %cs
    pop     %ds
    mov     $1, %bx
    mov     $CpuFits - CpuRefusal, %cx
    mov     $CpuRefusal, %dx
    mov     $0x40, %ah
    int     $0x21
    mov     $0x4C00 + )" START_TEXT(PLATFORM_EXIT_NEEDS_386) R"(, %ax
    int     $0x21
CpuRefusal:
    .ascii  "This installer needs a 386 or later.\r\n"
CpuFits:
    .arch   default
    cli
    mov     %ds, %bx
    mov     %cs, %ax
    add     $__data_para, %ax
    mov     %ax, %ds
    mov     %ax, %es
    mov     %ax, %ss
    xor     %esp, %esp
    mov     $__stack_top, %sp
    sti
    cld
    mov     %ax, %cs:DosDataSegment
    mov     $__bss_start, %di
    mov     $__bss_end, %cx
    sub     %di, %cx
    xor     %al, %al
    rep stosb
    mov     %bx, DosPspSegment
    xor     %ebp, %ebp
    calll   DosStart
0:  hlt
    jmp     0b

    .globl DosDataSegment
DosDataSegment:
    .word   0
ExecSaveSS:
    .word   0
ExecSaveSP:
    .word   0

# Critical-error stub (int 24h). DOS calls it on the program's own stack with this frame:
#   IP CS FLAGS (int 24h) | AX BX CX DX SI DI BP DS ES (at the int 21h) | IP CS FLAGS (int 21h)
# It calls the C++ handler for an error code, then leaves by the fail-return: it drops the
# int 24h and DOS frames and returns to the program straight behind its int 21h, after one
# harmless DOS call (get verify flag) that puts DOS back in order.
    .globl DosCriticalStub
DosCriticalStub:
    mov     %cs:DosDataSegment, %ax
    mov     %ax, %ds
    mov     %ax, %es
    cld
    movzwl  %sp, %esp
    calll   *DosCriticalHandlerAddress
    add     $6, %sp
    mov     %sp, %bp
    mov     1(%bp), %cl
    cmp     $0x38, %cl
    jb      1f
    mov     %ax, 0(%bp)
    orw     $1, 22(%bp)
    jmp     3f
1:  cmp     $0x0F, %cl
    jb      3f
    cmp     $0x17, %cl
    jbe     2f
    cmp     $0x21, %cl
    jb      3f
    cmp     $0x24, %cl
    jbe     2f
    cmp     $0x27, %cl
    je      2f
    cmp     $0x28, %cl
    jne     3f
2:  movb    $0xFF, 0(%bp)
3:  mov     $0x54, %ah
    int     $0x21
    pop     %ax
    pop     %bx
    pop     %cx
    pop     %dx
    pop     %si
    pop     %di
    pop     %bp
    pop     %ds
    pop     %es
    iret

# void DosInstallCriticalStub(void): points int 24h at the stub (DS:DX = CS:stub).
    .globl DosInstallCriticalStub
DosInstallCriticalStub:
    push    %ds
    push    %cs
    pop     %ds
    mov     $DosCriticalStub, %dx
    mov     $0x2524, %ax
    int     $0x21
    pop     %ds
    retl

# Ctrl-Break and Ctrl-C. The BIOS calls int 1Bh on Ctrl-Break (after setting its break
# flag at 0040:0071 and before queueing the key 0000h); DOS's own handler there only sets
# DOS's break flag, which makes DOS write "^C" and call int 23h at its next look. Ours
# returns at once, so the key is all that is left. DOS calls int 23h for a Ctrl-C it finds
# itself; IRET there makes it repeat the interrupted call instead of ending the program.
DosBreakStub:
    iret

# Function 35h answers in ES:BX, and the compiler keeps EBX across a call.
    .globl DosHookBreakVectors
DosHookBreakVectors:
    push    %bx
    push    %es
    mov     $0x351B, %ax
    int     $0x21
    mov     %bx, DosOldBreakVectors
    mov     %es, DosOldBreakVectors+2
    mov     $0x3523, %ax
    int     $0x21
    mov     %bx, DosOldBreakVectors+4
    mov     %es, DosOldBreakVectors+6
    pop     %es
    pop     %bx
    push    %ds
    push    %cs
    pop     %ds
    mov     $DosBreakStub, %dx
    mov     $0x251B, %ax
    int     $0x21
    mov     $0x2523, %ax
    int     $0x21
    pop     %ds
    retl

    .globl DosUnhookBreakVectors
DosUnhookBreakVectors:
    push    %ds
    lds     DosOldBreakVectors, %dx
    mov     $0x251B, %ax
    int     $0x21
    pop     %ds
    push    %ds
    lds     DosOldBreakVectors+4, %dx
    mov     $0x2523, %ax
    int     $0x21
    pop     %ds
    retl

# int32_t DosExec(uint16_t name, uint16_t paramBlock): int 21h 4B00h. Returns 0, or the
# DOS error code when the program could not be started. Early DOS versions lose every
# register but CS:IP across the call, so SS:SP go to the code segment first.
    .globl DosExec
DosExec:
    pushal
    push    %ds
    push    %es
    mov     40(%esp), %dx
    mov     44(%esp), %bx
    mov     %ss, %cs:ExecSaveSS
    mov     %sp, %cs:ExecSaveSP
    mov     $0x4B00, %ax
    int     $0x21
    cli
    mov     %cs:ExecSaveSS, %ss
    movzwl  %cs:ExecSaveSP, %esp
    sti
    cld
    pop     %es
    pop     %ds
    jc      4f
    xor     %ax, %ax
4:  movzwl  %ax, %eax
    mov     %eax, 28(%esp)
    popal
    retl
    .text
)");
