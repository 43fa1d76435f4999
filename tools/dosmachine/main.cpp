// dosmachine - runs a DOS program on the project's own DOS machine.
//
// Usage: dosmachine [--drive L=DIR[,OPTION]...]... [--current D] [--path DIRS]
//                   [--memory BYTES] [--cpu CPU] [--video ADAPTER] [--steps N]
//                   [--count on|off] [--keys SCRIPT] [--screen-out FILE] PROGRAM.EXE [ARGS...]
//
// The drive options are hostrun's too (tools/cli/drive.h).
// PROGRAM.EXE is a DOS path on a mapped drive (a path without a drive letter is looked for on
// the current drive), or a host file: one inside a mapped folder gets that drive's path, any
// other has its folder mapped to the first free letter from C:. The options end at the
// program; what follows is its command tail. With a terminal and no --keys the screen is
// shown and keys are read from the terminal (Ctrl-] quits); the terminal must hold 80 x 25.
// Otherwise the run is scripted: --keys gives the key script (see machine.h), --screen-out
// receives the final screen as text, and the program's console output goes to standard
// output. After a run in the terminal the lines the DOS screen was left with are printed,
// as DOS leaves them. The exit status is the program's, or 125 when the machine stopped the
// run (the reason goes to standard error), or 2 for a bad command line. --count on reports
// the instructions executed on standard error.

#include "tools/cli/cli.h"
#include "tools/cli/drive.h"
#include "tools/dosmachine/machine.h"
#include "tools/dosmachine/terminal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int EXIT_STOPPED = 125;
const int EXIT_USAGE = 2;
const int QUIET_POLLS_BEFORE_PAUSE = 200;

const char USAGE[] = "usage: dosmachine [--drive L=DIR[,OPTION]...]... [--current D] [--path DIRS] "
                     "[--memory BYTES] [--cpu CPU] [--video ADAPTER] [--steps N] "
                     "[--count on|off] [--keys SCRIPT] [--screen-out FILE] PROGRAM.EXE [ARGS...]\n";

const char HELP_HEAD[] =
    "\n"
    "Runs a real-mode DOS program on the project's own PC and DOS, in this terminal or from\n"
    "a key script.\n"
    "\n";

const char HELP[] =
    "  --current L          the current drive (default C: if mapped, else the program's)\n"
    "  --path DIRS          the PATH the program sees\n"
    "  --memory BYTES       conventional memory\n"
    "  --cpu CPU            the processor: 8086, 286, 386 (the default) or 386-v86 (in\n"
    "                       virtual 8086 mode); an older one stops the program at the\n"
    "                       first instruction it lacks\n"
    "  --video ADAPTER      the display: vga (colour), vga-50 (in 50 rows), vga-mono,\n"
    "                       ega, cga or mda\n"
    "  --steps N            stop a program that runs longer than N steps\n"
    "  --count on|off       report the instructions executed\n"
    "  --keys SCRIPT        run without a terminal, keys from SCRIPT (see README.md)\n"
    "  --screen-out FILE    write the final screen as 25 lines of text\n"
    "  -h, --help           this help;  --version  the version\n"
    "\n"
    "PROGRAM.EXE is a DOS path (D:\\INSTALL.EXE, or INSTALL.EXE on the current drive) or\n"
    "a host file. Ctrl-] quits a run in the terminal. Exit status: the program's; 125 when\n"
    "the machine stopped the run; 2 for a bad command line.\n";

enum OptionIndex {
    OPT_DRIVE,
    OPT_CURRENT,
    OPT_PATH,
    OPT_MEMORY,
    OPT_CPU,
    OPT_VIDEO,
    OPT_STEPS,
    OPT_COUNT,
    OPT_KEYS,
    OPT_SCREEN_OUT,
    OPT_HELP,
    OPT_VERSION
};

const std::vector<CliOption> OPTIONS = {
    {"drive", 0, true}, {"current", 0, true},    {"path", 0, true},    {"memory", 0, true},
    {"cpu", 0, true},   {"video", 0, true},      {"steps", 0, true},   {"count", 0, true},
    {"keys", 0, true},  {"screen-out", 0, true}, {"help", 'h', false}, {"version", 0, false}};

struct Options {
    std::string keysFile, screenOut, program, tail;
    char current = 0;
    bool count = false;
    std::string mapped[26]; // host folders by drive
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "dosmachine: %s\n(see dosmachine --help)\n", problem.c_str());
    return EXIT_USAGE;
}

bool Number(const std::string& text, uint64_t* value) {
    unsigned long long parsed = 0;
    if (!CliNumber(text, ~0ull, &parsed))
        return false;
    *value = parsed;
    return true;
}

// "" when the drive option was taken, otherwise what is wrong with it.
std::string ParseDrive(Machine* m, Options* o, const std::string& option) {
    CliDrive drive;
    std::string problem;
    if (!CliParseDrive(option, &drive, &problem))
        return problem;
    char letter = drive.letter;
    MachineMapDrive(m, letter, drive.folder);
    o->mapped[letter - 'A'] = drive.folder;
    MachineSetFreeClusters(m, letter, drive.availableClusters, 65535, drive.bytesPerSector,
                           drive.sectorsPerCluster);
    if (drive.full.on)
        MachineLimitWrites(m, letter, drive.full.bytes);
    if (drive.failWrite.on)
        MachineFailWrites(m, letter, drive.failWrite.bytes);
    if (drive.failRead.on)
        MachineFailReads(m, letter, drive.failRead.bytes);
    if (drive.critical != CLI_CRITICAL_NONE)
        MachineSetCritical(m, letter,
                           drive.critical == CLI_CRITICAL_ALL ? MACHINE_CRITICAL_ALL
                                                              : MACHINE_CRITICAL_FREE_SPACE);
    MachineDenyCreate(m, letter, drive.denyCreate);
    return "";
}

bool IsHostFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

char CurrentDrive(const Options& o, const std::string& program) {
    if (o.current)
        return o.current;
    if (!o.mapped[2].empty())
        return 'C';
    return program.size() >= 2 && program[1] == ':' ? program[0] : 0;
}

// The DOS path of the program, mapping its folder when no drive holds it; "" with *why set
// when there is no such program.
std::string ProgramPath(Machine* m, Options* o, std::string* why) {
    const std::string& program = o->program;
    bool dosPath = program.size() >= 2 && program[1] == ':';
    if (!dosPath && !IsHostFile(program)) {
        // A bare name is a DOS path on the current drive, as COMMAND.COM takes it.
        char drive = CurrentDrive(*o, "");
        if (drive && !o->mapped[drive - 'A'].empty()) {
            std::string path =
                std::string(1, drive) + ":" + (program[0] == '\\' ? "" : "\\") + program;
            if (IsHostFile(MachineHostPath(m, path)))
                return path;
            *why = "no " + program + " on drive " + drive + ": (" + o->mapped[drive - 'A'] +
                   ") nor as a host file";
        } else {
            *why = "no such host file, and no current drive to look for it on";
        }
        return "";
    }
    if (dosPath) {
        char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(program[0])));
        if (!std::isalpha(static_cast<unsigned char>(drive)) || o->mapped[drive - 'A'].empty()) {
            *why = std::string("drive ") + program.substr(0, 2) + " is not mapped (--drive " +
                   drive + "=DIR)";
            return "";
        }
        if (!IsHostFile(MachineHostPath(m, program))) {
            *why = "no such file on drive " + program.substr(0, 2) + " (" + o->mapped[drive - 'A'] +
                   ")";
            return "";
        }
        return program;
    }
    char real[PATH_MAX];
    if (!realpath(program.c_str(), real)) {
        *why = std::strerror(errno);
        return "";
    }
    std::string file = real;
    for (int drive = 0; drive < 26; drive++) {
        const std::string& folder = o->mapped[drive];
        if (!folder.empty() && file.compare(0, folder.size() + 1, folder + "/") == 0) {
            std::string rest = file.substr(folder.size() + 1);
            for (char& c : rest)
                c = c == '/' ? '\\' : c;
            return std::string(1, static_cast<char>('A' + drive)) + ":\\" + rest;
        }
    }
    for (int drive = 2; drive < 26; drive++) {
        if (o->mapped[drive].empty()) {
            o->mapped[drive] = file.substr(0, file.rfind('/'));
            MachineMapDrive(m, static_cast<char>('A' + drive), o->mapped[drive]);
            return std::string(1, static_cast<char>('A' + drive)) + ":\\" +
                   file.substr(file.rfind('/') + 1);
        }
    }
    *why = "every drive letter is taken";
    return "";
}

// 0 when the command line was taken, -1 after --help or --version, else the exit status.
int ParseArguments(Machine* m, Options* o, int argc, char** argv) {
    CliParsed parsed;
    if (!CliParse(argc, argv, OPTIONS, true, &parsed))
        return Usage(parsed.error);
    if (CliHas(parsed, OPT_HELP)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP_HEAD, stdout);
        std::fputs(CLI_DRIVE_HELP, stdout);
        std::fputs(HELP, stdout);
        return -1;
    }
    if (CliHas(parsed, OPT_VERSION)) {
        std::printf("%s\n", CliVersionLine("dosmachine").c_str());
        return -1;
    }
    for (const auto& [option, value] : parsed.given) {
        uint64_t number = 0;
        std::string flag = std::string("--") + OPTIONS[option].name;
        switch (option) {
        case OPT_DRIVE: {
            std::string problem = ParseDrive(m, o, value);
            if (!problem.empty())
                return Usage("--drive " + value + ": " + problem);
            break;
        }
        case OPT_CURRENT: {
            std::string problem;
            if (!CliParseCurrent(value, &o->current, &problem))
                return Usage("--current " + problem);
            break;
        }
        case OPT_PATH:
            MachineSetEnv(m, "PATH", value);
            break;
        case OPT_MEMORY:
            if (!Number(value, &number) || number > 0xFFFFFFFFu)
                return Usage("--memory takes a number of bytes, not '" + value + "'");
            MachineSetMemory(m, static_cast<uint32_t>(number));
            break;
        case OPT_CPU: {
            MachineCpu cpu;
            if (!MachineCpuByName(value, &cpu))
                return Usage("--cpu takes 8086, 286, 386 or 386-v86, not '" + value + "'");
            MachineSetCpu(m, cpu);
            break;
        }
        case OPT_VIDEO: {
            MachineAdapter adapter;
            if (!MachineAdapterByName(value, &adapter))
                return Usage("--video takes vga, vga-50, vga-mono, ega, cga or mda, not '" + value +
                             "'");
            MachineSetAdapter(m, adapter);
            break;
        }
        case OPT_STEPS:
            if (!Number(value, &number))
                return Usage("--steps takes a number, not '" + value + "'");
            MachineSetStepLimit(m, number);
            break;
        case OPT_COUNT:
            if (value != "on" && value != "off")
                return Usage("--count takes on or off, not '" + value + "'");
            o->count = value == "on";
            MachineCountInstructions(m, o->count);
            break;
        case OPT_KEYS:
            o->keysFile = value;
            break;
        case OPT_SCREEN_OUT:
            o->screenOut = value;
            break;
        default:
            return Usage("cannot use " + flag);
        }
    }
    if (parsed.operands.empty())
        return Usage("no program given");
    o->program = parsed.operands[0];
    for (size_t i = 1; i < parsed.operands.size(); i++)
        o->tail += " " + parsed.operands[i];
    return 0;
}

// The terminal as keyboard: waits while the program waits, and pauses a little when it
// polls without getting anything, so an idle program does not spin the host.
void Interactive(Machine* m) {
    int quietPolls = 0;
    MachineSetIdlePollLimit(m, 0);
    MachineOnIdle(m, [quietPolls](Machine* machine, bool blocking) mutable {
        bool quit = false;
        for (;;) {
            TerminalRender(MachineVideo(machine), MachineCursorColumn(machine),
                           MachineCursorRow(machine),
                           (MachineAttributeModeRegister(machine) & 0x08) == 0);
            int wait = blocking ? 50 : quietPolls > QUIET_POLLS_BEFORE_PAUSE ? 5 : 0;
            std::vector<uint16_t> keys = TerminalReadKeys(wait, &quit);
            if (quit)
                return MachineRequestStop(machine, "stopped from the terminal");
            for (uint16_t code : keys)
                MachinePushKey(machine, code);
            quietPolls = keys.empty() ? quietPolls + 1 : 0;
            if (!keys.empty() || !blocking)
                return;
        }
    });
}

// What DOS leaves on the screen when the program ends: its rows down to the last that holds
// anything, blanks at their ends dropped. The console output already stands there, so
// printing it as well would show the program's last lines twice.
void PrintScreenLeft(Machine* m) {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; row++) {
        std::string text = MachineRowText(m, row);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    for (const std::string& row : rows)
        std::printf("%s\n", row.c_str());
}

} // namespace

int main(int argc, char** argv) {
    Machine* m = MachineCreate();
    Options o;
    if (int status = ParseArguments(m, &o, argc, argv)) {
        MachineFree(m);
        return status < 0 ? 0 : status;
    }
    std::string why;
    std::string program = ProgramPath(m, &o, &why);
    if (program.empty()) {
        MachineFree(m);
        return Usage("cannot run " + o.program + ": " + why);
    }
    char current = CurrentDrive(o, program);
    MachineSetCurrentDrive(m, current);
    bool scripted = !o.keysFile.empty() || !o.screenOut.empty();
    if (!o.keysFile.empty()) {
        std::ifstream in(o.keysFile);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!in || !MachineLoadKeyScript(m, text.str(), &error)) {
            MachineFree(m);
            return Usage(
                "--keys " + o.keysFile + ": " +
                (error.empty() ? std::string("cannot read: ") + std::strerror(errno) : error));
        }
    }
    int columns = 0, rows = 0;
    if (!scripted && TerminalSize(&columns, &rows) && (columns < 80 || rows < 25)) {
        MachineFree(m);
        std::fprintf(stderr,
                     "dosmachine: the terminal is %d x %d; the DOS screen needs 80 x 25: make "
                     "the window larger, or run from a script with --keys SCRIPT\n",
                     columns, rows);
        return EXIT_USAGE;
    }
    bool terminal = !scripted && TerminalBegin();
    if (terminal)
        Interactive(m);
    MachineResult result = MachineRun(m, program, o.tail);
    if (terminal) {
        TerminalEnd();
        PrintScreenLeft(m);
    } else {
        std::fwrite(MachineConsole(m).data(), 1, MachineConsole(m).size(), stdout);
    }
    if (!o.screenOut.empty()) {
        std::ofstream out(o.screenOut);
        out << MachineScreenDump(MachineVideo(m), false);
    }
    for (const std::string& note : MachineNotes(m))
        std::fprintf(stderr, "dosmachine: note: %s\n", note.c_str());
    if (o.count)
        std::fprintf(stderr, "dosmachine: %llu instructions in %llu steps\n",
                     static_cast<unsigned long long>(MachineInstructions(m)),
                     static_cast<unsigned long long>(MachineSteps(m)));
    int status = result.end == MACHINE_EXITED ? result.exitCode : EXIT_STOPPED;
    if (result.end == MACHINE_STOPPED) {
        std::string reason = result.stopReason;
        // Without a terminal and without a script nothing can type: say so plainly.
        if (!terminal && o.keysFile.empty() &&
            reason.find("the key script is used up") != std::string::npos)
            reason = "the program waits for a key, and there is no terminal to type it and no "
                     "--keys SCRIPT (" +
                     reason + ")";
        std::fprintf(stderr, "dosmachine: %s\n", reason.c_str());
    }
    MachineFree(m);
    return status;
}
