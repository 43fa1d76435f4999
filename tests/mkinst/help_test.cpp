// mkinst's help lives in three places: each command's --help (its options printed from the
// parser's own table), the manual page, and the packager's guide. These tests hold the manual
// page's options and exit status to the help word for word, and every option the guide uses
// to the command it is used with.

#include "tests/mkinst/fixture.h"

#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace {

// Runs of blanks and line ends as one blank, none at either end.
std::string Words(const std::string& text) {
    std::istringstream in(text);
    std::string word, words;
    while (in >> word)
        words += (words.empty() ? "" : " ") + word;
    return words;
}

// The text of a manual page line as man shows it: font changes, zero-width marks and the
// ".B " request gone, "\-" a minus.
std::string Plain(std::string line) {
    if (line.rfind(".B ", 0) == 0)
        line.erase(0, 3);
    std::string plain;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            plain += line[i];
            continue;
        }
        char next = line[++i];
        if (next == 'f' && i + 1 < line.size())
            i++; // \fI, \fR, \fB, \fP
        else if (next == '-')
            plain += '-';
        else if (next == 'e')
            plain += '\\';
        else if (next != '&')
            plain += std::string("\\") + next;
    }
    return plain;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using Options = std::map<std::string, std::string>; // "-o, --output OUT.EXE" -> its text

// The "options:" list of a command's help: a tag and its text on the first line, two blanks
// or more between them, the text's further lines indented.
Options HelpOptions(const std::string& help) {
    Options options;
    bool listing = false;
    std::string tag;
    for (const std::string& line : Lines(help)) {
        if (line == "options:") {
            listing = true;
            continue;
        }
        if (!listing || line.empty())
            continue;
        if (line.rfind("  -", 0) == 0) {
            size_t gap = line.find("  ", 2);
            tag = line.substr(2, gap - 2);
            options[tag] = Words(gap == std::string::npos ? "" : line.substr(gap));
        } else {
            options[tag] = Words(options[tag] + " " + line);
        }
    }
    return options;
}

// The lines of a manual page section, up to the next section.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

// A section's ".TP" paragraphs: the tag line and the text behind it.
Options ManOptions(const std::string& page, const std::string& command) {
    Options options;
    std::vector<std::string> lines = Section(page, "OPTIONS OF " + command);
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] != ".TP" || i + 1 == lines.size())
            continue;
        std::string tag = Words(Plain(lines[++i]));
        std::string text;
        while (i + 1 < lines.size() && lines[i + 1][0] != '.')
            text += " " + Plain(lines[++i]);
        options[tag] = Words(text);
    }
    return options;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class HelpTest : public MkinstTest {
  protected:
    std::string Help(const std::string& command) {
        RunResult result = Run(command + " --help");
        EXPECT_EQ(result.status, 0) << command;
        return result.out;
    }
    const std::string manual = ReadFile(std::string(DM_SOURCE_DIR) + "/docs/man/mkinst.1");
    const std::string guide = ReadFile(std::string(DM_SOURCE_DIR) + "/docs/packaging.md");
};

const char* const COMMANDS[] = {"pack", "list", "extract", "verify", "web"};

TEST_F(HelpTest, TheManualPageHoldsEveryOptionWithTheTextTheHelpGives) {
    ASSERT_FALSE(manual.empty());
    for (const char* command : COMMANDS) {
        SCOPED_TRACE(command);
        EXPECT_EQ(ManOptions(manual, Upper(command)), HelpOptions(Help(command)));
    }
    ASSERT_FALSE(HelpOptions(Help("pack")).empty()) << "the help's options are read";
    std::string tool = Help("");
    size_t status = tool.find("exit status: ");
    ASSERT_NE(status, std::string::npos);
    std::string exitStatus = Words(tool.substr(status + 13));
    std::string manStatus;
    for (const std::string& line : Section(manual, "EXIT STATUS"))
        manStatus += " " + Plain(line);
    EXPECT_EQ(Words(manStatus), exitStatus);
}

// Every "mkinst COMMAND ..." line of the guide uses options its command has, and the guide's
// exit statuses say what the help says of each.
TEST_F(HelpTest, TheGuideUsesOnlyOptionsItsCommandsHave) {
    ASSERT_FALSE(guide.empty());
    std::map<std::string, std::set<std::string>> known;
    for (const char* command : COMMANDS)
        for (const auto& [tag, text] : HelpOptions(Help(command)))
            for (std::istringstream words(tag); words;) {
                std::string word;
                words >> word;
                if (word.rfind("--", 0) == 0)
                    known[command].insert(word.substr(0, word.find(',')));
                else if (word.size() == 3 && word[0] == '-' && word[2] == ',')
                    known[command].insert(word.substr(0, 2));
            }
    size_t used = 0;
    for (const std::string& line : Lines(guide)) {
        size_t at = line.find("mkinst ");
        if (at == std::string::npos || line.find("`mkinst") != std::string::npos)
            continue;
        std::istringstream words(line.substr(at + 7));
        std::string command, word;
        words >> command;
        if (!known.count(command))
            continue;
        while (words >> word) {
            if (word == "#")
                break;
            if (word[0] != '-' || word == "-")
                continue;
            used++;
            std::string option = word.substr(0, word.find('='));
            EXPECT_TRUE(known[command].count(option)) << line << ": " << option;
        }
    }
    EXPECT_GT(used, 0u) << "the guide's command lines are read";
    std::string exits = Words(guide.substr(guide.find("## Exit status")));
    for (const char* meaning : {"0 success", "1 a fault in the game folder or the archive",
                                "2 a usage error", "3 a file that could not be read or written"}) {
        EXPECT_NE(Help("").find(meaning), std::string::npos) << meaning;
        EXPECT_NE(exits.find(meaning), std::string::npos) << meaning;
    }
}

} // namespace
