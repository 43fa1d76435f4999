// drive.h - the --drive and --current options of dosmachine and hostrun: one syntax, one
// parser and one help text for the two twins, so that a drive set up for the DOS machine can
// be set up the same way for the host build.
//
//   --drive L=DIR[,OPTION]...
//   --current L
//
// L is a drive letter, DIR a host folder; the options (CLI_DRIVE_HELP lists them) say what
// the drive reports and which of its calls fail. CliParseDrive takes the text behind
// "--drive" and prints nothing: a bad one comes back as false with the reason in error,
// for instance "unknown drive option 'fre=5' (...)".
#ifndef DUNMERE_TOOLS_CLI_DRIVE_H
#define DUNMERE_TOOLS_CLI_DRIVE_H

#include <cstdint>
#include <string>

enum CliCritical {
    CLI_CRITICAL_NONE,       // the drive answers normally
    CLI_CRITICAL_FREE_SPACE, // only the free-space query raises "drive not ready"
    CLI_CRITICAL_ALL,        // every call that reaches the drive raises it
};

// A byte count the drive counts down from, or none.
struct CliByteLimit {
    bool on;
    uint64_t bytes;
};

struct CliDrive {
    char letter;        // 'A' to 'Z'
    std::string folder; // the host folder, made absolute and free of links
    // What int 21h function 36h reports (free=BYTES is split into these).
    uint16_t availableClusters, bytesPerSector, sectorsPerCluster;
    CliCritical critical;
    CliByteLimit full;      // a disk that fills up: writes store what fits, then nothing
    CliByteLimit failWrite; // a disk that fails: from this byte written on, writes raise a
                            // critical error (write fault)
    CliByteLimit failRead;  // a damaged medium: reads that reach this byte of a file raise
                            // a critical error (read fault)
    bool denyCreate;        // creating files fails with "access denied"
};

// The free space a drive reports when no option gives one.
const uint64_t CLI_DRIVE_FREE_BYTES = 100000000;

bool CliParseDrive(const std::string& text, CliDrive* drive, std::string* error);

// The text behind "--current": a drive letter of either case, with or without its colon
// ("d", "D:"). *letter gets it in upper case; a bad one comes back as false with the reason
// in error ("takes a drive letter, not 'DX'").
bool CliParseCurrent(const std::string& text, char* letter, std::string* error);

// The lines of --help that list the options, each indented by two blanks.
extern const char CLI_DRIVE_HELP[];

#endif
