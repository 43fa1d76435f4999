// codec_bench - our implode decoder and encoder against StormLib's, on the same data.
//
// For each sample (license texts, programs, the other files under /usr/share/doc, already
// compressed files, 8 MB of zeros, short runs)
// and each of the six settings it prints: the stream sizes of StormLib's implode, our fast
// level and our default (optimal) level, the encoders' speeds, how many times longer our
// default level takes than StormLib's implode (below 1: faster), and the speeds of
// StormLib's explode and ours on StormLib's stream. Speeds are in MB of uncompressed data
// per second of one thread's processor time, the best of several runs; every encoder runs
// on one thread.
//
// A second table takes a corpus of real files from this system (regular files under
// /usr/bin, /usr/lib and /usr/share, 1 byte to 4 MB, evenly spread over their sorted
// paths) and encodes each with StormLib and both our levels in all six settings: it counts
// the cases where our fast or default stream is larger than StormLib's, and sums each
// encoder's processor time over the corpus. The files are spread over worker threads; each
// encoder's time is still that of the thread that ran it. Below it, the files where our
// default level's time over the six settings exceeds StormLib's by the most: the few that
// make most of the difference show there.
//
// A third table takes small real files (0.5 to 2 KB, from the same folders, spread the same
// way) and encodes each alone, on one thread, in all six settings: the sum of each
// encoder's time over the files, so that what a call costs beyond its bytes shows.
//
// A last table compares the default level with the exhaustive search on each sample's
// first part: the default level's parse is the cheapest the format allows (see
// tools/implode/implode.h), and equal sizes there confirm it by brute force.
//
// Usage: codec_bench [megabytes per sample, default 4] [corpus files, default 4100, 0: none]
//                    [small files, default 2000, 0: none]
#include "bench/corpus.h"
#include "codec/explode.h"
#include "tests/codec/codec_support.h"
#include "tests/common/files.h"
#include "tools/implode/implode.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int RUNS = 5;
const int DECODE_RUNS = 15;
const size_t CHECK_BYTES = 65536;
const size_t ZERO_BYTES = 8000000;
const uintmax_t CORPUS_FILE_MAX = 4000000;
const uintmax_t SMALL_FILE_MIN = 500;
const uintmax_t SMALL_FILE_MAX = 2000;
const unsigned LITERALS[] = {0, 1};
const unsigned DICTIONARIES[] = {1024, 2048, 4096};
const size_t COSTLIEST_FILES = 10;

double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double BestSeconds(const std::function<void()>& work, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        double start = ThreadSeconds();
        work();
        best = std::min(best, ThreadSeconds() - start);
    }
    return best;
}

double Rate(size_t bytes, double seconds) {
    return static_cast<double>(bytes) / seconds / 1e6;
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
    ImplodeOptions fastOptions = Options(literals, dictionary, IMPLODE_LEVEL_FAST);
    ImplodeOptions optimalOptions = Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL);
    // Taken in turns, so that a busy spell of the machine hits all three alike.
    double stormEncode = 1e30;
    double fastEncode = 1e30;
    double optimalEncode = 1e30;
    for (int run = 0; run < 3; run++) {
        stormEncode = std::min(
            stormEncode, BestSeconds([&] { storm = StormImplode(data, literals, dictionary); }, 1));
        fastEncode = std::min(
            fastEncode,
            BestSeconds([&] { fast = ImplodeEncode(data.data(), data.size(), fastOptions); }, 1));
        optimalEncode = std::min(
            optimalEncode,
            BestSeconds([&] { optimal = ImplodeEncode(data.data(), data.size(), optimalOptions); },
                        1));
    }

    Bytes out;
    out.reserve(data.size());
    std::vector<uint8_t> stormWork(PK_WORK_BYTES);
    std::vector<uint8_t> ourWork(EXPLODE_WORK_BYTES);
    bool stormOk = true;
    int ourStatus = EXPLODE_OK;
    // The two decoders take turns, so that a busy machine slows both alike; the best run of
    // each counts.
    double stormDecode = 1e30, ourDecode = 1e30;
    bool same = true;
    for (int run = 0; run < DECODE_RUNS; run++) {
        double storm1 =
            BestSeconds([&] { stormOk = StormExplodeInto(storm, &out, stormWork.data()); }, 1);
        same = same && stormOk && out == data;
        double ours1 =
            BestSeconds([&] { ourStatus = ExplodeInto(storm, &out, ourWork.data()); }, 1);
        same = same && ourStatus == EXPLODE_OK && out == data;
        stormDecode = storm1 < stormDecode ? storm1 : stormDecode;
        ourDecode = ours1 < ourDecode ? ours1 : ourDecode;
    }
    same = same && ExplodeAll(fast).output == data && ExplodeAll(optimal).output == data;

    printf("%-10s %-5s %4u | %9zu %9zu %9zu %+6.2f%% | %6.1f %6.1f %6.1f %5.2fx | %7.1f %7.1f "
           "%5.2fx%s\n",
           sample.name, literals ? "coded" : "plain", dictionary, storm.size(), fast.size(),
           optimal.size(), 100.0 * (double(optimal.size()) - double(storm.size())) / storm.size(),
           Rate(data.size(), stormEncode), Rate(data.size(), fastEncode),
           Rate(data.size(), optimalEncode), optimalEncode / stormEncode,
           Rate(data.size(), stormDecode), Rate(data.size(), ourDecode), stormDecode / ourDecode,
           same ? "" : "  MISMATCH");
}

struct CorpusTotals {
    std::mutex lock;
    uint64_t bytes = 0;
    size_t cases = 0;
    size_t fastLarger = 0;
    size_t optimalLarger = 0;
    uint64_t stormSize = 0;
    uint64_t fastSize = 0;
    uint64_t optimalSize = 0;
    double stormSeconds = 0;
    double fastSeconds = 0;
    double optimalSeconds = 0;
    std::vector<std::string> larger; // "path setting sizes" of the fast level's losses
    struct FileSeconds {
        double excess; // default level's seconds less StormLib's, six settings
        double storm;
        double optimal;
        size_t size;
        std::string path;
    };
    std::vector<FileSeconds> files;
};

void EncodeCorpusFile(const std::string& path, CorpusTotals* totals) {
    Bytes data = ReadBytes(path);
    double fileStorm = 0;
    double fileOptimal = 0;
    for (unsigned literals : LITERALS) {
        for (unsigned dictionary : DICTIONARIES) {
            Bytes storm;
            Bytes fast;
            Bytes optimal;
            double stormSeconds =
                BestSeconds([&] { storm = StormImplode(data, literals, dictionary); }, 1);
            ImplodeOptions fastOptions = Options(literals, dictionary, IMPLODE_LEVEL_FAST);
            double fastSeconds = BestSeconds(
                [&] { fast = ImplodeEncode(data.data(), data.size(), fastOptions); }, 1);
            ImplodeOptions optimalOptions = Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL);
            double optimalSeconds = BestSeconds(
                [&] { optimal = ImplodeEncode(data.data(), data.size(), optimalOptions); }, 1);
            std::lock_guard<std::mutex> hold(totals->lock);
            totals->cases++;
            totals->bytes += data.size();
            totals->stormSize += storm.size();
            totals->fastSize += fast.size();
            totals->optimalSize += optimal.size();
            totals->stormSeconds += stormSeconds;
            totals->fastSeconds += fastSeconds;
            totals->optimalSeconds += optimalSeconds;
            fileStorm += stormSeconds;
            fileOptimal += optimalSeconds;
            totals->optimalLarger += optimal.size() > storm.size();
            if (fast.size() > storm.size()) {
                totals->fastLarger++;
                totals->larger.push_back(path + (literals ? " coded " : " plain ") +
                                         std::to_string(dictionary) + ": StormLib " +
                                         std::to_string(storm.size()) + ", fast " +
                                         std::to_string(fast.size()));
            }
        }
    }
    std::lock_guard<std::mutex> hold(totals->lock);
    totals->files.push_back({fileOptimal - fileStorm, fileStorm, fileOptimal, data.size(), path});
}

void MeasureCorpus(size_t files) {
    std::vector<std::string> paths = CorpusPaths(files, 1, CORPUS_FILE_MAX);
    CorpusTotals totals;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (size_t k = next++; k < paths.size(); k = next++)
                EncodeCorpusFile(paths[k], &totals);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    printf("\nCorpus: %zu files, %llu bytes, %zu file and setting cases\n", paths.size(),
           static_cast<unsigned long long>(totals.bytes / 6), totals.cases);
    printf("%-9s | %11s | %8s | %7s | %s\n", "encoder", "stream sum", "seconds", "vs st.",
           "cases larger than StormLib");
    printf("%-9s | %11llu | %8.2f | %6.2fx |\n", "StormLib",
           static_cast<unsigned long long>(totals.stormSize), totals.stormSeconds, 1.0);
    printf("%-9s | %11llu | %8.2f | %6.2fx | %zu of %zu\n", "fast",
           static_cast<unsigned long long>(totals.fastSize), totals.fastSeconds,
           totals.fastSeconds / totals.stormSeconds, totals.fastLarger, totals.cases);
    printf("%-9s | %11llu | %8.2f | %6.2fx | %zu of %zu\n", "default",
           static_cast<unsigned long long>(totals.optimalSize), totals.optimalSeconds,
           totals.optimalSeconds / totals.stormSeconds, totals.optimalLarger, totals.cases);
    std::sort(totals.larger.begin(), totals.larger.end());
    for (const std::string& loss : totals.larger)
        printf("  fast level larger: %s\n", loss.c_str());
    std::sort(totals.files.begin(), totals.files.end(),
              [](const CorpusTotals::FileSeconds& a, const CorpusTotals::FileSeconds& b) {
                  return a.excess > b.excess || (a.excess == b.excess && a.path < b.path);
              });
    printf("Files where the default level's time exceeds StormLib's the most (six settings)\n");
    printf("%9s | %8s %8s %6s | %s\n", "bytes", "storm s", "deflt s", "deflt", "file");
    for (size_t k = 0; k < COSTLIEST_FILES && k < totals.files.size(); k++) {
        const CorpusTotals::FileSeconds& file = totals.files[k];
        printf("%9zu | %8.4f %8.4f %5.2fx | %s\n", file.size, file.storm, file.optimal,
               file.optimal / file.storm, file.path.c_str());
    }
}

void MeasureSmallFiles(size_t files) {
    std::vector<Bytes> inputs;
    size_t bytes = 0;
    for (const std::string& path : CorpusPaths(files, SMALL_FILE_MIN, SMALL_FILE_MAX)) {
        inputs.push_back(ReadBytes(path));
        bytes += inputs.back().size();
    }
    printf("\nSmall files: %zu files of %ju to %ju bytes, %zu bytes, each encoded alone\n",
           inputs.size(), SMALL_FILE_MIN, SMALL_FILE_MAX, bytes);
    printf("%-5s %4s | %9s %9s %9s | %8s %8s %8s | %6s %6s\n", "lits", "dict", "storm", "fast",
           "default", "storm s", "fast s", "deflt s", "fast", "deflt");
    for (unsigned literals : LITERALS) {
        for (unsigned dictionary : DICTIONARIES) {
            ImplodeOptions fastOptions = Options(literals, dictionary, IMPLODE_LEVEL_FAST);
            ImplodeOptions optimalOptions = Options(literals, dictionary, IMPLODE_LEVEL_OPTIMAL);
            size_t sizes[3] = {0, 0, 0};
            double seconds[3] = {0, 0, 0};
            for (const Bytes& data : inputs) {
                // The best of three turns per file, the encoders taking turns.
                double best[3] = {1e30, 1e30, 1e30};
                for (int run = 0; run < 3; run++) {
                    best[0] = std::min(
                        best[0],
                        BestSeconds(
                            [&] { sizes[0] += StormImplode(data, literals, dictionary).size(); },
                            1));
                    best[1] = std::min(
                        best[1],
                        BestSeconds(
                            [&] {
                                sizes[1] +=
                                    ImplodeEncode(data.data(), data.size(), fastOptions).size();
                            },
                            1));
                    best[2] = std::min(
                        best[2],
                        BestSeconds(
                            [&] {
                                sizes[2] +=
                                    ImplodeEncode(data.data(), data.size(), optimalOptions).size();
                            },
                            1));
                }
                for (int k = 0; k < 3; k++)
                    seconds[k] += best[k];
            }
            printf("%-5s %4u | %9zu %9zu %9zu | %8.4f %8.4f %8.4f | %5.2fx %5.2fx\n",
                   literals ? "coded" : "plain", dictionary, sizes[0] / 3, sizes[1] / 3,
                   sizes[2] / 3, seconds[0], seconds[1], seconds[2], seconds[1] / seconds[0],
                   seconds[2] / seconds[0]);
        }
    }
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
    size_t corpusFiles = argc > 2 ? strtoul(argv[2], nullptr, 10) : 4100;
    size_t smallFiles = argc > 3 ? strtoul(argv[3], nullptr, 10) : 2000;
    size_t size = megabytes * 1000000;
    Sample samples[] = {{"text", LicenseText(size)},     {"programs", SystemBinaries(size)},
                        {"doc text", DocText(size)},     {"compressed", CompressedFiles(size)},
                        {"zeros", Bytes(ZERO_BYTES, 0)}, {"runs", Runs(size, 5)}};
    printf("Sizes in bytes; speeds in MB/s of uncompressed data per second of one thread.\n");
    printf("%-10s %-5s %4s | %9s %9s %9s %7s | %6s %6s %6s %6s | %7s %7s %6s\n", "data", "lits",
           "dict", "storm", "fast", "default", "vs st.", "storm", "fast", "deflt", "time", "storm",
           "ours", "ratio");
    printf("%-10s %-5s %4s | %9s %9s %9s %7s | %-27s | %-22s\n", "", "", "", "implode", "level",
           "level", "", "encode, default/storm time", "explode (StormLib stream)");
    for (const Sample& sample : samples) {
        printf("-- %s: %zu bytes\n", sample.name, sample.data.size());
        for (unsigned literals : LITERALS)
            for (unsigned dictionary : DICTIONARIES)
                Measure(sample, literals, dictionary);
    }
    if (corpusFiles != 0)
        MeasureCorpus(corpusFiles);
    if (smallFiles != 0)
        MeasureSmallFiles(smallFiles);
    printf("\nDefault level against the exhaustive search (every distance, every length)\n");
    printf("%-10s %-5s %4s | %7s | %7s %7s\n", "data", "lits", "dict", "input", "default",
           "exhaust");
    for (const Sample& sample : samples)
        for (unsigned literals : LITERALS)
            for (unsigned dictionary : DICTIONARIES)
                CheckOptimum(sample, literals, dictionary);
    return 0;
}
