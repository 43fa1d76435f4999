// tree.h - the game folder as the list of entries the archive will hold.
//
// TreeScan walks the folder and returns its directories and files in the order they are
// written: depth first, and within each directory first its files, then its subdirectories,
// each subdirectory's entry directly in front of its contents. Names within a directory are
// sorted byte by byte on their upper-case form, so the order does not depend on the host's
// directory listing, and every entry's directory comes before it.
//
// Every path is judged before anything is packed: each level a DOS 8.3 name of characters
// DOS accepts and no device name, the whole name with its kind prefix at most 30 characters,
// and no two paths equal once upper-cased. Symbolic links and special files are refused.
// Host names are UTF-8; the archive holds them in code page 437, and a name with a character
// that code page 437 lacks (or that is no UTF-8) is refused. Excluded entries are left out
// before they are judged. All faults found are reported together in one Failure
// (STATUS_FAULT), each naming its file as the host names it.
#ifndef DUNMERE_TOOLS_MKINST_TREE_H
#define DUNMERE_TOOLS_MKINST_TREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "dosfacts/stamp.h"

enum TreeStorage {
    TREE_CHOOSE,  // implode, unless that would not make the file smaller
    TREE_STORED,  // must travel stored: its path starts with "$" or "*", or --store said so
    TREE_IMPLODED // must travel imploded: with the "*" prefix its name would be too long
};

struct TreeItem {
    std::string path;     // relative, "\" between levels, the host's case kept, code page 437
    std::string display;  // the same path as the host names it (UTF-8), "/" between levels
    std::string hostPath; // where to read it
    bool directory;
    uint8_t storage; // TreeStorage, files only
    uint64_t size;   // bytes, files only
    DosStamp stamp;
};

struct TreeRules {
    // fnmatch patterns matched against the relative host path with "/" between levels,
    // without regard to case; "*" also matches across levels. An exclude pattern without "/"
    // also matches an entry's own name at any depth; an excluded folder takes its contents.
    std::vector<std::string> storeGlobs;
    std::vector<std::string> excludeGlobs;
    bool clampStamps = false; // stamps later than latest become latest
    time_t latest = 0;
};

std::vector<TreeItem> TreeScan(const std::string& root, const TreeRules& rules);

// Whether an exclude pattern of TreeRules leaves out the entry at display (its relative host
// path, "/" between levels) whose own name is name. verify --against leaves out the same.
bool TreeIsExcluded(const std::vector<std::string>& excludeGlobs, const std::string& display,
                    const std::string& name);

#endif
