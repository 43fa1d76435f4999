// explode.cpp - table-driven implode decoder; the contract is in explode.h.
//
// Format notes:
// - Bits are taken from the least significant end of each byte. The decoder keeps them in a
//   buffer as wide as a pointer (32 bits in the DOS program, 64 on the host) and tops it up
//   to 16 or more before each part of an item: a literal needs at most 1 + 13 bits, a copy
//   1 + 7 + 8 bits for its length and 8 + 6 bits for its distance. A top-up adds all the
//   whole bytes that the buffer has room for above 16 bits: 2 in the DOS program. The host's
//   top-up needs no test of its own and leaves 56 bits or more, enough for a whole item.
// - Each item starts with one bit: 0 for a literal, 1 for a copy (a length, then a distance).
// - The three Huffman codes are fixed. Their codes follow from the lengths alone: counting
//   up from zero in order of (length, symbol) gives each symbol a number, and the stream
//   holds that number with every bit inverted, most significant bit first.
// - Plain literals and all extra bits are raw values, least significant bit first.
// - The distance is the distance symbol shifted left by the dictionary size code (by 2 for
//   a copy of length 2, which keeps such copies within 256 bytes), plus that many raw low
//   bits, plus one. Copies may overlap their own output (distance 1 repeats one byte).

#include "codec/explode.h"

#include "base/block.h"
#include "codec/explode_body.h"
#include "codec/explode_counts.h"

#include <stddef.h>

const uint8_t ExplodeLiteralBits[EXPLODE_LITERAL_CODES] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12, //
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,  //
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11, //
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,  //
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,  //
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,  //
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12, //
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, //
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, //
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, //
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13, //
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
};

const uint8_t ExplodeLengthBits[EXPLODE_LENGTH_CODES] = {2, 3, 3, 3, 4, 4, 4, 5,
                                                         5, 5, 5, 6, 6, 6, 7, 7};

const uint8_t ExplodeDistanceBits[EXPLODE_DISTANCE_CODES] = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

// Symbol 0 is length 3 and symbol 1 length 2: the shortest code goes to the commonest copy.
const uint16_t ExplodeLengthBase[EXPLODE_LENGTH_CODES] = {3,  2,  4,  5,  6,  7,  8,   9,
                                                          10, 12, 16, 24, 40, 72, 136, 264};
const uint8_t ExplodeLengthExtra[EXPLODE_LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          1, 2, 3, 4, 5, 6, 7, 8};

void ExplodeMakeCodes(const uint8_t* bits, uint16_t count, uint16_t* codes) {
    uint16_t number = 0;
    for (uint16_t length = 1; length <= 16; length++) {
        for (uint16_t symbol = 0; symbol < count; symbol++) {
            if (bits[symbol] != length)
                continue;
            uint16_t inverted = static_cast<uint16_t>(~number);
            uint16_t code = 0;
            for (uint16_t i = 0; i < length; i++)
                code = static_cast<uint16_t>(code << 1 | (inverted >> i & 1));
            codes[symbol] = code;
            number++;
        }
        number = static_cast<uint16_t>(number << 1);
    }
}

namespace {

// The DOS build may take its unchecked items from the hand-written body (the build option
// DUNMERE_DOS_DECODER_ASM defines this as 1); the host always decodes them here.
#ifndef DUNMERE_EXPLODE_BODY16
#define DUNMERE_EXPLODE_BODY16 0
#endif
const bool HAND_BODY = DUNMERE_EXPLODE_BODY16;

// Input: the read callback fills INPUT_BYTES behind the few bytes kept from the last fill.
// Behind the data there is room for INPUT_PAD zero bytes once the input has ended.
// The bit buffer is as wide as a pointer unless the build says otherwise: a host build with
// the DOS program's 32 bits lets the host's tests and fuzzing take the DOS program's paths.
#ifndef DUNMERE_EXPLODE_BUFFER
#define DUNMERE_EXPLODE_BUFFER uintptr_t
#endif
typedef DUNMERE_EXPLODE_BUFFER BitBuffer;
const uint16_t REFILL_BYTES = sizeof(BitBuffer) - 2;
// The host's 64-bit buffer (WIDE) is topped up further and has paths of its own, below.
const bool WIDE = sizeof(BitBuffer) == 8;
// With this many bits at hand a copy needs no top-up: 1 + 7 + 8 for its length, 8 + 6 for
// its distance.
const uint16_t WHOLE_COPY = 30;
// The flags of the 5 items behind a plain literal, were they all plain literals, and a
// stop behind the sixth.
const BitBuffer SIX_FLAGS = static_cast<BitBuffer>(0x201008040200ull);
const BitBuffer SIX_END = WIDE ? static_cast<BitBuffer>(1ull << 54) : 0;
// The DOS build's fills are larger: each one costs the read callback and a run of the body
// with its entry and exit, and the window they take room from slides a little more often
// (1,536 takes fewest instructions on the DOS machine for the three dictionary sizes).
const uint16_t INPUT_BYTES = HAND_BODY ? 1536 : 1024;
// One item (a literal, or a copy's length and distance) refills the bit buffer at most
// twice: with this much input at hand it needs no other check.
const uint16_t ITEM_INPUT = 2 * REFILL_BYTES;
const uint16_t INPUT_KEEP = ITEM_INPUT;
// A checked item may find the buffer holding nearly a buffer's worth of zero bytes it has
// not used yet, and top it up once more behind them.
const uint16_t INPUT_PAD = 3 * REFILL_BYTES + 2;

// Once the input has ended, the hand-written body takes items whose next input byte lies
// up to PAST_END bytes behind the last, among the zero bytes there. A whole stream's end code
// starts with its 16 bits still to come and the body's buffer holds at most 32: its next
// byte lies at most two behind the last. The body takes at most 4 bytes behind that limit.
const uint16_t PAST_END = 2;
static_assert(!HAND_BODY || PAST_END + 4 <= INPUT_PAD, "the body reads only zero bytes there");

// Copies of up to 32 bytes from 4 or more bytes back move 4 bytes at a time, inline, and
// may store up to 15 bytes past their end (8, 16 or 32 in all).
const uint16_t SHORT_COPY = 32;
const uint16_t COPY_OVERRUN = 16;
// The window's fill is checked after each copy and at each fill of the input, not after
// each literal. Between two fills at most this many literals (5 bits or more each) arrive.
const uint16_t LITERAL_SLACK = (INPUT_KEEP + INPUT_BYTES) * 8 / 5 + 1;

// Lookup tables are indexed by the next bits of the stream. The item table takes 9 bits:
// the item's first bit, then 8 bits of a literal code (first bit 0) or of a length code
// (first bit 1). A literal code may take 13 bits; the rarer codes longer than 8 go on to
// second-level tables behind the root. A length whose code and extra bits fit in the root
// (up to 23) is resolved there, extra bits and all. Each entry holds the bits it uses in its
// low 5 bits, flags above them, and its value in the high byte, so that the entry itself is
// the count of a shift that drops the bits (a 32-bit shift takes its count's low 5 bits):
//   literal:       value << 8 | bits used (flag included)
//   second level:  SUBTABLE | offset of its table (of ITEM_SUB_BITS bits) << 3
//   length:        COPY | length << 8 | bits used (flag and extra bits included)
//   long length:   COPY | EXTRA | symbol << 8 | bits used (flag included)   (extra bits follow)
//   distance:      symbol << 8 | bits used
// A copy's entry also carries OTHER_LENGTH unless its length is resolved and 3 to 8: the
// hand-written body's shortest path takes those, and the C++ loop ignores the flag.
const uint16_t ITEM_ROOT_BITS = 9;
const uint16_t ITEM_ROOT = 1u << ITEM_ROOT_BITS;
// Every second-level table takes the 5 bits that the longest literal code (13 bits) has
// beyond the root, so that it is indexed with one mask; 14 root slots lead to one.
const uint16_t ITEM_SUB_BITS = 5;
const uint16_t ITEM_TABLE_ENTRIES = ITEM_ROOT + 14 * (1u << ITEM_SUB_BITS);
// The DOS build with the hand-written body keeps the root alone: the body's table of long
// literals (explode_body.h) holds the second-level entries, and the checked items take them
// from there too.
const uint16_t ITEM_KEPT_ENTRIES = HAND_BODY ? ITEM_ROOT : ITEM_TABLE_ENTRIES;
const uint16_t DISTANCE_ROOT_BITS = 8;
const uint16_t USED_BITS = 0x1F;
const uint16_t EXTRA = 0x20;
const uint16_t SUBTABLE = 0x40;
const uint16_t COPY = 0x80;
const uint16_t OTHER_LENGTH = 0x40; // a copy's entry never leads to a second-level table

struct ExplodeTables {
    uint16_t items[ITEM_KEPT_ENTRIES];
    uint16_t distances[1u << DISTANCE_ROOT_BITS];
};

// Everything but the window; the window takes the rest of the work area.
struct ExplodeFront {
    ExplodeTables tables;
    ExplodeBodyRecord body;
    ExplodeReadFn read;
    ExplodeWriteFn write;
    void* context;
    uint8_t* outDone; // window bytes before this have gone to the write callback
    uint16_t dictBytes;
    const uint8_t* slideAt;
    uint8_t inputEnded;
    uint16_t unused;     // input bytes behind the end code, once it has been met
    const uint8_t* held; // with read null: the caller's stream, heldLeft bytes not yet taken
    uint16_t heldLeft;
    uint8_t input[INPUT_KEEP + INPUT_BYTES + INPUT_PAD];
    ExplodeCounts counts; // kept by a counting build alone (explode_counts.h)
};

// A copy reaches back at most 4096 bytes (the largest distance symbol and low bits): with
// the window this far into the work area or further, the place a copy would start from
// lies inside the work area even when it is before the window's first byte. The DOS build's
// hand-written body has tables of its own in front of the window as well.
const uint16_t WINDOW_OFFSET = HAND_BODY ? EXPLODE_BODY_FRONT : 4096;
const uint16_t WINDOW_BYTES = EXPLODE_WORK_BYTES - WINDOW_OFFSET;
// Behind slideAt, room for the longest copy and its overrun, and for the literals between two
// looks at the window: in the C++ loop, two fills; the hand-written body looks more often.
const uint16_t SLIDE_AT = WINDOW_BYTES - EXPLODE_MAX_MATCH - COPY_OVERRUN -
                          (HAND_BODY ? EXPLODE_BODY_PAST_SLIDE : LITERAL_SLACK);

struct ExplodeState : ExplodeFront {
    uint8_t spare[WINDOW_OFFSET - sizeof(ExplodeFront)];
    uint8_t window[WINDOW_BYTES];
};

static_assert(sizeof(ExplodeState) <= EXPLODE_WORK_BYTES, "work area too small");
static_assert((!HAND_BODY || (offsetof(ExplodeFront, tables) == 0 &&
                              offsetof(ExplodeTables, distances) == EXPLODE_BODY_DISTANCES &&
                              offsetof(ExplodeFront, body) == EXPLODE_BODY_RECORD)) &&
                  sizeof(ExplodeBodyRecord) == EXPLODE_BODY_BYTES &&
                  offsetof(ExplodeFront, input) >= EXPLODE_BODY_RECORD + EXPLODE_BODY_BYTES + 4,
              "the hand-written body finds the tables and its record where they are, and the "
              "4 bytes it keeps in the record while it runs lie outside it");
static_assert(!HAND_BODY ||
                  (sizeof(ExplodeFront) <= EXPLODE_BODY_PLAIN_COPIES &&
                   EXPLODE_BODY_PLAIN_COPIES + 2 * 256 <= EXPLODE_BODY_LONG_LITERALS &&
                   EXPLODE_BODY_LONG_LITERALS + 2 * EXPLODE_BODY_LONG_ENTRIES <= WINDOW_OFFSET),
              "the hand-written body's own tables lie in front of the window");
static_assert(WINDOW_OFFSET >= 4096, "a copy starts inside the work area");
static_assert(EXPLODE_MAX_WRITE >= WINDOW_BYTES, "writes are at most a window");
static_assert(SLIDE_AT >= 4096 + 4096, "a slide hands on at least a dictionary's worth");
static_assert((EXPLODE_LITERAL_CODES + ITEM_TABLE_ENTRIES) * 2 <= WINDOW_BYTES,
              "codes, and a whole item table, are built in the window");

// A build with DUNMERE_EXPLODE_COUNTS=1 counts the items that reach the output; in any other
// these compile to nothing.
#ifndef DUNMERE_EXPLODE_COUNTS
#define DUNMERE_EXPLODE_COUNTS 0
#endif
const bool COUNTS = DUNMERE_EXPLODE_COUNTS;
static_assert(!(HAND_BODY && COUNTS), "the hand-written body counts no items");

inline __attribute__((always_inline)) void CountLiterals(ExplodeState* s, unsigned n) {
    if (COUNTS)
        s->counts.literals += n;
}

inline __attribute__((always_inline)) void CountCopy(ExplodeState* s, unsigned length) {
    if (COUNTS) {
        s->counts.copies++;
        s->counts.copyBytes += length;
    }
}

// Fills the entries of one fixed code into table. Root slot r of a code's rootBits bits is
// table[r << shift | prefix]; a slot shared by longer codes gets a second-level table of
// ITEM_SUB_BITS bits, from index *used on. entry(symbol) gives each entry's
// contents but for the bits used, which this adds (shift counts the item's first bit).
// Second-level tables lie at multiples of 32 entries, so a link's offset << 3 leaves its
// low byte to the SUBTABLE flag.
template <typename EntryFn>
void FillCode(uint16_t* table, uint16_t rootBits, uint16_t shift, uint16_t prefix,
              const uint8_t* bits, uint16_t count, uint16_t* codes, uint16_t* used,
              EntryFn entryOf) {
    ExplodeMakeCodes(bits, count, codes);
    uint16_t rootSize = static_cast<uint16_t>(1u << rootBits);
    uint16_t rootMask = static_cast<uint16_t>(rootSize - 1);
    for (uint16_t i = 0; i < rootSize; i++)
        table[i << shift | prefix] = 0;
    for (uint16_t symbol = 0; symbol < count; symbol++) {
        if (bits[symbol] <= rootBits)
            continue;
        table[(codes[symbol] & rootMask) << shift | prefix] = SUBTABLE;
    }
    for (uint16_t i = 0; i < rootSize; i++) {
        uint16_t& slot = table[i << shift | prefix];
        if (slot & SUBTABLE) {
            slot = static_cast<uint16_t>(slot | *used << 3);
            *used = static_cast<uint16_t>(*used + (1u << ITEM_SUB_BITS));
        }
    }
    for (uint16_t symbol = 0; symbol < count; symbol++) {
        uint16_t length = bits[symbol];
        uint16_t entry = static_cast<uint16_t>(entryOf(symbol) | (length + shift));
        uint16_t code = codes[symbol];
        if (length <= rootBits) {
            for (uint16_t i = code; i < rootSize; i = static_cast<uint16_t>(i + (1u << length)))
                table[i << shift | prefix] = entry;
            continue;
        }
        uint16_t link = table[(code & rootMask) << shift | prefix];
        uint16_t* sub = table + ((link - SUBTABLE) >> 3);
        uint16_t subSize = static_cast<uint16_t>(1u << ITEM_SUB_BITS);
        uint16_t step = static_cast<uint16_t>(1u << (length - rootBits));
        for (uint16_t i = static_cast<uint16_t>(code >> rootBits); i < subSize;
             i = static_cast<uint16_t>(i + step))
            sub[i] = entry;
    }
}

uint16_t LiteralEntry(uint16_t symbol) {
    return static_cast<uint16_t>(symbol << 8);
}

uint16_t LengthEntry(uint16_t symbol) {
    if (ExplodeLengthExtra[symbol] != 0)
        return static_cast<uint16_t>(COPY | EXTRA | symbol << 8);
    return static_cast<uint16_t>(COPY | ExplodeLengthBase[symbol] << 8);
}

// The host's literal and distance entries: the bits used in the low 6 bits, which a 64-bit
// shift takes for its count as they stand, and the value above them. A second-level link
// holds its table's number and, where all of that table's codes have one length, their bits
// used, so that the bit buffer moves on while the literal is still being loaded; WIDE_MIXED
// marks a table whose codes differ in length (3 of the 14).
const uint16_t WIDE_USED = 0x3F;
const uint16_t WIDE_VALUE = 6;
const uint16_t WIDE_TABLE = 0x3C0; // a link's table number, times 64
const uint16_t WIDE_LINK = 0x4000;
const uint16_t WIDE_MIXED = 0x8000;

uint16_t WideEntry(uint16_t entry) {
    return static_cast<uint16_t>((entry >> 8) << WIDE_VALUE | (entry & USED_BITS));
}

void WidenEntries(ExplodeTables* t) {
    for (uint16_t i = 0; i < ITEM_ROOT; i = static_cast<uint16_t>(i + 2)) {
        uint16_t entry = t->items[i];
        if (!(entry & SUBTABLE)) {
            t->items[i] = WideEntry(entry);
            continue;
        }
        uint16_t offset = static_cast<uint16_t>((entry - SUBTABLE) >> 3);
        const uint16_t* sub = t->items + offset;
        uint16_t link = static_cast<uint16_t>(WIDE_LINK | (offset - ITEM_ROOT) << 1);
        uint16_t used = sub[0] & USED_BITS;
        for (uint16_t k = 1; k < (1u << ITEM_SUB_BITS); k++)
            if ((sub[k] & USED_BITS) != used)
                used = WIDE_MIXED;
        t->items[i] = static_cast<uint16_t>(link | used);
    }
    for (uint16_t i = ITEM_ROOT; i < ITEM_KEPT_ENTRIES; i++)
        t->items[i] = WideEntry(t->items[i]);
    for (uint16_t i = 0; i < (1u << DISTANCE_ROOT_BITS); i++)
        t->distances[i] = WideEntry(t->distances[i]);
}

// Builds the item table of ITEM_TABLE_ENTRIES at items (the tables' own, or elsewhere when
// they keep the root alone) and the distance table.
void PrepareTables(ExplodeTables* t, uint16_t* items, uint16_t* scratch) {
    uint16_t used = ITEM_ROOT;
    FillCode(items, ITEM_ROOT_BITS - 1, 1, 0, ExplodeLiteralBits, EXPLODE_LITERAL_CODES, scratch,
             &used, LiteralEntry);
    FillCode(items, ITEM_ROOT_BITS - 1, 1, 1, ExplodeLengthBits, EXPLODE_LENGTH_CODES, scratch,
             &used, LengthEntry);
    // Long lengths whose extra bits fit in the root are resolved there.
    for (uint16_t i = 1; i < ITEM_ROOT; i = static_cast<uint16_t>(i + 2)) {
        uint16_t entry = items[i];
        uint16_t bits = entry & USED_BITS;
        uint16_t value = entry >> 8;
        uint16_t flags = entry & (COPY | EXTRA);
        if (entry & EXTRA) {
            uint16_t extra = ExplodeLengthExtra[value];
            if (bits + extra <= ITEM_ROOT_BITS) {
                value = static_cast<uint16_t>(ExplodeLengthBase[value] +
                                              (i >> bits & ((1u << extra) - 1)));
                bits = static_cast<uint16_t>(bits + extra);
                flags = COPY;
            }
        }
        if (flags != COPY || value < 3 || value > 8)
            flags = static_cast<uint16_t>(flags | OTHER_LENGTH);
        items[i] = static_cast<uint16_t>(flags | value << 8 | bits);
    }
    FillCode(t->distances, DISTANCE_ROOT_BITS, 0, 0, ExplodeDistanceBits, EXPLODE_DISTANCE_CODES,
             scratch, &used, LiteralEntry);
    if (WIDE)
        WidenEntries(t);
}

// In line: a small stream's one call of the write callback comes behind its one run.
inline __attribute__((always_inline)) void Deliver(ExplodeState* s, uint8_t* out) {
    uint16_t count = static_cast<uint16_t>(out - s->outDone);
    if (count != 0)
        s->write(s->outDone, &count, s->context);
    s->outDone = out;
}

// Hands the window's new bytes on and keeps the last dictionary's worth at the front for
// later copies. Returns the new output position.
uint8_t* Slide(ExplodeState* s, uint8_t* out) {
    Deliver(s, out);
    BlockRepeat(s->window, out - s->dictBytes, s->dictBytes);
    s->outDone = s->window + s->dictBytes;
    return s->outDone;
}

// The bit buffer and input position between calls. Once the input has ended, zero bytes stand
// behind its last byte (realEnd); an item that used any of their bits ends decoding with
// EXPLODE_INPUT_ENDED before it takes effect.
struct BitInput {
    BitBuffer bits;
    uint16_t count; // kept beside the bits where they do not mark it
    const uint8_t* next;
    const uint8_t* safe; // an item starting at or before this needs no input check
    const uint8_t* realEnd;
};

// The input has ended at in->realEnd, got bytes behind the last fill's start.
inline __attribute__((always_inline)) void EndInput(ExplodeState* s, BitInput* in, uint16_t got) {
    s->inputEnded = 1;
    __builtin_memset(const_cast<uint8_t*>(in->realEnd), 0, INPUT_PAD); // a few stores
    // Behind a call that found nothing, the few bytes kept take checked items. Bytes said to
    // be the last (a small entry's, in one call) take the hand-written body to their end and
    // beyond (BodyPhases), and leave the C++ loop the items in front of their last
    // ITEM_INPUT bytes unchecked.
    if (got == 0)
        in->safe = s->input - 1;
    else
        in->safe = HAND_BODY ? in->realEnd + PAST_END : in->realEnd - ITEM_INPUT;
}

// Moves the unread input bytes to the front and asks for more behind them; after the end,
// pads with zero bytes. Called when fewer than ITEM_INPUT bytes are at hand and the input has
// not ended. A stream the caller holds (read null) is taken from there, a fill at a time.
void TopUp(ExplodeState* s, BitInput* in) {
    uint8_t* to = s->input;
    for (const uint8_t* p = in->next; p < in->realEnd; p++)
        *to++ = *p;
    in->next = s->input;
    uint16_t room = INPUT_BYTES;
    uint16_t got;
    if (s->read) {
        got = s->read(to, &room, s->context);
        if (got > INPUT_BYTES)
            got = INPUT_BYTES;
    } else {
        got = s->heldLeft < INPUT_BYTES ? s->heldLeft : INPUT_BYTES;
        if (got != 0)
            BlockCopy(to, s->held, got);
        s->held += got;
        s->heldLeft = static_cast<uint16_t>(s->heldLeft - got);
        if (s->heldLeft == 0)
            room = 0; // the stream's last bytes
    }
    in->realEnd = to + got;
    if (got != 0 && room != 0) {
        to[got] = 0; // a refill reads up to two bytes behind the data
        to[got + 1] = 0;
        in->safe = in->realEnd - ITEM_INPUT;
        return;
    }
    EndInput(s, in, got);
}

// The count of bits in the buffer. The DOS program's 32-bit buffer keeps it as one set bit
// above its bits, which spares it a register and an update at each use of bits; a refill
// finds the count by a scan for that bit. The host's 64-bit buffer, in a machine with
// registers to spare, keeps the count beside it, out of the chain of the buffer's values.
const bool MARKED = sizeof(BitBuffer) == 4;
const BitBuffer EMPTY_BITS = MARKED ? 1 : 0;

inline __attribute__((always_inline)) uint16_t BitCount(BitBuffer bits, uint16_t count) {
    // The set bit's place: the width less one has every bit of a place set.
    if (MARKED)
        return static_cast<uint16_t>((sizeof(unsigned long) * 8 - 1) ^ __builtin_clzl(bits));
    return count;
}

// True when the buffer holds at least n bits.
inline __attribute__((always_inline)) bool Holds(BitBuffer bits, uint16_t count, uint16_t n) {
    return MARKED ? bits >= BitBuffer(1) << n : count >= n;
}

inline __attribute__((always_inline)) bool Short(BitBuffer bits, uint16_t count) {
    return !Holds(bits, count, 16);
}

// Tops the buffer up to 16 bits or more: enough for any one part of an item. The host's
// buffer takes all the whole bytes it has room for, without a test: 56 bits or more hold a
// whole copy (30 bits) behind a literal (14 bits at most). The bits above the count are
// those of the next byte, which the next top-up writes again alike.
inline __attribute__((always_inline)) void Refill(BitBuffer& bits, uint16_t& count,
                                                  const uint8_t*& next) {
    if (WIDE) {
        BitBuffer word;
        __builtin_memcpy(&word, next, sizeof word);
        bits |= word << count;
        next += (63 - count) >> 3;
        count = static_cast<uint16_t>(count | 56);
        return;
    }
    if (Short(bits, count)) {
        // One load of the buffer's width, cut to the bytes taken: the bytes behind them are
        // read but not used. With the marked count, adding them less one at the set bit
        // clears that bit and sets the one above them.
        const BitBuffer taken = (BitBuffer(1) << REFILL_BYTES * 8) - 1;
        BitBuffer word;
        __builtin_memcpy(&word, next, sizeof word);
        if (MARKED) {
            bits += ((word & taken) + taken) << BitCount(bits, count);
        } else {
            bits |= (word & taken) << count;
            count = static_cast<uint16_t>(count + REFILL_BYTES * 8);
        }
        next += REFILL_BYTES;
    }
}

inline __attribute__((always_inline)) void Drop(BitBuffer& bits, uint16_t& count, uint16_t used) {
    bits >>= used;
    if (!MARKED)
        count = static_cast<uint16_t>(count - used);
}

// True when the bits taken so far reach into the zero bytes behind the input's end.
inline __attribute__((always_inline)) bool
UsedPadding(BitBuffer bits, uint16_t count, const uint8_t* next, const uint8_t* realEnd) {
    return next > realEnd && static_cast<uint16_t>(next - realEnd) * 8u > BitCount(bits, count);
}

// The entry a second-level link leads to. Taking SUBTABLE off the link folds into the address.
// With the hand-written body, the body's table of long literals (explode_body.h) holds it, by
// the 9 bits behind the 5 that all such codes start with; the bias in its low byte lies above
// the bits used.
inline __attribute__((always_inline)) unsigned SubEntry(const uint16_t* items, unsigned link,
                                                        BitBuffer bits) {
    if (HAND_BODY)
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(items) +
                                                 EXPLODE_BODY_LONG_LITERALS)[bits >> 5 & 0x1FF];
    return items[(bits >> ITEM_ROOT_BITS & ((1u << ITEM_SUB_BITS) - 1)) + (link >> 3) -
                 (SUBTABLE >> 3)];
}

// Takes one coded literal off the host's bit buffer. The shift waits only for the root
// entry; the second-level load, chosen without a branch, gives the value beside it.
inline __attribute__((always_inline)) uint8_t WideLiteral(const uint16_t* items, BitBuffer& bits,
                                                          uint16_t& count) {
    unsigned root = bits & (ITEM_ROOT - 1);
    uint16_t entry = items[root];
    unsigned sub = ITEM_ROOT + ((entry & WIDE_TABLE) >> 1) +
                   (bits >> ITEM_ROOT_BITS & ((1u << ITEM_SUB_BITS) - 1));
    unsigned toSub = 0u - (entry / WIDE_LINK & 1);
    uint16_t value = items[(sub & toSub) | (root & ~toSub)];
    if (entry & WIDE_MIXED)
        entry = items[sub];
    Drop(bits, count, entry & WIDE_USED);
    return static_cast<uint8_t>(value >> WIDE_VALUE);
}

enum { ITEM_NEXT = EXPLODE_BODY_GO_ON };

// The hand-written body's table of a plain stream's copy entries (explode_body.h).
void PreparePlainCopies(ExplodeState* s) {
    uint16_t* plain =
        reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(s) + EXPLODE_BODY_PLAIN_COPIES);
    for (uint16_t i = 0; i < 256; i++) {
        uint16_t entry = s->tables.items[2 * i + 1];
        bool resolved = (entry & (COPY | EXTRA)) == COPY;
        plain[i] = static_cast<uint16_t>(resolved ? entry - 1 : entry);
    }
}

// The hand-written body's table of a coded stream's long literals (explode_body.h): the
// second-level table that root slot r leads to holds entry k at (r >> 5) + 16 * k. Each
// entry's low byte is its bits used less 64 (the count the body adds it to carries the
// SUBTABLE flag's 64), which leaves the low 5 bits, a shift's count, as they are.
const uint16_t LONG_LITERAL_BIAS = 0xC0;
static_assert(SUBTABLE == 0x40 && (LONG_LITERAL_BIAS + SUBTABLE) % 256 == 0, "one bias");
void PrepareLongLiterals(ExplodeState* s, const uint16_t* items) {
    uint16_t* longs =
        reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(s) + EXPLODE_BODY_LONG_LITERALS);
    for (uint16_t r = 0; r < ITEM_ROOT; r = static_cast<uint16_t>(r + 2)) {
        if (!(items[r] & SUBTABLE))
            continue;
        const uint16_t* sub = items + ((items[r] - SUBTABLE) >> 3);
        for (uint16_t k = 0; k < (1u << ITEM_SUB_BITS); k++)
            longs[(r >> 5) + 16 * k] = static_cast<uint16_t>(sub[k] | LONG_LITERAL_BIAS);
    }
}

// Pointers in the body's record are offsets in the DOS program's one data segment. A
// template, as those below, only so that a build without the body never compiles it.
template <typename Byte> inline __attribute__((always_inline)) uint16_t NearOffset(const Byte* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// The body's record for a stream: what stays from run to run (the body changes none of it),
// in the early phase.
template <typename Record>
inline __attribute__((always_inline)) void BodyStream(ExplodeState* s, uint16_t dictCode,
                                                      uint16_t coded) {
    Record* body = &s->body;
    body->slideAt = NearOffset(s->slideAt);
    body->window = NearOffset(s->window);
    body->mode = static_cast<uint16_t>((3 * coded + dictCode - 4) * 2 + 1);
    body->low = static_cast<uint16_t>(dictCode << 8 | (8 - dictCode));
}

// The early phase is over: no copy can reach back before the window's first byte.
template <typename Record> inline __attribute__((always_inline)) void BodyLate(ExplodeState* s) {
    Record* body = &s->body;
    body->window = 0;
    body->mode = static_cast<uint16_t>(body->mode & ~1u);
}

// Unchecked items through the hand-written body, from out on; the body stops where the input
// needs a fill or the window a slide. Returns as DecodeItem does. In line in the one loop
// that runs the body for every coding and phase: a small stream's one run pays no call and
// no passing of its state.
template <typename Record>
inline __attribute__((always_inline)) int BodyItems(ExplodeState* s, BitInput* in,
                                                    uint8_t** outPlace) {
    auto pointer = [](uint16_t offset) {
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
    };
    Record* body = &s->body;
    body->bits = static_cast<uint32_t>(in->bits);
    body->next = NearOffset(in->next);
    body->out = NearOffset(*outPlace);
    body->safe = NearOffset(in->safe);
    int result = ExplodeBody16(s);
    in->bits = body->bits;
    in->next = pointer(body->next);
    *outPlace = pointer(body->out);
    return result;
}

// The distance and the copy of an item whose length is known. Lengths resolved in the root
// (long clear) are at most 23: their copy needs no test for a long one.
template <bool checked, bool early, bool mayBeLong>
inline __attribute__((always_inline)) int
CopyItem(ExplodeState* s, BitBuffer& bits, uint16_t& count, const uint8_t*& next,
         const uint8_t* realEnd, uint8_t*& out, uint16_t dictCode, const uint8_t* slideAt,
         unsigned length) {
    unsigned entry;
    if (!WIDE)
        Refill(bits, count, next);
    entry = s->tables.distances[bits & 0xFF];
    Drop(bits, count, entry & (WIDE ? WIDE_USED : USED_BITS));
    uint16_t low = length == 2 ? EXPLODE_SHORT_COPY_BITS : dictCode;
    // The low bits are what the drop takes off: the buffer less its rest shifted back, so
    // that no mask is needed.
    BitBuffer taken = bits;
    Drop(bits, count, low);
    unsigned symbol = entry >> (WIDE ? WIDE_VALUE : 8);
    uint16_t distance = static_cast<uint16_t>(((symbol - bits) << low) + taken + 1);
    if (checked && UsedPadding(bits, count, next, realEnd))
        return EXPLODE_INPUT_ENDED;
    const uint8_t* from = out - distance;
    if (early && from < s->window)
        return EXPLODE_INVALID;
    if (WIDE && (!mayBeLong || length <= SHORT_COPY) && distance >= 8) {
        // 8 bytes at a time on the host, each read after the one before is in place.
        __builtin_memcpy(out, from, 8);
        __builtin_memcpy(out + 8, from + 8, 8);
        if (length > 16) {
            __builtin_memcpy(out + 16, from + 16, 8);
            __builtin_memcpy(out + 24, from + 24, 8);
        }
    } else if ((!mayBeLong || length <= SHORT_COPY) && distance >= 4) {
        // 4 bytes at a time, each read after the one before is in place.
        __builtin_memcpy(out, from, 4);
        __builtin_memcpy(out + 4, from + 4, 4);
        if (length > 8) {
            __builtin_memcpy(out + 8, from + 8, 4);
            __builtin_memcpy(out + 12, from + 12, 4);
            if (length > 16) {
                __builtin_memcpy(out + 16, from + 16, 4);
                __builtin_memcpy(out + 20, from + 20, 4);
                __builtin_memcpy(out + 24, from + 24, 4);
                __builtin_memcpy(out + 28, from + 28, 4);
            }
        }
    } else {
        BlockRepeat(out, from, static_cast<uint16_t>(length));
    }
    CountCopy(s, length);
    out += length;
    if (out > slideAt)
        out = Slide(s, out);
    return ITEM_NEXT;
}

// Decodes one item at out. With checked set, input may be short: an item that reaches past
// the end ends decoding before it takes effect. Returns ITEM_NEXT to go on, or the result
// of Explode. With copyKnown set, a coded literal run has found the item to be a copy and
// left the bits for its first part. With early set, the window may not hold a dictionary's
// worth yet, and each copy is checked for reaching back before its first byte.
template <bool checked, uint16_t coded, bool early, bool copyKnown = false>
inline __attribute__((always_inline)) int
DecodeItem(ExplodeState* s, BitBuffer& bits, uint16_t& count, const uint8_t*& next,
           const uint8_t* realEnd, uint8_t*& out, uint16_t dictCode, const uint8_t* slideAt) {
    const uint16_t* items = s->tables.items;
    if (!copyKnown)
        Refill(bits, count, next);
    unsigned entry;
    if (copyKnown) {
        entry = items[bits & (ITEM_ROOT - 1)];
    } else if (!coded) {
        if (WIDE && !checked && !(bits & 1)) {
            // Up to 6 plain literals at once: 56 bits or more hold 6 of 9 bits. All 6 are
            // stored; those behind the first copy flag are overwritten by what follows.
            unsigned taken = static_cast<unsigned>(__builtin_ctzll((bits & SIX_FLAGS) | SIX_END));
            for (unsigned i = 0; i < 6; i++)
                out[i] = static_cast<uint8_t>(static_cast<uint64_t>(bits) >> (9 * i + 1));
            out += taken / 9;
            CountLiterals(s, taken / 9);
            Drop(bits, count, static_cast<uint16_t>(taken));
            return ITEM_NEXT;
        }
        if (!(bits & 1)) {
            // Plain literals come in runs: two at once where the buffer holds both.
            if (!checked && !(bits & 1u << 9) && Holds(bits, count, 18)) {
                out[0] = static_cast<uint8_t>(bits >> 1);
                out[1] = static_cast<uint8_t>(bits >> 10);
                Drop(bits, count, 18);
                out += 2;
                CountLiterals(s, 2);
                return ITEM_NEXT;
            }
            uint8_t literal = static_cast<uint8_t>(bits >> 1);
            Drop(bits, count, 9);
            if (checked && UsedPadding(bits, count, next, realEnd))
                return EXPLODE_INPUT_ENDED;
            *out++ = literal;
            CountLiterals(s, 1);
            return ITEM_NEXT;
        }
        entry = items[bits & (ITEM_ROOT - 1)];
    } else if (WIDE && !(bits & 1)) {
        uint8_t literal = WideLiteral(items, bits, count);
        if (checked && UsedPadding(bits, count, next, realEnd))
            return EXPLODE_INPUT_ENDED;
        *out++ = literal;
        CountLiterals(s, 1);
        return ITEM_NEXT;
    } else {
        entry = items[bits & (ITEM_ROOT - 1)];
        if (!WIDE && !(entry & COPY)) {
            if (entry & SUBTABLE)
                entry = SubEntry(items, entry, bits);
            Drop(bits, count, entry & USED_BITS);
            if (checked && UsedPadding(bits, count, next, realEnd))
                return EXPLODE_INPUT_ENDED;
            *out++ = static_cast<uint8_t>(entry >> 8);
            CountLiterals(s, 1);
            return ITEM_NEXT;
        }
    }
    Drop(bits, count, entry & USED_BITS);
    unsigned length = entry >> 8;
    bool mayBeLong = entry & EXTRA;
    if (mayBeLong) {
        uint16_t symbol = entry >> 8;
        uint16_t extra = ExplodeLengthExtra[symbol];
        length = static_cast<unsigned>(ExplodeLengthBase[symbol] + (bits & ((1u << extra) - 1)));
        Drop(bits, count, extra);
        if (length == EXPLODE_END_LENGTH) {
            if (checked && UsedPadding(bits, count, next, realEnd))
                return EXPLODE_INPUT_ENDED;
            // Whole bytes still in the bit buffer were read ahead; the bits left of a
            // partly used byte belong to the end code's own byte.
            s->unused = static_cast<uint16_t>((realEnd - next) + BitCount(bits, count) / 8);
            return EXPLODE_OK;
        }
    }
    return mayBeLong ? CopyItem<checked, early, true>(s, bits, count, next, realEnd, out, dictCode,
                                                      slideAt, length)
                     : CopyItem<checked, early, false>(s, bits, count, next, realEnd, out, dictCode,
                                                       slideAt, length);
}

// Most items are literals, and literals come in runs: this loop takes coded literals one
// after the other with no more checks than a refill needs. With 16 bits or more at hand it
// decodes literals until the next item is a copy (false: the bit buffer holds 16 bits or
// more for it, WHOLE_COPY on the host) or the input needs a fill (true).
inline __attribute__((always_inline)) bool LiteralRun(ExplodeState* s, BitBuffer& bits,
                                                      uint16_t& count, const uint8_t*& next,
                                                      const uint8_t* safe, uint8_t*& out) {
    const uint16_t* items = s->tables.items;
    for (;;) {
        if (WIDE) {
            // The item's first bit tells a copy before any table load.
            if (bits & 1)
                return false;
            *out++ = WideLiteral(items, bits, count);
        } else {
            uint16_t entry = items[bits & (ITEM_ROOT - 1)];
            if (entry & COPY)
                return false;
            if (entry & SUBTABLE)
                entry = SubEntry(items, entry, bits);
            Drop(bits, count, entry & USED_BITS);
            *out++ = static_cast<uint8_t>(entry >> 8);
        }
        CountLiterals(s, 1);
        if (WIDE ? count < WHOLE_COPY : Short(bits, count)) {
            if (next > safe)
                return true;
            Refill(bits, count, next);
        }
    }
}

// The items behind the input's end, each checked, to the stream's end. Both phases share it
// (early: copies are checked for reaching back before the first byte).
// The caller's loop passes copies of its state, so that none of its own has its address taken
// and all of it can stay in registers.
template <uint16_t coded>
__attribute__((noinline)) int CheckedItems(ExplodeState* s, BitInput in, uint8_t** outPlace,
                                           uint16_t dictCode) {
    BitBuffer bits = in.bits;
    uint16_t count = in.count;
    const uint8_t* next = in.next;
    uint8_t* out = *outPlace;
    const uint8_t* const slideAt = s->slideAt;
    int result;
    for (;;) {
        if (out > slideAt)
            out = Slide(s, out);
        result =
            DecodeItem<true, coded, true>(s, bits, count, next, in.realEnd, out, dictCode, slideAt);
        if (result != ITEM_NEXT)
            break;
    }
    *outPlace = out;
    return result;
}

// The decoding loop for one literal coding and phase. The early phase ends with ITEM_NEXT
// once the window holds a dictionary's worth, from where no copy can reach back before its
// first byte: a slide keeps that much, so it stays true. In and out carry the decoding's
// place from one phase to the next.
template <uint16_t coded, bool early>
int DecodeItems(ExplodeState* s, BitInput* in, uint8_t*& outPlace, uint16_t dictCode) {
    BitBuffer bits = in->bits;
    uint16_t count = in->count;
    const uint8_t* next = in->next;
    const uint8_t* safe = in->safe;
    const uint8_t* realEnd = in->realEnd;
    uint8_t* out = outPlace;
    const uint8_t* const slideAt = s->slideAt;
    int result;
    for (;;) {
        if (next > safe) {
            if (out > slideAt)
                out = Slide(s, out);
            if (early && out >= s->window + s->dictBytes) {
                *in = {bits, count, next, safe, realEnd};
                result = ITEM_NEXT;
                break;
            }
            BitInput io = {bits, count, next, safe, realEnd};
            while (io.next > io.safe && !s->inputEnded)
                TopUp(s, &io);
            next = io.next;
            safe = io.safe;
            realEnd = io.realEnd;
            // Bytes said to be the last leave the items in front of their last ITEM_INPUT
            // bytes unchecked, as in a stream of one fill.
            if (s->inputEnded && next > safe) {
                uint8_t* tailOut = out;
                result =
                    CheckedItems<coded>(s, {bits, count, next, safe, realEnd}, &tailOut, dictCode);
                out = tailOut;
                break;
            }
        }
        // Plain literals take so few instructions that the run's own checks do not pay.
        if (coded) {
            Refill(bits, count, next);
            if (LiteralRun(s, bits, count, next, safe, out))
                continue;
        }
        result = coded ? DecodeItem<false, coded, early, true>(s, bits, count, next, realEnd, out,
                                                               dictCode, slideAt)
                       : DecodeItem<false, coded, early>(s, bits, count, next, realEnd, out,
                                                         dictCode, slideAt);
        if (result != ITEM_NEXT)
            break;
    }
    outPlace = out;
    return result;
}

// Both phases of one literal coding.
template <uint16_t coded> int DecodePhases(ExplodeState* s, BitInput* in, uint16_t dictCode) {
    uint8_t* out = s->window;
    int result = DecodeItems<coded, true>(s, in, out, dictCode);
    if (result == ITEM_NEXT)
        result = DecodeItems<coded, false>(s, in, out, dictCode);
    Deliver(s, out);
    return result;
}

// The DOS build's loop around the hand-written body, for both codings and phases: the body
// decodes until the input needs a fill or the window a slide. Once the input has ended, the
// body also takes the stream's last items, reading on into the zero bytes behind its end
// (TopUp's safe limit lies just behind it), which spares a whole stream the checked items.
// A run of the body that used any of those zero bytes' bits, or found a copy reaching back
// too far, is done again from its start by the checked items, which tell how and where
// decoding really ends. Nothing that run decoded has gone to the write callback: only a
// slide, between runs, hands bytes on.
template <typename Record>
int BodyPhases(ExplodeState* s, BitInput* in, uint16_t dictCode, uint16_t coded) {
    uint8_t* out = s->window;
    bool early = true;
    BodyStream<Record>(s, dictCode, coded);
    int result;
    for (;;) {
        if (in->next > in->safe) {
            if (early && out >= s->window + s->dictBytes) {
                early = false;
                BodyLate<Record>(s);
            }
            while (in->next > in->safe && !s->inputEnded)
                TopUp(s, in);
        }
        // The body moves only these on.
        const BitBuffer startBits = in->bits;
        const uint8_t* const startNext = in->next;
        uint8_t* const startOut = out;
        bool checked = in->next > in->safe;
        int ahead = 0;
        if (!checked) {
            result = BodyItems<Record>(s, in, &out);
            // The whole bytes read ahead of the place the body stopped at: below zero where
            // its bits reach into the zero bytes behind the input's end. A copy found
            // reaching back too far may have taken its distance from those: the checked
            // items tell.
            ahead = static_cast<int>(in->realEnd - in->next) + BitCount(in->bits, 0) / 8;
            checked = s->inputEnded && (result == EXPLODE_INVALID || ahead < 0);
        }
        if (checked) {
            in->bits = startBits;
            in->next = startNext;
            out = startOut;
            result = coded ? CheckedItems<1>(s, *in, &out, dictCode)
                           : CheckedItems<0>(s, *in, &out, dictCode);
            break;
        }
        if (result == EXPLODE_OK)
            s->unused = static_cast<uint16_t>(ahead);
        if (result != ITEM_NEXT)
            break;
        if (out > s->slideAt) {
            out = Slide(s, out);
            if (early) { // a slide keeps a dictionary's worth
                early = false;
                BodyLate<Record>(s);
            }
        }
    }
    Deliver(s, out);
    return result;
}

int Decode(ExplodeState* s, BitInput* in) {
    s->outDone = s->window;
    while (in->realEnd - in->next < ITEM_INPUT && !s->inputEnded)
        TopUp(s, in);
    // The header is two whole bytes: the bit buffer starts empty behind them.
    if (in->realEnd - in->next < 2)
        return EXPLODE_INPUT_ENDED;
    uint16_t coded = in->next[0];
    uint16_t dictCode = in->next[1];
    in->next += 2;
    if (coded > 1 || dictCode < 4 || dictCode > 6)
        return EXPLODE_INVALID;
    s->dictBytes = static_cast<uint16_t>(64u << dictCode);
    s->slideAt = s->window + SLIDE_AT;
    if constexpr (HAND_BODY)
        return BodyPhases<ExplodeBodyRecord>(s, in, dictCode, coded);
    return coded ? DecodePhases<1>(s, in, dictCode) : DecodePhases<0>(s, in, dictCode);
}

ExplodeState* Started(void* work, ExplodeReadFn read, ExplodeWriteFn write, void* context) {
    ExplodeState* s = static_cast<ExplodeState*>(work);
    s->read = read;
    s->write = write;
    s->context = context;
    s->dictBytes = 0;
    s->inputEnded = 0;
    s->unused = 0;
    if (COUNTS)
        s->counts = ExplodeCounts();
    return s;
}

} // namespace

void ExplodePrepare(void* work) {
    ExplodeState* s = static_cast<ExplodeState*>(work);
    uint16_t* scratch = reinterpret_cast<uint16_t*>(s->window);
    if (!HAND_BODY) {
        PrepareTables(&s->tables, s->tables.items, scratch);
        return;
    }
    // The whole item table in the window, behind the codes, and the root from there.
    uint16_t* items = scratch + EXPLODE_LITERAL_CODES;
    PrepareTables(&s->tables, items, scratch);
    BlockCopy(s->tables.items, items, sizeof s->tables.items);
    PreparePlainCopies(s);
    PrepareLongLiterals(s, items);
}

int ExplodePrepared(ExplodeReadFn read, ExplodeWriteFn write, void* work, void* context) {
    ExplodeState* s = Started(work, read, write, context);
    BitInput in = {EMPTY_BITS, 0, s->input, s->input - 1, s->input};
    return Decode(s, &in);
}

int ExplodePreparedHeld(const uint8_t* bytes, uint16_t count, ExplodeWriteFn write, void* work,
                        void* context) {
    ExplodeState* s = Started(work, nullptr, write, context);
    BitInput in = {EMPTY_BITS, 0, s->input, s->input - 1, s->input};
    if (count > INPUT_BYTES) { // TopUp takes it a fill at a time
        s->held = bytes;
        s->heldLeft = count;
        return Decode(s, &in);
    }
    // One fill, the last: as TopUp would take it, with no more to ask for.
    if (count != 0)
        BlockCopy(s->input, bytes, count);
    in.realEnd = s->input + count;
    EndInput(s, &in, count);
    return Decode(s, &in);
}

int Explode(ExplodeReadFn read, ExplodeWriteFn write, void* work, void* context) {
    ExplodePrepare(work);
    return ExplodePrepared(read, write, work, context);
}

uint16_t ExplodeUnusedInput(const void* work) {
    return static_cast<const ExplodeState*>(work)->unused;
}

// Only a counting build defines it, so that a program that would read counts from any other
// fails to link, and the DOS program carries none of it.
#if DUNMERE_EXPLODE_COUNTS
const ExplodeCounts* ExplodeCountsOf(const void* work) {
    return &static_cast<const ExplodeState*>(work)->counts;
}
#endif
