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
// - For a given length the number of low bits is fixed, the distance symbol is the
//   distance less one shifted right by them, so it never falls as the distance grows, and
//   the symbols' code lengths never fall as the symbol rises. So for one length a farther
//   distance is never cheaper than a nearer one (distances of one symbol, and of symbols
//   with codes of one length, cost alike): "nearest distance per length" is all the forward
//   pass needs to find the true optimum. The finder may not stop at the cheapest distance
//   of a short length, though: a farther position can still give a longer copy.

#include "tools/implode/implode.h"

#include "codec/explode.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const int32_t NONE = -1;
// The tree's empty link and the pair table's empty slot: so far before every position that
// the test for a position that left the dictionary also tells it, in one comparison. Its
// four bytes are alike, so that the tables are filled with it as by memset, which a small
// input's call notices.
const int32_t NO_NODE = static_cast<int32_t>(0x80808080u);
const uint32_t PRICE_RING = 1024; // more than one copy reaches ahead
const uint32_t SHORT_COPY_REACH = 64u << EXPLODE_SHORT_COPY_BITS;

// Fast level: copies this long or longer are not weighed in their middle, only in the first
// and last FAST_EDGE positions, where a better copy is most likely to start or end.
const uint16_t FAST_TAKE_LENGTH = 32;
const uint32_t FAST_EDGE = 8;
const uint32_t PROGRESS_STEP = 65536; // input bytes between reports to ImplodeOptions::progress
const uint32_t TREE_KEY_BITS = 14;
const uint32_t PAIR_BITS = 16;
const uint32_t RUN_MEMO_REACH = 8192; // bytes a search measures a repeat ahead
const uint32_t RUN_PASS_MIN = 16;     // the shortest run a search passes other runs in
const uint32_t PREFETCH_SLOTS = 8192; // link slots from which a search's first node is fetched
const uint32_t PREFETCH_AHEAD = 8;    // positions ahead

struct Match {
    uint16_t length;   // the longest length reached at this distance
    uint16_t distance; // the nearest distance giving that length
};

// The forward pass keeps, for the positions a copy can still reach, one 64-bit key each: the
// cheapest price found so far in the high bits, the step that got there below. Offering a
// step is one addition and one minimum, with no branch on which offer wins.

const uint32_t KEY_PRICE_SHIFT = 23;
const uint32_t KEY_LENGTH_SHIFT = 13; // lengths up to 519 in 10 bits, distances up to 4096 in 13
const uint64_t KEY_STEP_MASK = (uint64_t{1} << KEY_PRICE_SHIFT) - 1;
const uint64_t UNREACHED_KEY = ~uint64_t{0};
const uint32_t RING_MASK = PRICE_RING - 1;
const int TOP_OFFERS = 4;             // a copy's longest offers, in a loop of fixed length
const uint32_t REST_LISTS_ROOM = 640; // the formats use 472
const uint32_t PAIR_SPARE = PRICE_RING + TOP_OFFERS; // the spare slot of a far pair's offer
const uint32_t PAIR_FAR = SHORT_COPY_REACH + 1;      // the price slot of every far pair

inline uint64_t StepKey(uint32_t length, uint32_t distance) {
    return uint64_t{length} << KEY_LENGTH_SHIFT | distance;
}

inline uint64_t PriceKey(uint64_t bits) {
    return bits << KEY_PRICE_SHIFT;
}

struct Format {
    uint16_t dictCode;
    uint16_t dictBytes;
    bool coded;
    uint16_t literalCodes[EXPLODE_LITERAL_CODES];
    uint16_t lengthCodes[EXPLODE_LENGTH_CODES];
    uint16_t distanceCodes[EXPLODE_DISTANCE_CODES];
    uint8_t lengthSymbol[EXPLODE_END_LENGTH + 1];
    // The bits the writer puts for each literal, copy length (flag bit included, as the
    // prices count them) and distance (code and low bits), their widths being the prices:
    // a copy of at most 30 bits goes out in one piece.
    uint16_t literalBits[EXPLODE_LITERAL_CODES];
    uint16_t lengthBits[EXPLODE_END_LENGTH + 1];
    uint16_t shortDistanceBits[PAIR_FAR + 1];
    uint16_t longDistanceBits[4096 + 1];
    // Prices in bits, flag bit included.
    uint32_t literalPrice[EXPLODE_LITERAL_CODES];
    uint32_t lengthPrice[EXPLODE_END_LENGTH + 1];
    uint16_t samePriceFrom[EXPLODE_END_LENGTH + 1]; // the shortest length priced alike
    uint16_t samePriceUpTo[EXPLODE_END_LENGTH + 1]; // the longest length priced alike
    uint32_t shortDistancePrice[PAIR_FAR + 1];      // PAIR_FAR and 0: pairs no copy takes
    uint32_t longDistancePrice[4096 + 1];
    // The forward pass's view of the length prices (see Parser): the price and step of
    // each length, and for a copy of at most top bytes the TOP_OFFERS longest lengths worth
    // offering (the three longest of each run of equal price, see Parser::OfferCopies),
    // longest first, then zeros; and the lengths worth offering after those.
    uint64_t lengthKey[EXPLODE_MAX_MATCH + 1];
    uint16_t topOffers[EXPLODE_MAX_MATCH + 1][TOP_OFFERS];
    // The lengths offered after the top ones, longest first, then TOP_OFFERS zeros: the
    // list starts at restLists[restOffers[top]]. Copies whose rests are alike share a list.
    uint16_t restOffers[EXPLODE_MAX_MATCH + 1];
    uint16_t restLists[REST_LISTS_ROOM];
};

// The lengths a copy of at most top bytes offers, longest first; returns their count. They
// are the eight longest of those worth offering (the three longest of each run of equal
// price, see Parser::OfferCopies), then up to three more from the next one worth offering
// down within its run, and the three longest of every lower run. The few lengths beyond
// a run's three longest that this takes where the eighth falls inside a run are not needed
// but kept: dropping them could change which of two equally cheap streams comes out.
int OffersFor(const Format* f, uint32_t top, uint16_t* out) {
    int count = 0;
    uint32_t l = top;
    while (l > EXPLODE_MIN_MATCH && count < 8) {
        if (l + 2 >= std::min<uint32_t>(top, f->samePriceUpTo[l]))
            out[count++] = static_cast<uint16_t>(l);
        l--;
    }
    while (l > EXPLODE_MIN_MATCH && l + 2 < std::min<uint32_t>(top, f->samePriceUpTo[l]))
        l--;
    for (uint32_t rest = l; rest > EXPLODE_MIN_MATCH;) {
        uint32_t floor = std::max<uint32_t>(EXPLODE_MIN_MATCH + 1, f->samePriceFrom[rest]);
        for (uint32_t k = rest; k >= std::max(floor, rest - 2); k--)
            out[count++] = static_cast<uint16_t>(k);
        rest = floor - 1;
    }
    return count;
}

// A distance's symbol code, then its low bits raw.
uint16_t DistanceBits(const Format* f, uint32_t distance, uint32_t lowBits) {
    uint32_t symbol = (distance - 1) >> lowBits;
    uint32_t low = (distance - 1) & ((1u << lowBits) - 1);
    return static_cast<uint16_t>(f->distanceCodes[symbol] | low << ExplodeDistanceBits[symbol]);
}

void FormatInit(Format* f, const ImplodeOptions& options) {
    f->coded = options.literals == IMPLODE_CODED_LITERALS;
    f->dictBytes = options.dictionaryBytes;
    f->dictCode = options.dictionaryBytes == 1024 ? 4 : options.dictionaryBytes == 2048 ? 5 : 6;
    ExplodeMakeCodes(ExplodeLiteralBits, EXPLODE_LITERAL_CODES, f->literalCodes);
    ExplodeMakeCodes(ExplodeLengthBits, EXPLODE_LENGTH_CODES, f->lengthCodes);
    ExplodeMakeCodes(ExplodeDistanceBits, EXPLODE_DISTANCE_CODES, f->distanceCodes);
    for (int b = 0; b < EXPLODE_LITERAL_CODES; b++) {
        f->literalPrice[b] = 1u + (f->coded ? ExplodeLiteralBits[b] : 8u);
        f->literalBits[b] = static_cast<uint16_t>((f->coded ? f->literalCodes[b] : b) << 1);
    }
    for (int s = 0; s < EXPLODE_LENGTH_CODES; s++) {
        int first = ExplodeLengthBase[s];
        int last = first + (1 << ExplodeLengthExtra[s]) - 1;
        for (int length = first; length <= last; length++) {
            f->lengthSymbol[length] = static_cast<uint8_t>(s);
            f->lengthPrice[length] = 1u + ExplodeLengthBits[s] + ExplodeLengthExtra[s];
            uint32_t extra = static_cast<uint32_t>(length - first) << ExplodeLengthBits[s];
            f->lengthBits[length] = static_cast<uint16_t>(1u | (f->lengthCodes[s] | extra) << 1);
        }
    }
    for (int length = EXPLODE_MIN_MATCH; length <= EXPLODE_END_LENGTH; length++) {
        bool alike =
            length > EXPLODE_MIN_MATCH && f->lengthPrice[length - 1] == f->lengthPrice[length];
        f->samePriceFrom[length] =
            alike ? f->samePriceFrom[length - 1] : static_cast<uint16_t>(length);
    }
    for (int length = EXPLODE_END_LENGTH; length >= EXPLODE_MIN_MATCH; length--) {
        bool alike =
            length < EXPLODE_END_LENGTH && f->lengthPrice[length + 1] == f->lengthPrice[length];
        f->samePriceUpTo[length] =
            alike ? f->samePriceUpTo[length + 1] : static_cast<uint16_t>(length);
    }
    for (uint32_t d = 1; d <= SHORT_COPY_REACH; d++) {
        f->shortDistancePrice[d] = ExplodeDistanceBits[(d - 1) >> EXPLODE_SHORT_COPY_BITS] +
                                   uint32_t{EXPLODE_SHORT_COPY_BITS};
        f->shortDistanceBits[d] = DistanceBits(f, d, EXPLODE_SHORT_COPY_BITS);
    }
    f->shortDistanceBits[0] = f->longDistanceBits[0] = 0;
    f->shortDistancePrice[0] = f->shortDistancePrice[PAIR_FAR] = 0;
    f->shortDistanceBits[PAIR_FAR] = 0;
    for (uint32_t d = 1; d <= 4096; d++) {
        bool reached = d <= f->dictBytes;
        f->longDistancePrice[d] =
            reached ? ExplodeDistanceBits[(d - 1) >> f->dictCode] + f->dictCode : 0;
        f->longDistanceBits[d] = reached ? DistanceBits(f, d, f->dictCode) : 0;
    }
    for (uint32_t l = 0; l <= EXPLODE_MAX_MATCH; l++)
        f->lengthKey[l] = l < EXPLODE_MIN_MATCH ? 0 : PriceKey(f->lengthPrice[l]) | StepKey(l, 0);
    uint32_t used = 0;
    for (uint32_t top = EXPLODE_MIN_MATCH + 1; top <= EXPLODE_MAX_MATCH; top++) {
        uint16_t offers[EXPLODE_MAX_MATCH];
        int count = OffersFor(f, top, offers);
        for (int j = 0; j < TOP_OFFERS; j++)
            f->topOffers[top][j] = j < count ? offers[j] : 0;
        // The rest and its zeros, unless a list already holds the same lengths.
        uint16_t* rest = offers + TOP_OFFERS;
        uint32_t span = static_cast<uint32_t>(std::max(count - TOP_OFFERS, 0)) + TOP_OFFERS;
        std::fill(rest + span - TOP_OFFERS, rest + span, uint16_t{0});
        uint32_t start = 0;
        while (start < used && !std::equal(rest, rest + span, f->restLists + start)) {
            const uint16_t* end = std::find(f->restLists + start, f->restLists + used, 0);
            start = static_cast<uint32_t>(end - f->restLists) + TOP_OFFERS;
        }
        if (start == used) {
            std::copy(rest, rest + span, f->restLists + used);
            used += span;
        }
        f->restOffers[top] = static_cast<uint16_t>(start);
    }
}

// The six settings' formats, built on first use and shared by every call after (the
// initialisation of a function's static is safe against threads).
const Format& FormatFor(const ImplodeOptions& options) {
    static const std::vector<Format> formats = [] {
        std::vector<Format> all(6);
        for (int k = 0; k < 6; k++) {
            ImplodeOptions setting;
            setting.literals = k < 3 ? IMPLODE_PLAIN_LITERALS : IMPLODE_CODED_LITERALS;
            setting.dictionaryBytes = static_cast<uint16_t>(1024u << (k % 3));
            FormatInit(&all[static_cast<size_t>(k)], setting);
        }
        return all;
    }();
    int dictionary = options.dictionaryBytes == 1024 ? 0 : options.dictionaryBytes == 2048 ? 1 : 2;
    return formats[static_cast<size_t>((options.literals == IMPLODE_CODED_LITERALS ? 3 : 0) +
                                       dictionary)];
}

// a if which, else b, without a branch: the compiler may turn a conditional into one, and a
// mask costs a few instructions more than the conditional move the x86-64 build takes.
inline uint32_t Pick(bool which, uint32_t a, uint32_t b) {
#if defined(__x86_64__)
    __asm__("test %1, %1\n\tcmovnz %2, %0" : "+r"(b) : "r"(which), "r"(a) : "cc");
    return b;
#else
    uint32_t mask = 0u - static_cast<uint32_t>(which);
    return (a & mask) | (b & ~mask);
#endif
}

// How many bytes from start on a and b share, at most limit, 8 bytes at a time; and, when
// they differ before limit, whether a's byte there is the greater. The order comes from the words
// already loaded, not from a second load: the tree search below waits on it at every node.
inline uint32_t CompareFrom(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit,
                            bool* greater) {
    uint32_t length = start;
    while (length + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            uint32_t shift = static_cast<uint32_t>(__builtin_ctzll(x ^ y)) & ~7u;
            *greater = (x >> shift & 0xFF) > (y >> shift & 0xFF);
            return length + (shift >> 3);
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        length++;
    *greater = length < limit && a[length] > b[length];
    return length;
}

// How many bytes from start on a and b share, at most limit. The order CompareFrom also
// finds is dropped, and with it, once inlined, the work of finding it.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
    bool ignored;
    return CompareFrom(a, b, start, limit, &ignored);
}

// What is known of one repeat: from `from` up to `end`, every byte equals the one distance
// before it. Inside a long run every position finds the same repeat again; measuring it
// once spares comparing the same hundreds of bytes at each of them.
struct RunMemo {
    uint32_t distance = 0;
    uint32_t from = 0;
    uint32_t end = 0;

    bool Covers(uint32_t i, uint32_t d) const { return d == distance && i - from < end - from; }

    // Measures the repeat at distance d through position i, given that its first known
    // bytes from i on agree, looking at most reach bytes ahead: end is then where the
    // repeat ends, or where the measure stopped. Returns end.
    uint32_t End(const uint8_t* data, uint32_t size, uint32_t i, uint32_t d, uint32_t known,
                 uint32_t reach) {
        if (!Covers(i, d)) {
            distance = d;
            from = i;
            end = i + CommonLength(data + i - d, data + i, known, std::min(size - i, reach));
        }
        return end;
    }
};

// ---- Match finders ----------------------------------------------------------------------
// Each reports, for position i and copies of at most limit bytes, a list of Match entries
// with rising lengths and distances that never fall: entry k gives the nearest distance for
// every length above entry k-1's length up to its own. Find is called for every position in
// turn; Skip stands in for Find where the parser does not need the answer.

// Every earlier position that has three bytes from it sits in one of many binary search
// trees, the one rooted at the hash of those three bytes (TreeKey): positions whose three
// bytes agree always share a tree, and a few others with them. A tree is ordered by the
// bytes from each position on, with newer positions nearer the root; copies of two bytes
// come from the latest position of each pair (PairSlot) instead. Searching for the current
// position re-roots its tree at it. Nearer positions lie above farther ones, and the nearest
// position sharing a given prefix always lies on the search path, so each new longest
// length met on the way comes with its nearest distance: the list is exact.
// The descent picks its side by index rather than by branch: which side a node goes to is
// close to a coin toss, and a mispredicted branch per node is most of the search's cost.
struct TreeFinder {
    const uint8_t* data;
    uint32_t size;
    uint32_t window;
    // Tables sized to the input, so that small files cost little to set up: the latest
    // position of each pair of bytes (indexed by the pair itself, or for inputs too small
    // to hold many pairs by a hash of it, looking further on from a slot held by another
    // pair), and a root per hash of the next three bytes.
    uint32_t pairBits;
    std::vector<int32_t> pairLast;
    uint32_t rootBits;
    std::vector<int32_t> root;
    uint32_t slotMask; // a slot is taken again only once its position has left the dictionary
    // Per slot: [0] positions that sort before it, [1] after. Left unset: a search sets
    // both links of its position's slot, and only positions already searched are read.
    std::unique_ptr<int32_t[]> children;
    // The last repeat a search followed to the longest length, measured a step at a time:
    // the search needs only a start for its comparison, not the repeat's end.
    RunMemo run;
    // For the passage through an earlier run (see PassRun): the run position i lies in, a
    // repeat at a distance no longer than the bytes it covers; and the earlier run last
    // measured, as a repeat whose every byte from `from` on, up to its distance before
    // `end`, equals the byte its distance further on.
    RunMemo current;
    RunMemo earlier;

    TreeFinder(const uint8_t* d, uint32_t n, uint32_t w)
        : data(d), size(n), window(w), pairBits(std::min(PAIR_BITS, BitsFor(2 * n))),
          pairLast(size_t{1} << pairBits, NO_NODE), rootBits(std::min(TREE_KEY_BITS, BitsFor(n))),
          root(size_t{1} << rootBits, NO_NODE),
          slotMask((1u << std::min(BitsFor(2 * w), BitsFor(n))) - 1),
          children(new int32_t[2 * (size_t{slotMask} + 1)]) {}

    // The bits of the smallest power of two at least n, and at least 4.
    static uint32_t BitsFor(uint32_t n) {
        uint32_t bits = 4;
        while ((uint64_t{1} << bits) < n)
            bits++;
        return bits;
    }

    int32_t* PairSlot(uint32_t i) {
        uint32_t key = PairKey(i);
        if (pairBits == PAIR_BITS)
            return &pairLast[key];
        uint32_t mask = (1u << pairBits) - 1;
        uint32_t h = (key * 2654435761u) >> (32 - pairBits);
        // At most half the slots are ever taken, so an empty one comes soon.
        while (pairLast[h] != NO_NODE && PairKey(static_cast<uint32_t>(pairLast[h])) != key)
            h = (h + 1) & mask;
        return &pairLast[h];
    }

    uint32_t PairKey(uint32_t i) const {
        uint16_t pair;
        std::memcpy(&pair, data + i, 2);
        return pair;
    }

    uint32_t TreeKey(uint32_t i) const {
        uint32_t v = PairKey(i) | static_cast<uint32_t>(data[i + 2]) << 16;
        return (v * 2654435761u) >> (32 - rootBits);
    }

    // Where position i lies in a run (its bytes repeat those p before for a while) and the
    // search meets a node of an earlier run of the same bytes that ends sooner than i's, the
    // nodes p, 2p, ... before it, as long as that run goes back, share p, 2p, ... bytes more
    // with i, and the byte after the shared ones is the same one at each (the one after the
    // earlier run), so they sort to the same side of i. Each such node is then the search's
    // next node if the tree's link says so, and the search would only pass through it,
    // leaving the links as they are: the passage checks the links alone, which need no
    // waiting on one another, instead of comparing bytes at every node. It stops before a
    // node that would share as many bytes as the best found so far, so that it reports
    // nothing, and within the dictionary. Given node j, which shares common bytes with i and
    // sorts to side, returns how many nodes it passed (0 if none), having moved *node and
    // *hook to where the search goes on.
    __attribute__((noinline)) uint32_t PassRun(uint32_t i, uint32_t j, uint32_t common,
                                               uint32_t best, uint32_t limit, uint32_t side,
                                               int32_t* node, int32_t** hook) {
        uint32_t p = current.distance;
        if (!current.Covers(i, p) || common < p || j < p || *node != static_cast<int32_t>(j - p))
            return 0;
        uint32_t end = j + common;
        if (earlier.distance != p || earlier.end != end) {
            // Measured back from j, no further than the dictionary reaches.
            uint32_t floor = i > window ? i - window : 0;
            uint32_t from = j;
            while (from > floor && data[from - 1] == data[from - 1 + p])
                from--;
            earlier = {p, from, end};
        }
        // The nodes share common + k * p bytes: fewer than i's run, the limit and the best.
        uint32_t shared = std::min({current.end - i - 1, limit - 1, best});
        if (shared < common + p)
            return 0;
        uint32_t steps = (shared - common) / p;
        uint32_t floor = std::max(earlier.from, i > window ? i - window : 0);
        steps = std::min(steps, j >= floor ? (j - floor) / p : 0);
        uint32_t passed = 0;
        uint32_t at = j;
        while (passed < steps && *node == static_cast<int32_t>(at - p)) {
            at -= p;
            passed++;
            int32_t* kids = &children[2 * (at & slotMask)];
            *hook = &kids[1 - side];
            *node = kids[1 - side];
        }
        return passed;
    }

    // Searches for position i and re-roots the tree at it, the two halves of the old tree
    // rebuilt below the new root on the way down. Writes the entries of 3 bytes or more to
    // out and returns their count. Requires limit >= 3.
    // Forced inline, as are Find and Parser::OfferCopies: left to itself the compiler
    // calls them at every position of the forward pass, which costs a few percent.
    __attribute__((always_inline)) int Search(uint32_t i, uint32_t limit, Match* out) {
        // With the dictionary's links beyond the first level cache, the first node of a
        // search a few positions on is fetched ahead: the search waits on it otherwise.
        if (slotMask >= PREFETCH_SLOTS - 1 && i + PREFETCH_AHEAD + 3 <= size) {
            int32_t ahead = root[TreeKey(i + PREFETCH_AHEAD)];
            __builtin_prefetch(&children[2 * (static_cast<uint32_t>(ahead) & slotMask)]);
        }
        int32_t& top = root[TreeKey(i)];
        int32_t node = top;
        top = static_cast<int32_t>(i);
        // Away from repeats, which is most of the time, the descent need not look out for
        // the remembered repeat or for a passage through an earlier run: both only spare
        // it comparisons, and without them it finds and links the same. Both repeats
        // start at or before the position that measured them, so neither covers i once i
        // has reached its end.
        if (i >= std::max(run.end, current.end))
            return Descend<false>(i, limit, out, node, NONE, 0);
        // The position the remembered repeat copies from, if it covers i, and how many
        // bytes from there on are known to agree.
        bool known = run.Covers(i, run.distance);
        int32_t runNode = known ? static_cast<int32_t>(i - run.distance) : NONE;
        uint32_t runKnown = known ? std::min(run.end - i, limit) : 0;
        return Descend<true>(i, limit, out, node, runNode, runKnown);
    }

    // The descent of Search from its root node; with repeats, a comparison at runNode
    // starts at runKnown, and runs are passed by PassRun. The finder's fields it reads at
    // every node are kept in locals: its stores through the links could otherwise alias
    // them, and each would be loaded again.
    template <bool repeats>
    __attribute__((always_inline)) int Descend(uint32_t i, uint32_t limit, Match* out, int32_t node,
                                               int32_t runNode, uint32_t runKnown) {
        const uint8_t* const bytes = data;
        const uint8_t* const here = bytes + i;
        const uint32_t reach = window;
        const uint32_t mask = slotMask;
        int32_t* const links = children.get();
        // Indexed by side, 0 for the positions that sort before i, 1 after: where the next
        // node of that side goes; and the bytes all of each side's nodes share with i.
        int32_t* hook[2] = {&links[2 * (i & mask)], &links[2 * (i & mask) + 1]};
        uint32_t smallerCommon = 0;
        uint32_t largerCommon = 0;
        uint32_t period = current.distance;
        uint32_t best = EXPLODE_MIN_MATCH;
        int count = 0;
        for (;;) {
            // Positions below an expired one are older still.
            uint32_t distance = i - static_cast<uint32_t>(node);
            if (distance > reach) {
                *hook[0] = *hook[1] = NO_NODE;
                return count;
            }
            // Both children are read before the comparison picks one, so that the load of
            // the next node does not wait for it.
            int32_t* kids = &links[2 * (static_cast<uint32_t>(node) & mask)];
            int32_t kid0 = kids[0];
            int32_t kid1 = kids[1];
            uint32_t start = std::min(smallerCommon, largerCommon);
            if (repeats)
                start = node == runNode ? std::max(start, runKnown) : start;
            bool after;
            uint32_t length = CompareFrom(bytes + node, here, start, limit, &after);
            out[count] = {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
            if (length > best && distance <= length && length >= RUN_PASS_MIN &&
                (!repeats || !current.Covers(i, period) || i + length > current.end)) {
                current = {distance, i, i + length};
                period = distance;
            }
            count += length > best;
            best = std::max(best, length);
            if (length == limit) {
                if (length == EXPLODE_MAX_MATCH)
                    run.End(bytes, size, i, distance, length, RUN_MEMO_REACH);
                // The node can offer nothing the current position does not offer nearer.
                *hook[0] = kid0;
                *hook[1] = kid1;
                return count;
            }
            // The node goes to its side, and the search on to its child towards i.
            uint32_t side = after;
            *hook[side] = node;
            hook[side] = &kids[1 - side];
            int32_t from = node;
            node = side ? kid0 : kid1;
            if (repeats && node == from - static_cast<int32_t>(period))
                length += period * PassRun(i, static_cast<uint32_t>(from), length, best, limit,
                                           side, &node, &hook[side]);
            largerCommon = Pick(after, length, largerCommon);
            smallerCommon = Pick(after, smallerCommon, length);
        }
    }

    __attribute__((always_inline)) int Find(uint32_t i, uint32_t limit, Match* out) {
        // With fewer than 2 bytes left no later position can copy from here either.
        if (limit < EXPLODE_MIN_MATCH) {
            out[0] = {EXPLODE_MIN_MATCH, 0};
            return 0;
        }
        int32_t& last = *PairSlot(i);
        uint32_t pairDistance = i - static_cast<uint32_t>(last); // beyond the window for none
        last = static_cast<int32_t>(i);
        pairDistance = Pick(pairDistance <= window, pairDistance, 0);
        int count = limit > EXPLODE_MIN_MATCH ? Search(i, limit, out + 1) : 0;
        // The nearest position with the same two bytes gives the length-2 entry, listed
        // (with distance 0) even where there is none. A tree node shares at least three
        // bytes, so without such a position the tree found nothing. When the tree's first
        // entry is that same position, the entry of length 2 only repeats what the first
        // one offers.
        out[0] = {EXPLODE_MIN_MATCH, static_cast<uint16_t>(pairDistance)};
        return static_cast<int>(Pick(pairDistance != 0, static_cast<uint32_t>(count) + 1, 0));
    }

    void Skip(uint32_t i, uint32_t limit) {
        Match ignored[EXPLODE_MAX_MATCH];
        Find(i, limit, ignored);
    }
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

// A run of one byte, or of a pattern of up to 4 bytes, whose repeats reach at least
// STRETCH_MIN positions beyond the maximal copy (8 MB of zeros is one). Inside it every
// position has a copy of every length at distance 4 or less, and all such distances cost
// alike, so every position has the same steps at the same prices (for coded literals the
// pattern's bytes must also share a literal price). With prices alike everywhere, the steps
// of a cheapest sequence inside the run can be reordered and, pair by pair, replaced by a
// maximal copy and one other step at no extra price, until at most two steps are not
// maximal copies (checked for every pair of lengths, every literal price and dictionary
// size); those two can go first. A sequence enters the run within one maximal copy of its
// start, so beyond 2 x 518 positions from the start only the maximal copy needs offering.
// Before that point every length is offered at the run's distance, so that the two odd
// steps need no pruning argument of their own.
const uint32_t STRETCH_FULL = 2 * EXPLODE_MAX_MATCH;
const uint32_t STRETCH_MIN = STRETCH_FULL + 8192;
const uint32_t STRETCH_MAX_PERIOD = 4;

struct Stretch {
    uint32_t fullUntil; // positions before: every length at the run's distance
    uint32_t last;      // the last position with a maximal copy inside the run
    uint32_t distance;
    uint64_t maximalKey; // the price and step of a maximal copy at the run's distance
};

struct Parser {
    const Format* format;
    // The ring, then spare slots that offers which must not count go to, so that no
    // branch decides whether an offer is made; nothing reads the spare slots.
    uint64_t ring[PAIR_SPARE + 1];

    // No offer reaches past the input's end, so for a small input only the slots up to its
    // size are ever read.
    void Init(const Format* f, uint32_t size) {
        format = f;
        ring[0] = 0;
        for (uint32_t j = 1; j < PRICE_RING && j <= size; j++)
            ring[j] = UNREACHED_KEY;
        for (uint32_t j = PRICE_RING; j <= PAIR_SPARE; j++)
            ring[j] = UNREACHED_KEY;
    }

    void Offer(uint32_t to, uint64_t key) {
        uint64_t& slot = ring[to & RING_MASK];
        slot = std::min(slot, key);
    }

    void OfferLiteral(uint32_t i, uint64_t here, uint8_t byte) {
        Offer(i + 1, here + PriceKey(format->literalPrice[byte]) + StepKey(1, 0));
    }

    // Offers TOP_OFFERS lengths of one distance from position i, those below shortest to
    // spare slots, one each, so that no branch depends on how many are wanted and the
    // offers do not wait on one another.
    __attribute__((always_inline)) void OfferFixed(uint32_t i, uint64_t base,
                                                   const uint16_t* lengths, uint32_t shortest) {
#pragma GCC unroll 4
        for (int j = 0; j < TOP_OFFERS; j++) {
            uint32_t l = lengths[j];
            uint64_t& slot =
                ring[l >= shortest ? (i + l) & RING_MASK : PRICE_RING + static_cast<uint32_t>(j)];
            slot = std::min(slot, base + format->lengthKey[l]);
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
    // The list starts with the entry of length 2 (its distance 0 where there is none), as
    // TreeFinder::Find gives it.
    __attribute__((always_inline)) void OfferCopies(uint32_t i, uint64_t here, const Match* found,
                                                    int count) {
        // A pair too far for a copy of length 2, or none, goes to a spare slot.
        uint32_t pair = found[0].distance;
        uint64_t& pairSlot = ring[Pick(pair - 1 < SHORT_COPY_REACH,
                                       (i + EXPLODE_MIN_MATCH) & RING_MASK, PAIR_SPARE)];
        pairSlot = std::min(pairSlot,
                            here + PriceKey(format->shortDistancePrice[std::min(pair, PAIR_FAR)]) +
                                format->lengthKey[EXPLODE_MIN_MATCH] + pair);
        uint32_t shortest = EXPLODE_MIN_MATCH + 1; // the shortest length not yet offered
        for (int k = 1; k < count; k++) {
            uint32_t distance = found[k].distance;
            uint64_t base = here + PriceKey(format->longDistancePrice[distance]) + distance;
            uint32_t length = found[k].length;
            // The longest offered lengths come from a table, a fixed number of them.
            OfferFixed(i, base, format->topOffers[length], shortest);
            // The rest's first few the same way, once there is a rest at all, and a loop
            // only for the lengths beyond them.
            const uint16_t* rest = &format->restLists[format->restOffers[length]];
            if (rest[0] >= shortest) {
                OfferFixed(i, base, rest, shortest);
                for (const uint16_t* l = rest + TOP_OFFERS; *l >= shortest; l++)
                    Offer(i + *l, base + format->lengthKey[*l]);
            }
            shortest = length + 1u;
        }
    }

    // Every length of any list, without the pruning, for checking it.
    void OfferEveryCopy(uint32_t i, uint64_t here, const Match* found, int count) {
        uint32_t shortest = EXPLODE_MIN_MATCH; // the shortest length not yet offered
        for (int k = 0; k < count; k++) {
            uint32_t distance = found[k].distance;
            if (shortest == EXPLODE_MIN_MATCH) {
                if (distance <= SHORT_COPY_REACH)
                    Offer(i + EXPLODE_MIN_MATCH,
                          here + PriceKey(format->shortDistancePrice[distance]) +
                              format->lengthKey[EXPLODE_MIN_MATCH] + distance);
                shortest++;
            }
            uint64_t base = here + PriceKey(format->longDistancePrice[distance]) + distance;
            for (uint32_t l = shortest; l <= found[k].length; l++)
                Offer(i + l, base + format->lengthKey[l]);
            shortest = found[k].length + 1u;
        }
    }

    // Every length from 2 to 518 at distance d (at most 4, so priced as the nearest).
    void OfferEveryLength(uint32_t i, uint64_t here, uint32_t d) {
        Offer(i + EXPLODE_MIN_MATCH, here + PriceKey(format->shortDistancePrice[d]) +
                                         format->lengthKey[EXPLODE_MIN_MATCH] + d);
        uint64_t base = here + PriceKey(format->longDistancePrice[d]) + d;
        for (uint32_t l = EXPLODE_MIN_MATCH + 1; l <= EXPLODE_MAX_MATCH; l++)
            Offer(i + l, base + format->lengthKey[l]);
    }
};

// The run behind the maximal copy found at i, if it qualifies as a stretch.
bool FindStretch(const uint8_t* data, uint32_t size, const Format& format, uint32_t i,
                 const Match& longest, RunMemo* run, Stretch* out) {
    uint32_t d = longest.distance;
    if (longest.length != EXPLODE_MAX_MATCH || d > STRETCH_MAX_PERIOD)
        return false;
    for (uint32_t k = 1; k < d; k++)
        if (format.literalPrice[data[i + k]] != format.literalPrice[data[i]])
            return false;
    uint32_t end = run->End(data, size, i, d, EXPLODE_MAX_MATCH, size);
    if (end - i < STRETCH_MIN + EXPLODE_MAX_MATCH)
        return false;
    uint64_t maximal =
        PriceKey(format.lengthPrice[EXPLODE_MAX_MATCH] + format.longDistancePrice[d]) |
        StepKey(EXPLODE_MAX_MATCH, d);
    *out = {i + STRETCH_FULL, end - EXPLODE_MAX_MATCH, d, maximal};
    return true;
}

// From position from = fullUntil + 518 of the stretch on, only maximal copies leave, and the
// only way into a position is a maximal copy from 518 before: the positions fall into 518
// chains whose prices rise by the copy's price at each link. Fills in the arrivals through
// the stretch's last position and leaves in the ring the keys of the 518 positions behind
// it, as the position-by-position pass would.
void CrossStretch(Parser* parser, const Stretch& stretch, uint32_t from, uint32_t* arrival) {
    const uint32_t span = EXPLODE_MAX_MATCH;
    uint64_t first[EXPLODE_MAX_MATCH]; // the keys of from .. from + 517, complete by now
    for (uint32_t r = 0; r < span; r++) {
        first[r] = parser->ring[(from + r) & RING_MASK];
        arrival[from + r] = static_cast<uint32_t>(first[r] & KEY_STEP_MASK);
    }
    for (uint32_t j = 0; j < PRICE_RING; j++)
        parser->ring[j] = UNREACHED_KEY;
    uint32_t maximalStep = static_cast<uint32_t>(stretch.maximalKey & KEY_STEP_MASK);
    std::fill(arrival + from + span, arrival + stretch.last + 1, maximalStep);
    uint64_t link = stretch.maximalKey & ~KEY_STEP_MASK;
    for (uint32_t t = stretch.last + 1; t <= stretch.last + span; t++) {
        uint32_t r = (t - from) % span;
        uint64_t links = (t - from) / span;
        if (first[r] != UNREACHED_KEY)
            parser->ring[t & RING_MASK] = (first[r] & ~KEY_STEP_MASK) + links * link + maximalStep;
    }
}

// Returns the steps of the cheapest sequence the finder's lists allow, each as a StepKey,
// first to last in the last *count of its size + 1 entries; and in *bits their
// price. The fast level leaves the middle of copies of FAST_TAKE_LENGTH or more unweighed;
// the exhaustive one offers every length, for checking the pruning, and takes no shortcut
// through long runs. Adds the input's size to *progress as it goes, if set. The level is a
// parameter of the template so that the default level's pass carries no test of another's.
template <ImplodeLevel level, typename Finder>
std::unique_ptr<uint32_t[]> ChooseSteps(const uint8_t* data, uint32_t size, const Format& format,
                                        Finder& finder, std::atomic<uint64_t>* progress,
                                        uint64_t* bits, uint32_t* count) {
    const uint16_t takeLength = level == IMPLODE_LEVEL_FAST ? FAST_TAKE_LENGTH : 0;
    const bool shortcuts = level != IMPLODE_LEVEL_EXHAUSTIVE;
    Parser parser;
    parser.Init(&format, size);
    // The last step of the cheapest way to j, set for every j as the pass reaches it.
    std::unique_ptr<uint32_t[]> arrival(new uint32_t[size_t{size} + 1]);
    Match found[EXPLODE_MAX_MATCH];
    uint32_t skipFrom = 0;
    uint32_t skipTo = 0;
    Stretch stretch = {0, 0, 0, 0};
    RunMemo run;
    bool inStretch = false;
    uint32_t reported = 0;
    for (uint32_t i = 0; i < size; i++) {
        if (progress && i - reported >= PROGRESS_STEP) {
            progress->fetch_add(i - reported, std::memory_order_relaxed);
            reported = i;
        }
        uint64_t& slot = parser.ring[i & RING_MASK];
        uint64_t at = slot;
        // Free for the position a ring further on: no offer reaches that far ahead.
        slot = UNREACHED_KEY;
        arrival[i] = static_cast<uint32_t>(at & KEY_STEP_MASK);
        uint64_t here = at & ~KEY_STEP_MASK;
        uint32_t limit = std::min<uint32_t>(EXPLODE_MAX_MATCH, size - i);
        if (inStretch && i == stretch.fullUntil + EXPLODE_MAX_MATCH) {
            slot = at; // the crossing reads this position's key again
            CrossStretch(&parser, stretch, i, arrival.get());
            // Only the positions a later one can still copy from go into the finder.
            uint32_t from = std::max(
                i, stretch.last + 1 > finder.window ? stretch.last + 1 - finder.window : 0);
            for (uint32_t j = from; j <= stretch.last; j++)
                finder.Skip(j, std::min<uint32_t>(EXPLODE_MAX_MATCH, size - j));
            i = stretch.last;
            inStretch = false;
            continue;
        }
        if (inStretch) {
            if (i < stretch.fullUntil) {
                parser.OfferEveryLength(i, here, stretch.distance);
                parser.OfferLiteral(i, here, data[i]);
            } else {
                parser.Offer(i + EXPLODE_MAX_MATCH, here + stretch.maximalKey);
            }
            continue;
        }
        if ((takeLength != 0 && i >= skipFrom && i < skipTo) || at == UNREACHED_KEY) {
            finder.Skip(i, limit);
            continue;
        }
        int count = finder.Find(i, limit, found);
        if (takeLength != 0 && i >= skipTo && count != 0 && found[count - 1].length >= takeLength) {
            skipFrom = i + FAST_EDGE + 1;
            skipTo = i + found[count - 1].length - FAST_EDGE;
        }
        parser.OfferLiteral(i, here, data[i]);
        // The tree's list always holds the pair's entry, so an empty one needs no test here.
        const Match& longest = found[std::max(count, 1) - 1];
        if (shortcuts && longest.length == EXPLODE_MAX_MATCH &&
            FindStretch(data, size, format, i, longest, &run, &stretch)) {
            parser.OfferEveryLength(i, here, stretch.distance);
            inStretch = true;
            continue;
        }
        if (level == IMPLODE_LEVEL_EXHAUSTIVE)
            parser.OfferEveryCopy(i, here, found, count);
        else
            parser.OfferCopies(i, here, found, count);
    }
    if (progress)
        progress->fetch_add(size - reported, std::memory_order_relaxed);
    uint64_t last = parser.ring[size & RING_MASK];
    arrival[size] = static_cast<uint32_t>(last & KEY_STEP_MASK);
    *bits = last >> KEY_PRICE_SHIFT;
    // The walk back stores the k-th step from the end at size - k: each step is at least
    // one byte long, so the walk reads no arrival at or above that index again. The steps
    // take no room beyond the arrivals and are listed in one pass.
    uint32_t k = 0;
    for (uint32_t j = size; j != 0; k++) {
        uint32_t step = arrival[j];
        arrival[size - k] = step;
        j -= step >> KEY_LENGTH_SHIFT;
    }
    *count = k;
    return arrival;
}

// ---- Writing the stream -----------------------------------------------------------------

// Gathers bits in a 64-bit word and stores all of it after each put, moving on by the
// complete bytes, so that no branch asks whether a store is due. The room must reach 8
// bytes beyond the stream's last byte.
struct BitSink {
    uint8_t* out;
    uint64_t bits;
    uint32_t count; // at most 7 between puts

    // width: at most 32.
    void Put(uint32_t value, uint32_t width) {
        bits |= uint64_t{value} << count;
        count += width;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(out, &bits, 8);
#else
        for (int k = 0; k < 8; k++)
            out[k] = static_cast<uint8_t>(bits >> (8 * k));
#endif
        uint32_t complete = count >> 3;
        out += complete;
        bits >>= 8 * complete;
        count &= 7;
    }
};

// steps: count steps as ChooseSteps lists them, first to last; bits: their price, which
// is their length in the stream. A step's bits are looked up both as a literal and as a
// copy, and one of them put, without a branch on which.
std::vector<uint8_t> Write(const uint8_t* data, const uint32_t* steps, uint32_t count,
                           uint64_t bits, const Format& f) {
    uint32_t endWidth = f.lengthPrice[EXPLODE_END_LENGTH];
    size_t size = static_cast<size_t>(2 + (bits + endWidth + 7) / 8);
    std::vector<uint8_t> out(size + 8);
    out[0] = f.coded ? 1 : 0;
    out[1] = static_cast<uint8_t>(f.dictCode);
    BitSink sink = {out.data() + 2, 0, 0};
    const uint8_t* at = data;
    for (const uint32_t* step = steps; step != steps + count; step++) {
        uint32_t length = *step >> KEY_LENGTH_SHIFT;
        uint32_t distance = *step & ((1u << KEY_LENGTH_SHIFT) - 1);
        bool isShort = length == EXPLODE_MIN_MATCH;
        uint32_t near = std::min(distance, PAIR_FAR);
        uint32_t distanceBits =
            Pick(isShort, f.shortDistanceBits[near], f.longDistanceBits[distance]);
        uint32_t distanceWidth =
            Pick(isShort, f.shortDistancePrice[near], f.longDistancePrice[distance]);
        uint32_t width = f.lengthPrice[length];
        uint32_t copy = f.lengthBits[length] | distanceBits << width;
        bool literal = length == 1;
        sink.Put(Pick(literal, f.literalBits[*at], copy),
                 Pick(literal, f.literalPrice[*at], width + distanceWidth));
        at += length;
    }
    sink.Put(f.lengthBits[EXPLODE_END_LENGTH], endWidth);
    out.resize(size);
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
    const Format& format = FormatFor(options);
    uint32_t n = static_cast<uint32_t>(size);
    std::atomic<uint64_t>* progress = options.progress;
    uint64_t bits = 0;
    uint32_t count = 0;
    std::unique_ptr<uint32_t[]> steps;
    switch (options.level) {
    case IMPLODE_LEVEL_FAST: {
        TreeFinder finder(data, n, format.dictBytes);
        steps = ChooseSteps<IMPLODE_LEVEL_FAST>(data, n, format, finder, progress, &bits, &count);
        break;
    }
    case IMPLODE_LEVEL_EXHAUSTIVE: {
        ExhaustiveFinder finder = {data, n, format.dictBytes};
        steps =
            ChooseSteps<IMPLODE_LEVEL_EXHAUSTIVE>(data, n, format, finder, progress, &bits, &count);
        break;
    }
    case IMPLODE_LEVEL_OPTIMAL: {
        TreeFinder finder(data, n, format.dictBytes);
        steps =
            ChooseSteps<IMPLODE_LEVEL_OPTIMAL>(data, n, format, finder, progress, &bits, &count);
        break;
    }
    }
    return Write(data, steps.get() + n + 1 - count, count, bits, format);
}
