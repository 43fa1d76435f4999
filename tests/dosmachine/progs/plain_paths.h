// plain_paths.h - the paths PLAIN.EXE and its host side both judge with ArchivePlainPath:
// every path of one to four characters drawn from PLAIN_ALPHABET (the device names' letters,
// a digit, ".", both separators, a colon, a wildcard and "$"), then the longer ones of
// PLAIN_LONGER. Freestanding: the DOS program includes it too.
#ifndef DUNMERE_TESTS_DOSMACHINE_PLAIN_PATHS_H
#define DUNMERE_TESTS_DOSMACHINE_PLAIN_PATHS_H

#include <stdint.h>

const char PLAIN_ALPHABET[] = "CONMLPTAUX1.\\/:*$";
const uint16_t PLAIN_LETTERS = sizeof PLAIN_ALPHABET - 1;
const uint16_t PLAIN_MOST = 4;

const char* const PLAIN_LONGER[] = {"D000\\T00000.TXT",
                                    "CLOCK$",
                                    "CLOCK$.X",
                                    "CLOCKS\\CLOCK$",
                                    "LPT1.TXT",
                                    "COM9",
                                    "COMMAND.COM",
                                    "PRN\\A",
                                    "AUX.",
                                    "NULL\\NUL.X",
                                    "ABCDE.TXT",
                                    "ABCDEF",
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
                                    "\xE9T\xC9.TXT",
                                    "A B",
                                    "A\tB",
                                    "DATA\\",
                                    "DATA\\\\A",
                                    "A\\.B",
                                    "A\\B.",
                                    "A.B\\C.D",
                                    "PRN.TXT.",
                                    "a\\B",
                                    "A\\b",
                                    "A+B",
                                    "CAT",
                                    "LAX\\NAN",
                                    nullptr};

// The n-th path of the enumeration into path (room for PLAIN_MOST + 1 characters, or the
// longest of PLAIN_LONGER); false behind the last.
inline bool PlainPathNumber(uint32_t n, char* path) {
    uint32_t count = PLAIN_LETTERS;
    for (uint16_t length = 1; length <= PLAIN_MOST; length++, count *= PLAIN_LETTERS) {
        if (n >= count) {
            n -= count;
            continue;
        }
        for (uint16_t i = 0; i < length; i++, n /= PLAIN_LETTERS)
            path[i] = PLAIN_ALPHABET[n % PLAIN_LETTERS];
        path[length] = 0;
        return true;
    }
    for (uint32_t i = 0; PLAIN_LONGER[i]; i++)
        if (i == n) {
            uint16_t k = 0;
            for (; PLAIN_LONGER[i][k]; k++)
                path[k] = PLAIN_LONGER[i][k];
            path[k] = 0;
            return true;
        }
    return false;
}

// One byte for an answer: 0xFF when the path is not plain, else the directory's characters
// in the high nibble and the path's in the low one (both below 16 in the enumeration; the
// longer paths keep their length's low nibble).
inline uint8_t PlainPathAnswer(bool plain, uint16_t length, uint16_t directory) {
    return plain ? static_cast<uint8_t>((directory & 15) << 4 | (length & 15)) : 0xFF;
}

#endif
