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
// All faults found are reported together in one Failure (STATUS_FAULT), each naming its file.
#ifndef DUNMERE_TOOLS_MKINST_TREE_H
#define DUNMERE_TOOLS_MKINST_TREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkinst/stamp.h"

enum TreeStorage {
    TREE_CHOOSE,  // implode, unless that would not make the file smaller
    TREE_STORED,  // must travel stored: its path starts with "$" or "*", or --store said so
    TREE_IMPLODED // must travel imploded: with the "*" prefix its name would be too long
};

struct TreeItem {
    std::string path;     // relative, "\" between levels, the host's case kept
    std::string hostPath; // where to read it
    bool directory;
    uint8_t storage; // TreeStorage, files only
    uint64_t size;   // bytes, files only
    DosStamp stamp;
};

// storeGlobs: fnmatch patterns matched against the relative path with "/" between levels,
// without regard to case; "*" also matches across levels.
std::vector<TreeItem> TreeScan(const std::string& root, const std::vector<std::string>& storeGlobs);

#endif
