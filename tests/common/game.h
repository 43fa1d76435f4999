// game.h - game folders for the builder, and installers packed from them by the real
// mkinst with the real INSTALL.EXE as stub (the paths come from the build).
#ifndef DUNMERE_TESTS_COMMON_GAME_H
#define DUNMERE_TESTS_COMMON_GAME_H

#include <ctime>
#include <string>
#include <vector>

struct GameFile {
    std::string path; // relative, "/" between levels
    std::string data;
    time_t when = 0; // modification time; 0: GameFileModified of its place
};

// Contents that do not compress: size bytes from a generator started at seed, the same on
// every run.
std::string Noise(size_t size, unsigned seed);
// Contents that compress: numbered lines of text, cut at size bytes.
std::string Text(size_t size);

// The modification time a file without its own gets: 1995-06-15 13:45:30 UTC (the zone
// mkinst reads times in) plus
// its index in the list, in minutes.
time_t GameFileModified(int index);

// Writes the files under folder, parent folders made as needed. False when one failed.
bool WriteGame(const std::string& folder, const std::vector<GameFile>& files);

// Packs folder into an installer at out (options appended to the command as they stand).
// Returns the builder's exit status, -1 when it did not end normally. Its output is
// dropped unless keepOutput is set.
int PackGame(const std::string& folder, const std::string& out, const std::string& options = "",
             bool keepOutput = false);

// Runs the real mkinst with the arguments as they stand (quoted for the shell by the
// caller), its output dropped. Returns its exit status, -1 when it did not end normally.
int RunMkinst(const std::string& arguments);

// Takes the integrity record out of an installer's bytes: zero filler in front of byte
// 65536, as installers written by other tools have it, and no table behind the archive.
// The archive stays as it is.
void DropIntegrityRecord(std::string& installer);

// Writes the integrity record anew as earlier builders wrote it for more entries than fit
// in front of byte 65536: version 1, its table in front of the head with the low width
// bytes (0, 1, 2 or 4) of each entry's CRC-32. Built from the layout alone, on zlib's
// CRC-32, from the archive the installer holds (ending with the file once a table behind it
// is cut off). False when the installer has no record to rewrite.
bool WriteEarlierRecord(std::string& installer, int width);

#endif
