// implode.h - encoder of the PKWARE Data Compression Library's "implode" format, for host tools.
//
// ImplodeEncode turns a whole buffer into one implode stream that codec/explode.h (and any
// other decoder of the format) turns back into the same bytes. The codes of the format are
// fixed, so every literal and every copy has a known price in bits, and the encoder chooses
// its sequence of literals and copies by those prices:
// - IMPLODE_LEVEL_OPTIMAL (the default) finds, at every position, the nearest earlier
//   occurrence for every copy length (a binary-tree search over the dictionary), and picks
//   the cheapest sequence through the whole input. The nearest occurrence is always the
//   cheapest for its length (distance codes never get shorter with distance), so the result
//   is the smallest stream the format allows for the given literal coding and dictionary:
//   never larger than any other encoder's stream with the same setting. Long runs of one
//   byte or of a short pattern (zero-filled areas) are crossed without visiting each
//   position, at no cost in size.
// - IMPLODE_LEVEL_FAST searches the same way but does not weigh the positions in the
//   middle of copies of 32 bytes or more: faster on data full of long copies, and within a
//   few bytes of optimal (no larger than StormLib's implode on any of 24,600 file and
//   setting cases taken from a Debian system; the benchmark counts them).
// - IMPLODE_LEVEL_EXHAUSTIVE tries every distance at every position and prices every
//   length: far too slow for real use, it exists to check the optimal level, whose streams
//   must come out the same size.
//
// Callers may rely on:
// - The output depends on the input and the options alone (no time, no threads, no
//   addresses).
// - Copies never reach before the start of the input or further back than the dictionary.
// - An empty input gives the 4-byte stream of a header and the end code.
// - Invalid options (a literal coding, dictionary size or level not listed here) and inputs
//   of 2 GiB or more give an empty vector; a valid stream is never empty.
#ifndef DUNMERE_TOOLS_IMPLODE_IMPLODE_H
#define DUNMERE_TOOLS_IMPLODE_IMPLODE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

// The stream's byte 0.
enum ImplodeLiterals : uint8_t { IMPLODE_PLAIN_LITERALS = 0, IMPLODE_CODED_LITERALS = 1 };

enum ImplodeLevel : uint8_t { IMPLODE_LEVEL_FAST, IMPLODE_LEVEL_OPTIMAL, IMPLODE_LEVEL_EXHAUSTIVE };

struct ImplodeOptions {
    ImplodeLiterals literals = IMPLODE_PLAIN_LITERALS;
    uint16_t dictionaryBytes = 4096; // 1024, 2048 or 4096
    ImplodeLevel level = IMPLODE_LEVEL_OPTIMAL;
    // When set, advanced by the input bytes as the encoder passes them (in steps, the whole
    // size by the time ImplodeEncode returns), for a progress display in another thread.
    std::atomic<uint64_t>* progress = nullptr;
};

std::vector<uint8_t> ImplodeEncode(const uint8_t* data, size_t size, const ImplodeOptions& options);

#endif
