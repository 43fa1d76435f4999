// The host's block moves against loops of single bytes, over the table the DOS machine's
// BLOCK.EXE runs with the DOS bodies.

#include "tests/common/block_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void Append(const uint8_t* window, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(window),
                                               BLOCK_CASES_WINDOW);
}

} // namespace

TEST(Block, MovesMatchLoopsOfSingleBytes) {
    std::string got, expected;
    BlockCasesRun(Append, &got);
    BlockCasesRun(Append, &expected, true);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t at = 0; at < got.size(); at += BLOCK_CASES_WINDOW)
        EXPECT_EQ(got.substr(at, BLOCK_CASES_WINDOW), expected.substr(at, BLOCK_CASES_WINDOW))
            << "case " << at / BLOCK_CASES_WINDOW;
}
