// progress.h - the share of the game installed so far, as a percentage in the Installing
// box's empty line below its text, for an installer whose integrity record carries the
// progress flag (integrity.h, INTEGRITY_PROGRESS).
//
// The run starts it with the record's unpacked total; the extraction counts every byte it
// writes with ProgressCount; each time the count reaches the next whole percent the figure
// is drawn again. The threshold of percent p is p x (total / 100) + p x (total % 100) / 100,
// worked out once for each percent in 32-bit arithmetic: the count itself costs one
// addition and one comparison per write, and needs no division.
//
// Callers may rely on:
// - Without the flag (or before ProgressStart, or after ProgressStop) nothing is drawn:
//   every screen stays as it is without the display.
// - The figure goes up by whole percents only, never past 100, and ShowInstallingBox draws
//   it again with the box (after the abort confirmation, too).
#ifndef DUNMERE_INSTALLER_PROGRESS_H
#define DUNMERE_INSTALLER_PROGRESS_H

#include <stdint.h>

// Bytes written so far, and the count at which the next percent is reached (0xFFFFFFFF
// while nothing is shown).
extern uint32_t ProgressDone;
extern uint32_t ProgressNext;

// Counts from 0 towards total; shown only when on is set.
void ProgressStart(uint32_t total, int on);
void ProgressStop(void);

// The count has reached ProgressNext: takes every percent it has passed and draws the new
// figure.
void ProgressStep(void);

// ProgressCount's body, for the one call each small stored file makes, where the compiler
// would otherwise call it.
inline __attribute__((always_inline)) void ProgressCountInline(uint16_t bytes) {
    ProgressDone += bytes;
    if (ProgressDone >= ProgressNext)
        ProgressStep();
}

inline void ProgressCount(uint16_t bytes) {
    ProgressCountInline(bytes);
}

// The walk is complete: 100%, drawn, whatever the count says.
void ProgressFinish(void);

// Where the figure goes: the text area of the Installing box's empty line, at column to
// column + width - 1 of row; the figure is centred in it. ShowInstallingBox tells it.
void ProgressPlace(uint16_t column, uint16_t row, uint16_t width);

// Draws the figure where it goes, when it is shown.
void ProgressDraw(void);

#endif
