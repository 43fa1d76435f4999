// codec_bench - our implode decoder and encoder against StormLib's, on the same data.
//
// For each sample (text, programs, already-compressed files) and each of the six settings
// it prints: the stream sizes of StormLib's implode, our fast level and our default
// (optimal) level, the encoders' speeds, and the speeds of StormLib's explode and ours on
// StormLib's stream. Speeds are in MB of uncompressed data per second, the best of several
// runs. A last table compares the default level with the exhaustive search on each sample's
// first part: the default level's parse is the cheapest the format allows (see
// tools/implode/implode.h), and equal sizes there confirm it by brute force.
//
// Usage: codec_bench [megabytes per sample, default 4]
#include "codec/explode.h"
#include "tests/codec/codec_support.h"
#include "tools/implode/implode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const int RUNS = 5;
const size_t CHECK_BYTES = 65536;

double BestSeconds(const std::function<void()>& work, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best)
            best = seconds;
    }
    return best;
}

double Rate(size_t bytes, double seconds) {
    return bytes / seconds / 1e6;
}

struct Sample {
    const char* name;
    Bytes data;
};

void Measure(const Sample& sample, unsigned literals, unsigned dictionary) {
    const Bytes& data = sample.data;
    Bytes storm;
    Bytes fast;
    Bytes optimal;
    double stormEncode = BestSeconds([&] { storm = StormImplode(data, literals, dictionary); }, 3);
    ImplodeOptions fastOptions = Options(literals, dictionary, IMPLODE_LEVEL_FAST);
    double fastEncode =
        BestSeconds([&] { fast = ImplodeEncode(data.data(), data.size(), fastOptions); }, 3);
    ImplodeOptions optimalOptions = Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL);
    double optimalEncode =
        BestSeconds([&] { optimal = ImplodeEncode(data.data(), data.size(), optimalOptions); }, 1);

    Bytes out;
    out.reserve(data.size());
    std::vector<uint8_t> stormWork(PK_WORK_BYTES);
    std::vector<uint8_t> ourWork(EXPLODE_WORK_BYTES);
    bool stormOk = true;
    int ourStatus = EXPLODE_OK;
    double stormDecode =
        BestSeconds([&] { stormOk = StormExplodeInto(storm, &out, stormWork.data()); }, RUNS);
    bool same = stormOk && out == data;
    double ourDecode =
        BestSeconds([&] { ourStatus = ExplodeInto(storm, &out, ourWork.data()); }, RUNS);
    same = same && ourStatus == EXPLODE_OK && out == data;
    same = same && ExplodeAll(fast).output == data && ExplodeAll(optimal).output == data;

    printf("%-10s %-5s %4u | %9zu %9zu %9zu %+6.2f%% | %6.1f %6.1f %6.1f | %7.1f %7.1f %5.2fx%s\n",
           sample.name, literals ? "coded" : "plain", dictionary, storm.size(), fast.size(),
           optimal.size(), 100.0 * (double(optimal.size()) - double(storm.size())) / storm.size(),
           Rate(data.size(), stormEncode), Rate(data.size(), fastEncode),
           Rate(data.size(), optimalEncode), Rate(data.size(), stormDecode),
           Rate(data.size(), ourDecode), stormDecode / ourDecode, same ? "" : "  MISMATCH");
}

void CheckOptimum(const Sample& sample, unsigned literals, unsigned dictionary) {
    size_t size = sample.data.size() < CHECK_BYTES ? sample.data.size() : CHECK_BYTES;
    const uint8_t* data = sample.data.data();
    size_t optimal =
        ImplodeEncode(data, size, Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL)).size();
    size_t exhaustive =
        ImplodeEncode(data, size, Options(literals, dictionary, IMPLODE_LEVEL_EXHAUSTIVE)).size();
    printf("%-10s %-5s %4u | %7zu | %7zu %7zu %s\n", sample.name, literals ? "coded" : "plain",
           dictionary, size, optimal, exhaustive, optimal == exhaustive ? "equal" : "DIFFERENT");
}

} // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 4;
    size_t size = megabytes * 1000000;
    Sample samples[] = {{"text", LicenseText(size)},
                        {"programs", SystemBinaries(size)},
                        {"compressed", CompressedFiles(size)}};
    printf("Sizes in bytes; encode and decode speeds in MB/s of uncompressed data.\n");
    printf("%-10s %-5s %4s | %9s %9s %9s %7s | %6s %6s %6s | %7s %7s %6s\n", "data", "lits", "dict",
           "storm", "fast", "default", "vs st.", "storm", "fast", "deflt", "storm", "ours",
           "ratio");
    printf("%-10s %-5s %4s | %9s %9s %9s %7s | %-20s | %-22s\n", "", "", "", "implode", "level",
           "level", "", "encode", "explode (StormLib stream)");
    for (const Sample& sample : samples) {
        printf("-- %s: %zu bytes\n", sample.name, sample.data.size());
        for (unsigned literals : {0u, 1u})
            for (unsigned dictionary : {1024u, 2048u, 4096u})
                Measure(sample, literals, dictionary);
    }
    printf("\nDefault level against the exhaustive search (every distance, every length)\n");
    printf("%-10s %-5s %4s | %7s | %7s %7s\n", "data", "lits", "dict", "input", "default",
           "exhaust");
    for (const Sample& sample : samples)
        for (unsigned literals : {0u, 1u})
            for (unsigned dictionary : {1024u, 2048u, 4096u})
                CheckOptimum(sample, literals, dictionary);
    return 0;
}
