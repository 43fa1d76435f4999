// explode_counts.h - the items of a stream, as a counting build of the decoder met them.
//
// The benchmarks hold a whole installation against an estimate made from the items of the
// very streams it installed. Only the decoder can tell them apart in a stream, so it counts
// them itself, in a build compiled with DUNMERE_EXPLODE_COUNTS=1 (host benchmarks and the
// test of the counts link explode.cpp built so). In every other build, the installer's and
// the tools' among them, the counting compiles to nothing.
//
// Callers may rely on:
// - After Explode or ExplodePrepared, with the work area as it left it, ExplodeCountsOf
//   gives the items of that one stream that reached the output, whatever the result:
//   literals + copyBytes is the number of bytes decoded. The end code is no copy.
// - Every literal of a stream is of the coding its byte 0 names.
// - Only a counting build defines ExplodeCountsOf: a program linked with any other build
//   that calls it does not link.
#ifndef DUNMERE_CODEC_EXPLODE_COUNTS_H
#define DUNMERE_CODEC_EXPLODE_COUNTS_H

#include <stdint.h>

struct ExplodeCounts {
    uint32_t literals;
    uint32_t copies;
    uint32_t copyBytes; // the copies' lengths added up
};

const ExplodeCounts* ExplodeCountsOf(const void* work);

#endif
