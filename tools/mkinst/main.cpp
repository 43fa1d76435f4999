// mkinst - builds Dunmere installers and looks into them.
//
//   mkinst pack GAMEDIR -o OUT.EXE [options]   the DOS program, filler, the folder's archive
//   mkinst list OUT.EXE                        one line per entry and a total
//   mkinst extract OUT.EXE DIR [NAME...]       unpack the way the installer does
//   mkinst verify OUT.EXE [--against DIR]      decode everything, report every fault
//   mkinst web OUT.EXE -o DIR                  a site that runs the installer in a browser
//
// Each command is one row of COMMANDS: its help, its options and the function that runs it
// on the parsed command line. Exit status: 0 success, 1 a fault in the game folder or the
// archive, 2 a usage error, 3 a file that could not be read or written. Messages go to
// standard error behind "mkinst: ".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/mkinst/commands.h"
#include "tools/mkinst/failure.h"
#include "dosfacts/stamp.h"
#include "tools/mkinst/stub.h"
#include "tools/mkinst/web.h"

namespace {

const char* const TOOL_HELP =
    "usage: mkinst COMMAND ARGUMENTS\n"
    "\n"
    "Builds installers of the DOS game Dunmere and looks into them.\n"
    "\n"
    "commands:\n"
    "  pack GAMEDIR -o OUT.EXE [options]  pack a game folder behind the DOS program\n"
    "  list OUT.EXE                       list the entries of an installer\n"
    "  extract OUT.EXE DIR [NAME...]      unpack an installer into a folder\n"
    "  verify OUT.EXE [--against DIR]     decode every entry and report faults\n"
    "  web OUT.EXE -o DIR                 a web site that runs the installer in a browser\n"
    "\n"
    "'mkinst COMMAND --help' tells more about each; 'mkinst --version' prints the version.\n"
    "\n"
    "exit status: 0 success, 1 a fault in the game folder or the archive,\n"
    "2 a usage error, 3 a file that could not be read or written.\n";

const char* const PACK_HELP =
    "usage: mkinst pack GAMEDIR -o OUT.EXE [--stub INSTALL.EXE] [--store GLOB]...\n"
    "                   [--exclude GLOB]... [--literals plain|coded|auto]\n"
    "                   [--dict 1024|2048|4096|auto] [--level N] [--jobs N]\n"
    "                   [--mtime WHEN] [--progress] [--force] [--quiet]\n"
    "\n"
    "Writes OUT.EXE: the DOS program, zero bytes up to offset 65536, then an entry for\n"
    "every folder and file under GAMEDIR. Entries go depth first; within a folder its\n"
    "files come first, then its subfolders, each in order of the upper-cased name, and\n"
    "every folder's entry comes before its contents. Each file is imploded with every\n"
    "allowed setting and the smallest stream kept (of equal sizes, the first setting in\n"
    "the order plain before coded literals, smaller dictionaries first); it is stored\n"
    "when that stream would not be smaller, when its path starts with '$' or '*', or\n"
    "when --store matches it.\n"
    "\n"
    "Every level must be a DOS 8.3 name of characters DOS accepts, no device name, and\n"
    "each name at most 30 characters with its one-character kind prefix (a file of\n"
    "exactly 30 is imploded, having no room for the stored prefix); no two paths may be\n"
    "equal once upper-cased. Names are read as UTF-8 and written in code page 437, the\n"
    "one DOS shows them in: a name with a character that code page 437 lacks is refused.\n"
    "Symbolic links and special files are refused. So is a CONFIG.INI at the top with\n"
    "more key lines (each section beyond the first counting as one) than the\n"
    "installer holds in DOS's memory, unless --force is given. On any fault nothing is\n"
    "written.\n"
    "OUT.EXE may not lie inside GAMEDIR, and must be a regular file or a new one.\n"
    "\n"
    "Stamps are the files' modification times in UTC, so that the same folder gives the\n"
    "same installer in every time zone (before 1980: 1980-01-01 00:00:00; after 2107:\n"
    "2107-12-31 23:59:58; odd seconds round down). --mtime, or else the environment\n"
    "variable SOURCE_DATE_EPOCH, clamps them: a file or folder changed later gets that\n"
    "time instead.\n"
    "\n"
    "Warnings (standard error; the installer is still written): the files unpack to\n"
    "more than the 40,000,000 bytes the installer checks the drive for; there is no\n"
    "SETSOUND.EXE or no CONFIG.INI at the top of GAMEDIR; SETSOUND.EXE does not start\n"
    "with a whole MZ header (DOS would run it as a COM image, or not at all); CONFIG.INI\n"
    "comes near what the installer holds, or passes it with --force. The installer runs\n"
    "SETSOUND.EXE in the destination and counts only exit status 148 as success.\n"
    "\n"
    "A progress bar (bytes encoded, time left) goes to standard error when it is a\n"
    "terminal; a summary goes to standard output: files, directories, bytes in (the\n"
    "files), bytes out (the archive, headers included, from offset 65536 on) and the\n"
    "ratio of the files' packed data to their bytes (headers not counted).\n";

const char* const LIST_HELP =
    "usage: mkinst list OUT.EXE\n"
    "\n"
    "Prints one line per entry: kind (dir, stored, imploded), unpacked size, packed size,\n"
    "date, time and name as the installer makes it (its code page 437 characters shown\n"
    "in UTF-8), then a total. Imploded entries are decoded to learn their size; one that\n"
    "does not decode cleanly makes the exit status 1, and so do an entry that does not\n"
    "match the integrity record, a damaged integrity record (the installer would stop on\n"
    "it) and a file that is no installer.\n";

const char* const EXTRACT_HELP =
    "usage: mkinst extract OUT.EXE DIR [NAME|GLOB...] [--force] [--quiet]\n"
    "\n"
    "Unpacks the entries into DIR (made if missing) under their upper-cased names, each\n"
    "file with its DOS date and time as its modification time, read as UTC. With NAMEs\n"
    "only the entries whose path matches one of them are unpacked (fnmatch, case ignored,\n"
    "'/' or '\\' between levels, '*' crosses levels; a folder brings all it holds),\n"
    "and the folders on their way; a NAME that matches nothing is an error.\n"
    "\n"
    "A file that is already there is not replaced unless --force is given: without it\n"
    "the command names such files and writes nothing. A damaged header stops the command\n"
    "before anything of its entry is written; an archive cut short or a damaged stream\n"
    "stops it too (the damaged file keeps what decoded). Nothing is written outside DIR,\n"
    "and nothing through a symbolic link.\n"
    "\n"
    "An installer with an integrity record (pack writes one) is checked first, as the\n"
    "installer checks it: an entry to be unpacked that fails its check, or, with no NAMEs,\n"
    "an archive whose length or entries disagree with the record, makes the command name\n"
    "them and write nothing (exit status 1; mkinst verify tells more). A stream that breaks\n"
    "all the same leaves no file. A damaged record itself makes the exit status 1, the\n"
    "entries unpacked unchecked.\n";

const char* const VERIFY_HELP =
    "usage: mkinst verify OUT.EXE [--against DIR [--exclude GLOB]...] [--quiet]\n"
    "\n"
    "Walks the archive as the installer does and decodes every imploded entry. Reports bad\n"
    "headers (names the installer refuses: characters DOS does not accept, a level DOS\n"
    "cannot create such as .EVIL or EVIL.TXT., an empty level inside a file's path),\n"
    "data running past the end of the file, streams that are damaged, end before\n"
    "their end code or carry bytes behind it, files whose folder no earlier entry makes,\n"
    "and a DOS program in front whose MZ header reaches past offset 65536. 1 to 39 stray\n"
    "bytes behind the last entry are only noted (the installer ignores them); 40 or more\n"
    "are read as a header and so are a fault. A file that is no installer (shorter than\n"
    "65536 bytes, or without a DOS program in front) is a fault. Prints a summary when\n"
    "all is valid, unless --quiet is given.\n"
    "\n"
    "The integrity record that pack writes in front of the archive (its table behind the\n"
    "archive when there are many entries) is checked too: every entry whose bytes do not\n"
    "match its check is named, and an archive longer or shorter than the record says is a\n"
    "fault. An installer without a record is only noted.\n";

const char* const WEB_HELP =
    "usage: mkinst web INSTALL.EXE -o DIR [--assets DIR] [--force]\n"
    "\n"
    "Writes a static web site into DIR (made if missing) that runs the installer in the\n"
    "browser, in DOSBox through js-dos: the installer on D:, a CD-ROM, and an empty hard\n"
    "disk C:. The page names the folder the game went to and starts it from there with a\n"
    "key press or its button; the browser keeps the installed game for the next visit.\n"
    "The installer is checked first, as 'mkinst verify' checks it: a damaged one is refused\n"
    "(exit status 1, every damaged entry named) unless --force is given.\n"
    "\n"
    "The page loads nothing from anywhere but its own folder; any static web server will\n"
    "do, for instance\n"
    "\n"
    "    python3 -m http.server --bind 127.0.0.1 8000 --directory DIR\n"
    "\n"
    "and then http://127.0.0.1:8000/ in a browser. Opened as a file the page cannot load\n"
    "its parts. Files of the site already in DIR are replaced; nothing else there is\n"
    "touched.\n";

enum PackOption {
    PACK_OUTPUT,
    PACK_STUB,
    PACK_STORE,
    PACK_EXCLUDE,
    PACK_LITERALS,
    PACK_DICT,
    PACK_LEVEL,
    PACK_JOBS,
    PACK_MTIME,
    PACK_PROGRESS,
    PACK_QUIET,
    PACK_FORCE
};

// Each option's help is the text its command's --help lists and the manual page holds.
const std::vector<CliOption> PACK_OPTIONS = {
    {"output", 'o', true, "OUT.EXE", "the installer to write (required)"},
    {"stub", 0, true, "FILE",
     "the DOS program (default: INSTALL.EXE beside mkinst, or in ../share/dunmere/ from it, as "
     "an installed copy has it; the copy in the build tree takes the one its build made)"},
    {"store", 0, true, "GLOB",
     "store files whose relative path, with '/' between levels, matches GLOB (fnmatch, case "
     "ignored, '*' crosses levels); may be given more than once"},
    {"exclude", 0, true, "GLOB",
     "leave out files and folders (with all they hold) whose relative path matches GLOB as "
     "for --store, or, for a GLOB without '/', whose own name matches it at any depth ('.git', "
     "'Thumbs.db', '*.bak'); may be given more than once"},
    {"literals", 0, true, "MODE", "plain, coded or auto (default: auto, the smaller per file)"},
    {"dict", 0, true, "BYTES", "1024, 2048, 4096 or auto (default: auto, the smallest per file)"},
    {"level", 0, true, "N", "0 or fast, 1 or optimal (the default), 2 or exhaustive (very slow)"},
    {"jobs", 0, true, "N",
     "worker threads (default: one per core); the output is the same for every N"},
    {"mtime", 0, true, "WHEN",
     "the latest stamp: @SECONDS since 1970, or YYYY-MM-DD [HH:MM[:SS]] in UTC (default: "
     "$SOURCE_DATE_EPOCH if set)"},
    {"progress", 0, false, nullptr,
     "the installer shows the share of the game installed so far, in per cent, in its "
     "Installing box (a flag in the integrity record; the DOS program must know it)"},
    {"quiet", 'q', false, nullptr, "no progress bar and no summary (warnings still show)"},
    {"force", 'f', false, nullptr,
     "pack a CONFIG.INI larger than the installer holds (a warning says so)"}};

const std::vector<CliOption> LIST_OPTIONS = {};

enum ExtractOption { EXTRACT_FORCE, EXTRACT_QUIET };
const std::vector<CliOption> EXTRACT_OPTIONS = {
    {"force", 'f', false, nullptr,
     "replace files that are already there, each by a new file (a link there is not written "
     "through)"},
    {"quiet", 'q', false, nullptr, "no summary line"}};

enum VerifyOption { VERIFY_AGAINST, VERIFY_EXCLUDE, VERIFY_QUIET };
const std::vector<CliOption> VERIFY_OPTIONS = {
    {"against", 0, true, "DIR",
     "also compare what the archive unpacks to with the folder DIR: every file's bytes, and "
     "files or folders on only one side (names compared upper-cased; stamps are not compared)"},
    {"exclude", 0, true, "GLOB",
     "with --against: leave out of DIR what pack's --exclude GLOB leaves out (a path, or "
     "without '/' a name at any depth, case ignored); may be given more than once"},
    {"quiet", 'q', false, nullptr, "no summary line"}};

enum WebOption { WEB_OUTPUT, WEB_ASSETS, WEB_FORCE };
const std::vector<CliOption> WEB_OPTIONS = {
    {"output", 'o', true, "DIR", "the folder of the site (required)"},
    {"assets", 0, true, "DIR",
     "the page and the js-dos player, laid out as the site is (default: the folder installed "
     "with mkinst, share/dunmere/web beside its bin/, or the one the build makes from web/ and "
     "its npm packages)"},
    {"force", 0, false, nullptr,
     "write the site of an installer that fails the check all the same (to show players what "
     "a damaged installer does)"}};

struct Invocation {
    const char* command;
    CliParsed parsed;
    std::string self; // the path mkinst was started by, for finding its DOS program
};

[[noreturn]] void FailUsage(const Invocation& call, const std::string& message) {
    Fail(STATUS_USAGE, message + "\n(see 'mkinst " + call.command + " --help')");
}

unsigned long long Number(const Invocation& call, const char* option, const std::string& text,
                          unsigned long long low, unsigned long long high) {
    unsigned long long value = 0;
    if (!CliNumber(text, high, &value) || value < low)
        FailUsage(call, std::string(option) + " takes a number from " + std::to_string(low) +
                            " to " + std::to_string(high) + ", not '" + text + "'");
    return value;
}

int Literals(const Invocation& call, const std::string& text) {
    if (text == "plain")
        return 0;
    if (text == "coded")
        return 1;
    if (text == "auto")
        return PACK_AUTO;
    FailUsage(call, "--literals takes plain, coded or auto, not '" + text + "'");
}

int Dictionary(const Invocation& call, const std::string& text) {
    if (text == "1024" || text == "2048" || text == "4096")
        return std::atoi(text.c_str());
    if (text == "auto")
        return PACK_AUTO;
    FailUsage(call, "--dict takes 1024, 2048, 4096 or auto, not '" + text + "'");
}

int Level(const Invocation& call, const std::string& text) {
    const char* const names[] = {"fast", "optimal", "exhaustive"};
    for (int level = 0; level < 3; level++)
        if (text == names[level])
            return level;
    return static_cast<int>(Number(call, "--level", text, 0, 2));
}

// --mtime wins over SOURCE_DATE_EPOCH, as in the tools that honour both.
void TakeLatestStamp(const Invocation& call, const std::string* mtime, PackOptions* options) {
    if (mtime) {
        if (!StampParseTime(*mtime, &options->latest))
            FailUsage(call, "--mtime takes @SECONDS or YYYY-MM-DD [HH:MM[:SS]] (UTC), not '" +
                                *mtime + "'");
        options->clampStamps = true;
        return;
    }
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return;
    unsigned long long seconds = 0;
    if (!CliNumber(epoch, 0x7FFFFFFFFFFFull, &seconds))
        Fail(STATUS_USAGE,
             std::string("SOURCE_DATE_EPOCH must be a number of seconds, not '") + epoch + "'");
    options->latest = static_cast<time_t>(seconds);
    options->clampStamps = true;
}

int RunPack(const Invocation& call) {
    PackOptions options;
    const std::string* mtime = nullptr;
    for (const auto& [option, value] : call.parsed.given) {
        switch (option) {
        case PACK_OUTPUT:
            options.output = value;
            break;
        case PACK_STUB:
            options.stub = value;
            break;
        case PACK_STORE:
            options.storeGlobs.push_back(value);
            break;
        case PACK_EXCLUDE:
            options.excludeGlobs.push_back(value);
            break;
        case PACK_LITERALS:
            options.literals = Literals(call, value);
            break;
        case PACK_DICT:
            options.dictionaryBytes = Dictionary(call, value);
            break;
        case PACK_LEVEL:
            options.level = Level(call, value);
            break;
        case PACK_JOBS:
            options.jobs = static_cast<unsigned>(Number(call, "--jobs", value, 1, 1024));
            break;
        case PACK_MTIME:
            mtime = &value;
            break;
        case PACK_PROGRESS:
            options.installerProgress = true;
            break;
        case PACK_QUIET:
            options.quiet = true;
            break;
        case PACK_FORCE:
            options.force = true;
            break;
        }
    }
    if (call.parsed.operands.size() != 1)
        FailUsage(call, "pack takes one game folder");
    if (options.output.empty())
        FailUsage(call, "pack needs -o OUT.EXE");
    TakeLatestStamp(call, mtime, &options);
    if (options.stub.empty()) {
        options.stub = StubFindDefault(call.self);
        if (options.stub.empty())
            Fail(STATUS_USAGE, "cannot find INSTALL.EXE beside mkinst or in ../share/dunmere/; "
                               "give it with --stub FILE");
    }
    options.gameDir = call.parsed.operands[0];
    options.progress = !options.quiet && isatty(STDERR_FILENO);
    return CommandPack(options);
}

void NeedOperands(const Invocation& call, size_t count, const char* what) {
    if (call.parsed.operands.size() != count)
        FailUsage(call, std::string(call.command) + " takes " + what);
}

int RunList(const Invocation& call) {
    NeedOperands(call, 1, "one installer");
    return CommandList(call.parsed.operands[0]);
}

int RunVerify(const Invocation& call) {
    NeedOperands(call, 1, "one installer");
    std::string against;
    std::vector<std::string> excludeGlobs;
    for (const auto& [option, value] : call.parsed.given) {
        if (option == VERIFY_AGAINST)
            against = value;
        if (option == VERIFY_EXCLUDE)
            excludeGlobs.push_back(value);
    }
    if (CliHas(call.parsed, VERIFY_AGAINST) && against.empty())
        FailUsage(call, "--against needs a folder");
    if (!excludeGlobs.empty() && against.empty())
        FailUsage(call, "--exclude takes effect only with --against DIR");
    return CommandVerify(call.parsed.operands[0], CliHas(call.parsed, VERIFY_QUIET), against,
                         excludeGlobs);
}

int RunExtract(const Invocation& call) {
    const std::vector<std::string>& operands = call.parsed.operands;
    if (operands.size() < 2)
        FailUsage(call, "extract takes an installer and a folder, then any entry names");
    ExtractOptions options;
    options.installer = operands[0];
    options.folder = operands[1];
    options.names.assign(operands.begin() + 2, operands.end());
    options.force = CliHas(call.parsed, EXTRACT_FORCE);
    options.quiet = CliHas(call.parsed, EXTRACT_QUIET);
    return CommandExtract(options);
}

int RunWeb(const Invocation& call) {
    NeedOperands(call, 1, "one installer");
    WebOptions options;
    options.installer = call.parsed.operands[0];
    for (const auto& [option, value] : call.parsed.given) {
        if (option == WEB_OUTPUT)
            options.output = value;
        if (option == WEB_ASSETS)
            options.assets = value;
    }
    options.force = CliHas(call.parsed, WEB_FORCE);
    if (options.output.empty())
        FailUsage(call, "web needs -o DIR");
    return CommandWeb(options);
}

struct Command {
    const char* name;
    const char* help;
    const std::vector<CliOption>* options;
    int (*run)(const Invocation& call);
};

const Command COMMANDS[] = {
    {"pack", PACK_HELP, &PACK_OPTIONS, RunPack},
    {"list", LIST_HELP, &LIST_OPTIONS, RunList},
    {"extract", EXTRACT_HELP, &EXTRACT_OPTIONS, RunExtract},
    {"verify", VERIFY_HELP, &VERIFY_OPTIONS, RunVerify},
    {"web", WEB_HELP, &WEB_OPTIONS, RunWeb},
};

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

int Run(int argc, char** argv) {
    if (argc < 2)
        Fail(STATUS_USAGE, "no command given (see 'mkinst --help')");
    std::string word = argv[1];
    if (word == "--help" || word == "-h" || word == "help") {
        std::fputs(TOOL_HELP, stdout);
        return STATUS_OK;
    }
    if (word == "--version") {
        std::printf("%s\n", CliVersionLine("mkinst").c_str());
        return STATUS_OK;
    }
    for (const Command& command : COMMANDS) {
        if (word != command.name)
            continue;
        // argv[1] (the command) takes the place of the program name for the parser.
        if (WantsHelp(argc - 1, argv + 1)) {
            std::string options = CliOptionsHelp(*command.options);
            std::printf("%s%s%s", command.help, options.empty() ? "" : "\n", options.c_str());
            return STATUS_OK;
        }
        Invocation call;
        call.command = command.name;
        call.self = argv[0];
        if (!CliParse(argc - 1, argv + 1, *command.options, false, &call.parsed))
            FailUsage(call, call.parsed.error);
        return command.run(call);
    }
    Fail(STATUS_USAGE, "unknown command '" + word + "' (see 'mkinst --help')");
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Failure& failure) {
        std::fflush(stdout);
        size_t start = 0;
        for (;;) {
            size_t end = failure.message.find('\n', start);
            std::string line = failure.message.substr(start, end - start);
            std::fprintf(stderr, "mkinst: %s\n", line.c_str());
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return failure.status;
    }
}
