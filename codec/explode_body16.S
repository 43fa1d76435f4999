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
//   next 9 bits (the flag and 8 bits of a code; longer literal codes, which all start with
//   4 zero bits, in the body's own table by the 9 bits behind those), the distance table by
//   the next 8. Each entry holds the bits it uses in its low 5 bits (the flag included),
//   flags above them, and its value in the high byte.
// - The item table resolves lengths whose code and extra bits fit in its 9 bits (at most
//   23); a longer one (EXTRA) takes ExplodeLengthExtra[symbol] raw bits behind its code and
//   adds them to ExplodeLengthBase[symbol]. Length 519 is the end code.
// - The distance is the distance symbol shifted left by the dictionary size code (by 2 for a
//   copy of length 2), plus that many raw low bits, plus one. Copies may overlap their own
//   output (distance 1 repeats one byte).
//
// Registers from item to item:
//   EAX  the bit buffer, next bit in bit 0, zero above the bits it holds (AL is the next
//        plain literal, which STOSB stores)
//   DH   8 less the count of bits it holds: negative (9 bits or more) at an item's start, so
//        that a part of an item of at most 9 bits needs no refill; each drop adds to it, and
//        the one that takes the count to 8 or less turns the sign, and the branch behind it
//        refills. A refill takes 3 bytes, the most a count of 8 leaves room for. A coded
//        item's entry, and a plain copy's, go on the count before the item is told apart:
//        the flags of that add tell it (see INSTANCE)
//   CX   entries: a 32-bit shift takes its count's low 5 bits, so an entry loaded into CX
//        drops its bits by CL as it stands, and CH is its value. DH serves as a count for
//        refills whatever it carries above them. ECX's high half is all ones throughout, so
//        that CX = -distance makes ECX the same in 32 bits, which addresses a copy's source
//        with EDI (whose high half is 0)
//   DL   a copy's length while CX takes its distance
//   SI   the next input byte. ESI's high half counts the bytes that may still be taken
//        before the input needs a look (fill, slide): each refill takes its bytes off it
//        with the same instruction that moves SI on, and its sign says when
//   DI   the next output byte
//   EBP  the work area: item table's root at 0, distance table and record behind it, and the
//        body's own tables of plain copies and long literals in front of the window
//   EBX  indexes and scratch, the copies' dwords
//
// The buffer holds the last bits of the bytes before SI, and those bytes stand in memory
// (at the start, the body writes the buffer's bits into the 4 bytes before SI and puts those
// bytes back at the end). So a refill with 8 bits or fewer left loads the dword whose first
// byte holds them and shifts it down by 8 less the count: the old bits and 24 new ones, in
// one load and one shift. A coded literal longer than 8 bits needs 14 bits at its start,
// and a count of 9 to 13 takes 2 bytes the same way.
//
// A refill in the middle of an item that finds the limit passed cannot go on, but it can go
// back: nothing is written before the last part, and the buffer at the item's start follows
// from SI and the count there. It puts the count back and reloads the buffer from memory,
// and the item starts again after the look.
//
// Within a copy, DH carries 128 more: the entry's COPY flag (bit 7) is added with its bits
// used. That turns the sign around (8 bits or fewer show as negative) until the last drop of
// the item takes the 128 off again. A plain stream's copy entries (from the body's own
// table) leave out the flag, which the plain item shifts out before it looks; DH takes that
// bit only at the copy's end, so a refill in between shifts by one more.
//
// The window is checked for a slide after each copy longer than 23 bytes, and before it
// could need one otherwise: short copies (at most 23 bytes for 15 bits or more) and literals
// add at most 12.3 bytes per input byte, so the look comes after (room + 1,024) / 16 input
// bytes, room being what is left before slideAt. Then at most 900 bytes
// (EXPLODE_BODY_PAST_SLIDE) lie behind slideAt, and a long copy behind them still ends
// within the 1,434 bytes of room the C++ loop leaves behind slideAt (those, a longest copy
// and 16 bytes of overrun).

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
#define R_KEPT (EXPLODE_BODY_RECORD + EXPLODE_BODY_KEPT)

#define ROOM_SLACK 1024
#define BEHIND_SAFE 4 // input bytes the caller's safe limit leaves at hand behind it
#define EXTRA 0x20
#define OTHER_LENGTH 0x40
#define SUBTABLE 0x40
#define USED_BITS 0x1F
#define END_LENGTH 519
// SI moves on by 3 (or 2) while the high half of ESI counts as many down.
#define TAKE_THREE 0x2FFFD
#define TAKE_TWO 0x1FFFE

        .code16
        .section .text.explode_body16, "ax", @progbits

// ---- Pieces every instance uses ------------------------------------------------------------

// 24 more bits with 8 or fewer at hand: the dword from the byte that holds the old bits,
// shifted down by 8 less the count (DH, whatever it carries above its low 5 bits). Past the
// limit it goes to \stop with nothing changed but ESI. Takes CL, leaves CH.
.macro REFILL stop, behind=0
        subl $TAKE_THREE, %esi
        js \stop
        movl -4(%si), %eax
        movb %dh, %cl
.if \behind
        incb %cl                    // DH counts a plain copy's flag only at its end
.endif
        shrl %cl, %eax
        subb $24, %dh
.endm

// The distance entry into CX: drops its code and leaves the symbol in CH, the sign of DH
// set by the drop.
.macro DISTANCE_CODE
        movzbl %al, %ebx
        movw DISTANCES(%ebp, %ebx, 2), %cx
        shrl %cl, %eax
        addb %cl, %dh
.endm

// CX = the distance less one: the symbol in CH, then low raw bits behind it. The bits are
// dropped from EAX but not yet from the count.
.macro LOW_BITS low
        movb %al, %cl
        shlb $(8 - \low), %cl
        shrw $(8 - \low), %cx
        shrl $\low, %eax
.endm

// In the early phase: the copy starting at DI - distance (ECX = -distance) must not start
// before the window. Takes BX.
.macro EARLY_CHECK early
.if \early
        leaw (%ecx, %edi), %bx
        cmpw R_WINDOW(%bp), %bx
        jb Invalid
.endif
.endm

// A coded literal's entry when it is longer than 8 bits: from the body's own table, by
// the 9 bits behind the flag and the 4 zero bits that all such codes start with.
.macro SUB_LOOKUP
        movl %eax, %ebx
        shrl $5, %ebx
        andl $0x1FF, %ebx
        movw EXPLODE_BODY_LONG_LITERALS(%ebp, %ebx, 2), %cx
.endm

// A coded item's look-up: its entry by the next 9 bits, put on the count at once, and the
// three kinds the add tells apart (see the instance's Literal below).
.macro CODED_LOOKUP name
        movl %eax, %ebx
        andl $0x1FF, %ebx
        movw (%ebp, %ebx, 2), %cx
        addb %cl, %dh
        jnc \name\()Literal
        jo \name\()FastCopy
        js \name\()SlowCopy
.endm

// A coded instance's refill at an item's start and the next item's look-up, as at Item.
// With 24 bits or more, no literal leaves too few for the next item, and one from a
// second-level table has its 14 bits: it goes on at Sub.
.macro CODED_REFILL name
        REFILL StartStop
        CODED_LOOKUP \name
.endm

// ---- One instance per literal coding, dictionary size and phase ---------------------------

.macro INSTANCE name, coded, low, early
\name\()Entry:
        testb %dh, %dh
        js \name\()Item
.if \coded
        jmp \name\()Refill
        // A coded item's entry goes on the count at once. A literal's bits used (at most 9)
        // carry out of that add only when they leave 8 or fewer; any other entry's flags
        // always do. A resolved copy of 3 to 8 bytes (COPY alone) then overflows exactly
        // when no refill is needed, the other copies' adds turn the sign and never
        // overflow, and a second-level table's (SUBTABLE alone) does neither.
\name\()Literal:
        shrl %cl, %eax
        movb %ch, (%di)
        incw %di
\name\()Item:
        CODED_LOOKUP \name
        testb $SUBTABLE, %cl
        jnz \name\()SubLiteral
        // A literal that leaves 8 bits or fewer.
        shrl %cl, %eax
        movb %ch, (%di)
        incw %di
\name\()Refill:
        CODED_REFILL \name
\name\()Sub:
        // A literal code longer than 8 bits: DH carries the SUBTABLE flag's 64, which the
        // entry from the body's table takes off again with its bits used.
        SUB_LOOKUP
        shrl %cl, %eax
        movb %ch, (%di)
        incw %di
        addb %cl, %dh
        js \name\()Item
        jmp \name\()Refill
\name\()SubLiteral:
        // It takes up to 14 bits with its flag.
        cmpb $(SUBTABLE - 6), %dh
        jle \name\()Sub
        // 9 to 13 bits: 2 more bytes, from the dword whose first 2 bytes hold the old bits
        // (the 64 that DH carries leaves the shift's count as it is).
        subl $TAKE_TWO, %esi
        js SubStop
        movl -4(%si), %eax
        movb %dh, %cl
        addb $8, %cl
        shrl %cl, %eax
        subb $16, %dh
        jmp \name\()Sub
\name\()FastCopy:
        // CX: a copy's length entry, 3 to 8 bytes, resolved: CH is the length.
        shrl %cl, %eax
.else
\name\()Refill:
        // The buffer is loaded anew from memory, whether or not the last literal's byte
        // is still in it.
        REFILL ReloadStop
        // With 24 bits or more, a first literal leaves enough for the next item: two
        // literals take one look at the count.
        shrl $1, %eax
        jc \name\()CopyFlag
        stosb
        shrl $9, %eax
        jc \name\()CopyBehindOne
        stosb
        addb $18, %dh
        jns \name\()Refill
        shrl $9, %eax
        jnc \name\()Literal
        jmp \name\()CopyFlag
\name\()CopyBehindOne:
        addb $9, %dh
        jmp \name\()CopyFlag
\name\()Item:
        // A plain literal: the flag goes out into the carry, the byte is the next 8 bits.
        shrl $1, %eax
        jc \name\()CopyFlag
\name\()Literal:
        stosb
        addb $9, %dh
        jns \name\()Refill
        // The byte and the next item's flag go out in one shift: the carry is the flag.
        shrl $9, %eax
        jnc \name\()Literal
\name\()CopyFlag:
        // The flag is out of the buffer already: the copy's entry from the body's own
        // table, which leaves the flag out of its bits used (DH takes it at the end).
        movzbl %al, %ebx
        movw EXPLODE_BODY_PLAIN_COPIES(%ebp, %ebx, 2), %cx
        // Its bits go on the count at once. A resolved entry of 3 to 8 bytes carries the
        // COPY flag alone above them, and that add overflows exactly when no refill is
        // needed; the add of any other entry never does.
        addb %cl, %dh
        jno \name\()SlowCopy
        shrl %cl, %eax
.endif
\name\()Length:
        movb %ch, %dl               // the length, while CX takes the distance
        DISTANCE_CODE
        jns 7f
        REFILL DistanceStop\coded, (1 - \coded)
7:      LOW_BITS \low
        notw %cx                    // ECX = -distance
        EARLY_CHECK \early
        cmpw $-4, %cx
        ja \name\()Near
        // 4 or more back: 8 bytes by dwords, each read after the one before is in place.
        movl (%ecx, %edi), %ebx
        movl %ebx, (%di)
        movl 4(%ecx, %edi), %ebx
        movl %ebx, 4(%di)
        movzbw %dl, %cx
        addw %cx, %di
        addb $(0x80 + \low + (1 - \coded)), %dh // the low bits off, the 128 back, a plain flag
        js \name\()Item
.if \coded
        // The commonest copy's refill in line, not by a jump.
        CODED_REFILL \name
        jmp \name\()Sub
.else
        jmp \name\()Refill
.endif
\name\()Near:
        movzbw %dl, %bx
        call CopyAny
        addb $(0x80 + \low + (1 - \coded)), %dh
        js \name\()Item
        jmp \name\()Refill

\name\()SlowCopy:
        // Another length, or one of 3 to 8 bytes whose bits need a refill behind them.
        testb $OTHER_LENGTH, %cl
        jnz \name\()OtherLength
        shrl %cl, %eax
        REFILL LengthStop, (1 - \coded)
        jmp \name\()Length
\name\()OtherLength:
        testb $EXTRA, %cl
        jnz \name\()Long
        // Resolved, but 2 or 9 to 23 bytes long.
        shrl %cl, %eax
        subb $OTHER_LENGTH, %dh     // of the flags, only the COPY flag's 128 stays
        jns 7f
        REFILL OtherLengthStop, (1 - \coded)
7:      movb %ch, %dl
        DISTANCE_CODE
        jns 7f
        REFILL DistanceStop\coded, (1 - \coded)
7:      cmpb $2, %dl
        je \name\()Two
        LOW_BITS \low
        notw %cx
        EARLY_CHECK \early
        cmpw $-4, %cx
        ja \name\()Near
        // 9 to 23 bytes from 4 or more back: 16 or 24 by dwords.
        movl (%ecx, %edi), %ebx
        movl %ebx, (%di)
        movl 4(%ecx, %edi), %ebx
        movl %ebx, 4(%di)
        movl 8(%ecx, %edi), %ebx
        movl %ebx, 8(%di)
        movl 12(%ecx, %edi), %ebx
        movl %ebx, 12(%di)
        cmpb $16, %dl
        jbe 6f
        movl 16(%ecx, %edi), %ebx
        movl %ebx, 16(%di)
        movl 20(%ecx, %edi), %ebx
        movl %ebx, 20(%di)
6:      movzbw %dl, %cx
        addw %cx, %di
        addb $(0x80 + \low + (1 - \coded)), %dh
        js \name\()Item
        jmp \name\()Refill
\name\()Two:
        // Length 2: two low bits, and bytes one at a time, right from any distance.
        LOW_BITS 2
        notw %cx
        EARLY_CHECK \early
        movb (%ecx, %edi), %bl
        movb %bl, (%di)
        movb 1(%ecx, %edi), %bl
        movb %bl, 1(%di)
        addw $2, %di
        addb $(0x80 + 2 + (1 - \coded)), %dh
        js \name\()Item
        jmp \name\()Refill

\name\()Long:
        subb %cl, %dh               // the count back, as the shared path expects it
.if !\coded
        leal 1(%eax, %eax), %eax    // and the flag
.endif
        jmp LongCopy
.endm

// ---- Entry, exit and the shared paths -------------------------------------------------------

// A length with extra bits behind its code, or the end code: CX is its entry, the buffer as
// at the item's start. Rare enough to be shared by every instance, with the dictionary code
// and the phase from the record; goes on at the instance's entry. It keeps the item's start
// on the stack for a refill that finds the limit passed.
LongCopy:
        pushw %si
        pushw %dx
        andb $USED_BITS, %cl
        shrl %cl, %eax
        addb %cl, %dh
        js 1f
        REFILL LongStop
1:      movzbl %ch, %ebx            // the symbol
        movb ExplodeLengthExtra(%ebx), %cl
        movb %cs:LongExtraMasks(%ebx), %ch
        andb %al, %ch
        shrl %cl, %eax
        addb %cl, %dh
        movw ExplodeLengthBase(, %ebx, 2), %bx
        movzbw %ch, %cx
        addw %cx, %bx               // the length
        cmpw $END_LENGTH, %bx
        je LongEnded
        testb %dh, %dh
        js 1f
        REFILL LongStop
1:      pushw %bx
        DISTANCE_CODE
        js 1f
        REFILL LongStopLength
1:      // BX = the distance less one, as LOW_BITS puts it together, with the shifts for the
        // dictionary code's low bits from the record.
        movb %ch, %bh
        movb %al, %bl
        movw R_LOW(%bp), %cx        // CL: 8 less the count of low bits, CH: that count
        shlb %cl, %bl
        shrw %cl, %bx
        movb %ch, %cl
        shrl %cl, %eax
        addb %cl, %dh
        cmpw $3, %bx
        jb LongNear
        notw %bx
        addw %di, %bx               // where the copy starts
        cmpw R_WINDOW(%bp), %bx     // the record's window is 0 once no copy can reach out
        popw %cx                    // the length
        jb LongInvalid
        addw $4, %sp                // the item's start
        // 4 or more back: by dwords, each read after the one before is in place, at most
        // 3 bytes stored behind the copy.
        pushw %si
        movw %bx, %si
        leaw (%ecx, %edi), %bx      // where the copy ends (ECX's high half drops out)
        addw $3, %cx
        shrw $2, %cx
        rep movsl
        movw %bx, %di
        popw %si
LongDone:
        cmpw R_SLIDE_AT(%bp), %di
        ja Exit
        jmp *R_RESUME(%bp)
LongNear:
        notw %bx
        movw %bx, %cx               // ECX = -distance
        leaw (%ecx, %edi), %bx
        cmpw R_WINDOW(%bp), %bx
        popw %bx
        jb LongInvalid
        addw $4, %sp
        call CopyAny
        jmp LongDone
LongEnded:
        addw $4, %sp
        jmp Ended
LongInvalid:
        addw $4, %sp
        jmp Invalid
LongStopLength:
        popw %bx
LongStop:
        popw %dx
        popw %si
        jmp Rewind

// The refills inside a copy that find the limit passed: each takes off the count what the
// item has added to it, and the buffer goes back to the item's start. After the length's
// drop, CL is still its entry's low byte; after the distance code's, CL holds that code's
// bits and DL the length, whose code and extra bits follow from it.
DistanceStop0:
        incb %dh                    // a plain copy's entry leaves its flag out
DistanceStop1:
        subb %cl, %dh
        // EAX is loaded anew from the input below.
        xorl %ebx, %ebx
1:      movzbw %dl, %ax
        subw ExplodeLengthBase(, %ebx, 2), %ax
        movb ExplodeLengthExtra(%ebx), %cl
        shrw %cl, %ax               // 0 for the symbol whose lengths hold DL
        jz 2f
        incw %bx
        jmp 1b
2:      subb ExplodeLengthBits(%ebx), %dh
        subb %cl, %dh
        subb $(0x80 + 1), %dh       // the COPY flag's 128 and the item's flag
        jmp 3f
OtherLengthStop:
        addb $OTHER_LENGTH, %dh
LengthStop:
        subb %cl, %dh
3:      addl $TAKE_THREE, %esi
Rewind:
        // DH and SI as at the item's start: its bits are the last of the dword before SI.
        movb %dh, %cl
        addb $24, %cl
        movl -4(%si), %eax
        shrl %cl, %eax
Look:
        // At an item's start with the limit passed: out when the input needs a fill or the
        // window a slide, and otherwise on with the next limit armed.
        cmpw R_SAFE(%bp), %si
        ja Exit
        cmpw R_SLIDE_AT(%bp), %di
        ja Exit
        call Arm
        jmp *R_RESUME(%bp)
// A plain instance's refill at an item's start that finds the limit passed, behind a
// literal whose byte may still be in the buffer: the buffer as the count says, from the
// dword before SI (a count of 0 to 8, so the shift of 24 to 32 goes in two).
ReloadStop:
        addl $TAKE_THREE, %esi
        movb %dh, %cl
        addb $23, %cl
        movl -4(%si), %eax
        shrl %cl, %eax
        shrl $1, %eax
        jmp Look
// The refills at an item's start that find the limit passed: nothing taken yet.
StartStop:
        addl $TAKE_THREE, %esi
        jmp Look
SubStop:
        subb $SUBTABLE, %dh
        addl $TAKE_TWO, %esi
        jmp Look

// int ExplodeBody16(void* work), marked DUNMERE_STACK_ARGS: the argument and the return
// address on the stack in 32 bits each, EBX, ESI, EDI and EBP kept, the result in EAX.
        .globl ExplodeBody16
ExplodeBody16:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movw %sp, %bx
        movzwl 20(%bx), %ebp
        movl R_BITS(%bp), %eax
        movw R_NEXT(%bp), %si
        movzwl R_OUT(%bp), %edi     // EDI's high half stays 0 for the copies' addresses
        // The record marks the count with a set bit above the bits.
        bsrl %eax, %ecx
        btrl %ecx, %eax
        // The buffer's bits go into the 4 bytes before SI, where the refills find them.
        movl -4(%si), %edx
        movl %edx, R_KEPT(%bp)
        movl %eax, %edx
        negb %cl
        shll %cl, %edx              // by 32 less the count (an empty buffer is 0)
        movl %edx, -4(%si)
        movb $8, %dh
        addb %cl, %dh
        movl $0xFFFF0000, %ecx      // ECX's high half stays all ones (see the notes)
        call Arm
        movw R_MODE(%bp), %bx
        addw %bx, %bx
        movw %cs:Instances(%bx), %bx
        movw %bx, R_RESUME(%bp)
        jmp *%bx

// The result on the stack until it goes into EAX.
Ended:
        pushl $0                    // EXPLODE_OK
        jmp Leave
Invalid:
        pushl $2                    // EXPLODE_INVALID
        jmp Leave
Exit:
        pushl $EXPLODE_BODY_GO_ON
Leave:
        // The count, 32 at most; the record's mark needs a bit above the bits, so a full
        // buffer gives its last byte back.
        movb $8, %cl
        subb %dh, %cl
        cmpb $32, %cl
        jb 1f
        decw %si
        andl $0xFFFFFF, %eax
        movb $24, %cl
1:      movl $1, %ebx
        shll %cl, %ebx
        orl %ebx, %eax
        movl %eax, R_BITS(%bp)
        movw R_NEXT(%bp), %bx       // the 4 bytes before it as they were
        movl R_KEPT(%bp), %ecx
        movl %ecx, -4(%bx)
        movw %si, R_NEXT(%bp)
        movw %di, R_OUT(%bp)
        popl %eax
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        retl

// Sets ESI's high half to the bytes that may be taken before the next look: up to 4 behind
// the safe limit, at most what cannot outgrow the window's room. DI is at or before
// slideAt, and SI at or before safe. Takes BX and CX.
Arm:
        movw R_SAFE(%bp), %cx
        addw $BEHIND_SAFE, %cx
        subw %si, %cx
        movw R_SLIDE_AT(%bp), %bx
        subw %di, %bx
        addw $ROOM_SLACK, %bx
        shrw $4, %bx
        cmpw %bx, %cx
        jbe 1f
        movw %bx, %cx
1:      rorl $16, %esi
        movw %cx, %si
        rorl $16, %esi
        ret

// Copies BX bytes from DI - distance (ECX = -distance) to DI and moves DI behind them. The
// string instructions go element after element, lowest address first, so elements of n
// bytes from n or more back read only bytes already in place; each form stores at most 3
// bytes behind the copy. Keeps EAX, DX, SI and ECX's high half, and the flags' meaning to
// no one.
CopyAny:
        pushw %si
        pushw %dx
        leaw (%ecx, %edi), %si
        negw %cx                    // the distance
        leaw (%bx, %di), %dx        // where the copy ends
        xchgw %bx, %cx
        cmpw $1, %bx
        je 1f
        cmpw $4, %bx
        jb 2f
        addw $3, %cx
        shrw $2, %cx
        rep movsl
        jmp 3f
1:      // One back: a fill with the byte before.
        pushl %eax
        movzbl (%si), %eax
        imull $0x01010101, %eax, %eax
        addw $3, %cx
        shrw $2, %cx
        rep stosl
        popl %eax
        jmp 3f
2:      // Two or three back: words.
        incw %cx
        shrw $1, %cx
        rep movsw
3:      movw %dx, %di
        popw %dx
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

// The masks of ExplodeLengthExtra's counts of extra bits, by length symbol.
LongExtraMasks:
        .byte 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 7, 15, 31, 63, 127, 255
        .balign 2
Instances:
        .word Plain4Entry, Plain4EarlyEntry, Plain5Entry, Plain5EarlyEntry
        .word Plain6Entry, Plain6EarlyEntry, Coded4Entry, Coded4EarlyEntry
        .word Coded5Entry, Coded5EarlyEntry, Coded6Entry, Coded6EarlyEntry
