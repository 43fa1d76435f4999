// host.h - control of the host back-end, for tests and host tools.
//
// The host back-end implements platform.h on POSIX so the shared code runs unchanged in
// tests: video memory is a 4000-byte array, keys come from a queue the test fills, drives
// are host folders with a free space the test chooses, DOS paths are resolved against them
// (names upper-cased, as FAT keeps them), and program execution returns what the test says.
//
// Anything that would block forever on DOS ends the run instead: PlatformReadKey with an
// empty queue, or PlatformKeyWaiting polled HOST_IDLE_POLLS times in a row without a key,
// throws HostStop. PlatformExit throws HostExit. A test runs the program inside HostRun,
// which catches both.
#ifndef DUNMERE_PLATFORM_HOST_HOST_H
#define DUNMERE_PLATFORM_HOST_HOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dosfacts/keyscript.h"

struct HostExit {
    int status;
};
struct HostStop {
    std::string why;
};

const int HOST_IDLE_POLLS = 100000;

// Puts the back-end in its start state: screen all zero bytes, no keys, no drives, current
// drive C: (2), console attribute 0x07, unlimited heap, no program results, no handler.
void HostReset();

// ---- screen ----
const uint8_t* HostVideo(); // 4000 bytes: character, attribute per cell
uint8_t HostCellChar(int column, int row);
uint8_t HostCellAttr(int column, int row);
std::string HostRowText(int row); // the 80 characters of a row
int HostCursorColumn();
int HostCursorRow();
void HostSetConsoleAttribute(uint8_t attribute);
uint8_t HostAttributeModeRegister(); // VGA register 0x10 as the ports left it

// ---- keyboard ----
void HostPushKey(uint16_t code);
void HostPushKeys(const std::vector<uint16_t>& codes);
size_t HostKeysLeft();
// Called just before each key is taken from the queue by PlatformReadKey, with the code.
void HostOnKeyRead(std::function<void(uint16_t)> hook);
// Called whenever the program looks for a key (PlatformKeyWaiting, PlatformReadKey) and the
// queue is empty; it may push keys. Scripts use it to type only once a screen is showing.
void HostOnKeyNeeded(std::function<void()> feeder);

// True while some row of the screen holds the text.
bool HostScreenShows(const std::string& text);

// A key script (dosfacts/keyscript.h) played through HostOnKeyNeeded: a wait step holds
// the rest back until the screen shows its text (onWait then runs with the step); a key
// step hands its key over at a look for a key, one key per look. Waits are looked at only
// when the program looks for a key, so a script never depends on timing.
void HostPlayScript(std::vector<KeyScriptStep> steps,
                    std::function<void(const KeyScriptStep& step)> onWait = nullptr);

// ---- drives ----
enum HostDriveState {
    HOST_DRIVE_OK,
    HOST_DRIVE_CRITICAL,            // every call that touches the drive raises a critical error
    HOST_DRIVE_CRITICAL_FREE_SPACE, // only the free-space query raises it
};
// Maps drive (1 = A:) to a host folder. The free-space query answers the three values;
// a critical drive calls the hooked handler instead and leaves the registers unchanged.
void HostMapDrive(int drive, const std::string& folder, uint16_t availableClusters,
                  uint16_t bytesPerSector, uint16_t sectorsPerCluster,
                  HostDriveState state = HOST_DRIVE_OK);
void HostSetCurrentDrive(int drive); // 0 = A:
// A drive's current directory as DOS keeps it, e.g. "\GAMES" ("\" for the root).
std::string HostCurrentDir(int drive); // 1 = A:
// Writes to files on the drive fail once this many more bytes have been written (disk full).
void HostLimitDriveBytes(int drive, uint64_t bytes);
// A disk that fails: it stores this many more bytes, then the write that would pass them and
// every write after it raise a critical error and store nothing.
void HostFailDriveWrites(int drive, uint64_t bytes);
// A damaged medium: a read that would deliver a file's byte at this offset or behind it
// raises a critical error and delivers nothing.
void HostFailDriveReads(int drive, uint64_t offset);
// Creating files on the drive fails (write-protected or full root directory).
void HostDenyCreate(int drive, bool deny);
// The host path a DOS path resolves to, or "" when it names no mapped drive.
std::string HostResolve(const std::string& dosPath);
// Every file's last stamp set through PlatformSetFileTime, by host path.
struct HostStamp {
    uint16_t time, date;
};
bool HostStampOf(const std::string& hostPath, HostStamp* stamp);

// ---- memory ----
// PlatformAlloc fails once the live total would pass this many bytes.
void HostLimitHeap(size_t bytes);
size_t HostHeapInUse();

// ---- programs ----
// What PlatformRunProgram returns; the hook runs first (it may change files), with the
// name and the current directory in DOS form.
void HostSetProgramResult(
    int32_t result,
    std::function<void(const std::string& name, const std::string& dir)> hook = nullptr);
std::vector<std::string> HostProgramsRun(); // names as passed, in order

// ---- console and end ----
std::string HostConsole(); // everything written to standard output, CR LF included

// Runs ProgramMain (or another entry) and returns its exit status: the result of the
// function, the status of PlatformExit, or -1000 when the run was stopped (HostStop; the
// reason is kept in HostStopReason).
int HostRun(const std::function<int()>& entry);
std::string HostStopReason();

#endif
