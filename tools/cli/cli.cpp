// cli.cpp - the getopt_long wrapper of the host tools.

#include "tools/cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <getopt.h>

#ifndef DUNMERE_VERSION
#define DUNMERE_VERSION "unknown"
#endif

namespace {

// getopt_long reports a short option by its letter and a long one through the index it
// fills; values above the letters stand for the long options that have no letter.
const int LONG_ONLY_BASE = 256;

std::string OptionText(const std::vector<CliOption>& options, size_t index) {
    return std::string("--") + options[index].name;
}

// The option getopt_long stopped at, as the user typed it (without any "=value").
std::string Typed(char** argv, int at) {
    std::string word = argv[at];
    size_t equals = word.find('=');
    return word.rfind("--", 0) == 0 && equals != std::string::npos ? word.substr(0, equals) : word;
}

size_t IndexOfCode(const std::vector<CliOption>& options, int code) {
    for (size_t i = 0; i < options.size(); i++)
        if ((options[i].letter && options[i].letter == code) ||
            (!options[i].letter && LONG_ONLY_BASE + static_cast<int>(i) == code))
            return i;
    return options.size();
}

// What getopt_long refused: an unknown option, or a value given to an option without one.
std::string Refused(const std::vector<CliOption>& options, char** argv, int next) {
    std::string word = next > 0 ? argv[next - 1] : "";
    if (optopt == 0)
        return "unknown option " + Typed(argv, next - 1);
    size_t index = IndexOfCode(options, optopt);
    if (word.rfind("--", 0) == 0 && index < options.size())
        return OptionText(options, index) + " takes no value";
    return std::string("unknown option -") + static_cast<char>(optopt);
}

} // namespace

bool CliParse(int argc, char** argv, const std::vector<CliOption>& options, bool stopAtOperand,
              CliParsed* parsed) {
    std::string letters = stopAtOperand ? "+:" : ":";
    std::vector<option> table;
    for (size_t i = 0; i < options.size(); i++) {
        int code = options[i].letter ? options[i].letter : LONG_ONLY_BASE + static_cast<int>(i);
        table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument,
                         nullptr, code});
        if (options[i].letter) {
            letters += options[i].letter;
            if (options[i].takesValue)
                letters += ':';
        }
    }
    table.push_back({nullptr, 0, nullptr, 0});
    // optind 0 makes glibc start afresh, so a tool may parse more than one command line.
    optind = 0;
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        int code = getopt_long(argc, argv, letters.c_str(), table.data(), &longIndex);
        if (code == -1)
            break;
        if (code == '?') {
            parsed->error = Refused(options, argv, optind);
            return false;
        }
        size_t index = longIndex >= 0 ? static_cast<size_t>(longIndex) : IndexOfCode(options, code);
        if (code == ':') {
            index = IndexOfCode(options, optopt);
            std::string name =
                index < options.size() ? OptionText(options, index) : Typed(argv, optind - 1);
            if (index < options.size() && options[index].letter &&
                std::string(argv[optind - 1]).rfind("--", 0) != 0)
                name = std::string("-") + options[index].letter;
            parsed->error = name + " needs a value";
            return false;
        }
        std::string value = optarg ? optarg : "";
        // "-o=FILE" is taken as "-o FILE", as the tools took it before getopt_long.
        const char* word = optind > 0 ? argv[optind - 1] : "";
        if (optarg && optarg == word + 2 && word[0] == '-' && word[1] != '-' && value[0] == '=')
            value.erase(0, 1);
        parsed->given.push_back({index, value});
    }
    for (int i = optind; i < argc; i++)
        parsed->operands.push_back(argv[i]);
    return true;
}

std::string CliOptionTag(const CliOption& option) {
    std::string tag = option.letter ? std::string("-") + option.letter + ", " : "";
    tag += std::string("--") + option.name;
    if (option.takesValue && option.value)
        tag += std::string(" ") + option.value;
    return tag;
}

namespace {

// The words of text in lines that fit beside indent columns, each line but the first
// indented.
std::string Wrapped(const std::string& text, size_t indent) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        std::string word = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (word.empty())
            continue;
        if (!line.empty() && indent + line.size() + 1 + word.size() > CLI_HELP_WIDTH) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

} // namespace

std::string CliOptionsHelp(const std::vector<CliOption>& options) {
    if (options.empty())
        return "";
    size_t column = 0;
    for (const CliOption& option : options)
        column = std::max(column, 2 + CliOptionTag(option).size() + 2);
    std::string text = "options:\n";
    for (const CliOption& option : options) {
        std::string tag = "  " + CliOptionTag(option);
        text += tag + std::string(column - tag.size(), ' ') +
                Wrapped(option.help ? option.help : "", column);
    }
    return text;
}

bool CliHas(const CliParsed& parsed, size_t index) {
    for (const auto& option : parsed.given)
        if (option.first == index)
            return true;
    return false;
}

std::string CliVersionLine(const char* tool) {
    return std::string(tool) + " (Dunmere installer tools) " + DUNMERE_VERSION;
}

bool CliNumber(const std::string& text, unsigned long long high, unsigned long long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > high)
        return false;
    *value = parsed;
    return true;
}
