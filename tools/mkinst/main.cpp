// mkinst - builds Dunmere installers and looks into them.
//
//   mkinst pack GAMEDIR -o OUT.EXE [options]   the DOS program, filler, the folder's archive
//   mkinst list OUT.EXE                        one line per entry and a total
//   mkinst extract OUT.EXE DIR                 unpack the way the installer does
//   mkinst verify OUT.EXE                      decode everything, report every fault
//
// Exit status: 0 success, 1 a fault in the game folder or the archive, 2 a usage error,
// 3 a file that could not be read or written. Messages go to standard error behind "mkinst: ".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/mkinst/commands.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/web.h"

#ifndef MKINST_DEFAULT_STUB
#define MKINST_DEFAULT_STUB "INSTALL.EXE"
#endif

namespace {

const char* const TOOL_HELP =
    "usage: mkinst COMMAND ARGUMENTS\n"
    "\n"
    "Builds installers of the DOS game Dunmere and looks into them.\n"
    "\n"
    "commands:\n"
    "  pack GAMEDIR -o OUT.EXE [options]  pack a game folder behind the DOS program\n"
    "  list OUT.EXE                       list the entries of an installer\n"
    "  extract OUT.EXE DIR                unpack an installer into a folder\n"
    "  verify OUT.EXE                     decode every entry and report faults\n"
    "  web OUT.EXE -o DIR                 a web site that runs the installer in a browser\n"
    "\n"
    "'mkinst COMMAND --help' tells more about each.\n"
    "\n"
    "exit status: 0 success, 1 a fault in the game folder or the archive,\n"
    "2 a usage error, 3 a file that could not be read or written.\n";

const char* const PACK_HELP =
    "usage: mkinst pack GAMEDIR -o OUT.EXE [--stub INSTALL.EXE] [--store GLOB]...\n"
    "                   [--literals plain|coded|auto] [--dict 1024|2048|4096|auto]\n"
    "                   [--level N] [--jobs N]\n"
    "\n"
    "Writes OUT.EXE: the DOS program, zero bytes up to offset 65536, then an entry for\n"
    "every folder and file under GAMEDIR. Entries go depth first; within a folder its\n"
    "files come first, then its subfolders, each in order of the upper-cased name, and\n"
    "every folder's entry comes before its contents. Each file is imploded with every\n"
    "allowed setting and the smallest stream kept; it is stored when that stream would\n"
    "not be smaller, when its path starts with '$' or '*', or when --store matches it.\n"
    "\n"
    "Every level must be a DOS 8.3 name of characters DOS accepts, no device name, and\n"
    "each name at most 30 characters with its one-character kind prefix (a file of\n"
    "exactly 30 is imploded, having no room for the stored prefix); no two paths may be\n"
    "equal once upper-cased. Symbolic links and special files are refused. On any fault\n"
    "nothing is written. Stamps are the local modification times (before 1980: 1980-01-01\n"
    "00:00:00; after 2107: 2107-12-31 23:59:58; odd seconds round down). OUT.EXE may\n"
    "not lie inside GAMEDIR.\n"
    "\n"
    "A progress bar goes to standard error when it is a terminal; a summary goes to\n"
    "standard output: files, directories, bytes in (the files), bytes out (the archive,\n"
    "headers included, from offset 65536 on) and their ratio.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT.EXE  the installer to write (required)\n"
    "  --stub FILE           the DOS program (default: " MKINST_DEFAULT_STUB ")\n"
    "  --store GLOB          store files whose relative path, with '/' between levels,\n"
    "                        matches GLOB (fnmatch, case ignored, '*' crosses levels);\n"
    "                        may be given more than once\n"
    "  --literals MODE       plain, coded or auto (default: auto, the smaller per file)\n"
    "  --dict BYTES          1024, 2048, 4096 or auto (default: auto, the smallest per file)\n"
    "  --level N             0 fast, 1 optimal (the default), 2 exhaustive (very slow)\n"
    "  --jobs N              worker threads (default: one per core); the output is the\n"
    "                        same for every N\n";

const char* const LIST_HELP =
    "usage: mkinst list OUT.EXE\n"
    "\n"
    "Prints one line per entry: kind (dir, stored, imploded), unpacked size, packed size,\n"
    "date, time and name as the installer makes it, then a total. Imploded entries are\n"
    "decoded to learn their size; one that does not decode cleanly makes the exit status 1.\n";

const char* const EXTRACT_HELP =
    "usage: mkinst extract OUT.EXE DIR\n"
    "\n"
    "Unpacks every entry into DIR (made if missing) under its upper-cased name, each file\n"
    "with its DOS date and time as its local modification time. A damaged header stops the\n"
    "command before anything of its entry is written; an archive cut short or a damaged\n"
    "stream stops it too (the damaged file keeps what decoded). Nothing is written outside\n"
    "DIR, and nothing through a symbolic link.\n";

const char* const VERIFY_HELP =
    "usage: mkinst verify OUT.EXE\n"
    "\n"
    "Walks the archive as the installer does and decodes every imploded entry. Reports bad\n"
    "headers, data running past the end of the file, streams that are damaged, end before\n"
    "their end code or carry bytes behind it, files whose folder no earlier entry makes,\n"
    "and a DOS program in front whose MZ header reaches past offset 65536. 1 to 39 stray\n"
    "bytes behind the last entry are only noted (the installer ignores them); 40 or more\n"
    "are read as a header and so are a fault. Prints a summary when all is sound.\n";

struct Arguments {
    std::vector<std::string> words;
    size_t next = 0;
};

[[noreturn]] void FailUsage(const Arguments& args, const std::string& message) {
    Fail(STATUS_USAGE, message + "\n(see 'mkinst " + args.words[0] + " --help')");
}

bool WantsHelp(const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (word == "--help" || word == "-h")
            return true;
    return false;
}

// The value of an option, given as "--name value" or "--name=value".
bool TakeOption(Arguments* args, const std::string& word, const char* name, std::string* value) {
    size_t length = std::strlen(name);
    if (word == name) {
        if (args->next >= args->words.size())
            FailUsage(*args, std::string(name) + " needs a value");
        *value = args->words[args->next++];
        return true;
    }
    if (word.compare(0, length, name) == 0 && word.size() > length && word[length] == '=') {
        *value = word.substr(length + 1);
        return true;
    }
    return false;
}

int Number(const Arguments& args, const std::string& option, const std::string& text, int low,
           int high) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || value < low || value > high)
        FailUsage(args, option + " takes a number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(value);
}

int Literals(const Arguments& args, const std::string& text) {
    if (text == "plain")
        return 0;
    if (text == "coded")
        return 1;
    if (text == "auto")
        return PACK_AUTO;
    FailUsage(args, "--literals takes plain, coded or auto, not '" + text + "'");
}

int Dictionary(const Arguments& args, const std::string& text) {
    if (text == "1024" || text == "2048" || text == "4096")
        return std::atoi(text.c_str());
    if (text == "auto")
        return PACK_AUTO;
    FailUsage(args, "--dict takes 1024, 2048, 4096 or auto, not '" + text + "'");
}

int Level(const Arguments& args, const std::string& text) {
    const char* const names[] = {"fast", "optimal", "exhaustive"};
    for (int level = 0; level < 3; level++)
        if (text == names[level])
            return level;
    return Number(args, "--level", text, 0, 2);
}

PackOptions ParsePack(Arguments* args) {
    PackOptions options;
    options.stub = MKINST_DEFAULT_STUB;
    std::vector<std::string> positional;
    while (args->next < args->words.size()) {
        std::string word = args->words[args->next++];
        std::string value;
        if (TakeOption(args, word, "-o", &value) || TakeOption(args, word, "--output", &value))
            options.output = value;
        else if (TakeOption(args, word, "--stub", &value))
            options.stub = value;
        else if (TakeOption(args, word, "--store", &value))
            options.storeGlobs.push_back(value);
        else if (TakeOption(args, word, "--literals", &value))
            options.literals = Literals(*args, value);
        else if (TakeOption(args, word, "--dict", &value))
            options.dictionaryBytes = Dictionary(*args, value);
        else if (TakeOption(args, word, "--level", &value))
            options.level = Level(*args, value);
        else if (TakeOption(args, word, "--jobs", &value))
            options.jobs = static_cast<unsigned>(Number(*args, "--jobs", value, 1, 1024));
        else if (word.size() > 1 && word[0] == '-')
            FailUsage(*args, "unknown option " + word);
        else
            positional.push_back(word);
    }
    if (positional.size() != 1)
        FailUsage(*args, "pack takes one game folder");
    if (options.output.empty())
        FailUsage(*args, "pack needs -o OUT.EXE");
    options.gameDir = positional[0];
    options.progress = isatty(STDERR_FILENO);
    return options;
}

std::vector<std::string> Positional(Arguments* args, size_t count, const char* what) {
    std::vector<std::string> positional(args->words.begin() + 1, args->words.end());
    for (const std::string& word : positional)
        if (word.size() > 1 && word[0] == '-')
            FailUsage(*args, "unknown option " + word);
    if (positional.size() != count)
        FailUsage(*args, args->words[0] + " takes " + what);
    return positional;
}

int Run(const std::vector<std::string>& words) {
    if (words.empty())
        Fail(STATUS_USAGE, "no command given (see 'mkinst --help')");
    const std::string& command = words[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(TOOL_HELP, stdout);
        return STATUS_OK;
    }
    if (command == "web")
        return CommandWeb(std::vector<std::string>(words.begin() + 1, words.end()));
    Arguments args;
    args.words = words;
    args.next = 1;
    const char* help = command == "pack"      ? PACK_HELP
                       : command == "list"    ? LIST_HELP
                       : command == "extract" ? EXTRACT_HELP
                       : command == "verify"  ? VERIFY_HELP
                                              : nullptr;
    if (!help)
        Fail(STATUS_USAGE, "unknown command '" + command + "' (see 'mkinst --help')");
    if (WantsHelp(words)) {
        std::fputs(help, stdout);
        return STATUS_OK;
    }
    if (command == "pack")
        return CommandPack(ParsePack(&args));
    if (command == "list")
        return CommandList(Positional(&args, 1, "one installer")[0]);
    if (command == "verify")
        return CommandVerify(Positional(&args, 1, "one installer")[0]);
    std::vector<std::string> paths = Positional(&args, 2, "an installer and a folder");
    return CommandExtract(paths[0], paths[1]);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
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
