// settings.h - the packing settings the DOS benchmarks measure: mkinst's default, then the six
// fixed ones, the shipped game's (plain literals, 2048-byte dictionary) first.
#ifndef DUNMERE_BENCH_DOS_SETTINGS_H
#define DUNMERE_BENCH_DOS_SETTINGS_H

// Each: the name the figures print, and mkinst pack's options for it.
const char* const BENCH_SETTINGS[][2] = {
    {"default", ""},
    {"plain 2048", "--literals plain --dict 2048"},
    {"plain 1024", "--literals plain --dict 1024"},
    {"plain 4096", "--literals plain --dict 4096"},
    {"coded 1024", "--literals coded --dict 1024"},
    {"coded 2048", "--literals coded --dict 2048"},
    {"coded 4096", "--literals coded --dict 4096"},
};

#endif
