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
//     explode_count [KiB per kind of the corpus, default 2048; 0: none] [annotate PAYLOAD]
//
// With "annotate", only the named payload (e.g. "plain 2048 EXE") runs, and the decoder's
// functions are printed disassembled, each instruction with the times it ran: the guide to
// what a change in the decoder's source did to its hot paths.
//
// The counts are exact and the same on every run on the same system; no timing is involved.

#include "bench/dos/forms386.h"
#include "bench/dos/linkmap.h"
#include "bench/dos/settings.h"
#include "installer/archive.h"
#include "tests/common/files.h"
#include "tests/common/game.h"
#include "tools/dosmachine/machine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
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
    bool valid = true;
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
            c.valid = false;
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
    std::vector<uint64_t> byOffset; // counts by code offset, when annotating
};

bool g_annotate = false;

// Runs EXPCOUNT.EXE with the payload behind it on a fresh machine.
Counted CountRun(const std::string& folder, const std::string& payload) {
    std::string program = ReadFile(EXPCOUNT_PATH);
    if (program.size() > PAYLOAD_OFFSET)
        return {false, 0, 0, 0, "EXPCOUNT.EXE is larger than the payload offset", {}, {}};
    program.resize(PAYLOAD_OFFSET, '\0');
    fs::create_directories(folder);
    WriteFile(folder + "/EXPCOUNT.EXE", program + payload);
    Machine* machine = MachineCreate();
    MachineMapDrive(machine, 'C', folder);
    MachineSetCurrentDrive(machine, 'C');
    MachineCountInstructions(machine, true);
    MachineProfileAddresses(machine, g_annotate);
    MachineSetStepLimit(machine, 1ull << 40);
    MachineResult result = MachineRun(machine, "C:\\EXPCOUNT.EXE");
    Counted counted = {result.end == MACHINE_EXITED && result.exitCode == 0,
                       MachineInstructions(machine),
                       0,
                       0,
                       "",
                       MachineFormCounts(machine),
                       {}};
    if (g_annotate && !MachinePrograms(machine).empty()) {
        std::vector<uint64_t> all = MachineAddressCounts(machine);
        size_t base = (static_cast<size_t>(MachinePrograms(machine).front().psp) + 0x10) * 16;
        if (base < all.size())
            counted.byOffset.assign(
                all.begin() + static_cast<std::ptrdiff_t>(base),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), base + 0x10000)));
    }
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

// Prints each function of the decoder that ran, disassembled from EXPCOUNT's image, with the
// times each instruction ran in front of it (the empty run's counts taken off).
void Annotate(const Counted& run, const Counted& empty) {
    std::vector<LinkMapFunction> functions = LinkMapLoad(EXPCOUNT_MAP_PATH);
    for (const LinkMapFunction& f : functions) {
        if (f.name.find("explode") == std::string::npos &&
            f.name.find("Explode") == std::string::npos &&
            f.name.find("anonymous") == std::string::npos && f.name.rfind("Block", 0) != 0)
            continue;
        uint64_t total = 0;
        for (uint32_t i = f.offset; i < f.offset + f.size && i < run.byOffset.size(); i++)
            total += run.byOffset[i] - (i < empty.byOffset.size() ? empty.byOffset[i] : 0);
        if (total == 0)
            continue;
        std::printf("\n%s: %llu instructions\n", f.name.c_str(),
                    static_cast<unsigned long long>(total));
        char command[512];
        std::snprintf(command, sizeof command,
                      "objdump -D -b binary -m i8086 --no-show-raw-insn --start-address=0x%x "
                      "--stop-address=0x%x '%s'",
                      f.offset, f.offset + f.size, EXPCOUNT_IMAGE_PATH);
        FILE* pipe = popen(command, "r");
        if (!pipe)
            return;
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            unsigned offset;
            if (std::sscanf(line, " %x:", &offset) != 1 || std::strchr(line, ':') == nullptr ||
                offset < f.offset)
                continue;
            uint64_t n = offset < run.byOffset.size() ? run.byOffset[offset] : 0;
            if (offset < empty.byOffset.size())
                n -= empty.byOffset[offset];
            std::printf("%12llu %s", static_cast<unsigned long long>(n), line);
        }
        pclose(pipe);
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned kib = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2048;
    g_annotate = argc > 3 && std::string(argv[2]) == "annotate";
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
    if (g_annotate) {
        std::vector<Case> chosen;
        for (const Case& c : cases)
            if (c.name == argv[3])
                chosen.push_back(c);
        if (chosen.empty()) {
            std::fprintf(stderr, "explode_count: no payload named %s\n", argv[3]);
            return 1;
        }
        cases = chosen;
    }
    CountAll(root, cases);
    int status = 0;
    for (const Case& c : cases) {
        Contents contents = Survey(Payload(c.installer), c.game);
        const Counted& run = c.run;
        if (!run.ok || !contents.valid || run.entries != contents.entries ||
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
    if (g_annotate && status == 0)
        Annotate(cases.front().run, empty);
    RemoveFolder(root);
    return status;
}
