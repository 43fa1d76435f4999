// implode.cpp - price-driven implode encoder; the contract is in implode.h.
//
// The encoder runs in three passes over the whole input: a match finder reports, at each
// position, the nearest distance for every copy length it can offer; a forward pass keeps
// the cheapest price in bits of reaching each position and the step that got there; a walk
// back from the end collects the steps, which are then written out.
//
// Format facts the prices rest on:
// - A literal costs its flag bit and 8 bits (plain) or its literal code (coded).
// - A copy costs its flag bit, its length code and raw extra bits, its distance code and
//   the raw low distance bits. A copy of length 2 carries 2 low bits, so its distance is at
//   most 256; longer copies carry as many low bits as the dictionary size code (4 to 6).
// - Distance code lengths never fall as the symbol rises, so for one length the nearest
//   distance is never dearer than a farther one: "nearest distance per length" is all the
//   forward pass needs to find the true optimum.

#include "tools/implode/implode.h"

#include "codec/explode.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

const int32_t NONE = -1;
const uint32_t SLOTS = 8192; // more positions than the largest dictionary holds
const uint32_t SLOT_MASK = SLOTS - 1;
const uint32_t PRICE_RING = 1024; // more than one copy reaches ahead
const uint32_t UNREACHED = std::numeric_limits<uint32_t>::max();
const uint32_t SHORT_COPY_REACH = 64u << EXPLODE_SHORT_COPY_BITS;

// Fast level: candidates tried per position, and the copy length taken without weighing
// the positions inside it. Searching deep pays for itself: longer copies found mean more
// positions skipped.
const int FAST_CHAIN_DEPTH = 32;
const uint16_t FAST_TAKE_LENGTH = 8;
const uint32_t PROGRESS_STEP = 65536; // input bytes between reports to ImplodeOptions::progress
const int HASH3_BITS = 15;

struct Match {
    uint16_t length;   // the longest length reached at this distance
    uint16_t distance; // the nearest distance giving that length
};

// One step of the chosen sequence: a literal (length 1) or a copy.
struct Step {
    uint16_t length;
    uint16_t distance;
};

struct Format {
    uint16_t dictCode;
    uint16_t dictBytes;
    bool coded;
    uint16_t literalCodes[EXPLODE_LITERAL_CODES];
    uint16_t lengthCodes[EXPLODE_LENGTH_CODES];
    uint16_t distanceCodes[EXPLODE_DISTANCE_CODES];
    uint8_t lengthSymbol[EXPLODE_END_LENGTH + 1];
    // Prices in bits, flag bit included.
    uint32_t literalPrice[EXPLODE_LITERAL_CODES];
    uint32_t lengthPrice[EXPLODE_END_LENGTH + 1];
    uint16_t samePriceUpTo[EXPLODE_END_LENGTH + 1]; // the longest length priced alike
    uint32_t shortDistancePrice[SHORT_COPY_REACH + 1];
    uint32_t longDistancePrice[4096 + 1];
    std::atomic<uint64_t>* progress; // ImplodeOptions::progress
};

void FormatInit(Format* f, const ImplodeOptions& options) {
    f->coded = options.literals == IMPLODE_CODED_LITERALS;
    f->progress = options.progress;
    f->dictBytes = options.dictionaryBytes;
    f->dictCode = options.dictionaryBytes == 1024 ? 4 : options.dictionaryBytes == 2048 ? 5 : 6;
    ExplodeMakeCodes(ExplodeLiteralBits, EXPLODE_LITERAL_CODES, f->literalCodes);
    ExplodeMakeCodes(ExplodeLengthBits, EXPLODE_LENGTH_CODES, f->lengthCodes);
    ExplodeMakeCodes(ExplodeDistanceBits, EXPLODE_DISTANCE_CODES, f->distanceCodes);
    for (int b = 0; b < EXPLODE_LITERAL_CODES; b++)
        f->literalPrice[b] = 1u + (f->coded ? ExplodeLiteralBits[b] : 8u);
    for (int s = 0; s < EXPLODE_LENGTH_CODES; s++) {
        int first = ExplodeLengthBase[s];
        int last = first + (1 << ExplodeLengthExtra[s]) - 1;
        for (int length = first; length <= last; length++) {
            f->lengthSymbol[length] = static_cast<uint8_t>(s);
            f->lengthPrice[length] = 1u + ExplodeLengthBits[s] + ExplodeLengthExtra[s];
        }
    }
    for (int length = EXPLODE_MAX_MATCH; length >= EXPLODE_MIN_MATCH; length--) {
        bool alike =
            length < EXPLODE_MAX_MATCH && f->lengthPrice[length + 1] == f->lengthPrice[length];
        f->samePriceUpTo[length] =
            alike ? f->samePriceUpTo[length + 1] : static_cast<uint16_t>(length);
    }
    for (uint32_t d = 1; d <= SHORT_COPY_REACH; d++)
        f->shortDistancePrice[d] = ExplodeDistanceBits[(d - 1) >> EXPLODE_SHORT_COPY_BITS] +
                                   uint32_t{EXPLODE_SHORT_COPY_BITS};
    for (uint32_t d = 1; d <= 4096; d++)
        f->longDistancePrice[d] =
            d <= f->dictBytes ? ExplodeDistanceBits[(d - 1) >> f->dictCode] + f->dictCode : 0;
}

// How many bytes from start on a and b share, at most limit. Compares 8 bytes at a time.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
    uint32_t length = start;
    while (length + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y)
            return length + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        length++;
    return length;
}

// ---- Match finders ----------------------------------------------------------------------
// Each reports, for position i and copies of at most limit bytes, a list of Match entries
// with rising lengths and rising distances: entry k gives the nearest distance for every
// length above entry k-1's length up to its own. Find is called for every position in turn;
// Skip stands in for Find where the parser does not need the answer.

// Every earlier position whose next two bytes agree sits in one binary search tree, ordered
// by the bytes that follow, with newer positions nearer the root. Searching for the current
// position re-roots the tree at it. Nearer positions lie above farther ones, and the
// nearest position sharing a given prefix always lies on the search path, so each new
// longest length met on the way comes with its nearest distance: the list is exact.
struct TreeFinder {
    const uint8_t* data;
    uint32_t size;
    uint32_t window;
    std::vector<int32_t> root;
    std::vector<int32_t> smaller; // per slot: subtree of positions that sort before it
    std::vector<int32_t> larger;

    TreeFinder(const uint8_t* d, uint32_t n, uint32_t w)
        : data(d), size(n), window(w), root(65536, NONE), smaller(SLOTS, NONE),
          larger(SLOTS, NONE) {}

    int Find(uint32_t i, uint32_t limit, Match* out) {
        // With fewer than 2 bytes left no later position can copy from here either.
        if (limit < EXPLODE_MIN_MATCH)
            return 0;
        const uint8_t* here = data + i;
        int32_t& top = root[here[0] | here[1] << 8];
        int32_t node = top;
        top = static_cast<int32_t>(i);
        int32_t* smallerHook = &smaller[i & SLOT_MASK];
        int32_t* largerHook = &larger[i & SLOT_MASK];
        uint32_t smallerCommon = EXPLODE_MIN_MATCH;
        uint32_t largerCommon = EXPLODE_MIN_MATCH;
        uint32_t best = 1;
        int count = 0;
        for (;;) {
            // Positions below an expired one are older still.
            if (node == NONE || i - static_cast<uint32_t>(node) > window) {
                *smallerHook = *largerHook = NONE;
                return count;
            }
            const uint8_t* there = data + node;
            uint32_t length =
                CommonLength(there, here, std::min(smallerCommon, largerCommon), limit);
            if (length > best) {
                best = length;
                out[count++] = {static_cast<uint16_t>(length),
                                static_cast<uint16_t>(i - static_cast<uint32_t>(node))};
            }
            uint32_t slot = static_cast<uint32_t>(node) & SLOT_MASK;
            if (length == limit) {
                // The node can offer nothing the current position does not offer nearer.
                *smallerHook = smaller[slot];
                *largerHook = larger[slot];
                return count;
            }
            if (there[length] < here[length]) {
                *smallerHook = node;
                smallerHook = &larger[slot];
                node = *smallerHook;
                smallerCommon = length;
            } else {
                *largerHook = node;
                largerHook = &smaller[slot];
                node = *largerHook;
                largerCommon = length;
            }
        }
    }

    void Skip(uint32_t i, uint32_t limit) {
        Match ignored[EXPLODE_MAX_MATCH];
        Find(i, limit, ignored);
    }
};

// Hash chains: the nearest position with the same next two bytes, then up to
// FAST_CHAIN_DEPTH of the most recent positions with the same hash of the next three bytes. Table
// entries keep only the low 16 bits of a position: anything within the dictionary is recovered from
// them exactly, and an entry too old to be meant is weeded out by comparing the bytes.
struct ChainFinder {
    const uint8_t* data;
    uint32_t size;
    uint32_t window;
    std::vector<uint16_t> pairHead;
    std::vector<uint16_t> tripleHead;
    std::vector<uint16_t> tripleNext;

    ChainFinder(const uint8_t* d, uint32_t n, uint32_t w)
        : data(d), size(n), window(w), pairHead(65536), tripleHead(1u << HASH3_BITS),
          tripleNext(SLOTS) {}

    static uint32_t Hash3(const uint8_t* p) {
        uint32_t v = static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
        return (v * 2654435761u) >> (32 - HASH3_BITS);
    }

    // Distance back to the position whose low bits are stored, or 0 if out of reach.
    uint32_t Back(uint32_t i, uint16_t stored) const {
        uint32_t distance = static_cast<uint16_t>(i - stored);
        return distance != 0 && distance <= window && distance <= i ? distance : 0;
    }

    void Insert(uint32_t i, uint32_t limit) {
        if (limit >= 2)
            pairHead[data[i] | data[i + 1] << 8] = static_cast<uint16_t>(i);
        if (limit >= 3) {
            uint32_t h = Hash3(data + i);
            tripleNext[i & SLOT_MASK] = tripleHead[h];
            tripleHead[h] = static_cast<uint16_t>(i);
        }
    }

    int Find(uint32_t i, uint32_t limit, Match* out) {
        const uint8_t* here = data + i;
        int count = 0;
        uint32_t best = 1;
        if (limit >= 2) {
            uint32_t d = Back(i, pairHead[here[0] | here[1] << 8]);
            if (d != 0 && here[-static_cast<int32_t>(d)] == here[0] &&
                here[1 - static_cast<int32_t>(d)] == here[1]) {
                best = CommonLength(here - d, here, 2, limit);
                out[count++] = {static_cast<uint16_t>(best), static_cast<uint16_t>(d)};
            }
        }
        if (limit >= 3 && best < limit) {
            uint32_t d = Back(i, tripleHead[Hash3(here)]);
            // The chain runs to farther positions; a step that does not is a stale link.
            uint32_t previous = 0;
            for (int depth = FAST_CHAIN_DEPTH; depth > 0 && d > previous; depth--) {
                // Only a candidate that agrees at the best length's last byte and the one
                // behind it can do better; most fail this test.
                const uint8_t* there = here - d;
                uint16_t tail;
                uint16_t wanted;
                std::memcpy(&tail, there + best - 1, 2);
                std::memcpy(&wanted, here + best - 1, 2);
                if (tail == wanted) {
                    uint32_t length = CommonLength(there, here, 0, limit);
                    if (length > best) {
                        best = length;
                        out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(d)};
                        if (best == limit)
                            break;
                    }
                }
                uint32_t farther = Back(i, tripleNext[(i - d) & SLOT_MASK]);
                previous = d;
                d = farther;
            }
        }
        Insert(i, limit);
        return count;
    }

    void Skip(uint32_t i, uint32_t limit) { Insert(i, limit); }
};

// Every distance at every position.
struct ExhaustiveFinder {
    const uint8_t* data;
    uint32_t size;
    uint32_t window;

    int Find(uint32_t i, uint32_t limit, Match* out) {
        int count = 0;
        uint32_t best = 1;
        uint32_t reach = std::min(i, window);
        for (uint32_t d = 1; d <= reach && best < limit; d++) {
            uint32_t length = CommonLength(data + i - d, data + i, 0, limit);
            if (length > best) {
                best = length;
                out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(d)};
            }
        }
        return count;
    }

    void Skip(uint32_t, uint32_t) {}
};

// ---- Choosing the steps -----------------------------------------------------------------

struct Parser {
    const Format* format;
    bool everyLength;          // offer every length, not only the three longest of each price run
    std::vector<Step> arrival; // arrival[j]: the last step of the cheapest way to j
    uint32_t price[PRICE_RING];

    void Offer(uint32_t from, uint32_t cost, uint16_t length, uint16_t distance) {
        uint32_t to = from + length;
        uint32_t& slot = price[to % PRICE_RING];
        if (cost < slot) {
            slot = cost;
            arrival[to] = {length, distance};
        }
    }

    // Offers the copies of the list from position i. The price of a copy never falls as its
    // length grows from 3 on (longer lengths cost at least as much, and need at least as far
    // a distance), so the lengths fall into runs of equal price. Within such a run only the
    // three longest need offering: take a cheapest sequence that leaves i with a shorter
    // length of the run, and let it jump to i + (run's longest - 2) instead, or to a
    // position it visits within the last three. Either lands at a visited position, or in the
    // middle of a later copy, which then starts later with the same distance, at least 3
    // bytes long and no dearer. So there is a cheapest sequence of offered steps only.
    void OfferCopies(uint32_t i, uint32_t here, const Match* found, int count) {
        uint32_t length = EXPLODE_MIN_MATCH;
        for (int k = 0; k < count; k++) {
            uint16_t distance = found[k].distance;
            if (length == EXPLODE_MIN_MATCH) {
                if (distance <= SHORT_COPY_REACH)
                    Offer(i,
                          here + format->lengthPrice[EXPLODE_MIN_MATCH] +
                              format->shortDistancePrice[distance],
                          EXPLODE_MIN_MATCH, distance);
                length++;
            }
            uint32_t base = here + format->longDistancePrice[distance];
            while (length <= found[k].length) {
                uint32_t last = std::min<uint32_t>(format->samePriceUpTo[length], found[k].length);
                uint32_t first = everyLength ? length : std::max(length, last - 2);
                for (uint32_t l = first; l <= last; l++)
                    Offer(i, base + format->lengthPrice[l], static_cast<uint16_t>(l), distance);
                length = last + 1;
            }
        }
    }
};

// Returns the steps of the cheapest sequence the finder's lists allow. A non-zero takeLength
// makes any copy that long the only step leaving its position; everyLength turns off the
// pruning of offers, for checking it.
template <typename Finder>
std::vector<Step> ChooseSteps(const uint8_t* data, uint32_t size, const Format& format,
                              Finder& finder, uint16_t takeLength, bool everyLength) {
    Parser parser;
    parser.format = &format;
    parser.everyLength = everyLength;
    parser.arrival.assign(size + 1, Step{0, 0});
    parser.price[0] = 0;
    for (uint32_t j = 1; j < PRICE_RING; j++)
        parser.price[j] = UNREACHED;
    Match found[EXPLODE_MAX_MATCH];
    uint32_t skipTo = 0;
    for (uint32_t i = 0; i < size; i++) {
        if (format.progress && (i & (PROGRESS_STEP - 1)) == PROGRESS_STEP - 1)
            format.progress->fetch_add(PROGRESS_STEP, std::memory_order_relaxed);
        // Slots ahead of the furthest reach are free for positions not yet offered.
        parser.price[(i + EXPLODE_MAX_MATCH + 1) % PRICE_RING] = UNREACHED;
        uint32_t limit = std::min<uint32_t>(EXPLODE_MAX_MATCH, size - i);
        if (i < skipTo) {
            finder.Skip(i, limit);
            continue;
        }
        uint32_t here = parser.price[i % PRICE_RING];
        int count = finder.Find(i, limit, found);
        if (takeLength != 0 && count != 0 && found[count - 1].length >= takeLength) {
            const Match& longest = found[count - 1];
            parser.Offer(i,
                         here + format.lengthPrice[longest.length] +
                             format.longDistancePrice[longest.distance],
                         longest.length, longest.distance);
            skipTo = i + longest.length;
            continue;
        }
        parser.Offer(i, here + format.literalPrice[data[i]], 1, 0);
        parser.OfferCopies(i, here, found, count);
    }
    if (format.progress)
        format.progress->fetch_add(size % PROGRESS_STEP, std::memory_order_relaxed);
    // Counted first so that the list takes exactly its room beside the arrivals: on a large
    // input a growing vector would double the encoder's peak.
    size_t count = 0;
    for (uint32_t j = size; j != 0; j -= parser.arrival[j].length)
        count++;
    std::vector<Step> steps(count);
    for (uint32_t j = size; j != 0; j -= parser.arrival[j].length)
        steps[--count] = parser.arrival[j];
    return steps;
}

// ---- Writing the stream -----------------------------------------------------------------

struct BitSink {
    std::vector<uint8_t>* out;
    uint32_t bits;
    uint32_t count;

    void Put(uint32_t value, uint32_t width) {
        bits |= value << count;
        count += width;
        while (count >= 8) {
            out->push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }

    void Finish() {
        if (count != 0)
            out->push_back(static_cast<uint8_t>(bits));
        bits = count = 0;
    }
};

void PutCopy(BitSink* sink, const Format& f, uint32_t length, uint32_t distance) {
    int s = f.lengthSymbol[length];
    sink->Put(1, 1);
    sink->Put(f.lengthCodes[s], ExplodeLengthBits[s]);
    sink->Put(length - ExplodeLengthBase[s], ExplodeLengthExtra[s]);
    if (length == EXPLODE_END_LENGTH)
        return;
    uint32_t lowBits = length == EXPLODE_MIN_MATCH ? EXPLODE_SHORT_COPY_BITS : f.dictCode;
    uint32_t symbol = (distance - 1) >> lowBits;
    sink->Put(f.distanceCodes[symbol], ExplodeDistanceBits[symbol]);
    sink->Put((distance - 1) & ((1u << lowBits) - 1), lowBits);
}

std::vector<uint8_t> Write(const uint8_t* data, const std::vector<Step>& steps, const Format& f) {
    std::vector<uint8_t> out;
    out.push_back(f.coded ? 1 : 0);
    out.push_back(static_cast<uint8_t>(f.dictCode));
    BitSink sink = {&out, 0, 0};
    const uint8_t* at = data;
    for (const Step& step : steps) {
        if (step.length == 1) {
            sink.Put(0, 1);
            if (f.coded)
                sink.Put(f.literalCodes[*at], ExplodeLiteralBits[*at]);
            else
                sink.Put(*at, 8);
        } else {
            PutCopy(&sink, f, step.length, step.distance);
        }
        at += step.length;
    }
    PutCopy(&sink, f, EXPLODE_END_LENGTH, 0);
    sink.Finish();
    return out;
}

} // namespace

std::vector<uint8_t> ImplodeEncode(const uint8_t* data, size_t size,
                                   const ImplodeOptions& options) {
    bool validDictionary = options.dictionaryBytes == 1024 || options.dictionaryBytes == 2048 ||
                           options.dictionaryBytes == 4096;
    bool validLiterals =
        options.literals == IMPLODE_PLAIN_LITERALS || options.literals == IMPLODE_CODED_LITERALS;
    bool validLevel = options.level == IMPLODE_LEVEL_FAST ||
                      options.level == IMPLODE_LEVEL_OPTIMAL ||
                      options.level == IMPLODE_LEVEL_EXHAUSTIVE;
    if (!validDictionary || !validLiterals || !validLevel || size > 0x7FFFFFFFu)
        return {};
    Format format;
    FormatInit(&format, options);
    uint32_t n = static_cast<uint32_t>(size);
    std::vector<Step> steps;
    switch (options.level) {
    case IMPLODE_LEVEL_FAST: {
        ChainFinder finder(data, n, format.dictBytes);
        steps = ChooseSteps(data, n, format, finder, FAST_TAKE_LENGTH, false);
        break;
    }
    case IMPLODE_LEVEL_EXHAUSTIVE: {
        ExhaustiveFinder finder = {data, n, format.dictBytes};
        steps = ChooseSteps(data, n, format, finder, 0, true);
        break;
    }
    case IMPLODE_LEVEL_OPTIMAL: {
        TreeFinder finder(data, n, format.dictBytes);
        steps = ChooseSteps(data, n, format, finder, 0, false);
        break;
    }
    }
    return Write(data, steps, format);
}
