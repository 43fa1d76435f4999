// install_count - x86 instructions of whole installations of real files, per installed byte
// and per file, counted on the DOS machine.
//
// corpus.py copies programs, libraries, text and already-compressed files of this Debian
// system into a game folder under 8.3 names. mkinst packs it (and each kind alone) with its
// default settings and with each of the six fixed ones; the real INSTALL.EXE installs each
// installer on the DOS machine through the main menu, the first drive and the default path.
// What is counted runs from the program's read of the ENTER on the path field to its read
// of the key at the completion box: the walk, the decoder, the copies, the stream layer,
// the screen updates, config.ini and the sound setup. Every installed file is compared
// with its source before a figure is printed.
//
// Per file: a game of a few thousand tiny files cut from real text against the same bytes
// as one file; the difference over the files is the cost of a file beyond its data. Packed
// with the default setting, the shipped one and stored: imploded one by one, tiny files pack
// worse than the same bytes as one stream, so the decoder's share of the first two figures
// grows with their packed bytes; the stored pair has the file's own cost alone.
//
// The integrity check: each installer of the default setting once more with its integrity
// record taken out (as other tools write installers); the difference is what the check of
// every entry costs, per installed byte and per file.
//
// The progress display: each installer of the default setting packed once more with
// --progress; the difference is what counting the bytes and drawing the percentage cost.
//
// The floor estimate: what an ideal 386 real-mode decoder would take for each installer's
// own items, against what the installation took. The items are counted in the very streams
// that were installed, by a counting build of the decoder (codec/explode_counts.h) linked
// into this program; the model's constants are printed with the figures.
//
//     install_count [KiB per kind, default 2048] [SETTING/KIND: only the runs it names]
//                   [profile [N]]
//
// With "profile", each run also prints its N (default 30) costliest functions of INSTALL.EXE
// over the same span, named from the link map, per installed byte and per file.
//
// The counts are exact and the same on every run on the same system; no timing is involved.

#include "bench/dos/forms386.h"
#include "bench/dos/settings.h"
#include "bench/dos/linkmap.h"
#include "codec/explode.h"
#include "codec/explode_counts.h"
#include "dosfacts/mz.h"
#include "installer/integrity.h"
#include "tests/codec/codec_support.h"
#include "tests/common/files.h"
#include "tests/common/game.h"
#include "tools/dosmachine/machine.h"
#include "tools/mkinst/walk.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const SCRIPT = "wait Main Menu\nkey Enter\nwait Select Destination Drive\nkey Enter\n"
                           "wait Enter a drive path\nkey Enter\nwait Install Complete\nkey Esc\n";
const int START_READ = 3; // the ENTER on the path field
const int END_READ = 4;   // the key at the completion box

// A sound setup that reports success at once (exit code 148), so that every run ends at
// the completion box without an error box in between.
std::string SoundSetupProgram() {
    const uint8_t code[] = {0xB8, 0x94, 0x4C, 0xCD, 0x21}; // mov ax, 4C94h; int 21h
    uint8_t header[32] = {};
    MzHeader mz = {};
    MzSetFileBytes(&mz, static_cast<uint32_t>(sizeof header + sizeof code));
    mz.headerParagraphs = sizeof header / 16;
    mz.minExtra = 0x10;
    mz.maxExtra = 0x10;
    mz.ss = 1; // relative to the image
    mz.sp = 0x100;
    MzFormat(mz, header);
    std::string exe(reinterpret_cast<const char*>(header), sizeof header);
    exe.append(reinterpret_cast<const char*>(code), sizeof code);
    return exe;
}

struct Tree {
    uint64_t files = 0, bytes = 0;
};

Tree Measure(const std::string& folder) {
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            t.files++;
            t.bytes += e.file_size();
        }
    return t;
}

// Every file of the game, the same bytes under the same path in the installed folder.
std::string CompareTree(const std::string& game, const std::string& installed) {
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        if (!e.is_regular_file())
            continue;
        std::string relative = fs::relative(e.path(), game).string();
        if (ReadFile(e.path().string()) != ReadFile(installed + "/" + relative))
            return relative + " differs";
    }
    if (Measure(installed).files != Measure(game).files + 1) // config.ini is new
        return "the installed tree has other files";
    return "";
}

// The floor model: instructions an ideal 386 real-mode decoder takes for each item, REP MOVS
// counted once per repetition (as DOSBox and the DOS machine count it).
const double FLOOR_PLAIN_LITERAL = 6.5;
const double FLOOR_CODED_LITERAL = 11;
const double FLOOR_COPY = 36;
const double FLOOR_COPY_BYTES_PER_MOVE = 4; // a copy of L bytes takes L / 4 more
const double FLOOR_CRC_BYTE = 2.5;          // the integrity check's CRC, over the stored bytes
const double FLOOR_FILE = 500;
const double FLOOR_MARGIN = 1.10; // the goal: every setting within 10 % of its floor

// The items of an installer's streams, and what else the floor model counts.
struct Items {
    uint64_t plainLiterals = 0, codedLiterals = 0, copies = 0, copyBytes = 0;
    uint64_t crcBytes = 0; // under the integrity check's CRC: none without a record
    uint64_t files = 0;
};

double FloorOf(const Items& items) {
    return FLOOR_PLAIN_LITERAL * static_cast<double>(items.plainLiterals) +
           FLOOR_CODED_LITERAL * static_cast<double>(items.codedLiterals) +
           FLOOR_COPY * static_cast<double>(items.copies) +
           static_cast<double>(items.copyBytes) / FLOOR_COPY_BYTES_PER_MOVE +
           FLOOR_CRC_BYTE * static_cast<double>(items.crcBytes) +
           FLOOR_FILE * static_cast<double>(items.files);
}

// Walks the installer as mkinst does and decodes each imploded entry with the counting build
// of the decoder. Returns a problem, or "" with items filled.
std::string CountItems(const std::string& installer, Items* items) {
    std::vector<uint8_t> file = ReadBytes(installer);
    std::vector<uint64_t> work(EXPLODE_WORK_BYTES / 8);
    Walk walk;
    WalkStart(&walk, file);
    WalkEntry entry;
    int walked;
    while ((walked = WalkNext(&walk, &entry)) == WALK_ENTRY) {
        items->crcBytes += PAYLOAD_HEADER_BYTES + entry.available;
        if (entry.kind == ARCHIVE_DIRECTORY)
            continue;
        items->files++;
        if (entry.kind == ARCHIVE_STORED)
            continue;
        Bytes output;
        int result =
            ExplodeInto(Bytes(entry.data, entry.data + entry.available), &output, work.data());
        const ExplodeCounts* counts = ExplodeCountsOf(work.data());
        if (result != EXPLODE_OK || counts->literals + uint64_t{counts->copyBytes} != output.size())
            return WalkLabel(entry) + ": its items do not make up its decoded bytes";
        (entry.data[0] ? items->codedLiterals : items->plainLiterals) += counts->literals;
        items->copies += counts->copies;
        items->copyBytes += counts->copyBytes;
    }
    if (walked != WALK_END)
        return "the archive's walk did not reach its end";
    IntegrityHead head;
    if (IntegrityParseHead(file.data() + INTEGRITY_HEAD_OFFSET, &head) != INTEGRITY_VALID)
        items->crcBytes = 0;
    return "";
}

struct Job {
    std::string setting, kind, game, installer, folder;
    // results
    bool ok = false;
    std::string problem;
    Tree tree;
    Items items;
    uint64_t instructions = 0;
    FormsSummary forms;
    std::vector<LinkMapCount> profile; // when profiling
};

bool g_profile = false;
std::vector<LinkMapFunction> g_functions;

// The counts by address between two moments, folded into functions of the first program.
std::vector<LinkMapCount> ProfileBetween(Machine* m, const std::vector<uint64_t>& before) {
    std::vector<uint64_t> now = MachineAddressCounts(m);
    for (size_t i = 0; i < now.size() && i < before.size(); i++)
        now[i] -= before[i];
    uint32_t codeBase = (static_cast<uint32_t>(MachinePrograms(m).front().psp) + 0x10) * 16;
    return LinkMapFold(g_functions, now, codeBase);
}

void RunInstall(Job* job) {
    job->tree = Measure(job->game);
    job->problem = CountItems(job->installer, &job->items);
    if (!job->problem.empty())
        return;
    fs::create_directories(job->folder + "/C");
    fs::create_directories(job->folder + "/D");
    fs::copy_file(job->installer, job->folder + "/D/INSTALL.EXE",
                  fs::copy_options::overwrite_existing);
    Machine* m = MachineCreate();
    MachineMapDrive(m, 'C', job->folder + "/C");
    MachineMapDrive(m, 'D', job->folder + "/D");
    MachineSetCurrentDrive(m, 'D');
    MachineCountInstructions(m, true);
    MachineProfileAddresses(m, g_profile);
    MachineSetStepLimit(m, 1ull << 40);
    MachineSetIdlePollLimit(m, 1000000);
    std::string error;
    MachineLoadKeyScript(m, SCRIPT, &error);
    int reads = 0;
    uint64_t start = 0, end = 0;
    std::vector<uint64_t> startForms, endForms, startAddresses;
    MachineOnKeyRead(m, [&](Machine* machine, uint16_t) {
        reads++;
        if (reads == START_READ) {
            start = MachineInstructions(machine);
            startForms = MachineFormCounts(machine);
            startAddresses = MachineAddressCounts(machine);
        } else if (reads == END_READ) {
            end = MachineInstructions(machine);
            endForms = MachineFormCounts(machine);
            if (g_profile)
                job->profile = ProfileBetween(machine, startAddresses);
            startAddresses.clear();
        }
    });
    MachineResult result = MachineRun(m, "D:\\INSTALL.EXE");
    MachineFree(m);
    if (result.end != MACHINE_EXITED || result.exitCode != 0 || reads != END_READ) {
        job->problem = "the installation did not complete: " + result.stopReason;
        return;
    }
    job->problem = CompareTree(job->game, job->folder + "/C/GAMES/DM");
    if (!job->problem.empty())
        return;
    job->ok = true;
    job->instructions = end - start;
    job->forms = FormsSummarize(endForms, startForms);
    fs::remove_all(job->folder);
}

void RunAll(std::vector<Job>& jobs) {
    std::atomic<size_t> next(0);
    std::vector<std::thread> workers;
    unsigned n = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < (n ? n : 2); i++)
        workers.emplace_back([&] {
            for (size_t j; (j = next++) < jobs.size();)
                RunInstall(&jobs[j]);
        });
    for (auto& w : workers)
        w.join();
}

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A copy of the installer with zero filler where its integrity record was.
bool CopyWithoutRecord(const std::string& from, const std::string& to) {
    std::string bytes = ReadFile(from);
    std::string before = bytes;
    DropIntegrityRecord(bytes);
    return bytes != before && WriteFile(to, bytes);
}

double Ratio(uint64_t a, uint64_t b) {
    return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
}

// The run of the default setting on kind that went well, which the twins of the integrity
// check and the progress display are held against; null without one.
const Job* DefaultRun(const std::vector<Job>& jobs, const std::string& kind) {
    for (const Job& job : jobs)
        if (job.setting == "default" && job.kind == kind && job.ok)
            return &job;
    return nullptr;
}

void PrintFloor(const Job& job) {
    double floor = FloorOf(job.items) / static_cast<double>(job.tree.bytes);
    double measured = Ratio(job.instructions, job.tree.bytes);
    double ratio = floor > 0 ? measured / floor : 0.0;
    std::printf("%-11s %-8s %9llu %9llu %9llu %10llu %10llu %6llu %8.2f %8.2f %6.2f%s\n",
                job.setting.c_str(), job.kind.c_str(),
                static_cast<unsigned long long>(job.items.plainLiterals),
                static_cast<unsigned long long>(job.items.codedLiterals),
                static_cast<unsigned long long>(job.items.copies),
                static_cast<unsigned long long>(job.items.copyBytes),
                static_cast<unsigned long long>(job.items.crcBytes),
                static_cast<unsigned long long>(job.items.files), floor, measured, ratio,
                ratio > FLOOR_MARGIN ? "  over" : "");
}

void PrintProfile(const Job& job, size_t top) {
    std::printf("\nprofile: %s %s, %llu files, %llu bytes\n", job.setting.c_str(), job.kind.c_str(),
                static_cast<unsigned long long>(job.tree.files),
                static_cast<unsigned long long>(job.tree.bytes));
    std::printf("%13s %7s %9s %9s  %s\n", "instructions", "share", "per byte", "per file",
                "function");
    for (size_t i = 0; i < job.profile.size() && i < top; i++) {
        const LinkMapCount& c = job.profile[i];
        std::printf(
            "%13llu %6.1f%% %9.3f %9.0f  %s\n", static_cast<unsigned long long>(c.instructions),
            100.0 * Ratio(c.instructions, job.instructions), Ratio(c.instructions, job.tree.bytes),
            Ratio(c.instructions, job.tree.files), c.name.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned kib = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2048;
    std::string only = argc > 2 ? argv[2] : ""; // "SETTING/KIND" of the runs to make
    g_profile = argc > 3 && std::string(argv[3]) == "profile";
    size_t top = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 30;
    if (g_profile) {
        g_functions = LinkMapLoad(INSTALL_MAP_PATH);
        if (g_functions.empty()) {
            std::fprintf(stderr, "install_count: no functions in the link map %s\n",
                         INSTALL_MAP_PATH);
            return 1;
        }
    }
    std::string root = MakeTempFolder("dminstall");
    if (root.empty())
        return 1;
    std::string game = root + "/game", tiny = root + "/tiny";
    std::printf("corpus of this system's files (bench/dos/corpus.py):\n");
    std::fflush(stdout);
    if (!Run("python3 '" CORPUS_SCRIPT "' '" + game + "' --kib-per-kind " + std::to_string(kib)) ||
        !Run("python3 '" CORPUS_SCRIPT "' '" + tiny + "' --tiny 3000")) {
        std::fprintf(stderr, "install_count: corpus.py failed\n");
        return 1;
    }
    // Each kind alone is a game of its own: its folders at the root, the files linked.
    const char* const kinds[] = {"mixed", "EXE", "LIB", "TXT", "PAK"};
    for (const char* kind : kinds) {
        if (std::string(kind) == "mixed")
            continue;
        std::string from = game + "/" + kind, to = root + "/" + kind;
        fs::create_directories(to);
        for (const auto& e : fs::recursive_directory_iterator(from)) {
            std::string target = to + "/" + fs::relative(e.path(), from).string();
            if (e.is_directory())
                fs::create_directories(target);
            else
                fs::create_hard_link(e.path(), target);
        }
    }
    std::string sound = SoundSetupProgram();
    for (const char* g : {"game", "tiny", "tiny-ONE", "EXE", "LIB", "TXT", "PAK"})
        WriteFile(root + "/" + g + "/SETSOUND.EXE", sound);

    const auto& settings = BENCH_SETTINGS;
    std::vector<Job> jobs;
    for (const auto& s : settings) {
        for (const char* kind : kinds) {
            Job job;
            job.setting = s[0];
            job.kind = kind;
            job.game = std::string(kind) == "mixed" ? game : root + "/" + kind;
            jobs.push_back(job);
        }
    }
    // Tiny files imploded one by one pack worse than their bytes as one stream: the stored
    // pair shows the cost of a file alone, without the decoder's share of that difference.
    const char* const STORED = "stored";
    const char* const perFileSettings[] = {settings[0][0], settings[1][0], STORED};
    for (const char* t : {"tiny", "tiny-ONE"})
        for (const char* setting : perFileSettings) {
            Job job;
            job.setting = setting;
            job.kind = t;
            job.game = root + "/" + t;
            jobs.push_back(job);
        }
    if (!only.empty()) {
        std::vector<Job> chosen;
        for (const Job& job : jobs)
            if ((job.setting + "/" + job.kind).find(only) != std::string::npos)
                chosen.push_back(job);
        jobs = chosen;
    }
    for (size_t i = 0; i < jobs.size(); i++) {
        Job& job = jobs[i];
        job.installer = root + "/I" + std::to_string(i) + ".EXE";
        job.folder = root + "/run" + std::to_string(i);
        const char* options = job.setting == STORED ? "--store '*'" : "";
        for (const auto& s : settings)
            if (job.setting == s[0])
                options = s[1];
        if (PackGame(job.game, job.installer, options) != 0) {
            std::fprintf(stderr, "install_count: mkinst failed for %s\n", job.game.c_str());
            return 1;
        }
    }
    const char* const NO_RECORD = "no record";
    const char* const PROGRESS = "progress";
    for (size_t i = 0, packed = jobs.size(); i < packed; i++) {
        if (jobs[i].setting != "default")
            continue;
        Job shown = jobs[i];
        shown.setting = PROGRESS;
        shown.installer = root + "/P" + std::to_string(i) + ".EXE";
        shown.folder = root + "/progress" + std::to_string(i);
        if (PackGame(shown.game, shown.installer, std::string(settings[0][1]) + " --progress") !=
            0) {
            std::fprintf(stderr, "install_count: mkinst --progress failed for %s\n",
                         shown.game.c_str());
            return 1;
        }
        jobs.push_back(shown);
        Job twin = jobs[i];
        twin.setting = NO_RECORD;
        twin.installer = root + "/N" + std::to_string(i) + ".EXE";
        twin.folder = root + "/norecord" + std::to_string(i);
        if (!CopyWithoutRecord(jobs[i].installer, twin.installer)) {
            std::fprintf(stderr, "install_count: %s has no integrity record\n",
                         jobs[i].installer.c_str());
            return 1;
        }
        jobs.push_back(twin);
    }
    RunAll(jobs);

    int status = 0;
    std::printf("\nwhole installation, from ENTER on the path to the completion box (goals for "
                "the mixed game: default at most 6.5 per byte, plain 2048 6.8, coded 2048 7.5; "
                "at most 28 386 clocks per byte)\n");
    std::printf("%-11s %-6s %6s %10s %13s %9s %8s %10s\n", "setting", "data", "files", "bytes",
                "instructions", "per byte", "32-bit", "386 clk/B");
    const Job* perFile[3][2] = {};
    for (const Job& job : jobs) {
        if (!job.ok) {
            std::fprintf(stderr, "install_count: %s %s: %s\n", job.setting.c_str(),
                         job.kind.c_str(), job.problem.c_str());
            status = 1;
            continue;
        }
        if (job.setting == NO_RECORD || job.setting == PROGRESS)
            continue;
        if (job.kind.rfind("tiny", 0) == 0) {
            int row = job.setting == STORED ? 2 : job.setting == "default" ? 0 : 1;
            perFile[row][job.kind == "tiny" ? 0 : 1] = &job;
            continue;
        }
        std::printf("%-11s %-6s %6llu %10llu %13llu %9.2f %7.1f%% %10.1f\n", job.setting.c_str(),
                    job.kind.c_str(), static_cast<unsigned long long>(job.tree.files),
                    static_cast<unsigned long long>(job.tree.bytes),
                    static_cast<unsigned long long>(job.instructions),
                    Ratio(job.instructions, job.tree.bytes),
                    100.0 * Ratio(job.forms.prefixed, job.forms.instructions),
                    job.forms.clocks / static_cast<double>(job.tree.bytes));
    }
    std::printf("\nper file beyond its data: %s, against the same bytes as one file (goal: at "
                "most 1,000)\n",
                "3000 tiny files of real text");
    for (int s = 0; s < 3; s++) {
        const Job* many = perFile[s][0];
        const Job* one = perFile[s][1];
        if (!many || !one)
            continue;
        double files = static_cast<double>(many->tree.files - one->tree.files);
        std::printf(
            "%-11s %6llu files %13llu instructions, one file %11llu: %8.0f per file\n",
            perFileSettings[s], static_cast<unsigned long long>(many->tree.files),
            static_cast<unsigned long long>(many->instructions),
            static_cast<unsigned long long>(one->instructions),
            (static_cast<double>(many->instructions) - static_cast<double>(one->instructions)) /
                files);
    }
    std::printf("\nthe integrity check: the default setting with its record against the same "
                "installer without (goal: at most 1.5 per byte)\n");
    std::printf("%-8s %6s %10s %10s %13s %9s %9s\n", "data", "files", "bytes", "stored",
                "instructions", "per byte", "per file");
    for (const Job& without : jobs) {
        if (without.setting != NO_RECORD || !without.ok)
            continue;
        if (const Job* withJob = DefaultRun(jobs, without.kind)) {
            const Job& with = *withJob;
            int64_t added = static_cast<int64_t>(with.instructions) -
                            static_cast<int64_t>(without.instructions);
            uint64_t stored = fs::file_size(with.installer) - 65536;
            std::printf("%-8s %6llu %10llu %10llu %13lld %9.3f %9.0f\n", with.kind.c_str(),
                        static_cast<unsigned long long>(with.tree.files),
                        static_cast<unsigned long long>(with.tree.bytes),
                        static_cast<unsigned long long>(stored), static_cast<long long>(added),
                        static_cast<double>(added) / static_cast<double>(with.tree.bytes),
                        static_cast<double>(added) / static_cast<double>(with.tree.files));
        }
    }
    std::printf("\nthe progress display: the default setting packed with --progress against the "
                "same without (goal: at most 1%% more per byte)\n");
    std::printf("%-8s %6s %10s %13s %13s %9s %9s\n", "data", "files", "bytes", "without", "with",
                "per byte", "more");
    for (const Job& with : jobs) {
        if (with.setting != PROGRESS || !with.ok)
            continue;
        if (const Job* withoutJob = DefaultRun(jobs, with.kind)) {
            const Job& without = *withoutJob;
            int64_t added = static_cast<int64_t>(with.instructions) -
                            static_cast<int64_t>(without.instructions);
            std::printf("%-8s %6llu %10llu %13llu %13llu %9.4f %8.3f%%\n", with.kind.c_str(),
                        static_cast<unsigned long long>(with.tree.files),
                        static_cast<unsigned long long>(with.tree.bytes),
                        static_cast<unsigned long long>(without.instructions),
                        static_cast<unsigned long long>(with.instructions),
                        static_cast<double>(added) / static_cast<double>(with.tree.bytes),
                        100.0 * static_cast<double>(added) /
                            static_cast<double>(without.instructions));
        }
    }
    std::printf("\nthe floor estimate per installed byte, from each installer's own items, for an "
                "ideal 386 real-mode decoder: %g per plain literal, %g per coded literal, %g + "
                "L/%g per copy of L bytes (REP MOVS counted once per repetition), %g per byte "
                "under the integrity check's CRC (the stored bytes, when the installer has its "
                "record), %g per file; \"over\" past %.2f times the floor (goal: every setting "
                "within 10%% of its own)\n",
                FLOOR_PLAIN_LITERAL, FLOOR_CODED_LITERAL, FLOOR_COPY, FLOOR_COPY_BYTES_PER_MOVE,
                FLOOR_CRC_BYTE, FLOOR_FILE, FLOOR_MARGIN);
    std::printf("%-11s %-8s %9s %9s %9s %10s %10s %6s %8s %8s %6s\n", "setting", "data",
                "plain lit", "coded lit", "copies", "copy bytes", "CRC bytes", "files", "floor/B",
                "per byte", "ratio");
    // The whole installations' rows, then the per-file runs'.
    for (int tiny = 0; tiny < 2; tiny++)
        for (const Job& job : jobs)
            if (job.ok && job.setting != NO_RECORD && job.setting != PROGRESS &&
                (job.kind.rfind("tiny", 0) == 0) == (tiny == 1))
                PrintFloor(job);
    for (const Job& job : jobs)
        if (job.ok && g_profile)
            PrintProfile(job, top);
    fs::remove_all(root);
    return status;
}
