// dosfit.cpp - the builder's checks of what the installer on DOS can hold.

#include "tools/mkinst/dosfit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <utility>

#include "installer/archive.h"
#include "installer/run.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"

size_t DosFitConfigLines(const std::string& text) {
    std::set<std::string> sections;
    std::set<std::pair<std::string, std::string>> keys;
    std::string section; // keys before any section line go to the unnamed one
    std::string line;
    for (size_t at = 0; at <= text.size(); at++) {
        char c = at < text.size() ? text[at] : '\n';
        if (c == '\r')
            continue;
        if (c != '\n' && c != '\x1A') {
            line += c;
            continue;
        }
        unsigned char first = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
        size_t equals = line.find('=');
        if (first == '[') {
            section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                         : line.find(']') - 1);
            sections.insert(section);
        } else if (first < 0x80 && std::isalnum(first) && equals != std::string::npos) {
            std::string name = line.substr(0, std::min(equals, line.find_first_of(" \t")));
            sections.insert(section);
            keys.insert({section, name});
        }
        line.clear();
        if (c == '\x1A')
            break;
    }
    return keys.size() + (sections.empty() ? 0 : sections.size() - 1);
}

void DosFitWarnConfig(const std::vector<TreeItem>& items) {
    for (const TreeItem& item : items) {
        std::string upper;
        for (char c : item.path)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (item.directory || upper != "CONFIG.INI")
            continue;
        std::vector<uint8_t> bytes = FileRead(item.hostPath);
        size_t lines = DosFitConfigLines(std::string(bytes.begin(), bytes.end()));
        if (lines > CONFIG_CAPACITY_KEYS)
            std::fprintf(stderr,
                         "mkinst: warning: %s has %zu key lines; the installer holds %d in DOS's "
                         "memory and stops with an error box on a larger file\n",
                         item.path.c_str(), lines, CONFIG_CAPACITY_KEYS);
    }
}

uint16_t DosFitDestination(const std::vector<TreeItem>& items) {
    const char OFFERED[] = "\\GAMES\\DM";
    // The installer's own rule: config.ini's save at the top, room for a spare name beside
    // every file.
    uint16_t longest = DOS_NAME_MAX;
    std::string deepest = "CONFIG.INI";
    for (const TreeItem& item : items) {
        std::string name = (item.directory ? "$" : "*") + item.path;
        uint16_t length = ArchiveRoomNeeded(name.c_str());
        if (length > longest) {
            longest = length;
            deepest = item.path;
        }
    }
    uint16_t destination = ArchiveLongestDestination(longest);
    if (destination < sizeof OFFERED - 1)
        Fail(STATUS_FAULT, deepest + ": needs " + std::to_string(longest) +
                               " characters of path (a file's directory with room for a "
                               "12-character name beside it); under " +
                               OFFERED + " that passes the " + std::to_string(DOS_PATH_MAX) +
                               " characters of path DOS allows");
    return destination;
}
