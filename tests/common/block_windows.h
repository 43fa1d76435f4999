// block_windows.h - the host side of the block-move table (block_cases.h): its windows
// gathered into one string, and a check that names the first cases whose windows differ.
#ifndef DUNMERE_TESTS_COMMON_BLOCK_WINDOWS_H
#define DUNMERE_TESTS_COMMON_BLOCK_WINDOWS_H

#include "tests/common/block_cases.h"

#include <gtest/gtest.h>

#include <string>

// Every window of the table, behind each other: made by the host's bodies, or with reference
// set by loops of single bytes.
inline std::string BlockWindows(bool reference) {
    std::string windows;
    BlockCasesRun(
        [](const uint8_t* window, void* context) {
            static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(window),
                                                       BLOCK_CASES_WINDOW);
        },
        &windows, reference);
    return windows;
}

inline void ExpectSameWindows(const std::string& got, const std::string& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t at = 0; at < got.size(); at += BLOCK_CASES_WINDOW)
        EXPECT_EQ(got.substr(at, BLOCK_CASES_WINDOW), expected.substr(at, BLOCK_CASES_WINDOW))
            << "case " << at / BLOCK_CASES_WINDOW;
}

#endif
