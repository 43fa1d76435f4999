// text_names.h - the characters DOS takes in a file name, for the name checks and for the
// two bodies of TextSkipNameCharacters (base/text_scan.cpp on the host, the DOS program's
// in its platform back-end) only.
//
// Letters, digits and !#$%&'()-@^_`{}~ are name characters, and so is every byte of 80h
// and above; nothing below 20h is one. Bit c % 32 of the mask of c / 32 is set for each.
#ifndef DUNMERE_BASE_TEXT_NAMES_H
#define DUNMERE_BASE_TEXT_NAMES_H

#include <stdint.h>

const uint32_t TEXT_NAME_MASK_20 = 0x03FF23FAu; // ! # $ % & ' ( ) - 0 to 9
const uint32_t TEXT_NAME_MASK_40 = 0xC7FFFFFFu; // @ A to Z ^ _
const uint32_t TEXT_NAME_MASK_60 = 0x6FFFFFFFu; // ` a to z { } ~

// Immediates rather than a table: the check runs on every character of every header the
// installer reads, and data would take room from the DOS program's heap.
constexpr bool TextIsNameCharacter(char c) {
    uint8_t u = static_cast<uint8_t>(c);
    if (u >= 0x80)
        return true;
    if (u < 0x20)
        return false;
    uint32_t mask = u >= 0x60   ? TEXT_NAME_MASK_60
                    : u >= 0x40 ? TEXT_NAME_MASK_40
                                : TEXT_NAME_MASK_20;
    return (mask >> (u & 31)) & 1;
}

// One bit per byte value, bit c % 8 of byte c / 8: the set TextSkipNameCharacters skips.
struct TextCharSet {
    uint8_t bits[32];
};

// The name characters but the lower-case letters: a scan over them stops at every character
// that ends a level or is a fault, at each letter a name copy has to upper-case (the builder
// writes none), and at each ".", where a level's base name ends.
constexpr TextCharSet TextPlainNameSet() {
    TextCharSet set{};
    for (uint16_t c = 1; c < 256; c++)
        if ((c < 'a' || c > 'z') && TextIsNameCharacter(static_cast<char>(c)))
            set.bits[c / 8] = static_cast<uint8_t>(set.bits[c / 8] | 1u << (c % 8));
    return set;
}

#endif
