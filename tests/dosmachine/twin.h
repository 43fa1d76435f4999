// twin.h - one key script played on the real INSTALL.EXE in the DOS machine and on the host
// build of the same installer, so that tests can hold the two side by side.
//
// A script is a list of steps; a step with a text waits until the screen shows it and then
// types its key, a step without one types its key at the next look for a key. Both runs see
// the keys at the same looks, and each satisfied wait records a view of the machine: the
// 4000 bytes of the screen, the cursor, the current drive and the current directories.
#ifndef DUNMERE_TESTS_DOSMACHINE_TWIN_H
#define DUNMERE_TESTS_DOSMACHINE_TWIN_H

#include "tests/common/script.h"
#include "tools/dosmachine/machine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct WaitView {
    std::string waitedFor;
    std::vector<uint8_t> video; // MACHINE_VIDEO_BYTES
    int cursorColumn, cursorRow;
    int currentDrive;                 // 0 = A:
    std::map<char, std::string> dirs; // "\GAMES" form, for the drives the caller named
};

void MachinePushScript(Machine* machine, const std::vector<ScriptStep>& steps);
std::vector<WaitView> MachineViews(const Machine* machine, const std::string& letters);

struct HostOutcome {
    int status; // exit status, or -1000 when the back-end stopped the run
    std::string stopReason;
    std::string console;
    std::vector<WaitView> views;
};

// Runs the host build's ProgramMain with argv[0] = programPath on the host back-end as the
// caller has set it up (drives, program results); the back-end is reset afterwards.
HostOutcome HostPlayScript(const std::vector<ScriptStep>& steps, const std::string& programPath,
                           const std::string& letters);

// Empty when the screens are equal; otherwise one line per differing cell (column, row,
// character and attribute on each side) and both versions of each differing row.
std::string ScreenDiff(const std::vector<uint8_t>& host, const std::vector<uint8_t>& machine);

#endif
