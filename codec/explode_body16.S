// explode_body16.S - the DOS build's hand-written body of the decoder's unchecked loop.
//
// explode.cpp decodes the stream's header, fills the input, slides the window and takes the
// last, checked items; this body takes every item in between, with the same tables and the
// same results as the C++ loop it stands for (explode_body.h says where they meet). The
// compiler's 16-bit code carries a 32-bit prefix on most instructions and keeps little in
// registers; here the whole state stays in registers from item to item.
//
// Format notes (as in explode.cpp):
// - Bits are taken from the least significant end of each byte. Each item starts with one
//   bit: 0 for a literal, 1 for a copy (a length, then a distance).
// - A plain literal is the 8 bits behind its flag. A coded literal, and the length and
//   distance codes, are looked up in the tables explode.cpp builds: the item table by the
//   next 9 bits (the flag and 8 bits of a code, longer literal codes in second-level tables
//   by 5 more), the distance table by the next 8. Each entry holds the bits it uses in its
//   low 5 bits (the flag included), flags above them, and its value in the high byte.
// - The item table resolves lengths whose code and extra bits fit in its 9 bits (at most
//   23); a longer one (EXTRA) takes ExplodeLengthExtra[symbol] raw bits behind its code and
//   adds them to ExplodeLengthBase[symbol]. Length 519 is the end code.
// - The distance is the distance symbol shifted left by the dictionary size code (by 2 for a
//   copy of length 2), plus that many raw low bits, plus one. Copies may overlap their own
//   output (distance 1 repeats one byte).
//
// Registers from item to item:
//   EDX  the bit buffer, next bit in bit 0, zero above the bits it holds
//   CH   the count of bits it holds, less 16: not negative at an item's start, so that a
//        part of an item (at most 16 bits) needs no refill; the drop that takes it below
//        zero sets the sign flag and the branch behind it refills
//   CL   shift counts; a 32-bit shift takes its count's low 5 bits, so an entry's low byte
//        is its own count, and CH serves as one for refills whatever it carries above them
//   SI   the next input byte. ESI's high half counts the bytes that may still be taken
//        before the input needs a look (fill, slide): each refill of 2 bytes takes 2 off it
//        with the same instruction that moves SI on, and its sign says when
//   DI   the next output byte
//   EBP  the work area: item table at 0, distance table and record behind it
//   EAX, EBX  entries and scratch
//
// A refill in the middle of a copy (before its distance) cannot stop there; when it finds
// the limit passed, it takes 64 off CH, which keeps it negative through the rest of the
// item, so that the refill at the next item's start stops. At most 4 bytes are taken behind
// an item's start, which the caller's safe limit leaves at hand.
//
// Within a copy's resolved length path, CH briefly carries 128 more: the entry's COPY flag
// (bit 7) is subtracted with its bits used. That turns the sign around (a negative count
// shows as positive) until the last drop of the item takes the 128 off again.
//
// The window is checked for a slide after each copy longer than 23 bytes, and before it
// could need one otherwise: short copies (at most 23 bytes for 15 bits or more) and literals
// add at most 12.3 bytes per input byte, so the look comes after (room + 1,024) / 16 input
// bytes, room being what is left before slideAt. Then at most 900 bytes lie behind
// slideAt, and a long copy behind them still ends within the 2,179 bytes of room the C++
// loop leaves behind slideAt (a longest copy, 16 bytes of overrun and 1,645 of literals).

#include "codec/explode_body.h"

#define DISTANCES EXPLODE_BODY_DISTANCES
#define R_BITS (EXPLODE_BODY_RECORD + EXPLODE_BODY_BITS)
#define R_NEXT (EXPLODE_BODY_RECORD + EXPLODE_BODY_NEXT)
#define R_OUT (EXPLODE_BODY_RECORD + EXPLODE_BODY_OUT)
#define R_SAFE (EXPLODE_BODY_RECORD + EXPLODE_BODY_SAFE)
#define R_SLIDE_AT (EXPLODE_BODY_RECORD + EXPLODE_BODY_SLIDE_AT)
#define R_WINDOW (EXPLODE_BODY_RECORD + EXPLODE_BODY_WINDOW)
#define R_MODE (EXPLODE_BODY_RECORD + EXPLODE_BODY_MODE)
#define R_LOW (EXPLODE_BODY_RECORD + EXPLODE_BODY_LOW)
#define R_RESUME (EXPLODE_BODY_RECORD + EXPLODE_BODY_RESUME)

#define ROOM_SLACK 1024
#define EXTRA 0x20
#define OTHER_LENGTH 0x40
#define USED_BITS 0x1F
#define STOP_MARK 0x40
#define END_LENGTH 519
// SI moves on by 2 while the high half of ESI counts 2 down.
#define TAKE_TWO 0x1FFFE

        .code16
        .section .text.explode_body16, "ax", @progbits

// ---- Pieces every instance uses ------------------------------------------------------------

// A refill at an item's start: 16 more bits, unless the limit has been passed. Goes on at
// the item.
.macro REFILL name
        subl $TAKE_TWO, %esi
        js \name\()Stop
        movzwl -2(%si), %eax
        addb $16, %ch               // CH is now the old count: where the new bits go
        movb %ch, %cl
        shll %cl, %eax
        orl %eax, %edx
        jmp \name\()Item
.endm

// A refill inside a copy, before its distance. Past the limit it still takes its 2 bytes
// (the caller's safe limit leaves them) and marks CH so that the next item stops.
.macro MIDREFILL
        subl $TAKE_TWO, %esi
        jns 8f
        subb $STOP_MARK, %ch
8:      movzwl -2(%si), %ebx        // EBX: AX holds the length entry
        addb $16, %ch
        movb %ch, %cl
        shll %cl, %ebx
        orl %ebx, %edx
.endm

// The distance entry: drops its code and leaves the symbol in BH.
.macro DISTANCE_CODE
        movzbl %dl, %ebx
        movw DISTANCES(%ebp, %ebx, 2), %bx
        movb %bl, %cl
        shrl %cl, %edx
        subb %cl, %ch
.endm

// BX = the distance less one: the symbol in BH, then low raw bits behind it. The bits are
// dropped from EDX but not yet from the count.
.macro LOW_BITS low
        movb %dl, %bl
        shlb $(8 - \low), %bl
        shrw $(8 - \low), %bx
        shrl $\low, %edx
.endm

// In the early phase: the copy starting at DI + BX (BX = -distance) must not start before
// the window. Takes AX, or keeps it on the stack meanwhile.
.macro EARLY_CHECK name, early, keep=0
.if \early
.if \keep
        pushw %ax
.endif
        leaw (%bx, %di), %ax
        cmpw R_WINDOW(%bp), %ax
.if \keep
        popw %ax
.endif
        jb Invalid
.endif
.endm

// ---- One instance per literal coding, dictionary size and phase ---------------------------

.macro INSTANCE name, coded, low, early
\name\()Entry:
        testb %ch, %ch
        js \name\()Refill
\name\()Item:
.if \coded
        // A coded literal: its entry holds the byte and the bits it takes with its flag.
        movl %edx, %ebx
        andl $0x1FF, %ebx
        movw (%ebp, %ebx, 2), %ax
        testb $0xC0, %al            // a copy (bit 7) or a second-level table (bit 6)
        jz \name\()Literal
        js \name\()Copy
        // A literal code longer than 8 bits: the link holds its table's offset (times 8,
        // plus 64 for the flag) in entries.
        movl %edx, %ebx
        shrl $9, %ebx
        andl $0x1F, %ebx
        shrw $3, %ax
        addw %ax, %bx
        movw -16(%ebp, %ebx, 2), %ax
\name\()Literal:
        movb %al, %cl
        shrl %cl, %edx
        movb %ah, (%di)
        incw %di
        subb %cl, %ch
        jns \name\()Item
\name\()Refill:
        REFILL \name
.else
        // A plain literal: the flag goes out into the carry, the byte is the next 8 bits.
        shrl $1, %edx
        jc \name\()CopyFlag
        movb %dl, (%di)
        incw %di
        shrl $8, %edx
        subb $9, %ch
        jns \name\()Item
\name\()Refill:
        REFILL \name
\name\()CopyFlag:
        // The flag is out of the buffer already: the copy's entry is at the odd index.
        movzbl %dl, %ebx
        movw 2(%ebp, %ebx, 4), %ax
.endif

\name\()Copy:
        // AX: a copy's length entry, 16 bits or more at hand (counting the flag).
        testb $(EXTRA | OTHER_LENGTH), %al
        jnz \name\()OtherLength
        // Length 3 to 8, resolved: AH is the length.
        movb %al, %cl
.if !\coded
        decb %cl
.endif
        shrl %cl, %edx
        subb %al, %ch               // takes 128 more with the COPY flag: the sign turns
        js 7f
        MIDREFILL
7:      DISTANCE_CODE
        LOW_BITS \low
        notw %bx                    // BX = -distance
        movb %ah, %cl
        EARLY_CHECK \name, \early
        cmpw $-4, %bx
        ja \name\()Near
        // 4 or more back: 8 bytes by dwords, each read after the one before is in place.
        movl (%bx, %di), %eax
        movl %eax, (%di)
        movl 4(%bx, %di), %eax
        movl %eax, 4(%di)
        movzbw %cl, %ax
        addw %ax, %di
        addb $(0x80 - \low), %ch    // the low bits off, the 128 back
        jns \name\()Item
        REFILL \name
\name\()Near:
        movzbw %cl, %ax
        addb $(0x80 - \low), %ch
        call CopyAny
        testb %ch, %ch
        jns \name\()Item
        jmp \name\()Refill

\name\()OtherLength:
        testb $EXTRA, %al
        jnz \name\()Long
        // Resolved, but 2 or 9 to 23 bytes long.
        movb %al, %cl
        andb $USED_BITS, %cl
        subb %cl, %ch
.if !\coded
        decb %cl
.endif
        shrl %cl, %edx
        testb %ch, %ch
        jns 7f
        MIDREFILL
7:      DISTANCE_CODE
        movb %ah, %cl
        cmpb $2, %cl
        je \name\()Two
        LOW_BITS \low
        notw %bx
        EARLY_CHECK \name, \early
        cmpw $-4, %bx
        ja \name\()NearOther
        // 9 to 23 bytes from 4 or more back: 16 or 24 by dwords.
        movl (%bx, %di), %eax
        movl %eax, (%di)
        movl 4(%bx, %di), %eax
        movl %eax, 4(%di)
        movl 8(%bx, %di), %eax
        movl %eax, 8(%di)
        movl 12(%bx, %di), %eax
        movl %eax, 12(%di)
        cmpb $16, %cl
        jbe 6f
        movl 16(%bx, %di), %eax
        movl %eax, 16(%di)
        movl 20(%bx, %di), %eax
        movl %eax, 20(%di)
6:      movzbw %cl, %ax
        addw %ax, %di
        subb $\low, %ch
        jns \name\()Item
        REFILL \name
\name\()NearOther:
        movzbw %cl, %ax
        subb $\low, %ch
        call CopyAny
        testb %ch, %ch
        jns \name\()Item
        jmp \name\()Refill
\name\()Two:
        // Length 2: two low bits, and bytes one at a time, right from any distance.
        LOW_BITS 2
        notw %bx
        EARLY_CHECK \name, \early
        movb (%bx, %di), %al
        movb %al, (%di)
        movb 1(%bx, %di), %al
        movb %al, 1(%di)
        addw $2, %di
        subb $2, %ch
        jns \name\()Item
        jmp \name\()Refill

\name\()Long:
.if !\coded
        leal 1(%edx, %edx), %edx    // the flag back in, as the shared path expects it
.endif
        jmp LongCopy

\name\()Stop:
        // The refill at an item's start found the limit passed: take it back and look.
        addl $TAKE_TWO, %esi
        call Checkpoint
        jc Exit
        testb %ch, %ch
        js \name\()Refill
        jmp \name\()Item
.endm

// ---- Entry, exit and the shared paths -------------------------------------------------------

// A length with extra bits behind its code, or the end code: AX is its entry, the bits hold
// its flag and 16 bits or more. Rare enough to be shared by every instance, with the
// dictionary code and the phase from the record; goes on at the instance's entry.
LongCopy:
        movb %al, %cl
        andb $USED_BITS, %cl
        subb %cl, %ch
        shrl %cl, %edx
        movzbw %ah, %bx
        movb ExplodeLengthExtra(%bx), %cl
        addw %bx, %bx
        movw ExplodeLengthBase(%bx), %ax
        movw $1, %bx
        shlw %cl, %bx
        decw %bx
        andw %dx, %bx
        addw %bx, %ax
        shrl %cl, %edx
        subb %cl, %ch
        cmpw $END_LENGTH, %ax
        je Ended
        testb %ch, %ch
        jns 7f
        MIDREFILL
7:      pushw %ax
        DISTANCE_CODE
        // BX = the distance less one: the symbol, then the dictionary code's count of low bits.
        movzbw %bh, %bx
        movb R_LOW(%bp), %cl
        shlw %cl, %bx
        movw $1, %ax
        shlw %cl, %ax
        decw %ax
        andw %dx, %ax
        orw %ax, %bx
        shrl %cl, %edx
        subb %cl, %ch
        notw %bx
        popw %ax
        EARLY_CHECK LongCopy, 1, 1  // the record's window is 0 once no copy can reach out
        call CopyAny
        cmpw R_SLIDE_AT(%bp), %di
        ja Exit
        jmp *R_RESUME(%bp)

// int ExplodeBody16(void* work), called as the compiler calls: the argument and the return
// address on the stack in 32 bits each, EBX, ESI, EDI and EBP kept, the result in EAX.
        .globl ExplodeBody16
ExplodeBody16:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movw %sp, %bx
        movzwl 20(%bx), %ebp
        movl R_BITS(%bp), %edx
        movw R_NEXT(%bp), %si
        movw R_OUT(%bp), %di
        // The record marks the count with a set bit above the bits; here it is kept in CH.
        bsrl %edx, %ecx
        btrl %ecx, %edx
        movb %cl, %ch
        subb $16, %ch
        call Arm
        movw R_MODE(%bp), %bx
        addw %bx, %bx
        movw %cs:Instances(%bx), %bx
        movw %bx, R_RESUME(%bp)
        jmp *%bx

Ended:
        movl $0, %eax               // EXPLODE_OK
        jmp Leave
Invalid:
        movl $2, %eax               // EXPLODE_INVALID
        jmp Leave
Exit:
        movl $EXPLODE_BODY_GO_ON, %eax
Leave:
        movb %ch, %cl
        addb $16, %cl
        movl $1, %ebx
        shll %cl, %ebx
        orl %ebx, %edx
        movl %edx, R_BITS(%bp)
        movw %si, R_NEXT(%bp)
        movw %di, R_OUT(%bp)
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        retl

// Sets ESI's high half to the bytes that may be taken before the next look: up to the safe
// limit, at most what cannot outgrow the window's room, and 2 more for the refill that finds
// it passed. DI is at or before slideAt, and SI at or before safe.
Arm:
        movw R_SAFE(%bp), %ax
        subw %si, %ax
        movw R_SLIDE_AT(%bp), %bx
        subw %di, %bx
        addw $ROOM_SLACK, %bx
        shrw $4, %bx
        cmpw %bx, %ax
        jbe 1f
        movw %bx, %ax
1:      addw $2, %ax
        shll $16, %eax
        movzwl %si, %esi
        orl %eax, %esi
        ret

// At an item's start with the limit passed: takes the stop mark off the count, then sets the
// carry when the input needs a fill or the window a slide, and otherwise arms the next limit.
Checkpoint:
        cmpb $-16, %ch
        jge 1f
        addb $STOP_MARK, %ch
1:      cmpw R_SAFE(%bp), %si
        ja 2f
        cmpw R_SLIDE_AT(%bp), %di
        ja 2f
        call Arm
        clc
        ret
2:      stc
        ret

// Copies AX bytes from DI + BX (BX = -distance) to DI and moves DI behind them. The string
// instructions go element after element, lowest address first, so elements of n bytes from
// n or more back read only bytes already in place; each form stores at most 3 bytes behind
// the copy. Keeps CX, DX, SI and the flags' meaning to no one.
CopyAny:
        pushw %si
        pushw %cx
        movw %ax, %cx
        leaw (%bx, %di), %si
        negw %bx                    // the distance
        addw %di, %ax               // where the copy ends
        cmpw $1, %bx
        je 1f
        cmpw $4, %bx
        jb 2f
        addw $3, %cx
        shrw $2, %cx
        rep movsl
        jmp 3f
1:      // One back: a fill with the byte before.
        movzbl (%si), %ebx
        imull $0x01010101, %ebx, %ebx
        xchgl %eax, %ebx
        addw $3, %cx
        shrw $2, %cx
        rep stosl
        xchgl %eax, %ebx
        jmp 3f
2:      // Two or three back: words.
        incw %cx
        shrw $1, %cx
        rep movsw
3:      movw %ax, %di
        popw %cx
        popw %si
        ret

// The instances, by the record's mode: (3 * coded + dictionary code - 4) * 2 + early.
INSTANCE Plain4, 0, 4, 0
INSTANCE Plain4Early, 0, 4, 1
INSTANCE Plain5, 0, 5, 0
INSTANCE Plain5Early, 0, 5, 1
INSTANCE Plain6, 0, 6, 0
INSTANCE Plain6Early, 0, 6, 1
INSTANCE Coded4, 1, 4, 0
INSTANCE Coded4Early, 1, 4, 1
INSTANCE Coded5, 1, 5, 0
INSTANCE Coded5Early, 1, 5, 1
INSTANCE Coded6, 1, 6, 0
INSTANCE Coded6Early, 1, 6, 1

        .balign 2
Instances:
        .word Plain4Entry, Plain4EarlyEntry, Plain5Entry, Plain5EarlyEntry
        .word Plain6Entry, Plain6EarlyEntry, Coded4Entry, Coded4EarlyEntry
        .word Coded5Entry, Coded5EarlyEntry, Coded6Entry, Coded6EarlyEntry
