// explode_body.h - where the decoder (explode.cpp) and the DOS build's hand-written body of
// its unchecked decoding loop (explode_body16.S, which includes this file) meet.
//
// The body decodes items while the input needs no check, as the C++ loop does, and gives
// back the bit buffer and places at an item's start. It finds everything in the work area:
// the item table's root at its start, the distance table behind it, and this record behind the
// tables. The record's layout is the same in both builds (fixed-width fields, pointers as
// 16-bit offsets in the data segment).
//
// It takes input bytes up to 4 behind safe, which the caller's safe limit leaves at hand, and
// while it runs it keeps its own copy of the bit buffer's bytes in the 4 bytes before next,
// which it gives back as they were.
//
// Its results: EXPLODE_BODY_GO_ON when the input needs a fill (next lies behind safe) or the
// window a slide (out lies behind slideAt); EXPLODE_OK at the end code, with the bit buffer
// and next just behind it; EXPLODE_INVALID when a copy reaches back before window, with out
// before that copy.
#ifndef DUNMERE_CODEC_EXPLODE_BODY_H
#define DUNMERE_CODEC_EXPLODE_BODY_H

#define EXPLODE_BODY_DISTANCES 1024 // the distance table's offset in the work area
#define EXPLODE_BODY_RECORD 1536    // the record's offset in the work area
// The body's own tables, behind everything else in front of the window, which explode.cpp
// fills once with the tables. First a plain stream's copy entries by the 8 bits behind the
// item's flag. They are the item table's, but a resolved length's bits used leave the flag out,
// which the body has shifted out already.
#define EXPLODE_BODY_PLAIN_COPIES 3200
// And behind that, a coded stream's literals longer than 8 bits, whose codes all start with
// 4 zero bits behind the item's flag: by the 9 bits behind those (the root's last 4, then the
// 5 of a second-level table), in one table, each entry's bits used less 64 in its low byte
// (the body's count carries a link's SUBTABLE flag then). Its last entry is never looked up.
#define EXPLODE_BODY_LONG_LITERALS 3712
#define EXPLODE_BODY_LONG_ENTRIES 511
#define EXPLODE_BODY_FRONT 4736 // all of it: the window lies behind
// The record's fields, as offsets from its start.
#define EXPLODE_BODY_BITS 0      // uint32: the bit buffer, one set bit above its bits
#define EXPLODE_BODY_NEXT 4      // uint16: the next input byte
#define EXPLODE_BODY_OUT 6       // uint16: the next output byte
#define EXPLODE_BODY_SAFE 8      // uint16: an item starting at or before this needs no check
#define EXPLODE_BODY_SLIDE_AT 10 // uint16: the window slides once out lies behind this
#define EXPLODE_BODY_WINDOW 12   // uint16: a copy from before this is invalid (0: none can be)
#define EXPLODE_BODY_MODE 14     // uint16: (3 * coded + dictionary code - 4) * 2 + early
#define EXPLODE_BODY_LOW 16      // uint16: 8 less the dictionary code, the code above it
#define EXPLODE_BODY_RESUME 18   // uint16: the body's own, the instance it runs in
#define EXPLODE_BODY_KEPT 20     // uint32: the body's own, the 4 bytes before next while it runs
#define EXPLODE_BODY_BYTES 24

#define EXPLODE_BODY_GO_ON (-1)

// The body looks at the window often enough that at most this many bytes lie behind slideAt
// when it does, and one copy more: the caller leaves room for that behind slideAt.
#define EXPLODE_BODY_PAST_SLIDE 900

#ifndef __ASSEMBLER__
#include "base/regs.h"

#include <stdint.h>

struct ExplodeBodyRecord {
    uint32_t bits;
    uint16_t next, out, safe, slideAt, window, mode, low, resume;
    uint32_t kept;
};

extern "C" int DUNMERE_STACK_ARGS ExplodeBody16(void* work);
#endif

#endif
