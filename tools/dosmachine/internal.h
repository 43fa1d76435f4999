// internal.h - the machine's state and the entry points its source files share.
//
// machine.cpp runs the CPU, dispatches interrupts and owns the ports; cpu.cpp makes it an
// older processor where asked; keys.cpp is the keyboard and the key script, screen.cpp
// video memory, int 10h and the VGA; dosfiles.cpp holds drives, paths and file handles;
// dosprocess.cpp memory, program loading, termination and critical errors; dosbreak.cpp
// Ctrl-C and Ctrl-Break; int 21h dispatch lives in dosservices.cpp. Each keeps its own record of
// the machine's state below.
#ifndef DUNMERE_TOOLS_DOSMACHINE_INTERNAL_H
#define DUNMERE_TOOLS_DOSMACHINE_INTERNAL_H

#include "tools/dosmachine/machine.h"

#include "dosfacts/errors.h"
#include "dosfacts/keyscript.h"
#include "dosfacts/psp.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Memory layout. Interrupt stubs live in the "ROM" at F000: stub n is "int n; retf 2", so a
// program that chains to an old vector still reaches the machine with its flags intact.
const uint32_t MEMORY_BYTES = 0x110000; // 1 MiB and the high memory area
const uint16_t ROM_SEGMENT = 0xF000;
const uint16_t STUB_BYTES = 8;
const uint16_t CRITICAL_RETURN = 0x0800; // ROM offset where an int 24h handler returns
const uint8_t CRITICAL_RETURN_INT = 0xF0;
const uint16_t BREAK_RETURN = 0x0810; // ROM offset where a program's int 23h handler returns
const uint8_t BREAK_RETURN_INT = 0xF1;
const uint16_t DOS_SEGMENT = 0x0070;   // the machine's own DOS data
const uint16_t DEVICE_HEADER = 0x0000; // the block device header int 24h points at
const uint16_t SHELL_PSP = 0x0080;     // parent of the first program
const uint16_t ARENA_SEGMENT = 0x0400; // the first memory control block
const int DRIVES = 26;

// The BIOS data area and video memory, as linear addresses.
const uint32_t BDA = 0x400;
const uint32_t BDA_MEMORY_KIB = BDA + 0x13;
const uint32_t BDA_VIDEO_MODE = BDA + 0x49;
const uint32_t BDA_COLUMNS = BDA + 0x4A;
const uint32_t BDA_PAGE_BYTES = BDA + 0x4C;
const uint32_t BDA_CURSOR = BDA + 0x50; // column, row for each of the eight pages
const uint32_t BDA_CURSOR_SHAPE = BDA + 0x60;
const uint32_t BDA_ACTIVE_PAGE = BDA + 0x62;
const uint32_t BDA_CRTC_PORT = BDA + 0x63;
const uint32_t BDA_ROWS = BDA + 0x84;
const uint32_t VIDEO = 0xB8000;

const int JFT_ENTRIES = 20;
const int SFT_ENTRIES = 40;

enum OpenKind { OPEN_FREE, OPEN_FILE, OPEN_CONSOLE, OPEN_NUL };

struct OpenFile {
    OpenKind kind = OPEN_FREE;
    int refs = 0;
    int fd = -1;
    int drive = -1;     // 0 = A:
    uint8_t access = 0; // 0 read, 1 write, 2 both
    std::string hostPath;
};

struct Drive {
    bool mapped = false;
    std::string folder;
    uint16_t availableClusters = 0, totalClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
    MachineCritical critical = MACHINE_CRITICAL_NONE;
    int criticalLeft = 0; // 0 = for ever
    bool limited = false;
    uint64_t bytesLeft = 0;
    bool failWrites = false;
    uint64_t writesBeforeFault = 0; // bytes the drive still stores before its writes fail
    bool failReads = false;
    uint64_t readFaultAt = 0; // the first byte of each file that cannot be read
    bool denyCreate = false;
    uint64_t criticalErrors = 0; // raised on the drive, whatever the handler chose
    std::string currentDir;      // as int 21h 47h gives it: "GAMES\DM", "" for the root
};

// The registers a process or a pending DOS call is resumed with.
struct CpuState {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags;
    uint16_t cs, ds, es, fs, gs, ss;
};

struct Process {
    uint16_t psp;
    size_t program;  // index into Machine::programs
    CpuState parent; // the parent as it made the exec call
};

// A critical error while its int 24h handler runs.
struct PendingCritical {
    bool active = false;
    CpuState call; // the program at its int 21h, before DOS touched anything
    uint8_t function = 0;
};

// Ctrl-C and Ctrl-Break as the BIOS and DOS handle them (dosbreak.cpp). The script's key
// 0000h is Ctrl-Break: the BIOS queues that code for no other key.
struct BreakState {
    bool checking = false;  // BREAK=ON: DOS looks for a break at every call, not only console
    bool raised = false;    // the 0000h key first in the script has been through the BIOS
    bool dosFlag = false;   // set by DOS's own int 1Bh handler, cleared when DOS acts on it
    bool diverted = false;  // the last key look handed the CPU to the program's int 1Bh
    bool inHandler = false; // the program's int 23h handler runs
    CpuState call;          // the int 21h call a break interrupted
};

// The machine's state, one record per concern. Each record belongs to the file that works
// on it; the others go through that file's functions below.

// The key script and the BIOS keyboard, and the snapshots of satisfied waits (keys.cpp).
struct KeyboardState {
    std::deque<KeyScriptStep> script;
    std::function<void(Machine*, uint16_t)> onKeyRead;
    std::function<void(Machine*, bool)> onIdle;
    uint64_t idlePolls = 0;
    uint64_t idlePollLimit = 200000;
    uint8_t lastChecked[MACHINE_VIDEO_BYTES] = {}; // the screen an unmet wait last looked at
    bool screenChecked = false;
    std::vector<MachineSnapshot> waits;
};

// Text mode and the VGA's attribute controller (screen.cpp).
struct VideoState {
    MachineAdapter adapter = MACHINE_ADAPTER_VGA;
    uint8_t consoleAttribute = 0x07;
    uint8_t attrIndex = 0;
    bool attrFlipFlopData = false;
    uint8_t attrRegs[0x20] = {};
    uint8_t statusToggle = 0; // input status register 1, as a program polling it sees it
};

// A processor other than the plain 386 (cpu.cpp): the PUSHF whose word waits to be shown as
// that processor would have pushed it, and the register an SMSW wrote, at the next
// instruction.
struct ProcessorState {
    MachineCpu model = MACHINE_CPU_386;
    bool pushedFlags = false;
    int storedMsw = -1; // a UC_X86_REG_ word register
};

// Drives, the open file table and the stamps set on files (dosfiles.cpp).
struct DiskState {
    Drive drives[DRIVES];
    int currentDrive = 2;
    OpenFile files[SFT_ENTRIES];
    std::map<std::string, MachineStamp> stamps; // by host path
};

// Memory, the programs and processes, the environment and critical errors (dosprocess.cpp).
struct TaskState {
    std::vector<std::pair<std::string, std::string>> env;
    uint32_t memoryBytes = 640 * 1024;
    std::vector<Process> processes;
    std::vector<MachineProgram> programs;
    uint16_t lastReturnCode = 0;
    PendingCritical pending;
};

// The CPU and the run itself (machine.cpp), and the records above.
struct Machine {
    uc_engine* uc = nullptr;
    std::vector<uint8_t> ram;
    uint64_t stepLimit = 2000000000ull;
    bool countInstructions = false;

    ProcessorState cpu;
    KeyboardState keys;
    VideoState video;
    DiskState disk;
    TaskState tasks;
    BreakState brk;

    bool running = false;
    bool ended = false;
    bool stopped = false;
    std::string stopReason;
    MachineResult result = {MACHINE_STOPPED, -1, 0, ""};
    std::string console;
    std::vector<std::string> notes;
    uint64_t instructions = 0;
    uint64_t lastInstruction = ~0ull; // linear address of the one counted before
    std::vector<uint64_t> forms;      // counts by MachineFormIndex, while counting
    std::vector<uint64_t> byAddress;  // counts by linear address, while profiling
    uint64_t steps = 0;
};

// ---- machine.cpp: CPU access ----
uint16_t Reg16(Machine* m, int reg);
void SetReg16(Machine* m, int reg, uint16_t value);
uint8_t Reg8(Machine* m, int reg);
void SetReg8(Machine* m, int reg, uint8_t value);
void SetCarry(Machine* m, bool on);
void SetZero(Machine* m, bool on);
uint8_t* Linear(Machine* m, uint16_t segment, uint16_t offset);
uint16_t PeekWord(Machine* m, uint16_t segment, uint16_t offset);
void PokeWord(Machine* m, uint16_t segment, uint16_t offset, uint16_t value);
std::string ReadAsciiz(Machine* m, uint16_t segment, uint16_t offset, size_t limit = 128);
bool VectorIsDefault(Machine* m, uint8_t number); // still the machine's own stub
void Deliver(Machine* m, uint8_t number);         // "int n" into the program's own handler
void Push(Machine* m, uint16_t value);            // onto the program's stack at SS:SP
void SaveCpu(Machine* m, CpuState* state);
void LoadCpu(Machine* m, const CpuState& state);
void Stop(Machine* m, const std::string& why);
std::string Location(Machine* m); // CS:IP as "1234:0056", for messages
void Unsupported(Machine* m, const std::string& what);
void ConsoleWrite(Machine* m, const uint8_t* bytes, size_t count);
// Returns the code of the key the script has ready for the program, advancing past
// satisfied waits; false when none is ready (the machine may have stopped the run).
bool KeyReady(Machine* m, bool blocking, uint16_t* code);
void TakeKey(Machine* m);
std::string HexByte(unsigned value);

// ---- cpu.cpp ----
// Starts looking at each instruction when the processor is not the plain 386.
void CpuInit(Machine* m);
// Bits 12-15 of FLAGS as the processor pushes them.
uint16_t CpuPushedFlags(const Machine* m, uint16_t flags);

// ---- screen.cpp ----
// The blank screen, the BIOS data area's video fields and the attribute controller as the
// BIOS leaves the adapter's text mode.
void VideoInit(Machine* m);
void VideoService(Machine* m);        // int 10h
void Teletype(Machine* m, uint8_t c); // BIOS teletype output on page 0
// The VGA's attribute controller and status register; false for a port it does not know.
bool VgaPortIn(Machine* m, uint16_t port, uint8_t* value);
bool VgaPortOut(Machine* m, uint16_t port, uint8_t value);
uint8_t* Ram(Machine* m, uint32_t linear); // machine.cpp: emulated memory at a linear address

// ---- keys.cpp ----
void KeyboardService(Machine* m); // int 16h

// ---- dosservices.cpp ----
void DosService(Machine* m);

// ---- dosbreak.cpp ----
// The BIOS's Ctrl-Break for the script's 0000h key in front: the break flag at 0040:0071,
// int 1Bh. True when the program's own int 1Bh handler now runs (the interrupted int comes
// again after it), false when DOS's handler took it.
bool BiosCtrlBreak(Machine* m);
// DOS's look for a break at the start of an int 21h call other than 0Bh; true when one was
// found and the call is not served now.
bool DosBreakCheck(Machine* m, uint8_t function);
// DOS acting on a break it found: "^C" on the console, then int 23h.
void DosRaiseBreak(Machine* m);
void BreakReturn(Machine* m);
void DosBreakState(Machine* m); // int 21h 33h, subfunctions 00h and 01h

// ---- dosfiles.cpp ----
struct DosPath {
    int drive = -1;                     // 0 = A:
    std::vector<std::string> names;     // canonical 8.3 upper-case levels below the root
    std::string host;                   // the host path, existing names kept as found
    bool parentExists = false;          // every level but the last is an existing directory
    bool exists = false, isDir = false; // the last level
};
// 0, or the DOS error (3 for a bad drive, name or missing level on the way).
int ResolvePath(const Machine* m, const std::string& dosPath, DosPath* out);
std::string DosPathText(const DosPath& path); // "C:\GAMES\DM"
int AllocateHandle(Machine* m, uint16_t psp, int sft, uint16_t* handle);
int SftOfHandle(Machine* m, uint16_t handle);
void ReleaseSft(Machine* m, int sft);
void InitStandardFiles(Machine* m);
// Every service below reads and answers the registers of the int 21h call itself.
void DosGetDiskFree(Machine* m);
void DosMakeDir(Machine* m);
void DosRemoveDir(Machine* m);
void DosChangeDir(Machine* m);
void DosCreate(Machine* m);
void DosOpen(Machine* m);
void DosClose(Machine* m);
void DosRead(Machine* m);
void DosWrite(Machine* m);
void DosDelete(Machine* m);
void DosSeek(Machine* m);
void DosGetCurrentDir(Machine* m);
void DosRename(Machine* m);
void DosFileTime(Machine* m);

// ---- dosprocess.cpp ----
uint16_t CurrentPsp(const Machine* m);
void InitArena(Machine* m);
int ArenaAllocate(Machine* m, uint16_t paragraphs, uint16_t owner, bool largest, uint16_t* segment,
                  uint16_t* largestFree);
int ArenaFree(Machine* m, uint16_t segment);
int ArenaResize(Machine* m, uint16_t segment, uint16_t paragraphs, uint16_t* largestFree);
// Loads the first program; 0 or the DOS error.
int StartFirstProgram(Machine* m, const std::string& dosPath, const std::string& tail);
void DosExec(Machine* m);
void Terminate(Machine* m, uint8_t code, uint8_t type);
void DosAllocate(Machine* m);
void DosRelease(Machine* m);
void DosResize(Machine* m);
// Raises "drive not ready" on drive (0 = A:) for the int 21h call in progress when the drive
// is set to. Returns true when it was raised (the call is then finished by the handler or
// failed); false when the drive answers normally and the call goes on.
bool CriticalCheck(Machine* m, int drive, bool freeSpaceQuery, bool write);
// Raises the critical error (DOS_CRITICAL_...) for the int 21h call in progress: the
// program's int 24h handler runs, or, without one, the call fails with a note.
void CriticalRaise(Machine* m, int drive, bool write, uint8_t error);
void CriticalReturn(Machine* m);
void CancelPendingCritical(Machine* m);

#endif
