// Streams cross between our decoder and encoder and the two independent implementations:
// StormLib's implode and explode, and libdynamite's decoder (plain literals only).
#include "codec/explode.h"
#include "tests/codec/codec_support.h"
#include "tools/implode/implode.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

const char* const DATA_NAMES[] = {"empty",    "one byte", "short text", "text",
                                  "binaries", "runs",     "random",     "small alphabet"};

const Bytes& Sample(const std::string& name) {
    static std::map<std::string, Bytes> cache;
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    Bytes data;
    if (name == "one byte")
        data = {0x41};
    else if (name == "short text")
        data = LicenseText(700);
    else if (name == "text")
        data = LicenseText(2500000);
    else if (name == "binaries")
        data = SystemBinaries(2500000);
    else if (name == "runs")
        data = Runs(600000, 5);
    else if (name == "random")
        data = RandomBytes(400000, 99);
    else if (name == "small alphabet") { // copies of length 2 at every distance
        data = RandomBytes(300000, 3);
        for (uint8_t& b : data)
            b &= 0x0f;
    }
    return cache[name] = data;
}

typedef std::tuple<const char*, unsigned, unsigned> Setting; // data, literals, dictionary

class Interop : public testing::TestWithParam<Setting> {
  protected:
    const Bytes& Data() const { return Sample(std::get<0>(GetParam())); }
    unsigned Literals() const { return std::get<1>(GetParam()); }
    unsigned Dictionary() const { return std::get<2>(GetParam()); }

    // Our stream must decode to the data in every decoder that can take it.
    void CheckEverywhere(const Bytes& stream) const {
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(stream[0], Literals());
        EXPECT_EQ(64u << stream[1], Dictionary());
        ExplodeRun ours = ExplodeAll(stream);
        EXPECT_EQ(ours.status, EXPLODE_OK);
        EXPECT_EQ(ours.output, Data());
        EXPECT_EQ(ours.consumed, stream.size());
        Bytes theirs;
        if (stream.size() > 4) { // StormLib's explode refuses anything shorter
            EXPECT_TRUE(StormExplode(stream, &theirs));
            EXPECT_EQ(theirs, Data());
        }
        if (Literals() == 0) {
            EXPECT_TRUE(DynamiteExplode(stream, &theirs));
            EXPECT_EQ(theirs, Data());
        }
    }

    Bytes Encode(ImplodeLevel level) const {
        ImplodeOptions options;
        options.literals = static_cast<ImplodeLiterals>(Literals());
        options.dictionaryBytes = static_cast<uint16_t>(Dictionary());
        options.level = level;
        return ImplodeEncode(Data().data(), Data().size(), options);
    }
};

// StormLib's streams decode with ours; ours decode everywhere; the fast level is never
// larger than StormLib and the optimal level never larger than the fast one.
TEST_P(Interop, StreamsCrossAndSizesAreOrdered) {
    Bytes storm = StormImplode(Data(), Literals(), Dictionary());
    ASSERT_FALSE(storm.empty());
    ExplodeRun run = ExplodeAll(storm);
    EXPECT_EQ(run.status, EXPLODE_OK);
    EXPECT_EQ(run.output, Data());
    Bytes fast = Encode(IMPLODE_LEVEL_FAST);
    CheckEverywhere(fast);
    Bytes optimal = Encode(IMPLODE_LEVEL_OPTIMAL);
    CheckEverywhere(optimal);
    EXPECT_LE(fast.size(), storm.size());
    EXPECT_LE(optimal.size(), fast.size());
}

INSTANTIATE_TEST_SUITE_P(AllSettings, Interop,
                         testing::Combine(testing::ValuesIn(DATA_NAMES), testing::Values(0u, 1u),
                                          testing::Values(1024u, 2048u, 4096u)),
                         [](const testing::TestParamInfo<Setting>& info) {
                             std::string name = std::get<0>(info.param);
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name + (std::get<1>(info.param) ? "_coded_" : "_plain_") +
                                    std::to_string(std::get<2>(info.param));
                         });

// "ba" and then n more a's: two literals and one copy of length n at distance 1, the
// cheapest way there is. StormLib's explode handles the two longest lengths as well.
TEST(InteropLongestCopies, StormExplodeTakesLengths517And518) {
    for (size_t length : {size_t{517}, size_t{518}}) {
        Bytes data(2 + length, 'a');
        data[0] = 'b';
        ImplodeOptions options; // plain literals, 4096 bytes
        Bytes stream = ImplodeEncode(data.data(), data.size(), options);
        // 16 header bits, 2 x 9 for the literals, 1 + 7 + 8 + 2 + 6 for the copy, 16 for the end
        EXPECT_EQ(stream.size(), 10u);
        Bytes theirs;
        EXPECT_TRUE(StormExplode(stream, &theirs));
        EXPECT_EQ(theirs, data);
        EXPECT_TRUE(DynamiteExplode(stream, &theirs));
        EXPECT_EQ(theirs, data);
    }
}

} // namespace
