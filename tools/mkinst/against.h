// against.h - holding an installer's unpacked archive against a folder (verify --against).
//
// Every entry is matched to the folder's file or folder of the same path once both are
// upper-cased, "\" and "/" alike: a directory entry to a folder, a file entry to a file with
// the same bytes as the entry unpacks to. Files and folders the archive does not hold are
// named too, but for those the exclude patterns leave out, matched as pack matches them
// (tree.h). Stamps are not compared: copies often lose them. Each difference is printed on
// standard error behind "mkinst: "; the result is how many there were.
#ifndef DUNMERE_TOOLS_MKINST_AGAINST_H
#define DUNMERE_TOOLS_MKINST_AGAINST_H

#include <cstdint>
#include <string>
#include <vector>

unsigned AgainstFolder(const std::string& installer, const std::vector<uint8_t>& file,
                       const std::string& folder, const std::vector<std::string>& excludeGlobs);

#endif
