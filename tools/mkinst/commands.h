// commands.h - the four things mkinst does, each returning the process's exit status.
//
// Results that are not STATUS_OK come with messages already printed on standard error, or
// are thrown as Failure for main to print (failure.h).
#ifndef DUNMERE_TOOLS_MKINST_COMMANDS_H
#define DUNMERE_TOOLS_MKINST_COMMANDS_H

#include <string>

#include "tools/mkinst/pack.h"

int CommandPack(const PackOptions& options);
int CommandList(const std::string& installer);
int CommandExtract(const std::string& installer, const std::string& folder);
int CommandVerify(const std::string& installer);

#endif
