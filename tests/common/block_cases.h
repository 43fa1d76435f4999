// block_cases.h - one table of block moves, run by the DOS machine's BLOCK.EXE with the DOS
// bodies and by the host tests with the host's: distances around the bodies' word, dword and
// doubling steps, counts around their remainders, up to the decoder's longest copy.
#ifndef DUNMERE_TESTS_COMMON_BLOCK_CASES_H
#define DUNMERE_TESTS_COMMON_BLOCK_CASES_H

#include "base/block.h"

#include <stdint.h>

const uint16_t BLOCK_CASES_WINDOW = 576;
const uint16_t BLOCK_CASES_KINDS = 23;
const uint16_t BLOCK_CASES_COUNTS = 14;

// Each case fills a window with a fixed pattern, makes one move at offset 40 in it and hands
// the window to emit: BlockRepeat from 1 to 20 bytes back, BlockRepeat and BlockCopy from 40
// bytes back (no overlap), BlockFill. With reference set, each move is a loop of single
// bytes instead, which is what the three mean.
inline void BlockCasesRun(void (*emit)(const uint8_t* window, void* context), void* context,
                          bool reference = false) {
    const uint16_t counts[BLOCK_CASES_COUNTS] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 100, 518, 519};
    uint8_t w[BLOCK_CASES_WINDOW];
    for (uint16_t kind = 0; kind < BLOCK_CASES_KINDS; kind++)
        for (uint16_t count : counts) {
            for (uint16_t i = 0; i < BLOCK_CASES_WINDOW; i++)
                w[i] = static_cast<uint8_t>(i * 7 + kind * 13 + 1);
            uint8_t* to = w + 40;
            uint16_t near = count > 40 ? 40 : count;
            if (reference) {
                uint16_t distance = kind < 20 ? kind + 1 : 40;
                uint16_t n = kind < 20 || kind == 22 ? count : near;
                for (uint16_t i = 0; i < n; i++)
                    to[i] = kind == 22 ? static_cast<uint8_t>(0xA5 + kind) : to[i - distance];
            } else if (kind < 20)
                BlockRepeat(to, to - (kind + 1), count);
            else if (kind == 20)
                BlockRepeat(to, w, near);
            else if (kind == 21)
                BlockCopy(to, w, near);
            else
                BlockFill(to, static_cast<uint8_t>(0xA5 + kind), count); // kind 22
            emit(w, context);
        }
}

#endif
