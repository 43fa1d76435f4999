// picture.h - screen regions written as text, so that tests can state a screen cell for cell.
//
// A picture is a list of rows. In a character row the legend below stands for the code page
// 437 line and shade characters, '`' for a cell never written (zero), and anything else for
// itself. In an attribute row each letter names one attribute. Actual cells are turned into
// the same notation, so a mismatch shows as two readable rows.
#ifndef DUNMERE_TESTS_TEXTUI_PICTURE_H
#define DUNMERE_TESTS_TEXTUI_PICTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace picture {

struct Symbol {
    char letter;
    uint8_t value;
};

const Symbol CHARACTERS[] = {
    {'~', 0xB1}, {'=', 0xC4}, {'|', 0xB3}, {'{', 0xDA}, {'}', 0xBF},
    {'(', 0xC0}, {')', 0xD9}, {'>', 0xC3}, {'<', 0xB4}, {'`', 0x00},
};

const Symbol ATTRIBUTES[] = {
    {'T', 0x79}, {'t', 0x71}, {'p', 0x70}, {'b', 0x08}, {'w', 0x1E}, {'x', 0x1F},
    {'m', 0x1A}, {'s', 0x21}, {'i', 0x0F}, {'0', 0x00}, {'c', 0x33}, {'g', 0x07},
};

inline char CharLetter(uint8_t value) {
    for (const Symbol& s : CHARACTERS) {
        if (s.value == value) {
            return s.letter;
        }
    }
    return (value >= 0x20 && value < 0x7F) ? (char)value : '?';
}

inline char AttrLetter(uint8_t value) {
    for (const Symbol& s : ATTRIBUTES) {
        if (s.value == value) {
            return s.letter;
        }
    }
    return '?';
}

// The actual cells from (column, row), width cells, in picture notation.
inline std::string CharRow(int column, int row, int width) {
    std::string out;
    for (int c = column; c < column + width; ++c) {
        out += CharLetter(HostCellChar(c, row));
    }
    return out;
}

inline std::string AttrRow(int column, int row, int width) {
    std::string out;
    for (int c = column; c < column + width; ++c) {
        out += AttrLetter(HostCellAttr(c, row));
    }
    return out;
}

// Compares the region whose top left cell is (column, row) with the two pictures.
inline void ExpectRegion(int column, int row, const std::vector<std::string>& characters,
                         const std::vector<std::string>& attributes) {
    ASSERT_EQ(characters.size(), attributes.size());
    for (size_t i = 0; i < characters.size(); ++i) {
        int r = row + (int)i;
        int width = (int)characters[i].size();
        EXPECT_EQ(characters[i], CharRow(column, r, width)) << "characters of row " << r;
        EXPECT_EQ(attributes[i], AttrRow(column, r, (int)attributes[i].size()))
            << "attributes of row " << r;
    }
}

} // namespace picture

#endif
