// dos.cpp - the DOS back-end of platform.h: int 21h, int 16h, int 10h, the VGA ports and
// video memory, plus the start-up work in C++ (heap, program path, console attribute).

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/raw.h"
#include "base/text.h"
#include "dosfacts/psp.h"

extern "C" {
extern char __stack_top[];
uint16_t DosPspSegment;
uint32_t DosCriticalHandlerAddress;
uint32_t DosOldBreakVectors[2];
}

namespace {

const uint16_t VIDEO_SEGMENT = 0xB800;
const uint16_t HEAP_LIMIT = 0xFFF0; // keep every offset inside the data segment
const uint8_t VGA_COLOUR_DISPLAY = 0x08;
const uint8_t COLOUR_TEXT_MODE = 0x03;
const uint16_t BIOS_DATA_SEGMENT = 0x0040;
const uint16_t BIOS_ROWS_LESS_ONE = 0x0084; // kept by EGA and VGA BIOSes
const uint8_t SCREEN_ROWS = 25;

PlatformCriticalHandler CriticalHandler;
uint8_t ConsoleAttribute = 0x07;
char ProgramPathBuffer[128];

extern "C" uint16_t DosCriticalTrampoline(void) {
    return CriticalHandler ? CriticalHandler() : 5;
}

uint16_t DataSegment() {
    uint16_t ds;
    asm volatile("mov %%ds, %0" : "=r"(ds));
    return ds;
}

void Int10(uint16_t ax, uint16_t bx, uint16_t dx, uint16_t* axOut, uint16_t* bxOut = nullptr) {
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "cx", "memory", "cc");
    if (axOut)
        *axOut = ax;
    if (bxOut)
        *bxOut = bx;
}

// Walks the environment block: "NAME=value" strings up to an empty one. Returns the offset
// behind the terminating empty string, where DOS 3+ puts the count and the program path.
uint16_t EnvironmentEnd(uint16_t env) {
    uint16_t at = 0;
    while (DosFarByte(env, at) != 0) {
        while (DosFarByte(env, at) != 0)
            at++;
        at++;
    }
    return at + 1;
}

void ReadProgramPath() {
    uint16_t env = DosFarWord(DosPspSegment, PSP_ENVIRONMENT);
    uint16_t at = EnvironmentEnd(env);
    if (DosFarWord(env, at) == 0)
        return; // DOS 2: no path behind the environment
    at += 2;
    for (uint16_t i = 0; i + 1u < sizeof ProgramPathBuffer; i++) {
        char c = static_cast<char>(DosFarByte(env, static_cast<uint16_t>(at + i)));
        ProgramPathBuffer[i] = c;
        if (c == 0)
            break;
    }
}

// Whether the screen is the one the program draws on, asked of the BIOS alone (no port, no
// video memory): a VGA driving a colour display (int 10h 1A00h; an EGA, CGA or MDA BIOS
// does not know the call and leaves AL alone, an MCGA answers 0Bh or 0Ch, a VGA on a
// monochrome display 07h), in colour text mode 3 with 80 columns (int 10h 0Fh; bit 7 of
// the mode only says the screen was not cleared when the mode was set) and 25 rows. Mode 3
// with an 8x8 font has 43 or 50; the mode call does not tell, the BIOS data area does.
bool ColourTextScreen() {
    uint16_t ax, bx;
    Int10(0x1A00, 0, 0, &ax, &bx);
    if ((ax & 0xFF) != 0x1A || (bx & 0xFF) != VGA_COLOUR_DISPLAY)
        return false;
    Int10(0x0F00, 0, 0, &ax);
    return (ax & 0x7F) == COLOUR_TEXT_MODE && ax >> 8 == 80 &&
           DosFarByte(BIOS_DATA_SEGMENT, BIOS_ROWS_LESS_ONE) == SCREEN_ROWS - 1;
}

void ReadConsoleAttribute() {
    uint16_t ax;
    Int10(0x0800, 0, 0, &ax); // character and attribute under the cursor, page 0
    ConsoleAttribute = static_cast<uint8_t>((ax >> 8) & 0x7F);
}

} // namespace

void DosInt21(DosRegs* r) {
    uint16_t ax = r->ax, bx = r->bx, cx = r->cx, dx = r->dx, si = r->si, di = r->di;
    uint8_t carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                 :
                 : "memory");
    r->ax = ax;
    r->bx = bx;
    r->cx = cx;
    r->dx = dx;
    r->si = si;
    r->di = di;
    r->carry = carry;
}

uint8_t DosFarByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("mov %w1, %%gs\n\tmovb %%gs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

uint16_t DosFarWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(DosFarByte(segment, offset) |
                                 DosFarByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

int DosGetEnv(const char* name, char* buffer, uint16_t size) {
    uint16_t env = DosFarWord(DosPspSegment, PSP_ENVIRONMENT);
    uint16_t at = 0;
    uint16_t nameLength = TextLength(name);
    while (DosFarByte(env, at) != 0) {
        uint16_t i = 0;
        while (i < nameLength && DosFarByte(env, static_cast<uint16_t>(at + i)) == (uint8_t)name[i])
            i++;
        bool match = i == nameLength && DosFarByte(env, static_cast<uint16_t>(at + i)) == '=';
        if (match) {
            at = static_cast<uint16_t>(at + i + 1);
            uint16_t n = 0;
            while (n + 1 < size && DosFarByte(env, at) != 0)
                buffer[n++] = static_cast<char>(DosFarByte(env, at++));
            buffer[n] = 0;
            return 0;
        }
        while (DosFarByte(env, at) != 0)
            at++;
        at++;
    }
    return 1;
}

extern "C" [[noreturn]] void DosStart(void) {
    if (!ColourTextScreen()) {
        PlatformConsoleLine("This installer needs a colour VGA in 80 x 25 text mode.");
        PlatformExit(PLATFORM_EXIT_NEEDS_VGA);
    }
    uint16_t top = DosFarWord(DosPspSegment, PSP_MEMORY_TOP);
    uint32_t available = (static_cast<uint32_t>(top) - DataSegment()) * 16u;
    uint16_t heapEnd = available > HEAP_LIMIT ? HEAP_LIMIT : static_cast<uint16_t>(available);
    DosHeapInit(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__stack_top)), heapEnd);
    ReadProgramPath();
    ReadConsoleAttribute();
    char* argv[2] = {ProgramPathBuffer, nullptr};
    PlatformExit(ProgramMain(1, argv));
}

// ---- raw handle layer --------------------------------------------------------------------

// The handle calls take and give AX to DX only, and DOS keeps every other register; each
// file the run installs makes about eight of them, so they skip the DosRegs record.
static int HandleCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t* axOut) {
    uint8_t carry;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry) : : "memory");
    if (axOut)
        *axOut = ax;
    return carry ? (ax ? ax : 0xFFFF) : 0;
}

static uint16_t Near(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

int RawOpen(const char* path, int16_t* handle) {
    uint16_t ax;
    int err = HandleCall(0x3D00, 0, 0, Near(path), &ax);
    *handle = err ? -1 : static_cast<int16_t>(ax);
    return err;
}

// The create of every file the run writes: DS:DX the name, CX its attributes (none); BX is
// not DOS's to look at, and is left to the caller.
int RawCreate(const char* path, int16_t* handle) {
    uint16_t ax = 0x3C00;
    uint8_t carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(Near(path)), "c"(0) : "memory");
    if (carry) {
        *handle = -1;
        return ax ? ax : 0xFFFF;
    }
    *handle = static_cast<int16_t>(ax);
    return 0;
}

int RawRead(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    uint16_t ax = 0;
    int err = HandleCall(0x3F00, static_cast<uint16_t>(handle), count, Near(buffer), &ax);
    *done = err ? 0 : ax;
    return err;
}

int RawWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    uint16_t ax = 0;
    int err = HandleCall(0x4000, static_cast<uint16_t>(handle), count, Near(buffer), &ax);
    *done = err ? 0 : ax;
    return err;
}

int RawSeek(int16_t handle, uint32_t offset) {
    return HandleCall(0x4200, static_cast<uint16_t>(handle), static_cast<uint16_t>(offset >> 16),
                      static_cast<uint16_t>(offset), nullptr);
}

int RawClose(int16_t handle) {
    return HandleCall(0x3E00, static_cast<uint16_t>(handle), 0, 0, nullptr);
}

// The question the run asks of every file it writes: an open for reading (which fails for a
// directory), closed again at once. The handle goes from the open's AX to the close's BX;
// the close looks at no other register.
int PlatformFileOpens(const char* path) {
    uint16_t ax = 0x3D00;
    uint8_t failed;
    asm volatile("int $0x21\n\t"
                 "jc 1f\n\t"
                 "movw %%ax, %%bx\n\t"
                 "movw $0x3E00, %%ax\n\t"
                 "int $0x21\n\t"
                 "clc\n"
                 "1:"
                 : "+a"(ax), "=@ccc"(failed)
                 : "d"(Near(path)), "c"(0)
                 : "bx", "memory");
    return failed ? 0 : 1;
}

// The end of every file the run writes: two DOS calls in one, on the same BX (the close
// looks at no other register).
int RawStampClose(int16_t handle, uint16_t time, uint16_t date) {
    uint16_t ax;
    uint8_t carry;
    asm volatile("movw $0x5701, %%ax\n\t"
                 "int $0x21\n\t"
                 "movw $0x3E00, %%ax\n\t"
                 "int $0x21"
                 : "=&a"(ax), "=@ccc"(carry)
                 : "b"(static_cast<uint16_t>(handle)), "c"(time), "d"(date)
                 : "memory");
    return carry ? (ax ? ax : 0xFFFF) : 0;
}

// ---- Ctrl-C and Ctrl-Break -------------------------------------------------------------

namespace {

bool BreakTaken;
uint8_t OldBreakChecking;

// DOS's BREAK setting (int 21h 33h): with it on, DOS looks for Ctrl-C at every call and
// would find one waiting in the BIOS's buffer during a file write; with it off only its
// console calls look, and the program makes none while it runs its screens.
uint8_t BreakChecking(uint8_t set, uint8_t value) {
    DosRegs r = {static_cast<uint16_t>(0x3300 | set), 0, 0, value, 0, 0, 0};
    DosInt21(&r);
    return static_cast<uint8_t>(r.dx & 0xFF);
}

void HoldBreak() {
    OldBreakChecking = BreakChecking(0, 0);
    BreakChecking(1, 0);
    DosHookBreakVectors();
}

void ReleaseBreak() {
    DosUnhookBreakVectors();
    BreakChecking(1, OldBreakChecking);
}

} // namespace

void PlatformTakeBreak(void) {
    if (BreakTaken)
        return;
    HoldBreak();
    BreakTaken = true;
}

void RawExit(int status) {
    // DOS puts int 23h back from the program's PSP, but neither int 1Bh nor BREAK.
    if (BreakTaken)
        ReleaseBreak();
    DosRegs r = {static_cast<uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0, 0, 0, 0};
    DosInt21(&r);
    for (;;) {
    }
}

// ---- drives, directories, files ----------------------------------------------------------

uint16_t PlatformGetDrive(void) {
    uint16_t ax;
    HandleCall(0x1900, 0, 0, 0, &ax);
    return ax & 0xFF;
}

void PlatformSetDrive(uint16_t drive) {
    HandleCall(static_cast<uint16_t>(0x0E00 | (drive & 0xFF)), 0, 0,
               static_cast<uint16_t>(drive & 0xFF), nullptr);
}

int PlatformGetCurrentDir(uint16_t drive, char* buffer, uint16_t size) {
    char path[64];
    DosRegs r = {0x4700, 0, 0, static_cast<uint16_t>(drive & 0xFF), Near(path), 0, 0};
    DosInt21(&r);
    if (r.carry)
        return r.ax ? r.ax : 0xFFFF;
    uint16_t letter = drive ? static_cast<uint16_t>(drive - 1) : PlatformGetDrive();
    uint16_t length = TextLength(path);
    if (size < length + 4)
        return 0x0F;
    buffer[0] = static_cast<char>('A' + letter);
    buffer[1] = ':';
    buffer[2] = '\\';
    TextCopy(buffer + 3, static_cast<uint16_t>(size - 3), path);
    return 0;
}

void PlatformGetDiskFree(uint16_t drive, PlatformDiskFree* result) {
    DosRegs r = {0x3600, 0, 0, static_cast<uint16_t>(drive & 0xFF), 0, 0, 0};
    DosInt21(&r);
    result->sectorsPerCluster = r.ax;
    result->availableClusters = r.bx;
    result->bytesPerSector = r.cx;
    result->totalClusters = r.dx;
}

int PlatformMakeDir(const char* path) {
    return HandleCall(0x3900, 0, 0, Near(path), nullptr);
}

int PlatformChangeDir(const char* path) {
    return HandleCall(0x3B00, 0, 0, Near(path), nullptr);
}

int PlatformSetFileTime(int handle, uint16_t time, uint16_t date) {
    return HandleCall(0x5701, static_cast<uint16_t>(handle), time, date, nullptr);
}

int PlatformDeleteFile(const char* path) {
    return HandleCall(0x4100, 0, 0, Near(path), nullptr);
}

int PlatformRenameFile(const char* from, const char* to) {
    DosRegs r = {0x5600, 0, 0, Near(from), 0, Near(to), 0};
    DosInt21(&r);
    return r.carry ? (r.ax ? r.ax : 0xFFFF) : 0;
}

void PlatformHookCriticalError(PlatformCriticalHandler handler) {
    CriticalHandler = handler;
    DosCriticalHandlerAddress =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&DosCriticalTrampoline));
    DosInstallCriticalStub();
}

// ---- keyboard, screen, ports -------------------------------------------------------------

int PlatformKeyWaiting(void) {
    uint16_t ax = 0x0100;
    uint8_t none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory", "cc");
    return !none;
}

uint16_t PlatformReadKey(void) {
    uint16_t ax = 0;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    return ax;
}

void PlatformVideoWrite(uint16_t offset, uint8_t character, uint8_t attribute) {
    if (offset >= PLATFORM_VIDEO_BYTES)
        return;
    uint16_t cell = static_cast<uint16_t>(character | attribute << 8);
    asm volatile("mov %w0, %%gs\n\tmovw %w1, %%gs:(%k2)"
                 :
                 : "r"(VIDEO_SEGMENT), "r"(cell), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void PlatformVideoFill(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count) {
    if (offset >= PLATFORM_VIDEO_BYTES)
        return;
    uint16_t room = static_cast<uint16_t>((PLATFORM_VIDEO_BYTES - offset + 1) / 2);
    if (count > room)
        count = room;
    uint16_t cell = static_cast<uint16_t>(character | attribute << 8);
    // STOSW stores through ES, which the compiler's code takes to equal DS: kept around it.
    asm volatile("pushw %%es\n\t"
                 "mov %w3, %%es\n\t"
                 "rep stosw\n\t"
                 "popw %%es"
                 : "+D"(offset), "+c"(count)
                 : "a"(cell), "r"(VIDEO_SEGMENT)
                 : "memory");
}

// The cells of the page from offset on that count characters may take: none past its end.
static inline uint16_t VideoCellsLeft(uint16_t offset, uint16_t count) {
    if (offset >= PLATFORM_VIDEO_BYTES)
        return 0;
    // The room counts a last cell whose attribute byte lies past the page (an odd offset).
    uint16_t room = static_cast<uint16_t>(PLATFORM_VIDEO_BYTES + 1 - offset);
    room = static_cast<uint16_t>(room >> 1);
    return count > room ? room : count;
}

// Every dialog text passes here: five instructions a character, where a call of
// PlatformVideoWrite per cell took about thirty; the status line of every file, whose length
// is known, three (no look for a NUL). ES as in PlatformVideoFill.
template <bool untilNul>
static inline __attribute__((always_inline)) void VideoCopy(uint16_t offset, const char* text,
                                                            uint16_t count, uint8_t attribute) {
    count = VideoCellsLeft(offset, count);
    if (count == 0)
        return;
    uint16_t cell = static_cast<uint16_t>(attribute << 8);
    if (untilNul)
        asm volatile("pushw %%es\n\t"
                     "mov %w4, %%es\n"
                     "1:\n\t"
                     "lodsb\n\t"
                     "testb %%al, %%al\n\t"
                     "jz 2f\n\t"
                     "stosw\n\t"
                     "loop 1b\n"
                     "2:\n\t"
                     "popw %%es"
                     : "+D"(offset), "+S"(text), "+c"(count), "+a"(cell)
                     : "r"(VIDEO_SEGMENT)
                     : "memory", "cc");
    else
        asm volatile("pushw %%es\n\t"
                     "mov %w4, %%es\n"
                     "1:\n\t"
                     "lodsb\n\t"
                     "stosw\n\t"
                     "loop 1b\n\t"
                     "popw %%es"
                     : "+D"(offset), "+S"(text), "+c"(count), "+a"(cell)
                     : "r"(VIDEO_SEGMENT)
                     : "memory", "cc");
}

void PlatformVideoText(uint16_t offset, const char* text, uint16_t count, uint8_t attribute) {
    VideoCopy<true>(offset, text, count, attribute);
}

void PlatformVideoCells(uint16_t offset, const char* text, uint16_t count, uint8_t attribute) {
    VideoCopy<false>(offset, text, count, attribute);
}

void PlatformSetCursor(uint16_t column, uint16_t row) {
    Int10(0x0200, 0, static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF)), nullptr);
}

void PlatformClearScreen(void) {
    for (uint16_t offset = 0; offset < PLATFORM_VIDEO_BYTES; offset += 2)
        PlatformVideoWrite(offset, ' ', ConsoleAttribute);
    PlatformSetCursor(0, 0);
}

uint8_t PlatformPortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "d"(port));
    return value;
}

void PlatformPortOut(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "d"(port));
}

// ---- programs ----------------------------------------------------------------------------

namespace {

struct ExecBlock {
    uint16_t environment; // 0: a copy of ours
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));

const uint8_t EmptyTail[2] = {0, 0x0D};
uint8_t EmptyFcb[16];

int32_t RunOnce(const char* path) {
    ExecBlock block;
    uint16_t ds = DataSegment();
    block.environment = 0;
    block.tailOffset = Near(EmptyTail);
    block.tailSegment = ds;
    block.fcb1Offset = Near(EmptyFcb);
    block.fcb1Segment = ds;
    block.fcb2Offset = Near(EmptyFcb);
    block.fcb2Segment = ds;
    int32_t err = DosExec(Near(path), Near(&block));
    if (err)
        return -err;
    uint16_t ax;
    HandleCall(0x4D00, 0, 0, 0, &ax);
    return ax;
}

// Looks the program up by its name, then in each directory of PATH.
int32_t RunAlongPath(const char* name) {
    int32_t result = RunOnce(name);
    if (result >= 0)
        return result;
    if (result != -2 && result != -3)
        return -1;
    char pathList[256];
    if (DosGetEnv("PATH", pathList, sizeof pathList) != 0)
        return -1;
    const char* at = pathList;
    while (*at) {
        char candidate[160];
        uint16_t n = 0;
        while (*at && *at != ';') {
            if (n + 1u < sizeof candidate)
                candidate[n++] = *at;
            at++;
        }
        if (*at == ';')
            at++;
        if (n == 0)
            continue;
        candidate[n] = 0;
        if (candidate[n - 1] != '\\' && candidate[n - 1] != ':')
            TextAppend(candidate, sizeof candidate, "\\");
        TextAppend(candidate, sizeof candidate, name);
        result = RunOnce(candidate);
        if (result >= 0)
            return result;
        if (result != -2 && result != -3)
            return -1;
    }
    return -1;
}

} // namespace

// The program runs with DOS's own Ctrl-C and Ctrl-Break handling, as it would from the
// command line.
int32_t PlatformRunProgram(const char* name) {
    if (BreakTaken)
        ReleaseBreak();
    int32_t result = RunAlongPath(name);
    if (BreakTaken)
        HoldBreak();
    return result;
}
