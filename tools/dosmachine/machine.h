// machine.h - a PC with DOS of our own, built on the Unicorn CPU emulator, that runs the
// project's real-mode programs exactly and repeatably under test.
//
// DOSBox runs the installer faithfully but cannot stamp file times, raise critical errors
// or run out of memory or disk on demand. This machine can: it loads an MZ program into
// emulated conventional memory and answers its int 21h, int 16h and int 10h calls, its VGA
// port accesses and its video memory writes itself, with drives that are host folders.
//
// Callers may rely on:
// - Configure first (drives, memory, keys), then MachineRun once; everything recorded stays
//   readable after the run until MachineFree. Drive letters are 'A' to 'Z'.
// - Anything the machine does not emulate (an interrupt, a DOS function, a port) ends the run
//   with a stop reason that names it, e.g. "unsupported: int 21h AH=2Ah". So does a program
//   that runs past the step limit, reads a key the script does not have, or polls the
//   keyboard too long while the script waits for a text. Nothing depends on timing.
// - Keys come from a script: key codes and waits for a text on the screen. A wait is checked
//   each time the program asks for a key; until the screen shows the text the program sees
//   no key. Each satisfied wait records a snapshot of the machine.
// - Files written by the program are ordinary files in the host folders; upper-case names
//   are created, existing host names are found without regard to case.
// - Stamps set through int 21h 5701h are recorded exactly and also become the host file's
//   modification time, taken as local time.
#ifndef DUNMERE_TOOLS_DOSMACHINE_MACHINE_H
#define DUNMERE_TOOLS_DOSMACHINE_MACHINE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Machine;

const int MACHINE_VIDEO_BYTES = 4000; // 80 x 25 cells of page 0: character, attribute

enum MachineCritical {
    MACHINE_CRITICAL_NONE,       // the drive answers normally
    MACHINE_CRITICAL_FREE_SPACE, // only the free-space query (36h) raises "drive not ready"
    MACHINE_CRITICAL_ALL,        // every call that reaches the drive's media raises it
};

enum MachineEnd {
    MACHINE_EXITED,  // the first program ended (4Ch, 00h, int 20h or a DOS abort)
    MACHINE_STOPPED, // the machine ended the run; MachineResult::stopReason says why
};

struct MachineResult {
    MachineEnd end;
    int exitCode;        // the first program's exit code (0-255); -1 when stopped
    int terminationType; // 0 normal end, 1 Ctrl-C, 2 abort from a critical error
    std::string stopReason;
};

struct MachineStamp {
    uint16_t time, date; // DOS words: hours:5 minutes:6 seconds/2:5, years-1980:7 month:4 day:5
};

// One program that was loaded: the first one, and each child started with int 21h 4B00h.
struct MachineProgram {
    std::string path;    // full DOS path as the machine found it, e.g. "C:\GAMES\SETSOUND.EXE"
    std::string tail;    // the command tail's characters
    int error;           // DOS error code of the load (2 not found, 8 no memory, ...), 0 if run
    uint16_t psp;        // PSP segment
    uint16_t paragraphs; // its memory block, PSP included
    int32_t returnCode;  // termination type << 8 | exit code; -1 while running or not started
    // The handles whose entry differed at the program's end from the one it was started with
    // (a file left open, a standard handle closed or redirected); DOS closes them then.
    std::vector<uint16_t> handlesChanged;
};

// The machine at one moment: after a satisfied wait, or when a hook asks for it.
struct MachineSnapshot {
    std::string waitedFor; // the wait's text ("" for MachineSnapshotNow)
    uint8_t video[MACHINE_VIDEO_BYTES];
    int cursorColumn, cursorRow;
    int currentDrive; // 0 = A:
    std::vector<std::string>
        currentDirs; // per drive 0 = A: ... 25 = Z:, "\GAMES" form; "" unmapped
};

Machine* MachineCreate();
void MachineFree(Machine* machine);

// ---- drives ----
// Maps a drive to a host folder with a free space in bytes (see MachineSetFreeSpace).
void MachineMapDrive(Machine* machine, char letter, const std::string& folder,
                     uint64_t freeBytes = 100000000);
// The free-space query reports clusters, bytes per sector and sectors per cluster whose
// product is exactly these bytes where 16-bit fields allow it (512-byte sectors preferred);
// otherwise the largest smaller product, and at most 65535 x 512 x 128 bytes.
void MachineSetFreeSpace(Machine* machine, char letter, uint64_t bytes);
void MachineSetFreeClusters(Machine* machine, char letter, uint16_t availableClusters,
                            uint16_t totalClusters, uint16_t bytesPerSector,
                            uint16_t sectorsPerCluster);
// times: how many calls raise the error before the drive recovers; 0 = it never does.
void MachineSetCritical(Machine* machine, char letter, MachineCritical mode, int times = 0);
// The drive is full after this many more bytes are written: a write stores what fits and
// returns the short count, as DOS does on a full disk.
void MachineLimitWrites(Machine* machine, char letter, uint64_t bytes);
// A disk that fails: it stores this many more bytes, then the write that would pass them
// and every write after it raise a critical error (write fault) and store nothing.
void MachineFailWrites(Machine* machine, char letter, uint64_t bytes);
// A damaged medium: a read (3Fh) that would deliver a file's byte at this offset or behind it
// raises a critical error (read fault) and delivers nothing; what lies before reads well.
void MachineFailReads(Machine* machine, char letter, uint64_t offset);
// Creating files (3Ch) on the drive fails with error 5, as on a full root directory.
void MachineDenyCreate(Machine* machine, char letter, bool deny);
void MachineSetCurrentDrive(Machine* machine, char letter);
// dir in "\GAMES" form; it must exist when the run starts.
void MachineSetCurrentDir(Machine* machine, char letter, const std::string& dir);

// ---- machine ----
// Environment variables of the first program, in this order. Default COMSPEC=C:\COMMAND.COM
// and PATH=C:\DOS; setting a name again replaces its value.
void MachineSetEnv(Machine* machine, const std::string& name, const std::string& value);
// Conventional memory, in bytes from address 0 (default 640 KiB). DOS's own area and the
// arena's control blocks come out of it: MachineFirstFreeSegment is where the arena starts.
void MachineSetMemory(Machine* machine, uint32_t conventionalBytes);
uint16_t MachineFirstFreeSegment();
// Steps are straight runs of code (translation blocks); a run that passes the limit stops.
void MachineSetStepLimit(Machine* machine, uint64_t steps);
// Keyboard polls in a row that find no key for the program before the run stops.
void MachineSetIdlePollLimit(Machine* machine, uint64_t polls); // 0 = no limit
// Counts every executed instruction (slower); read with MachineInstructions.
void MachineCountInstructions(Machine* machine, bool on);
// Fills the screen with blanks in this attribute before the run (default 0x07).
void MachineSetConsoleAttribute(Machine* machine, uint8_t attribute);

// ---- the PC ----
enum MachineCpu { MACHINE_CPU_386, MACHINE_CPU_286, MACHINE_CPU_8086, MACHINE_CPU_386_V86 };
// The processor (default a 386). On an 8086 or a 286 the flags a program pushes (PUSHF, and
// an interrupt into its own handler) show bits 12-15 as that processor does in real mode:
// all set on an 8086, all clear on a 286; and the run stops at the first instruction the
// processor does not have, with a reason that names it, e.g. "the 286 has no instruction
// 66 31 E4 at 1234:0056". MACHINE_CPU_386_V86 is a 386 in virtual 8086 mode under a
// monitor that keeps IOPL and NT to itself (as a memory manager may): it runs everything
// a 386 does, pushes bits 12-15 clear as a 286, and SMSW shows protection on. Looking at
// each instruction makes those runs slower; a plain 386 run looks at none.
void MachineSetCpu(Machine* machine, MachineCpu cpu);
// "8086", "286", "386", "386-v86"
bool MachineCpuByName(const std::string& name, MachineCpu* cpu);

enum MachineAdapter {
    MACHINE_ADAPTER_VGA, // a VGA on a colour display, in text mode 3
    // The same in mode 3 with the 8x8 font loaded (int 10h 1112h): 50 rows, as the BIOS
    // data area tells; the machine's screen stays the first 25 of them.
    MACHINE_ADAPTER_VGA_50_ROWS,
    MACHINE_ADAPTER_VGA_MONO, // a VGA on a monochrome display, in mode 7
    MACHINE_ADAPTER_EGA,      // in mode 3; its attribute controller cannot be read
    MACHINE_ADAPTER_CGA,      // in mode 3; no attribute controller
    MACHINE_ADAPTER_MDA,      // in mode 7; no attribute controller
};
// The display adapter (default MACHINE_ADAPTER_VGA), as the BIOS and the ports answer for
// it: int 10h 1A00h (known to a VGA BIOS alone), the mode int 10h 0Fh and the BIOS data
// area report, and the attribute controller at ports 3C0h-3C1h (an EGA's reads FFh from
// 3C1h; where there is none, reads give FFh and writes are lost). Video memory stays at
// B800:0000 whatever the adapter, so the screen a test reads is the same place.
void MachineSetAdapter(Machine* machine, MachineAdapter adapter);
bool MachineAdapterByName(const std::string& name, MachineAdapter* adapter); // "vga", ...

// ---- keys ----
void MachinePushKey(Machine* machine, uint16_t code);
void MachinePushText(Machine* machine, const std::string& text); // US keyboard codes
void MachinePushWait(Machine* machine, const std::string& text); // UTF-8, code page 437 chars
// Script text, one item a line: "key NAME|0xCODE", "type TEXT", "wait TEXT"; "#" starts a
// comment line. Key names: Enter Esc Up Down Left Right Home End PgUp PgDn Ins Del Tab
// Backspace Space F1..F10 Ctrl-C Ctrl-Break, or a single character. False with a message
// for a bad line.
bool MachineLoadKeyScript(Machine* machine, const std::string& script, std::string* error);
// Ctrl-Break, pressed at the program's next look for a key as the script's keys are: the
// BIOS sets the break flag at 0040:0071, calls int 1Bh and queues the key 0000h (no key
// the script holds has been typed yet, so there is no buffer to empty). Ctrl-C is the key
// 2E03h ("key Ctrl-C"); the script item "key Ctrl-Break" pushes this.
void MachinePushCtrlBreak(Machine* machine);
// BREAK=ON (DOS looks for Ctrl-C at every call) or OFF (console calls only, the default);
// the program may change it through int 21h 33h, and the getter gives it after the run.
void MachineSetBreakChecking(Machine* machine, bool on);
bool MachineBreakChecking(const Machine* machine);
size_t MachineKeysLeft(const Machine* machine);
// Called just before the program takes a key with a BIOS read.
void MachineOnKeyRead(Machine* machine, std::function<void(Machine*, uint16_t code)> hook);
// Called when the program asks for a key and the script has none ready; the hook may push
// keys. blocking: the program waits in a BIOS read. Interactive front ends live here.
void MachineOnIdle(Machine* machine, std::function<void(Machine*, bool blocking)> hook);
// Ends the run from inside a hook; MachineRun returns MACHINE_STOPPED with this reason.
void MachineRequestStop(Machine* machine, const std::string& why);

// ---- run ----
// Loads the MZ program at dosPath (on a mapped drive) with the command tail and runs it
// until it ends or the machine stops it.
MachineResult MachineRun(Machine* machine, const std::string& dosPath,
                         const std::string& tail = "");

// ---- what the run left ----
const uint8_t* MachineVideo(const Machine* machine);
std::string MachineRowText(const Machine* machine, int row); // 80 characters, UTF-8
int MachineCursorColumn(const Machine* machine);
int MachineCursorRow(const Machine* machine);
uint8_t MachineAttributeModeRegister(const Machine* machine); // VGA register 10h
std::string MachineConsole(const Machine* machine);           // bytes written to handles 1 and 2
int MachineCurrentDrive(const Machine* machine);              // 0 = A:
std::string MachineCurrentDir(const Machine* machine, char letter); // "\GAMES" form
// The host path a DOS path names (found without regard to case), "" when no mapped drive.
std::string MachineHostPath(const Machine* machine, const std::string& dosPath);
bool MachineStampOf(const Machine* machine, const std::string& dosPath, MachineStamp* stamp);
const std::vector<MachineProgram>& MachinePrograms(const Machine* machine);
const std::vector<MachineSnapshot>& MachineWaits(const Machine* machine);
MachineSnapshot MachineSnapshotNow(const Machine* machine);
// Things a real DOS would have shown or done differently, e.g. a critical error failed
// because the program had no handler.
const std::vector<std::string>& MachineNotes(const Machine* machine);
uint64_t MachineInstructions(const Machine* machine);
// Critical errors raised on the drive during the run (each retry of a call raises another).
uint64_t MachineCriticalErrors(const Machine* machine, char letter);

// ---- instruction forms ----
// While counting, the machine also counts instructions by form: the opcode (0x100 + second
// byte after 0Fh), the register field and memory flag of the byte after it, and the size
// and repeat prefixes. A repeated string instruction counts once per repetition.
struct MachineForm {
    uint16_t opcode;
    uint8_t reg;    // bits 5-3 of the byte after the opcode
    bool memory;    // that byte's mod field is not 3
    bool operand32; // 66h prefix
    bool address32; // 67h prefix
    bool repeat;    // F2h or F3h prefix
};
const size_t MACHINE_FORMS = 512u << 7;
MachineForm MachineDecodeForm(const uint8_t* code, size_t size);
size_t MachineFormIndex(const MachineForm& form);
MachineForm MachineFormAt(size_t index);
// Counts by MachineFormIndex, MACHINE_FORMS of them (empty when not counting).
std::vector<uint64_t> MachineFormCounts(const Machine* machine);
// While counting, also count by the linear address of each instruction (1 MiB of counters,
// 8 MiB of memory): a profile of where a program spends its instructions.
void MachineProfileAddresses(Machine* machine, bool on);
// Counts by linear address, one for each byte of the machine's memory (empty when not
// profiling).
std::vector<uint64_t> MachineAddressCounts(const Machine* machine);
uint64_t MachineSteps(const Machine* machine);
std::vector<uint8_t> MachineReadMemory(const Machine* machine, uint16_t segment, uint16_t offset,
                                       size_t bytes);

// ---- screen text ----
std::string MachineCharUtf8(uint8_t character); // code page 437; 0 shows as a blank
// 25 lines of 80 characters; with attributes, a blank line and 25 lines of 80 hex pairs.
std::string MachineScreenDump(const uint8_t* video, bool withAttributes);
// Key codes: false for an unknown name or a character without a US key.
bool MachineKeyByName(const std::string& name, uint16_t* code);
bool MachineKeyForChar(char character, uint16_t* code);

#endif
