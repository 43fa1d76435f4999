// damage.h - a packed installer's bytes as the tests of its checks damage them: entries
// found by their stored names, their sizes, and a bit of an imploded stream whose flip the
// decoder does not notice, damage that only a check can see.
//
// Callers may rely on: the archive is walked from byte 65536 as the installer walks it; the
// flip is looked for in the stream's second half, the same on every run.
#ifndef DUNMERE_TESTS_COMMON_DAMAGE_H
#define DUNMERE_TESTS_COMMON_DAMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

// The size field of the entry whose 40-byte header starts at header.
uint32_t SizeAt(const std::string& installer, size_t header);

// The offset of the header of the entry stored under name, its kind prefix included
// ("*NOISE.BIN", "$DATA"); 0, with a test failure, when there is none.
size_t EntryAt(const std::string& installer, const std::string& name);

// The bit that StillDecodingFlip flips.
const uint8_t STILL_DECODING_BIT = 0x04;

// The offset in an imploded stream of a byte whose STILL_DECODING_BIT, flipped, leaves a
// stream that the decoder takes to its end code and to its last byte, into as many bytes as
// before, other ones. size when no byte will do.
size_t StillDecodingFlip(const uint8_t* stream, size_t size);

// Flips that bit in the stream of the entry stored under name; a test failure when the
// stream has none.
void FlipWhereItStillDecodes(std::string& installer, const std::string& name);

#endif
