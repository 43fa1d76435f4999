// forms386.h - what a count of executed instructions by form (the DOS machine's
// MachineFormCounts) would cost an Intel 386, and how many of them carry a 32-bit prefix.
//
// The clocks come from a table by instruction form after Intel's published 386 timings in
// real mode: register or memory operand, a repeated string instruction per repetition, one
// clock more for each operand-size or address-size prefix. A conditional jump costs the mean
// of taken and not taken (the form does not say which), and memory is taken to answer without
// wait states. It is an estimate beside the exact count, not a cycle-exact model.
#ifndef DUNMERE_BENCH_DOS_FORMS386_H
#define DUNMERE_BENCH_DOS_FORMS386_H

#include "tools/dosmachine/machine.h"

#include <cstdint>
#include <vector>

double Forms386Clocks(const MachineForm& form);

struct FormsSummary {
    uint64_t instructions = 0;
    uint64_t prefixed = 0; // with a 66h or 67h prefix
    double clocks = 0;     // 386 estimate
};

// Sums counts by MachineFormIndex; after - before when both are given.
FormsSummary FormsSummarize(const std::vector<uint64_t>& after,
                            const std::vector<uint64_t>& before = {});

#endif
