// explode.cpp - table-driven implode decoder; the contract is in explode.h.
//
// Format notes:
// - Bits are taken from the least significant end of each byte. The decoder keeps up to 32
//   of them in a register-sized buffer and tops it up to 24 or more before each part of an
//   item: a literal needs at most 1 + 13 bits, a copy 1 + 7 + 8 bits for its length and
//   8 + 6 bits for its distance.
// - Each item starts with one bit: 0 for a literal, 1 for a copy (a length, then a distance).
// - The three Huffman codes are fixed. Their codes follow from the lengths alone: counting
//   up from zero in order of (length, symbol) gives each symbol a number, and the stream
//   holds that number with every bit inverted, most significant bit first.
// - Plain literals and all extra bits are raw values, least significant bit first.
// - The distance is the distance symbol shifted left by the dictionary size code (by 2 for
//   a copy of length 2, which keeps such copies within 256 bytes), plus that many raw low
//   bits, plus one. Copies may overlap their own output (distance 1 repeats one byte).

#include "codec/explode.h"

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

const uint16_t INPUT_BYTES = 2048;
const uint16_t WINDOW_BYTES = 8192;
// Copies of distance 8 or more move 8 bytes at a time and may store up to 7 bytes past
// their end; the window keeps room for the longest copy and that overrun behind outPos.
const uint16_t COPY_OVERRUN = 8;
const uint16_t SLIDE_AT = WINDOW_BYTES - EXPLODE_MAX_MATCH - COPY_OVERRUN;

// Lookup tables are indexed by the next bits of the stream. A literal code may take 13 bits;
// its table resolves 8 at once and sends the rarer longer codes to small second-level
// tables. Entries: symbol | code bits << 8, or SUBTABLE | sub-index bits << 10 | offset.
const uint16_t LITERAL_ROOT_BITS = 8;
const uint16_t LENGTH_ROOT_BITS = 7;
const uint16_t DISTANCE_ROOT_BITS = 8;
// 256 root entries and 202 in second-level tables, as the literal code lengths require.
const uint16_t LITERAL_TABLE_ENTRIES = 458;
const uint16_t SUBTABLE = 0x8000;

struct ExplodeState {
    ExplodeReadFn read;
    ExplodeWriteFn write;
    void* context;
    const uint8_t* inNext;
    const uint8_t* inEnd;
    uint16_t outPos;  // window index of the next decoded byte
    uint16_t outDone; // window bytes before this index have gone to the write callback
    uint16_t dictBytes;
    uint8_t inputEnded;
    uint16_t unused; // input bytes behind the end code, once it has been met
    uint16_t lengthTable[1u << LENGTH_ROOT_BITS];
    uint16_t distanceTable[1u << DISTANCE_ROOT_BITS];
    uint16_t literalTable[LITERAL_TABLE_ENTRIES];
    uint8_t input[INPUT_BYTES];
    uint8_t window[WINDOW_BYTES];
};

static_assert(sizeof(ExplodeState) <= EXPLODE_WORK_BYTES, "work area too small");
static_assert(EXPLODE_LITERAL_CODES * 2 <= WINDOW_BYTES, "codes are built in the window");

// Fills a lookup table for a fixed code; codes is scratch room for count entries.
void BuildTable(uint16_t* table, uint16_t rootBits, const uint8_t* bits, uint16_t count,
                uint16_t* codes) {
    ExplodeMakeCodes(bits, count, codes);
    uint16_t rootSize = static_cast<uint16_t>(1u << rootBits);
    uint16_t rootMask = static_cast<uint16_t>(rootSize - 1);
    for (uint16_t i = 0; i < rootSize; i++)
        table[i] = 0;
    // A root slot shared by longer codes gets a second-level table as wide as the longest.
    for (uint16_t symbol = 0; symbol < count; symbol++) {
        if (bits[symbol] <= rootBits)
            continue;
        uint16_t want = static_cast<uint16_t>(SUBTABLE | (bits[symbol] - rootBits) << 10);
        uint16_t& slot = table[codes[symbol] & rootMask];
        if (slot < want)
            slot = want;
    }
    uint16_t used = rootSize;
    for (uint16_t i = 0; i < rootSize; i++) {
        if (table[i] & SUBTABLE) {
            table[i] = static_cast<uint16_t>(table[i] | used);
            used = static_cast<uint16_t>(used + (1u << (table[i] >> 10 & 7)));
        }
    }
    for (uint16_t symbol = 0; symbol < count; symbol++) {
        uint16_t length = bits[symbol];
        uint16_t entry = static_cast<uint16_t>(symbol | length << 8);
        uint16_t code = codes[symbol];
        if (length <= rootBits) {
            for (uint16_t i = code; i < rootSize; i = static_cast<uint16_t>(i + (1u << length)))
                table[i] = entry;
            continue;
        }
        uint16_t link = table[code & rootMask];
        uint16_t* sub = table + (link & 0x3FF);
        uint16_t subSize = static_cast<uint16_t>(1u << (link >> 10 & 7));
        uint16_t step = static_cast<uint16_t>(1u << (length - rootBits));
        for (uint16_t i = static_cast<uint16_t>(code >> rootBits); i < subSize;
             i = static_cast<uint16_t>(i + step))
            sub[i] = entry;
    }
}

// Asks for more input. 0 once the read callback has reported the end.
int Fetch(ExplodeState* s) {
    if (s->inputEnded)
        return 0;
    uint16_t count = INPUT_BYTES;
    uint16_t got = s->read(s->input, &count, s->context);
    if (got == 0) {
        s->inputEnded = 1;
        return 0;
    }
    if (got > INPUT_BYTES)
        got = INPUT_BYTES;
    s->inNext = s->input;
    s->inEnd = s->input + got;
    return 1;
}

void Deliver(ExplodeState* s) {
    uint16_t count = static_cast<uint16_t>(s->outPos - s->outDone);
    if (count != 0)
        s->write(s->window + s->outDone, &count, s->context);
    s->outDone = s->outPos;
}

// Hands the window's new bytes on and keeps the last dictionary's worth for later copies
// at the front. The move runs forwards over a gap of more than 8 bytes, so 4-byte steps
// never overwrite bytes still to be read.
void Slide(ExplodeState* s) {
    Deliver(s);
    uint8_t* to = s->window;
    const uint8_t* from = s->window + s->outPos - s->dictBytes;
    for (uint16_t i = 0; i < s->dictBytes; i = static_cast<uint16_t>(i + 4))
        __builtin_memcpy(to + i, from + i, 4);
    s->outPos = s->outDone = s->dictBytes;
}

// The bit buffer and input position of the decoding loop. Once input has ended the buffer
// is padded with zero bits counted in pad; a symbol that used any of them ends decoding
// with EXPLODE_INPUT_ENDED before it takes effect.
struct BitInput {
    uint32_t bits;
    uint16_t count;
    uint16_t pad;
    const uint8_t* next;
    const uint8_t* end;
};

// Tops the buffer up to at least 24 bits, enough for any of the three parts of an item. With
// 4 bytes at hand it takes a whole word and keeps the bytes that fit, without a loop.
inline __attribute__((always_inline)) void Refill(ExplodeState* s, BitInput* in) {
    if (in->count >= 24)
        return;
    if (in->end - in->next >= 4) {
        const uint8_t* p = in->next;
        uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        in->bits |= word << in->count;
        in->next += (31 - in->count) >> 3;
        in->count |= 24;
        return;
    }
    while (in->count < 24) {
        if (in->next == in->end) {
            if (!Fetch(s)) {
                in->count = static_cast<uint16_t>(in->count + 8);
                in->pad = static_cast<uint16_t>(in->pad + 8);
                continue;
            }
            in->next = s->inNext;
            in->end = s->inEnd;
        }
        in->bits |= static_cast<uint32_t>(*in->next++) << in->count;
        in->count = static_cast<uint16_t>(in->count + 8);
    }
}

inline __attribute__((always_inline)) void Drop(BitInput* in, uint16_t used) {
    in->bits >>= used;
    in->count = static_cast<uint16_t>(in->count - used);
}

// Repeats length bytes from distance back at to. A copy may overlap its own output; with
// distance 8 or more each 8-byte step reads only bytes already in place.
inline __attribute__((always_inline)) void CopyBack(uint8_t* to, uint16_t distance,
                                                    uint16_t length) {
    const uint8_t* from = to - distance;
    if (distance >= 8) {
        int16_t left = static_cast<int16_t>(length);
        do {
            __builtin_memcpy(to, from, 8);
            to += 8;
            from += 8;
            left = static_cast<int16_t>(left - 8);
        } while (left > 0);
        return;
    }
    do
        *to++ = *from++;
    while (--length);
}

// The decoding loop. Bit buffer and positions live in locals, so that stores into the window
// cannot force them back to memory; state goes back into s around each callback.
int Decode(ExplodeState* s) {
    BitInput in = {0, 0, 0, s->inNext, s->inEnd};
    uint8_t* window = s->window;
    Refill(s, &in);
    uint16_t coded = static_cast<uint16_t>(in.bits & 0xFF);
    uint16_t dictCode = static_cast<uint16_t>(in.bits >> 8 & 0xFF);
    Drop(&in, 16);
    if (in.count < in.pad)
        return EXPLODE_INPUT_ENDED;
    if (coded > 1 || dictCode < 4 || dictCode > 6)
        return EXPLODE_INVALID;
    s->dictBytes = static_cast<uint16_t>(64u << dictCode);
    if (coded)
        BuildTable(s->literalTable, LITERAL_ROOT_BITS, ExplodeLiteralBits, EXPLODE_LITERAL_CODES,
                   reinterpret_cast<uint16_t*>(window));
    uint16_t pos = s->outPos;
    for (;;) {
        Refill(s, &in);
        if (pos > SLIDE_AT) {
            s->outPos = pos;
            Slide(s);
            pos = s->outPos;
        }
        if (!(in.bits & 1)) {
            if (!coded) {
                // Plain literals take 9 bits: a refilled buffer always holds one, and often
                // the flag and value of a second.
                uint8_t literal = static_cast<uint8_t>(in.bits >> 1);
                Drop(&in, 9);
                if (in.count < in.pad)
                    break;
                window[pos++] = literal;
                if (!(in.bits & 1) && in.count >= 9 + in.pad) {
                    window[pos++] = static_cast<uint8_t>(in.bits >> 1);
                    Drop(&in, 9);
                }
                continue;
            }
            uint16_t entry = s->literalTable[in.bits >> 1 & 0xFF];
            if (entry & SUBTABLE)
                entry = s->literalTable[(entry & 0x3FF) + (in.bits >> (1 + LITERAL_ROOT_BITS) &
                                                           ((1u << (entry >> 10 & 7)) - 1))];
            Drop(&in, static_cast<uint16_t>(1 + (entry >> 8)));
            if (in.count < in.pad)
                break;
            window[pos++] = static_cast<uint8_t>(entry);
            continue;
        }
        uint16_t entry = s->lengthTable[in.bits >> 1 & 0x7F];
        uint16_t symbol = entry & 0xF;
        Drop(&in, static_cast<uint16_t>(1 + (entry >> 8)));
        uint16_t extra = ExplodeLengthExtra[symbol];
        uint16_t length =
            static_cast<uint16_t>(ExplodeLengthBase[symbol] + (in.bits & ((1u << extra) - 1)));
        Drop(&in, extra);
        if (length == EXPLODE_END_LENGTH) {
            s->outPos = pos;
            if (in.count < in.pad)
                return EXPLODE_INPUT_ENDED;
            // Whole bytes still in the bit buffer were read ahead; the bits left of a
            // partly used byte belong to the end code's own byte.
            s->unused = static_cast<uint16_t>((in.end - in.next) + (in.count - in.pad) / 8);
            return EXPLODE_OK;
        }
        Refill(s, &in);
        entry = s->distanceTable[in.bits & 0xFF];
        Drop(&in, static_cast<uint16_t>(entry >> 8));
        uint16_t low = length == 2 ? EXPLODE_SHORT_COPY_BITS : dictCode;
        uint16_t distance =
            static_cast<uint16_t>(((entry & 0x3F) << low) + (in.bits & ((1u << low) - 1)) + 1);
        Drop(&in, low);
        if (in.count < in.pad)
            break;
        if (distance > pos) {
            s->outPos = pos;
            return EXPLODE_INVALID;
        }
        CopyBack(window + pos, distance, length);
        pos = static_cast<uint16_t>(pos + length);
    }
    s->outPos = pos;
    return EXPLODE_INPUT_ENDED;
}

} // namespace

int Explode(ExplodeReadFn read, ExplodeWriteFn write, void* work, void* context) {
    ExplodeState* s = static_cast<ExplodeState*>(work);
    s->read = read;
    s->write = write;
    s->context = context;
    s->inNext = s->inEnd = s->input;
    s->outPos = s->outDone = 0;
    s->dictBytes = 0;
    s->inputEnded = 0;
    s->unused = 0;
    BuildTable(s->lengthTable, LENGTH_ROOT_BITS, ExplodeLengthBits, EXPLODE_LENGTH_CODES,
               reinterpret_cast<uint16_t*>(s->window));
    BuildTable(s->distanceTable, DISTANCE_ROOT_BITS, ExplodeDistanceBits, EXPLODE_DISTANCE_CODES,
               reinterpret_cast<uint16_t*>(s->window));
    int result = Decode(s);
    Deliver(s);
    return result;
}

uint16_t ExplodeUnusedInput(const void* work) {
    return static_cast<const ExplodeState*>(work)->unused;
}
