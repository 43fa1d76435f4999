// The counting build of the decoder: every byte it decodes is counted once, as a literal or
// as part of a copy, on whichever of the decoder's paths the stream takes.
#include "codec/explode.h"
#include "codec/explode_counts.h"
#include "tests/codec/codec_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Sample {
    const char* name;
    Bytes (*make)();
    bool repeats; // copies are sure to pay
};

// Text and programs take the copy paths and the runs of literals; random bytes end in
// literals, which the checked items at the input's end decode one by one.
const Sample SAMPLES[] = {
    {"text", [] { return LicenseText(150000); }, true},
    {"programs", [] { return SystemBinaries(150000); }, true},
    {"random", [] { return RandomBytes(20000, 7); }, false},
    {"runs", [] { return Runs(60000, 3); }, true},
};

struct Encoder {
    const char* name;
    std::function<Bytes(const Bytes&, unsigned literals, unsigned dictionary)> encode;
};

const Encoder ENCODERS[] = {
    {"ours",
     [](const Bytes& data, unsigned literals, unsigned dictionary) {
         return ImplodeEncode(data.data(), data.size(),
                              Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL));
     }},
    {"StormLib", StormImplode},
};

std::vector<uint64_t> Work() {
    return std::vector<uint64_t>(EXPLODE_WORK_BYTES / 8);
}

TEST(ExplodeCounts, LiteralsAndCopiesMakeUpTheOutput) {
    std::vector<uint64_t> work = Work();
    for (const Sample& sample : SAMPLES) {
        Bytes data = sample.make();
        for (const Encoder& encoder : ENCODERS)
            for (unsigned literals : {0u, 1u})
                for (unsigned dictionary : {1024u, 2048u, 4096u}) {
                    std::string label = std::string(sample.name) + ", " + encoder.name + ", " +
                                        (literals ? "coded " : "plain ") +
                                        std::to_string(dictionary);
                    Bytes stream = encoder.encode(data, literals, dictionary);
                    Bytes output;
                    ASSERT_EQ(ExplodeInto(stream, &output, work.data()), EXPLODE_OK) << label;
                    ASSERT_EQ(output, data) << label;
                    const ExplodeCounts* counts = ExplodeCountsOf(work.data());
                    EXPECT_EQ(uint64_t{counts->literals} + counts->copyBytes, data.size()) << label;
                    EXPECT_GT(counts->literals, 0u) << label;
                    // A copy is 2 to 518 bytes long.
                    EXPECT_GE(counts->copyBytes, 2ull * counts->copies) << label;
                    EXPECT_LE(counts->copyBytes, 518ull * counts->copies) << label;
                    if (sample.repeats) {
                        EXPECT_GT(counts->copies, 0u) << label;
                    }
                }
    }
}

// A stream that ends early or breaks the format still counts exactly what reached the
// output; the next stream in the same work area starts from nothing.
TEST(ExplodeCounts, CountWhatReachedTheOutputOfACutStream) {
    std::vector<uint64_t> work = Work();
    Bytes data = LicenseText(6000);
    for (unsigned literals : {0u, 1u}) {
        Bytes stream = StormImplode(data, literals, 1024);
        for (size_t cut = stream.size() / 2; cut <= stream.size(); cut++) {
            Bytes output;
            ExplodeInto(Bytes(stream.begin(), stream.begin() + cut), &output, work.data());
            const ExplodeCounts* counts = ExplodeCountsOf(work.data());
            ASSERT_EQ(uint64_t{counts->literals} + counts->copyBytes, output.size())
                << "coding " << literals << ", cut at " << cut;
        }
    }
    // One literal 'x', then a copy of 3 from one byte back, then the end code (which is no
    // copy); then a copy before any output.
    Bytes output;
    ASSERT_EQ(ExplodeInto({0x00, 0x04, 0xf0, 0x3e, 0x04, 0xfc, 0x03}, &output, work.data()),
              EXPLODE_OK);
    const ExplodeCounts* counts = ExplodeCountsOf(work.data());
    EXPECT_EQ(counts->literals, 1u);
    EXPECT_EQ(counts->copies, 1u);
    EXPECT_EQ(counts->copyBytes, 3u);
    ASSERT_EQ(ExplodeInto({0x00, 0x04, 0x1f, 0x02, 0xfe, 0x01}, &output, work.data()),
              EXPLODE_INVALID);
    EXPECT_EQ(counts->literals + counts->copies + counts->copyBytes, 0u);
}

} // namespace
