// commands.h - the four things mkinst does, each returning the process's exit status.
//
// Results that are not STATUS_OK come with messages already printed on standard error, or
// are thrown as Failure for main to print (failure.h).
#ifndef DUNMERE_TOOLS_MKINST_COMMANDS_H
#define DUNMERE_TOOLS_MKINST_COMMANDS_H

#include <string>
#include <vector>

#include "tools/mkinst/pack.h"

struct ExtractOptions {
    std::string installer;
    std::string folder;
    std::vector<std::string> names; // entry names or patterns; empty for every entry
    bool force = false;             // replace files that are there
    bool quiet = false;             // no summary line
};

int CommandPack(const PackOptions& options);
int CommandList(const std::string& installer);
int CommandExtract(const ExtractOptions& options);
// With a folder given (not empty), the unpacked archive is held against it as well, less
// what the exclude patterns leave out of the folder.
int CommandVerify(const std::string& installer, bool quiet, const std::string& against = "",
                  const std::vector<std::string>& excludeGlobs = {});

#endif
