// implode_digest - one line per input, setting and level: the encoder's stream size and a hash
// of the stream, so that two builds of the encoder can be shown to write the same streams.
//
// The inputs are the edge cases made here (empty, tiny, runs of every short period, streams
// of lengths around the encoder's thresholds, random bytes, mixes of these) and real files
// from this system: regular files under /usr/bin, /usr/lib and /usr/share of 1 byte to the
// given maximum, evenly spread over their sorted paths. Every input goes through the six
// settings at the fast and the default level; the work is spread over threads, the lines
// come out in input order.
//
// Usage: implode_digest [real files, default 3600] [largest real file, default 1000000]
// bench/implode_same.sh builds this tool against two versions of the encoder and compares.
#include "bench/corpus.h"
#include "tools/implode/implode.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

struct Input {
    std::string name;
    Bytes data; // empty for a real file until it is read
    bool file;
};

uint32_t NextRandom(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return *state;
}

Bytes Pattern(size_t size, const Bytes& period) {
    Bytes out(size);
    for (size_t k = 0; k < size; k++)
        out[k] = period[k % period.size()];
    return out;
}

Bytes Random(size_t size, uint32_t seed, uint32_t alphabet) {
    uint32_t state = seed;
    Bytes out(size);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>((NextRandom(&state) >> 16) % alphabet);
    return out;
}

// Runs of one byte and of short patterns, broken by random stretches, of random lengths.
Bytes Mixed(size_t size, uint32_t seed) {
    uint32_t state = seed;
    Bytes out;
    while (out.size() < size) {
        uint32_t kind = NextRandom(&state) >> 16 & 3;
        uint32_t length = (NextRandom(&state) >> 12) % (kind == 0 ? 40 : 3000);
        uint32_t period = 1 + (NextRandom(&state) >> 16) % 9;
        uint8_t pattern[9];
        for (uint8_t& b : pattern)
            b = static_cast<uint8_t>(NextRandom(&state) >> 24);
        for (uint32_t k = 0; k < length && out.size() < size; k++)
            out.push_back(kind == 0 ? static_cast<uint8_t>(NextRandom(&state) >> 24)
                                    : pattern[k % period]);
    }
    return out;
}

void AddEdgeInputs(std::vector<Input>* inputs) {
    auto add = [&](const std::string& name, Bytes data) {
        inputs->push_back({name, std::move(data), false});
    };
    add("empty", {});
    for (uint32_t size = 1; size <= 24; size++) {
        add("zeros-" + std::to_string(size), Bytes(size, 0));
        add("random-" + std::to_string(size), Random(size, size, 256));
        add("two-" + std::to_string(size), Random(size, size, 2));
    }
    // Lengths around the longest copy, the price ring, the run memo's reach, the shortcut's
    // minimum and the tables' sizes.
    const uint32_t edges[] = {258,   259,   260,   516,   517,   518,   519,    520,   521,
                              1023,  1024,  1025,  1036,  1037,  1038,  1554,   1555,  1556,
                              2047,  2048,  2049,  4095,  4096,  4097,  8191,   8192,  8193,
                              9227,  9228,  9229,  9745,  9746,  9747,  16383,  16384, 16385,
                              32767, 32768, 32769, 65535, 65536, 65537, 131072, 300000};
    for (uint32_t size : edges) {
        std::string at = "-" + std::to_string(size);
        add("zeros" + at, Bytes(size, 0));
        add("ff" + at, Bytes(size, 0xFF));
        add("random" + at, Random(size, size * 7 + 1, 256));
        add("letters" + at, Random(size, size * 5 + 3, 4));
        add("mixed" + at, Mixed(size, size * 3 + 11));
        for (uint32_t period = 2; period <= 9; period++) {
            Bytes p = Random(period, period * 13 + size, 256);
            add("period" + std::to_string(period) + at, Pattern(size, p));
        }
    }
    // A run of one byte ended by another at every offset around the long copy and the
    // ring, inside random data.
    for (uint32_t run = 500; run <= 1100; run += 3) {
        Bytes data = Random(3000, run, 256);
        std::fill(data.begin() + 700, data.begin() + 700 + run, 0x41);
        add("run-" + std::to_string(run), std::move(data));
    }
    for (uint32_t seed = 1; seed <= 60; seed++)
        add("mixed-seed-" + std::to_string(seed), Mixed(20000 + seed * 997, seed));
    // Long runs of short periods with a single changed byte, so that a stretch ends early.
    for (uint32_t period = 1; period <= 5; period++) {
        for (uint32_t cut : {9000u, 10000u, 20000u}) {
            Bytes data = Pattern(40000, Random(period, period + cut, 256));
            data[cut] ^= 0x5A;
            add("cut" + std::to_string(period) + "-" + std::to_string(cut), std::move(data));
        }
    }
}

void AddRealFiles(std::vector<Input>* inputs, size_t wanted, uintmax_t maximum) {
    for (const std::string& path : CorpusPaths(wanted, 1, maximum))
        inputs->push_back({path, {}, true});
}

uint64_t Hash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

std::string Digest(const Input& input) {
    Bytes read;
    const Bytes* data = &input.data;
    if (input.file) {
        std::ifstream file(input.name, std::ios::binary);
        read.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        data = &read;
    }
    std::string lines;
    for (ImplodeLevel level : {IMPLODE_LEVEL_FAST, IMPLODE_LEVEL_OPTIMAL}) {
        for (int k = 0; k < 6; k++) {
            ImplodeOptions options;
            options.literals = k < 3 ? IMPLODE_PLAIN_LITERALS : IMPLODE_CODED_LITERALS;
            options.dictionaryBytes = static_cast<uint16_t>(1024u << (k % 3));
            options.level = level;
            Bytes stream = ImplodeEncode(data->data(), data->size(), options);
            char line[512];
            snprintf(line, sizeof line, "%s %zu %s %s %u %zu %016llx\n", input.name.c_str(),
                     data->size(), level == IMPLODE_LEVEL_FAST ? "fast" : "default",
                     k < 3 ? "plain" : "coded", unsigned{options.dictionaryBytes}, stream.size(),
                     static_cast<unsigned long long>(Hash(stream)));
            lines += line;
        }
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    size_t files = argc > 1 ? strtoul(argv[1], nullptr, 10) : 3600;
    uintmax_t maximum = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1000000;
    std::vector<Input> inputs;
    AddEdgeInputs(&inputs);
    AddRealFiles(&inputs, files, maximum);
    std::vector<std::string> out(inputs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (size_t k = next++; k < inputs.size(); k = next++)
                out[k] = Digest(inputs[k]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const std::string& lines : out)
        fputs(lines.c_str(), stdout);
    return 0;
}
