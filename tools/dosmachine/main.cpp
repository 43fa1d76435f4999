// dosmachine - runs a DOS program on the project's own DOS machine.
//
// Usage: dosmachine [--drive C=DIR[,free=BYTES][,critical|,critical-free][,full=BYTES]
//                   [,nocreate]]... [--current D] [--path DIRS] [--memory BYTES]
//                   [--steps N] [--count on|off] [--keys SCRIPT] [--screen-out FILE]
//                   PROGRAM.EXE [ARGS...]
//
// PROGRAM.EXE is a DOS path on a mapped drive, or a host file: one inside a mapped folder
// gets that drive's path, any other has its folder mapped to the first free letter from C:.
// With a terminal and no --keys the screen is shown and keys are read from the terminal
// (Ctrl-] quits); otherwise the run is scripted: --keys gives the key script (see
// machine.h), --screen-out receives the final screen as text, and the program's console
// output goes to standard output. The exit status is the program's, or 125 when the machine
// stopped the run (the reason goes to standard error), or 2 for a bad command line.
// --count on reports the instructions executed on standard error.

#include "tools/dosmachine/machine.h"
#include "tools/dosmachine/terminal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const int EXIT_STOPPED = 125;
const int EXIT_USAGE = 2;
const int QUIET_POLLS_BEFORE_PAUSE = 200;

struct Options {
    std::string keysFile, screenOut, program, tail;
    char current = 0;
    bool count = false;
    std::string mapped[26]; // host folders by drive
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "dosmachine: %s\n", problem.c_str());
    std::fprintf(stderr, "usage: dosmachine [--drive C=DIR[,free=BYTES][,critical|,critical-free]"
                         "[,full=BYTES][,nocreate]]... [--current D] [--path DIRS] [--memory BYTES]"
                         " [--steps N] [--count on|off] [--keys SCRIPT] [--screen-out FILE] "
                         "PROGRAM.EXE [ARGS...]\n");
    return EXIT_USAGE;
}

bool Number(const std::string& text, uint64_t* value) {
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && *end == 0;
}

bool ParseDrive(Machine* m, Options* o, const std::string& option) {
    if (option.size() < 3 || option[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(option[0])))
        return false;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(option[0])));
    std::stringstream parts(option.substr(2));
    std::string folder, part;
    std::getline(parts, folder, ',');
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real))
        return false;
    MachineMapDrive(m, letter, real);
    o->mapped[letter - 'A'] = real;
    while (std::getline(parts, part, ',')) {
        uint64_t value = 0;
        if (part.rfind("free=", 0) == 0 && Number(part.substr(5), &value))
            MachineSetFreeSpace(m, letter, value);
        else if (part.rfind("full=", 0) == 0 && Number(part.substr(5), &value))
            MachineLimitWrites(m, letter, value);
        else if (part == "critical")
            MachineSetCritical(m, letter, MACHINE_CRITICAL_ALL);
        else if (part == "critical-free")
            MachineSetCritical(m, letter, MACHINE_CRITICAL_FREE_SPACE);
        else if (part == "nocreate")
            MachineDenyCreate(m, letter, true);
        else
            return false;
    }
    return true;
}

// The DOS path of the program, mapping its folder when no drive holds it.
std::string ProgramPath(Machine* m, Options* o) {
    if (o->program.size() >= 2 && o->program[1] == ':')
        return o->program;
    char real[PATH_MAX];
    if (!realpath(o->program.c_str(), real))
        return "";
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
    return "";
}

int ParseArguments(Machine* m, Options* o, int argc, char** argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string flag = argv[i];
        if (i + 1 >= argc)
            return Usage(flag + " needs a value");
        std::string value = argv[++i];
        uint64_t number = 0;
        if (flag == "--drive") {
            if (!ParseDrive(m, o, value))
                return Usage("cannot use --drive " + value);
        } else if (flag == "--current" && std::isalpha(static_cast<unsigned char>(value[0]))) {
            o->current = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        } else if (flag == "--path") {
            MachineSetEnv(m, "PATH", value);
        } else if (flag == "--memory" && Number(value, &number)) {
            MachineSetMemory(m, static_cast<uint32_t>(number));
        } else if (flag == "--steps" && Number(value, &number)) {
            MachineSetStepLimit(m, number);
        } else if (flag == "--count" && (value == "on" || value == "off")) {
            o->count = value == "on";
            MachineCountInstructions(m, o->count);
        } else if (flag == "--keys") {
            o->keysFile = value;
        } else if (flag == "--screen-out") {
            o->screenOut = value;
        } else {
            return Usage("unknown option " + flag + " " + value);
        }
    }
    if (i >= argc)
        return Usage("no program given");
    o->program = argv[i++];
    for (; i < argc; i++)
        o->tail += std::string(" ") + argv[i];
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

} // namespace

int main(int argc, char** argv) {
    Machine* m = MachineCreate();
    Options o;
    if (int status = ParseArguments(m, &o, argc, argv))
        return status;
    std::string program = ProgramPath(m, &o);
    if (program.empty())
        return Usage("cannot find " + o.program);
    char current = o.current ? o.current : !o.mapped[2].empty() ? 'C' : program[0];
    MachineSetCurrentDrive(m, current);
    bool scripted = !o.keysFile.empty() || !o.screenOut.empty();
    if (!o.keysFile.empty()) {
        std::ifstream in(o.keysFile);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!in || !MachineLoadKeyScript(m, text.str(), &error))
            return Usage(o.keysFile + ": " + (error.empty() ? "cannot read" : error));
    }
    bool terminal = !scripted && TerminalBegin();
    if (terminal)
        Interactive(m);
    MachineResult result = MachineRun(m, program, o.tail);
    if (terminal)
        TerminalEnd();
    std::fwrite(MachineConsole(m).data(), 1, MachineConsole(m).size(), stdout);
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
    if (result.end == MACHINE_STOPPED)
        std::fprintf(stderr, "dosmachine: %s\n", result.stopReason.c_str());
    MachineFree(m);
    return status;
}
