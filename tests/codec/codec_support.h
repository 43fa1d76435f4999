// codec_support.h - what the codec tests share: our decoder over whole buffers, the two
// independent implementations of the format (StormLib's pklib functions, libdynamite), and
// the sample data.
#ifndef DUNMERE_TESTS_CODEC_CODEC_SUPPORT_H
#define DUNMERE_TESTS_CODEC_CODEC_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/implode/implode.h"

typedef std::vector<uint8_t> Bytes;

struct ExplodeRun {
    int status;
    Bytes output;
    size_t consumed; // stream bytes handed to the decoder
    int reads;       // read callback calls, the one that reported the end included
    size_t unused;   // after EXPLODE_OK: consumed bytes behind the end code's byte
};

// Our decoder; the read callback hands out at most chunk bytes per call.
ExplodeRun ExplodeAll(const Bytes& stream, size_t chunk = 65535);

// StormLib. Its explode fails (returns false) on streams whose first read yields 4 bytes or
// fewer, whatever they hold.
Bytes StormImplode(const Bytes& data, unsigned literals, unsigned dictionaryBytes);
bool StormExplode(const Bytes& stream, Bytes* output);

// For timing: whole stream in one read, output appended to the cleared buffer (whose room
// is kept from run to run), work area from the caller (EXPLODE_WORK_BYTES for ours,
// PK_WORK_BYTES for StormLib's).
const size_t PK_WORK_BYTES = 65536;
int ExplodeInto(const Bytes& stream, Bytes* output, void* work);
bool StormExplodeInto(const Bytes& stream, Bytes* output, void* work);

// Encoder options from the numbers the tests and the benchmark loop over: literal coding 0
// or 1, dictionary bytes, level.
ImplodeOptions Options(unsigned literals, unsigned dictionary, ImplodeLevel level);

// libdynamite: plain-literal streams only.
bool DynamiteExplode(const Bytes& stream, Bytes* output);

// Sample data, the same on every Debian machine or generated from a fixed seed.
Bytes LicenseText(size_t size);     // /usr/share/common-licenses texts, repeated up to size
Bytes SystemBinaries(size_t size);  // /usr/bin programs, concatenated up to size
Bytes CompressedFiles(size_t size); // the .gz files under /usr/share/doc, concatenated
Bytes DocText(size_t size);         // the other files under /usr/share/doc, concatenated
Bytes RandomBytes(size_t size, uint32_t seed);
Bytes Runs(size_t size, uint32_t seed); // long runs of one byte and repeated short patterns

#endif
