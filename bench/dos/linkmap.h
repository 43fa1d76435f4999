// linkmap.h - names for code offsets of a DOS program, read from the map its link wrote.
//
// The DOS build gives every function a section of its own, so the map's input sections of
// .text name the functions, file-local ones included, at their offsets in the code segment.
// A profile taken on the DOS machine (counts by linear address) is folded into counts per
// function with this.
#ifndef DUNMERE_BENCH_DOS_LINKMAP_H
#define DUNMERE_BENCH_DOS_LINKMAP_H

#include <cstdint>
#include <string>
#include <vector>

struct LinkMapFunction {
    uint32_t offset; // in the code segment
    uint32_t size;
    std::string name; // demangled
};

// The functions of the map's .text, by offset; empty when the file cannot be read.
std::vector<LinkMapFunction> LinkMapLoad(const std::string& path);

struct LinkMapCount {
    std::string name;
    uint64_t instructions;
};

// Folds counts by linear address into counts per function of a program whose code segment
// starts at linear address codeBase, largest first. Instructions outside every function
// (the BIOS, DOS, a child program) are left out.
std::vector<LinkMapCount> LinkMapFold(const std::vector<LinkMapFunction>& functions,
                                      const std::vector<uint64_t>& byAddress, uint32_t codeBase);

#endif
