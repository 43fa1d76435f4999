// dosfit.h - what the installer on DOS can hold of a game: the checks the builder makes on
// the tree before it packs it.
//
// Callers may rely on:
// - DosFitConfigLines counts a config.ini's records as the installer's store would keep
//   them: distinct sections and distinct keys within each (names cut as the store cuts
//   them), from the lines its loader takes (text mode: CR dropped, 1Ah ends the data; lines
//   in pieces of the loader's length; NUL bytes taken out).
// - DosFitCheckConfig fails with STATUS_FAULT, giving the count and the limit, when the
//   game's top-level CONFIG.INI needs more than CONFIG_CAPACITY_KEYS records: on DOS such a
//   file stops the installation with an error box (the file kept as shipped). With force it
//   writes a warning instead; above CONFIG_NEAR_CAPACITY_KEYS it warns. A warning is one
//   line on standard error, and nothing else is written.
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

void DosFitCheckConfig(const std::vector<TreeItem>& items, bool force);

uint16_t DosFitDestination(const std::vector<TreeItem>& items);

#endif
