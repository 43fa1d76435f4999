// pack.h - building an installer: the DOS program, filler, and the archive of a game folder.
//
// PackRun writes the program, zero bytes up to offset 65536, then one entry per directory
// and file in the order TreeScan gives; last it puts the integrity record (record.h) into
// the filler's end, in front of byte 65536, its table behind the last entry when there are
// too many entries for the filler. A file is imploded with every allowed setting and the
// smallest stream kept; it is stored instead when no stream is smaller than the file, when its
// path starts with "$" or "*", or when a --store pattern matches it. A file whose path is
// exactly 30 characters long has no room for the "*" prefix and is imploded even when that
// does not pay.
//
// Streams of equal size go to the earlier setting of the fixed list (plain literals before
// coded, smaller dictionaries first). Encoding is spread over worker threads within a memory
// budget: a file's encodings run side by side only while their estimated need stays under
// the larger of a fixed floor and what the largest file alone needs, so the peak does not grow
// with --jobs.
//
// Warnings go to standard error, behind "mkinst: warning: ", and do not stop the pack: the
// files unpack to more than the installer's free-space check asks for, the top of the
// folder has no SETSOUND.EXE or no CONFIG.INI, SETSOUND.EXE starts with no whole MZ header
// (DOS runs such a file as a COM image, or cannot load it), or its CONFIG.INI comes near
// what the installer holds in memory. One beyond that is refused unless force is set
// (dosfit.h).
//
// Callers may rely on:
// - The output depends on the folder's contents, names and times and on the options, never
//   on the number of threads or on timing.
// - The output file appears only complete: on any failure the target is left as it was.
// - Failures are thrown as Failure (failure.h), each naming the file concerned.
#ifndef DUNMERE_TOOLS_MKINST_PACK_H
#define DUNMERE_TOOLS_MKINST_PACK_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

const int PACK_AUTO = -1; // for literals and dictionaryBytes: try each, keep the smallest

struct PackOptions {
    std::string gameDir;
    std::string output;
    std::string stub;                    // the DOS program
    std::vector<std::string> storeGlobs; // see TreeRules
    std::vector<std::string> excludeGlobs;
    int literals = PACK_AUTO;        // ImplodeLiterals, or PACK_AUTO
    int dictionaryBytes = PACK_AUTO; // 1024, 2048, 4096, or PACK_AUTO
    int level = -1;                  // ImplodeLevel; -1 for the encoder's default
    unsigned jobs = 0;               // worker threads; 0 for one per core
    bool progress = false;           // draw a progress bar on standard error
    bool installerProgress = false;  // the installer shows the share installed (--progress)
    bool quiet = false;              // no summary (warnings still show)
    bool force = false;              // pack a CONFIG.INI larger than the installer holds
    bool clampStamps = false;        // stamps later than latest become latest
    time_t latest = 0;
};

struct PackSummary {
    uint32_t files = 0;
    uint32_t directories = 0;
    uint64_t bytesIn = 0;            // the files' bytes
    uint64_t bytesOut = 0;           // the archive's bytes, headers included, from offset 65536 on
    uint64_t dataOut = 0;            // of bytesOut, the files' data (stored bytes and streams)
    std::string note;                // about the integrity record: its table behind, or left out
    uint16_t longestDestination = 0; // on DOS, in characters of "\GAMES\DM"-like text
};

PackSummary PackRun(const PackOptions& options);

#endif
