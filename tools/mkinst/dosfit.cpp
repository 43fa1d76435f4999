// dosfit.cpp - the builder's checks of what the installer on DOS can hold.

#include "tools/mkinst/dosfit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <utility>

#include "dosfacts/limits.h"
#include "ini/ini_line.h"
#include "installer/archive.h"
#include "installer/run.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"

namespace {

// The installer's text stream hands its reader pieces of at most CONFIG_PIECE characters
// (a NUL among them), each ending after a LF; CR bytes are gone before that, a 1Ah ends the
// data.
const size_t CONFIG_PIECE = INI_LINE_BYTES - 1;

// One piece as the store takes it (ini_line.h): a section line or a key line, or nothing.
void TakePiece(std::string piece, std::string* section, std::set<std::string>* sections,
               std::set<std::pair<std::string, std::string>>* keys) {
    piece.resize(IniLineClean(piece.data(), static_cast<uint16_t>(piece.size())));
    IniLine line;
    int kind = IniLineParse(piece.c_str(), &line);
    if (kind == INI_LINE_OTHER)
        return;
    std::string name = piece.substr(line.nameAt, line.nameLength);
    if (kind == INI_LINE_SECTION)
        *section = name;
    sections->insert(*section);
    if (kind == INI_LINE_KEY)
        keys->insert({*section, name});
}

} // namespace

size_t DosFitConfigLines(const std::string& text) {
    std::set<std::string> sections;
    std::set<std::pair<std::string, std::string>> keys;
    std::string section; // keys before any section line go to the unnamed one
    std::string piece;
    for (char c : text) {
        if (c == '\x1A')
            break;
        if (c == '\r')
            continue;
        piece += c;
        if (c == '\n' || piece.size() == CONFIG_PIECE) {
            TakePiece(piece, &section, &sections, &keys);
            piece.clear();
        }
    }
    TakePiece(piece, &section, &sections, &keys);
    return keys.size() + (sections.empty() ? 0 : sections.size() - 1);
}

void DosFitCheckConfig(const std::vector<TreeItem>& items, bool force) {
    for (const TreeItem& item : items) {
        std::string upper;
        for (char c : item.path)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (item.directory || upper != "CONFIG.INI")
            continue;
        std::vector<uint8_t> bytes = FileRead(item.hostPath);
        size_t lines = DosFitConfigLines(std::string(bytes.begin(), bytes.end()));
        std::string count = item.path + " has " + std::to_string(lines) + " key lines";
        std::string limit = std::to_string(CONFIG_CAPACITY_KEYS);
        if (lines > CONFIG_CAPACITY_KEYS && !force)
            Fail(STATUS_FAULT, count + ", more than the " + limit +
                                   " the installer holds in DOS's memory: an installation "
                                   "would stop with an error box and leave it as shipped; "
                                   "--force packs it anyway");
        if (lines > CONFIG_CAPACITY_KEYS)
            std::fprintf(stderr,
                         "mkinst: warning: %s, more than the %s the installer holds in DOS's "
                         "memory: an installation stops with an error box and leaves it as "
                         "shipped\n",
                         count.c_str(), limit.c_str());
        else if (lines > CONFIG_NEAR_CAPACITY_KEYS)
            std::fprintf(stderr,
                         "mkinst: warning: %s, near the %s the installer holds in DOS's "
                         "memory\n",
                         count.c_str(), limit.c_str());
    }
}

uint16_t DosFitDestination(const std::vector<TreeItem>& items) {
    const char OFFERED[] = "\\GAMES\\DM";
    // The installer's own rule: config.ini's save at the top, room for a spare name beside
    // every file.
    uint16_t longest = DOS_NAME_MAX;
    std::string deepest = "CONFIG.INI";
    for (const TreeItem& item : items) {
        std::string name =
            std::string(1, item.directory ? ARCHIVE_DIRECTORY_PREFIX : ARCHIVE_STORED_PREFIX) +
            item.path;
        uint16_t length = ArchiveRoomNeeded(name.c_str());
        if (length > longest) {
            longest = length;
            deepest = item.path;
        }
    }
    uint16_t destination = ArchiveLongestDestination(longest);
    if (destination < sizeof OFFERED - 1)
        Fail(STATUS_FAULT, deepest + ": needs " + std::to_string(longest) +
                               " characters of path (a file's directory with room for a " +
                               std::to_string(DOS_NAME_MAX) + "-character name beside it); under " +
                               OFFERED + " that passes the " + std::to_string(DOS_PATH_MAX) +
                               " characters of path DOS allows");
    return destination;
}
