// platform.h - every service the installer takes from DOS, the PC BIOS and the VGA.
//
// The rest of the program reaches the machine only through this header. Two back-ends
// implement it: platform/dos (the real thing, int 21h, int 16h, int 10h, ports and video
// memory at B800:0000) and platform/host (a POSIX stand-in that tests drive). The buffered
// streams, formatted output and the program end are shared code (platform/stream.cpp,
// base/format.cpp) built on the raw handle layer of platform/raw.h.
//
// Callers may rely on:
// - Pointers are near data pointers; everything the program owns lives in one data segment.
// - Drive numbers: PlatformGetDrive/PlatformSetDrive count from 0 = A:, the queries that
//   take a drive count from 1 = A: with 0 meaning the current drive.
// - Paths are DOS paths: optional "X:", "\" separators, 8.3 names, NUL-terminated.
// - Results: functions returning int give 0 for success and a DOS error code otherwise,
//   unless their comment says something else.
#ifndef DUNMERE_PLATFORM_PLATFORM_H
#define DUNMERE_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// ---- Program start, end and console -----------------------------------------------------

// Each program provides it. argv[0] is the program's own path as DOS passes it (drive and
// directory included); the result becomes the exit status.
int ProgramMain(int argc, char** argv);

// ---- console -------------------------------------------------------------

// Writes the text and CR LF to standard output at the cursor. Returns 10 (the newline's
// code) when the whole line was written, -1 otherwise.
int PlatformConsoleLine(const char* text);

// Flushes and closes every open stream, then hands the status to DOS. Never returns.
[[noreturn]] void PlatformExit(int status);

// The DOS back-end ends the program itself, before ProgramMain, with a console line and one
// of these statuses on a PC it cannot drive: a CPU older than the 386 (before any 32-bit
// instruction runs), or a display that is not a colour VGA in 80 x 25 text mode (before
// anything touches the screen or the VGA's ports). The host back-end runs on anything.
#define PLATFORM_EXIT_NEEDS_386 4
#define PLATFORM_EXIT_NEEDS_VGA 5

// ---- Drives and directories --------------------------------------------------------------

uint16_t PlatformGetDrive(void);       // 0 = A:
void PlatformSetDrive(uint16_t drive); // 0 = A:; the result is not reported

// The current directory of a drive (1 = A:, 0 = current) in its full form "C:\GAMES\DM"
// ("C:\" for the root). Fails (non-zero) for an invalid drive or when size is too small.
int PlatformGetCurrentDir(uint16_t drive, char* buffer, uint16_t size);

typedef struct PlatformDiskFree {
    uint16_t availableClusters;
    uint16_t totalClusters;
    uint16_t bytesPerSector;
    uint16_t sectorsPerCluster; // 0xFFFF: the drive is invalid
} PlatformDiskFree;

// int 21h function 36h. Drive 1 = A:. After a critical error that the hook failed the
// fields hold whatever the registers held before the call; the caller's flag tells.
void PlatformGetDiskFree(uint16_t drive, PlatformDiskFree* result);

// A change with a drive letter sets that drive's current directory, not the current drive.
int PlatformMakeDir(const char* path);
int PlatformChangeDir(const char* path);

// ---- Critical errors ---------------------------------------------------------------------

// DOS calls the handler on a critical error (drive not ready, no medium, write fault)
// instead of prompting. The handler returns an error code; the platform then makes the
// failing DOS call return to the program at once (the fail-return): a handle call
// (function 38h and above) with carry set and that code in AX, an FCB call with AL = FFh,
// any other old call with its registers as they were. The hook is never removed. The
// handler runs inside a DOS call, unseen by the compiler at the call: what it writes for the
// caller to read afterwards must be volatile.
typedef uint16_t (*PlatformCriticalHandler)(void);
void PlatformHookCriticalError(PlatformCriticalHandler handler);

// ---- Memory ------------------------------------------------------------------------------

// Blocks of the program's heap. Null when the heap cannot supply the size.
void* PlatformAlloc(uint16_t size);
void PlatformFree(void* block); // null is ignored

// ---- Keyboard, screen, cursor, ports -----------------------------------------------------

// BIOS keyboard status (int 16h 01h): non-zero while a keystroke waits; leaves it
// waiting. Unlike DOS's console-input status it never looks for Ctrl-C, so DOS never
// writes "^C" into the program's screen from here.
int PlatformKeyWaiting(void);

// BIOS keyboard read (int 16h 00h): waits, removes the keystroke, returns scan code << 8 |
// character code.
uint16_t PlatformReadKey(void);

// The keys that would break a program: Ctrl-C (2E03h; Ctrl-2 gives 0300h, Alt with 3 on
// the keypad 0003h) and Ctrl-Break, for which the BIOS queues 0000h.
inline int PlatformIsBreakKey(uint16_t key) {
    return (key & 0xFF) == 0x03 || key == 0x0000 || key == 0x0300;
}

// Takes Ctrl-C and Ctrl-Break from DOS until the program ends: they then arrive as keys
// like any other (PlatformIsBreakKey), never as DOS's "^C" and the end of the program.
// Everything it changes (DOS's BREAK setting, the Ctrl-C and Ctrl-Break vectors) is as it
// was again while PlatformRunProgram runs a program and after PlatformExit.
void PlatformTakeBreak(void);

#define PLATFORM_VIDEO_BYTES 4000u // 80 x 25 cells of display page 0

// Stores one cell at byte offset row * 160 + column * 2 of display page 0. Offsets at or
// past PLATFORM_VIDEO_BYTES are dropped, so nothing is ever written beyond the page.
void PlatformVideoWrite(uint16_t offset, uint8_t character, uint8_t attribute);
// Stores the same cell count times from offset on, as that many PlatformVideoWrite calls
// would (cells past the page are dropped).
void PlatformVideoFill(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count);

// Stores the characters of text up to its NUL, at most count of them, in cells from offset
// on, all with the attribute, as that many PlatformVideoWrite calls would (cells past the
// page are dropped).
void PlatformVideoText(uint16_t offset, const char* text, uint16_t count, uint8_t attribute);
// PlatformVideoText of a text of count characters that holds no NUL among them: a caller
// that knows the length (the status line) saves the look at each character for its end.
void PlatformVideoCells(uint16_t offset, const char* text, uint16_t count, uint8_t attribute);

// BIOS video service 02h on display page 0.
void PlatformSetCursor(uint16_t column, uint16_t row);

// All cells become blanks in the console attribute found under the cursor at program start
// (with its blink bit cleared); the cursor goes to (0, 0).
void PlatformClearScreen(void);

uint8_t PlatformPortIn(uint16_t port);
void PlatformPortOut(uint16_t port, uint8_t value);

// ---- Programs ----------------------------------------------------------------------------

// Runs a program with an empty command tail and the installer's environment, looked up by
// its name first (relative to the current directory) and then in each directory of PATH.
// Returns DOS's return-code word (high byte 0 for a normal end, low byte the exit code), or
// -1 when the program cannot be found or started.
int32_t PlatformRunProgram(const char* name);

// ---- Files -------------------------------------------------------------------------------

// int 21h 41h and 56h. A rename does not replace an existing target: delete it first.
int PlatformDeleteFile(const char* path);
int PlatformRenameFile(const char* from, const char* to);

// Puts the complete, closed file fresh in the place of path (same directory), whether or not
// path exists. At no moment are both contents gone: the old file is renamed aside to a spare
// name in its directory, the first of "OLDFILE1.$$$" to "OLDFILE9.$$$" that nothing there
// holds, fresh is renamed to path, then the spare is deleted. Returns 0; or a DOS error code,
// and then path is as it was and fresh is deleted (unless the old file could not get its
// name back: then both stay, the old one under its spare name). No other file is touched.
int PlatformReplaceFile(const char* fresh, const char* path);

// Sets a file's last-write time and date (DOS words) through its handle. Callers flush
// before and close after.
int PlatformSetFileTime(int handle, uint16_t time, uint16_t date);

// Whether path opens as a file for reading (a directory does not); it is closed again at
// once. The question the extraction asks of every file before it writes one.
int PlatformFileOpens(const char* path);

// Buffered streams. Modes: "rb" and "wb" move bytes unchanged; "r" and "w" are text: on
// writing each LF reaches the file as CR LF, on reading every CR byte is dropped and a byte
// 1Ah ends the data. "w" and "wb" create the file or cut it to length 0. At most
// STREAM_MAX_OPEN streams are open at once.
#define STREAM_MAX_OPEN 4
typedef struct Stream Stream;

Stream* StreamOpen(const char* path,
                   const char* mode); // null when it cannot be opened
// StreamOpen(path, "wb") without a mode to look at: the writer the run makes for each file.
Stream* StreamCreate(const char* path);

// Block transfers of size * count bytes (the product must fit in 16 bits). They return the
// number of whole elements done; a short result sets the end-of-file or error indicator.
uint16_t StreamRead(void* buffer, uint16_t size, uint16_t count, Stream* stream);
uint16_t StreamWrite(const void* buffer, uint16_t size, uint16_t count, Stream* stream);

// StreamWrite of bytes that are a whole small file, into a writer that holds none: one DOS
// write at once, whatever their number, where StreamWrite would keep fewer than it writes
// straight away in the buffer until the close. A writer that holds bytes takes them as
// StreamWrite does.
uint16_t StreamWriteNow(const void* buffer, uint16_t count, Stream* stream);

// StreamRead of up to count bytes that may be content with fewer: asked for 1024 bytes or
// more while it holds bytes in its buffer, a byte-mode stream hands out those alone, and
// the next call takes its block straight from DOS instead of through the buffer. A result
// short of count sets the end-of-file or error indicator only when a read from DOS came up
// short or failed.
uint16_t StreamReadSome(void* buffer, uint16_t count, Stream* stream);

// The next count bytes of a byte-mode reader where its buffer holds them, taken as read: a
// caller that only looks at them spares itself the copy. Null, with nothing taken, when
// the buffer holds fewer (StreamRead then fetches them). The bytes stay in place until the
// stream's next call.
const uint8_t* StreamTake(Stream* stream, uint16_t count);

// A small file's copy without a buffer of the caller's: count bytes (at most
// STREAM_BUFFER_BYTES) go from the byte-mode reader from into the empty buffer of the
// byte-mode writer to, with the DOS reads StreamRead makes for them, and from there into
// to's file with the DOS write StreamWrite of them would make (none below a size the buffer
// keeps for later). Returns how many were read; *stored how many of them reached the file or
// the buffer, as StreamWrite counts; *bytes where they are, in place until to's next call.
// A writer that is not empty moves nothing (0, *stored 0).
#define STREAM_BUFFER_BYTES 1024
uint16_t StreamCopy(Stream* from, Stream* to, uint16_t count, uint16_t* stored,
                    const uint8_t** bytes);

// Reads at most size - 1 characters, stopping after the first LF, and adds a NUL. Returns
// the number of characters read (a NUL byte of the file among them counts as one), 0 when
// nothing could be read.
uint16_t StreamGetLine(char* buffer, uint16_t size, Stream* stream);

// Formatted write (formats of format.h). Returns the number of bytes, or -1 on failure.
int StreamPrintf(Stream* stream, const char* format, ...);

int StreamSeek(Stream* stream, uint32_t offset); // from the start of the file
int StreamFlush(Stream* stream);                 // 0, or non-zero when data was lost
int StreamClose(Stream* stream);                 // flushes; 0, or non-zero when data was lost
// Flushes a writer, sets its file's last-write time and date (DOS words) and closes it: the
// stamp comes behind the last write, which would overwrite it. As StreamClose returns.
int StreamCloseStamped(Stream* stream, uint16_t time, uint16_t date);
int StreamEof(Stream* stream);    // set once a read has reached the end
int StreamError(Stream* stream);  // set once a transfer failed (sticky)
int StreamHandle(Stream* stream); // the DOS handle behind the stream

// Closes every open stream; PlatformExit calls it.
void StreamCloseAll(void);

// Creates a new file in the directory of path under the first of "NEWFILE1.$$$" to
// "NEWFILE9.$$$" that nothing there holds (neither a file nor a directory), and opens it for
// writing in mode ("w" or "wb"). Its path goes to spare (size bytes). Null, with spare
// empty, when every name is held or none could be created; an existing file is never
// opened for writing, so nothing the caller did not make is changed.
Stream* PlatformCreateSpare(char* spare, uint16_t size, const char* path, const char* mode);

#endif
