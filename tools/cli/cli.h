// cli.h - the command lines of the host tools: options through glibc's getopt_long, messages
// that name the option at fault, and the version line every tool prints.
//
// CliParse takes "--name value", "--name=value", "-x value", "-xvalue" and "-x=value", and the
// unique abbreviations of long names that getopt_long allows. Options may come before or between
// the operands unless stopAtOperand is set, which ends the options at the first operand (for
// a command line that ends with a program and its own arguments). "--" ends the options.
// It prints nothing: a bad command line comes back as false with the message in error.
//
// A table whose options carry their help texts is also the one source of a tool's list of
// options (CliOptionsHelp), so that what --help lists is what the parser takes.
#ifndef DUNMERE_TOOLS_CLI_CLI_H
#define DUNMERE_TOOLS_CLI_CLI_H

#include <string>
#include <utility>
#include <vector>

struct CliOption {
    const char* name; // the long name, without "--"
    char letter;      // the short form, or 0
    bool takesValue;
    const char* value = nullptr; // what the value is, for the help ("OUT.EXE"), if it takes one
    const char* help = nullptr;  // one paragraph, wrapped by CliOptionsHelp
};

struct CliParsed {
    // The options in the order given: the index into the table, and the value ("" if none).
    std::vector<std::pair<size_t, std::string>> given;
    std::vector<std::string> operands;
    std::string error; // set when CliParse fails: "unknown option --frob", "--keys needs a value"
};

// argv[0] is skipped. The table is searched by the caller through the indices in given.
bool CliParse(int argc, char** argv, const std::vector<CliOption>& options, bool stopAtOperand,
              CliParsed* parsed);

// "options:" and a line for each option: "  -o, --output OUT.EXE" (or "  --stub FILE"), its
// help beside it in one column for all, wrapped to lines of at most CLI_HELP_WIDTH
// characters. Empty for a table without options.
const size_t CLI_HELP_WIDTH = 79;
std::string CliOptionsHelp(const std::vector<CliOption>& options);

// The left column of one option's line in CliOptionsHelp, without its indent: "-o, --output
// OUT.EXE".
std::string CliOptionTag(const CliOption& option);

// True when the option at index was given at least once.
bool CliHas(const CliParsed& parsed, size_t index);

// "mkinst (Dunmere installer tools) 1.2.0": the line --version prints.
std::string CliVersionLine(const char* tool);

// Whole decimal numbers without sign or blanks; false for anything else or a value above
// high.
bool CliNumber(const std::string& text, unsigned long long high, unsigned long long* value);

#endif
