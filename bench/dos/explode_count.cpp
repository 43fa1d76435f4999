// explode_count - exact x86 instruction counts of the 16-bit decoder, per decoded byte.
//
// EXPCOUNT.EXE decodes every imploded entry of the archive behind its own file into a
// counting write callback. This program puts a payload behind it, runs it on the DOS machine
// with instruction counting, and subtracts a run on an empty archive, so that what remains
// is the decoding (the read callback and the stream reads included) and nothing of the
// start-up. The payloads: the demo game's installer, a larger generated game packed with
// mkinst three times (literal coding chosen per file, plain only, coded only), and each kind
// of a real corpus (bench/dos/corpus.py: programs, libraries, text) packed with the default
// settings and with each of the six fixed ones, as install_count packs them.
//
//     explode_count [KiB per kind of the corpus, default 2048; 0: none]
//
// The counts are exact and the same on every run on the same system; no timing is involved.

#include "bench/dos/forms386.h"
#include "bench/dos/settings.h"
#include "installer/archive.h"
#include "tests/common/files.h"
#include "tests/common/game.h"
#include "tools/dosmachine/machine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the archive holds for the decoder: its imploded entries, their stream bytes, and the
// bytes they decode to, which the header does not give: the game's source files tell.
struct Contents {
    unsigned entries = 0;
    uint64_t packed = 0, unpacked = 0;
    bool sound = true;
};

uint64_t SourceBytes(const std::string& gameFolder, const std::string& dosPath) {
    for (const auto& entry : fs::recursive_directory_iterator(gameFolder)) {
        std::string relative = fs::relative(entry.path(), gameFolder).string();
        for (char& c : relative)
            c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (relative == dosPath)
            return fs::file_size(entry.path());
    }
    return 0;
}

Contents Survey(const std::string& archive, const std::string& gameFolder) {
    Contents c;
    size_t at = 0;
    while (at + PAYLOAD_HEADER_BYTES <= archive.size()) {
        PayloadEntryHeader header;
        char name[ARCHIVE_NAME_COPY_BYTES];
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(archive.data() + at);
        if (ArchiveParseHeader(raw, &header, name, nullptr) != ARCHIVE_ENTRY) {
            c.sound = false;
            break;
        }
        at += PAYLOAD_HEADER_BYTES;
        uint8_t kind = ArchiveKindOf(name);
        if (kind == ARCHIVE_IMPLODED) {
            c.entries++;
            c.packed += header.size;
            c.unpacked += SourceBytes(gameFolder, ArchivePathOf(name));
        }
        if (kind != ARCHIVE_DIRECTORY)
            at += header.size;
    }
    return c;
}

// A game of the kinds of data a game ships: prose, program code, tile maps, sampled sound,
// and some noise that the builder stores (and the decoder never sees).
void WriteGeneratedGame(const std::string& folder) {
    std::mt19937 random(1995);
    fs::create_directories(folder + "/DATA");
    const char* const words[] = {"the",   "keep",    "of",    "Dunmere", "stands", "above",
                                 "a",     "cold",    "river", "and",     "waits",  "for",
                                 "night", "when",    "lords", "ride",    "north",  "with",
                                 "iron",  "banners", "torn",  "by",      "wind",   "rain"};
    std::string story;
    while (story.size() < 600000) {
        story += words[random() % 24];
        story += random() % 9 == 0 ? ".\r\n" : " ";
    }
    WriteFile(folder + "/DATA/STORY.TXT", story);
    WriteFile(folder + "/INSTALL.BIN", ReadFile(STUB_PATH));
    WriteFile(folder + "/EXPCOUNT.BIN", ReadFile(EXPCOUNT_PATH));
    std::string map;
    while (map.size() < 262144) {
        uint16_t tile = static_cast<uint16_t>(random() % 40);
        for (unsigned run = 1 + random() % 12; run > 0 && map.size() < 262144; run--) {
            map += static_cast<char>(tile);
            map += static_cast<char>(tile >> 8 | 0x10);
        }
    }
    WriteFile(folder + "/DATA/WORLD.MAP", map);
    std::string sound;
    int level = 128, step = 3;
    while (sound.size() < 300000) {
        if (level > 220 || level < 36)
            step = -step;
        level += step;
        sound += static_cast<char>(level + static_cast<int>(random() % 5) - 2);
    }
    WriteFile(folder + "/DATA/WIND.RAW", sound);
    std::string noise(65536, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteFile(folder + "/DATA/NOISE.BIN", noise);
}

std::string Payload(const std::string& installer) {
    std::string bytes = ReadFile(installer);
    return bytes.size() > PAYLOAD_OFFSET ? bytes.substr(PAYLOAD_OFFSET) : std::string();
}

struct Counted {
    bool ok;
    uint64_t instructions;
    unsigned entries;
    unsigned long bytes;
    std::string problem;
    std::vector<uint64_t> forms;
};

// Runs EXPCOUNT.EXE with the payload behind it on a fresh machine.
Counted CountRun(const std::string& folder, const std::string& payload) {
    std::string program = ReadFile(EXPCOUNT_PATH);
    if (program.size() > PAYLOAD_OFFSET)
        return {false, 0, 0, 0, "EXPCOUNT.EXE is larger than the payload offset", {}};
    program.resize(PAYLOAD_OFFSET, '\0');
    fs::create_directories(folder);
    WriteFile(folder + "/EXPCOUNT.EXE", program + payload);
    Machine* machine = MachineCreate();
    MachineMapDrive(machine, 'C', folder);
    MachineSetCurrentDrive(machine, 'C');
    MachineCountInstructions(machine, true);
    MachineSetStepLimit(machine, 1ull << 40);
    MachineResult result = MachineRun(machine, "C:\\EXPCOUNT.EXE");
    Counted counted = {result.end == MACHINE_EXITED && result.exitCode == 0,
                       MachineInstructions(machine),
                       0,
                       0,
                       "",
                       MachineFormCounts(machine)};
    std::string console = MachineConsole(machine);
    if (std::sscanf(console.c_str(), "%u entries %lu bytes", &counted.entries, &counted.bytes) != 2)
        counted.ok = false;
    if (!counted.ok)
        counted.problem = result.stopReason + console;
    MachineFree(machine);
    return counted;
}

struct Case {
    std::string name, installer, game;
    Counted run = {};
};

// Runs every case, as many at once as the host has threads.
void CountAll(const std::string& root, std::vector<Case>& cases) {
    std::atomic<size_t> next(0);
    std::vector<std::thread> workers;
    unsigned n = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < (n ? n : 2); i++)
        workers.emplace_back([&] {
            for (size_t j; (j = next++) < cases.size();)
                cases[j].run =
                    CountRun(root + "/run" + std::to_string(j), Payload(cases[j].installer));
        });
    for (auto& w : workers)
        w.join();
}

// The real corpus, one game per kind, packed with each setting.
bool AddCorpusCases(const std::string& root, unsigned kib, std::vector<Case>& cases) {
    std::string corpus = root + "/corpus";
    std::string command = "python3 '" CORPUS_SCRIPT "' '" + corpus + "' --kib-per-kind " +
                          std::to_string(kib) + " --kinds EXE,LIB,TXT";
    if (std::system(command.c_str()) != 0)
        return false;
    const auto& settings = BENCH_SETTINGS;
    for (const auto& s : settings)
        for (const char* kind : {"EXE", "LIB", "TXT"}) {
            std::string out = root + "/C" + std::to_string(cases.size()) + ".EXE";
            if (PackGame(corpus + "/" + kind, out, s[1]) != 0)
                return false;
            cases.push_back({std::string(s[0]) + " " + kind, out, corpus + "/" + kind});
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    unsigned kib = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2048;
    std::string root = MakeTempFolder("dmexplode");
    if (root.empty())
        return 1;
    std::string game = root + "/game";
    WriteGeneratedGame(game);

    std::vector<Case> cases = {{"demo installer", DEMO_INSTALLER_PATH, DEMO_GAME_PATH}};
    const char* const literals[][2] = {{"generated, literals auto", "auto"},
                                       {"generated, literals plain", "plain"},
                                       {"generated, literals coded", "coded"}};
    for (const auto& l : literals) {
        std::string out = root + "/" + l[1] + ".EXE";
        if (PackGame(game, out, std::string("--literals ") + l[1]) != 0) {
            std::fprintf(stderr, "explode_count: mkinst failed for %s\n", l[0]);
            return 1;
        }
        cases.push_back({l[0], out, game});
    }
    if (kib != 0 && !AddCorpusCases(root, kib, cases)) {
        std::fprintf(stderr, "explode_count: the corpus could not be built or packed\n");
        return 1;
    }

    Counted empty = CountRun(root + "/empty", "");
    if (!empty.ok) {
        std::fprintf(stderr, "explode_count: the empty run failed: %s\n", empty.problem.c_str());
        return 1;
    }
    std::printf("start-up and an empty archive: %llu instructions (subtracted below)\n\n",
                static_cast<unsigned long long>(empty.instructions));
    std::printf("%-28s %7s %10s %10s %13s %9s %11s %8s %10s\n", "payload", "entries", "packed",
                "decoded", "instructions", "per byte", "per packed", "32-bit", "386 clk/B");
    CountAll(root, cases);
    int status = 0;
    for (const Case& c : cases) {
        Contents contents = Survey(Payload(c.installer), c.game);
        const Counted& run = c.run;
        if (!run.ok || !contents.sound || run.entries != contents.entries ||
            run.bytes != contents.unpacked) {
            std::fprintf(stderr, "explode_count: %s: the run did not decode as expected: %s\n",
                         c.name.c_str(), run.problem.c_str());
            status = 1;
            continue;
        }
        uint64_t net = run.instructions - empty.instructions;
        FormsSummary forms = FormsSummarize(run.forms, empty.forms);
        std::printf("%-28s %7u %10llu %10lu %13llu %9.2f %11.2f %7.1f%% %10.1f\n", c.name.c_str(),
                    run.entries, static_cast<unsigned long long>(contents.packed), run.bytes,
                    static_cast<unsigned long long>(net),
                    static_cast<double>(net) / static_cast<double>(run.bytes),
                    static_cast<double>(net) / static_cast<double>(contents.packed),
                    100.0 * static_cast<double>(forms.prefixed) /
                        static_cast<double>(forms.instructions),
                    forms.clocks / static_cast<double>(run.bytes));
    }
    RemoveFolder(root);
    return status;
}
