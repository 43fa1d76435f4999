// dosfit.h - what the installer on DOS can hold of a game: the checks the builder makes on
// the tree before it packs it.
//
// Callers may rely on:
// - DosFitConfigLines counts a config.ini's records as the installer's store would keep
//   them: distinct sections and distinct keys within each, from the lines its loader takes
//   (text mode: CR dropped, 1Ah ends the data).
// - DosFitWarnConfig writes one warning line on standard error, and nothing else, when the
//   game's top-level CONFIG.INI needs more than CONFIG_CAPACITY_KEYS records: on DOS such a
//   file stops the installation with an error box (the file is kept as shipped).
// - DosFitDestination gives the longest destination the game allows on DOS (characters of
//   "\GAMES\DM"-like text, see ArchiveLongestDestination) and fails with STATUS_FAULT,
//   naming the longest path, when not even the offered "\GAMES\DM" leaves room.
#ifndef DUNMERE_TOOLS_MKINST_DOSFIT_H
#define DUNMERE_TOOLS_MKINST_DOSFIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkinst/tree.h"

// Keys plus the sections beyond the first: the measure of CONFIG_CAPACITY_KEYS, which was
// taken with a file of one section.
size_t DosFitConfigLines(const std::string& text);

void DosFitWarnConfig(const std::vector<TreeItem>& items);

uint16_t DosFitDestination(const std::vector<TreeItem>& items);

#endif
