// The encoder's own promises: the empty stream, refused options, determinism, and the
// optimal level matching a search of every distance with every length.
#include "tests/codec/codec_support.h"
#include "tools/implode/implode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Implode, EmptyInputIsHeaderAndEndCode) {
    const uint8_t none = 0;
    for (unsigned literals : {0u, 1u}) {
        for (unsigned dictionary : {1024u, 2048u, 4096u}) {
            uint8_t code = dictionary == 1024 ? 4 : dictionary == 2048 ? 5 : 6;
            for (ImplodeLevel level : {IMPLODE_LEVEL_FAST, IMPLODE_LEVEL_OPTIMAL}) {
                EXPECT_EQ(ImplodeEncode(&none, 0, Options(literals, dictionary, level)),
                          (Bytes{static_cast<uint8_t>(literals), code, 0x01, 0xff}));
            }
        }
    }
}

TEST(Implode, InvalidOptionsGiveNothing) {
    const uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(ImplodeEncode(data, 3, Options(2, 4096, IMPLODE_LEVEL_OPTIMAL)).empty());
    EXPECT_TRUE(ImplodeEncode(data, 3, Options(0, 512, IMPLODE_LEVEL_OPTIMAL)).empty());
    EXPECT_TRUE(ImplodeEncode(data, 3, Options(0, 3000, IMPLODE_LEVEL_FAST)).empty());
    EXPECT_TRUE(ImplodeEncode(data, 3, Options(0, 4096, static_cast<ImplodeLevel>(7))).empty());
}

TEST(Implode, SameInputSameStream) {
    Bytes data = SystemBinaries(200000);
    for (ImplodeLevel level : {IMPLODE_LEVEL_FAST, IMPLODE_LEVEL_OPTIMAL}) {
        ImplodeOptions options = Options(1, 2048, level);
        Bytes first = ImplodeEncode(data.data(), data.size(), options);
        Bytes copy = data;
        EXPECT_EQ(ImplodeEncode(copy.data(), copy.size(), options), first);
    }
}

// The exhaustive level offers every length at every distance; the optimal level's tree
// search and pruned offers must reach the same price. Small inputs: the search is slow.
TEST(Implode, OptimalMatchesExhaustiveSearch) {
    Bytes alphabet = RandomBytes(6000, 8);
    for (uint8_t& b : alphabet)
        b &= 7;
    Bytes ends = Runs(3000, 4);
    ends.resize(ends.size() - 1); // a copy that runs into the end of the input
    // Runs long enough for the shortcut through long runs, entered and left at odd places:
    // one byte, and patterns of 2 and 4 bytes (the 2-byte one with literals of two prices).
    Bytes longRuns = LicenseText(1001);
    const char* const patterns[] = {"\0", "ab", "a", "abcd"};
    const size_t lengths[] = {15000, 12345, 9900, 14001};
    for (int k = 0; k < 4; k++) {
        for (size_t i = 0; i < lengths[k]; i++)
            longRuns.push_back(
                static_cast<uint8_t>(patterns[k][i % (k == 0 ? 1 : std::strlen(patterns[k]))]));
        Bytes text = LicenseText(700 + 300 * k);
        longRuns.insert(longRuns.end(), text.begin() + 100 * k, text.end());
    }
    const Bytes samples[] = {LicenseText(12000),
                             SystemBinaries(12000),
                             Runs(12000, 2),
                             RandomBytes(3000, 1),
                             alphabet,
                             ends,
                             longRuns};
    for (const Bytes& data : samples) {
        for (unsigned literals : {0u, 1u}) {
            for (unsigned dictionary : {1024u, 2048u, 4096u}) {
                Bytes optimal = ImplodeEncode(data.data(), data.size(),
                                              Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL));
                Bytes exhaustive =
                    ImplodeEncode(data.data(), data.size(),
                                  Options(literals, dictionary, IMPLODE_LEVEL_EXHAUSTIVE));
                EXPECT_EQ(optimal.size(), exhaustive.size())
                    << data.size() << " bytes, literals " << literals << ", " << dictionary;
                EXPECT_EQ(ExplodeAll(optimal).output, data);
                EXPECT_EQ(ExplodeAll(exhaustive).output, data);
            }
        }
    }
}

} // namespace
