// failure.h - how mkinst gives up, and the exit status each kind of failure ends with.
//
// Commands throw Failure; main prints its message on standard error, each line behind
// "mkinst: ", and ends with its status. Nothing else leaves the process early, so the output
// guards of the pack command always get to remove their temporary file.
#ifndef DUNMERE_TOOLS_MKINST_FAILURE_H
#define DUNMERE_TOOLS_MKINST_FAILURE_H

#include <string>

enum MkinstStatus {
    STATUS_OK = 0,    // the command did what it was asked
    STATUS_FAULT = 1, // the game folder or the archive breaks a rule
    STATUS_USAGE = 2, // the command line is wrong
    STATUS_IO = 3     // a file could not be read, written or created
};

struct Failure {
    int status;
    std::string message; // one or more lines, without the "mkinst: " prefix
};

[[noreturn]] void Fail(int status, const std::string& message);

// Fails with STATUS_IO, naming the path and the system's reason (errno).
[[noreturn]] void FailIo(const std::string& what, const std::string& path);

#endif
