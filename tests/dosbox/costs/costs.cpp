// costs - does N of one thing, for each of the kinds of work the installer does, and writes
// down how long each took in the PC's own time, so that bench/dos/dosbox_costs.py can tell
// what DOSBox charges for each beyond one cycle an instruction. Not a test: a measurement.
//
// The time is the BIOS tick count at 0040:006Ch (18.2 a second), which DOSBox advances from
// its emulated timer: at a fixed cycle setting a tick is the same number of cycles however
// busy the host is. Each trial starts on a tick's edge and runs for a few seconds, so a tick
// either way is 1 or 2 %. For the host's side, each trial ends by creating its own file
// RNN.TXT on the current drive holding "name count ticks file-bytes"; the driver notes the
// wall-clock moment each file appears. The file trials read and write COSTS.DAT on C: (a
// FAT image) or D: (a mounted folder): in place (each call behind a seek to the start), or
// in order through the file, a write making it longer each time.
//
// Every trial's loop ends with DEC and JNZ, two instructions an iteration; "loop" alone
// gives what they cost.

#include "base/format.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

const uint16_t BLOCK_BYTES = 16384;
const uint16_t VIDEO_SEGMENT = 0xB800;

uint8_t* Block;
int16_t DataFile = -1;

uint16_t Ticks() {
    return DosFarWord(0x40, 0x6C);
}

// Each takes the count in ECX, which its loop counts down to 0.
void Loop(uint32_t n) {
    asm volatile("1: dec %%ecx\n\tjnz 1b" : "+c"(n) : : "cc");
}

void Nops(uint32_t n) {
    asm volatile("1: nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 :
                 : "cc");
}

void KeyPoll(uint32_t n) {
    asm volatile("1: mov $0x0100, %%ax\n\tint $0x16\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 :
                 : "ax", "cc", "memory");
}

void DosVersion(uint32_t n) {
    asm volatile(
        "1: mov $0x3000, %%ax\n\tpush %%ecx\n\tint $0x21\n\tpop %%ecx\n\tdec %%ecx\n\tjnz 1b"
        : "+c"(n)
        :
        : "ax", "bx", "cc", "memory");
}

void Movsb(uint32_t n) {
    uint16_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Block));
    asm volatile("1: mov %w1, %%si\n\tmov %w1, %%di\n\tpush %%ecx\n\tmov $8192, %%ecx\n\t"
                 "rep movsb\n\tpop %%ecx\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 : "r"(at)
                 : "si", "di", "cc", "memory");
}

void Movsd(uint32_t n) {
    uint16_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Block));
    asm volatile("1: mov %w1, %%si\n\tmov %w1, %%di\n\tpush %%ecx\n\tmov $2048, %%ecx\n\t"
                 "rep movsl\n\tpop %%ecx\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 : "r"(at)
                 : "si", "di", "cc", "memory");
}

// A word to video memory and to the data segment, one MOV each.
void VideoWord(uint32_t n) {
    asm volatile("mov %w1, %%gs\n\t1: movw $0x0720, %%gs:3998\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 : "r"(VIDEO_SEGMENT)
                 : "cc", "memory");
}

void DataWord(uint32_t n) {
    uint32_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Block));
    asm volatile("1: movw $0x0720, (%k1)\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 : "r"(at)
                 : "cc", "memory");
}

// The VGA's status port, which programs read; nothing changes on the screen.
void PortIn(uint32_t n) {
    asm volatile("mov $0x3DA, %%dx\n\t1: in %%dx, %%al\n\tdec %%ecx\n\tjnz 1b"
                 : "+c"(n)
                 :
                 : "ax", "dx", "cc");
}

// Each iteration puts the file back to its start (int 21h 4200h) when rewind is 1, then,
// unless ax is 0, makes the call ax names for bytes bytes at Block: with rewind 0, the
// calls go through the file in order, a write making it longer each time.
// The call's figures, in fixed places: the loop's pushes move the stack under it.
uint16_t CallAx, CallHandle, CallBytes, CallAt, CallRewind;

void FileCall(uint32_t n, uint16_t ax, uint16_t bytes, uint16_t rewind) {
    CallAx = ax;
    CallHandle = static_cast<uint16_t>(DataFile);
    CallBytes = bytes;
    CallAt = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Block));
    CallRewind = rewind;
    asm volatile("1: cmpw $0, %1\n\tjz 3f\n\tmov $0x4200, %%ax\n\tmov %2, %%bx\n\t"
                 "xor %%cx, %%cx\n\txor %%dx, %%dx\n\tint $0x21\n\t3: cmpw $0, %3\n\tjz 2f\n\t"
                 "mov %3, %%ax\n\tmov %2, %%bx\n\tmov %4, %%cx\n\tmov %5, %%dx\n\t"
                 "int $0x21\n\t2: dec %%edi\n\tjnz 1b"
                 : "+D"(n)
                 : "m"(CallRewind), "m"(CallHandle), "m"(CallAx), "m"(CallBytes), "m"(CallAt)
                 : "ax", "bx", "cx", "dx", "cc", "memory");
}

// A create deletes the file first: DOSBox 0.74 may keep a file's clusters when a create
// cuts it to nothing, and the trials' files would fill the image.
int16_t Handle(uint16_t ax, const char* path) {
    DosRegs r = {0x4100, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path)), 0, 0, 0};
    if (ax == 0x3C00)
        DosInt21(&r);
    r = {ax, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path)), 0, 0, 0};
    DosInt21(&r);
    return r.carry ? -1 : static_cast<int16_t>(r.ax);
}

// The file's length, for the report: what the trial's writes made of it.
uint32_t Close() {
    DosRegs r = {0x4202, static_cast<uint16_t>(DataFile), 0, 0, 0, 0, 0};
    DosInt21(&r);
    uint32_t length = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    r = {0x3E00, static_cast<uint16_t>(DataFile), 0, 0, 0, 0, 0};
    DosInt21(&r);
    DataFile = -1;
    return length;
}

struct Trial {
    const char* name;
    void (*run)(uint32_t);
    uint32_t count;
    uint16_t open; // 0, or the DOS call that opens the file for it (3C00h create, 3D0xh open)
    const char* path;
    // A file trial (run null) is FileCall's with these figures.
    uint16_t ax;
    uint16_t bytes;
    uint16_t rewind;
};

const char* const IMAGE_FILE = "C:\\COSTS.DAT";
const char* const FOLDER_FILE = "D:\\COSTS.DAT";

// About 5 s each at 3,000 cycles a millisecond.
const Trial TRIALS[] = {
    {"loop", Loop, 7500000, 0, nullptr, 0, 0, 0},
    {"nop8", Nops, 1500000, 0, nullptr, 0, 0, 0},
    {"int16-poll", KeyPoll, 1000000, 0, nullptr, 0, 0, 0},
    {"int21-version", DosVersion, 1000000, 0, nullptr, 0, 0, 0},
    {"movsb-8k", Movsb, 1800, 0, nullptr, 0, 0, 0},
    {"movsd-2k", Movsd, 7000, 0, nullptr, 0, 0, 0},
    {"video-word", VideoWord, 7500000, 0, nullptr, 0, 0, 0},
    {"data-word", DataWord, 7500000, 0, nullptr, 0, 0, 0},
    {"port-in", PortIn, 3000000, 0, nullptr, 0, 0, 0},
    {"seek", nullptr, 300000, 0x3C00, IMAGE_FILE, 0, 0, 1},
    {"write-512", nullptr, 10000, 0x3D02, IMAGE_FILE, 0x4000, 512, 1},
    {"write-16k", nullptr, 6000, 0x3D02, IMAGE_FILE, 0x4000, BLOCK_BYTES, 1},
    {"read-512", nullptr, 10000, 0x3D00, IMAGE_FILE, 0x3F00, 512, 1},
    {"read-16k", nullptr, 6000, 0x3D00, IMAGE_FILE, 0x3F00, BLOCK_BYTES, 1},
    {"append-16k", nullptr, 3000, 0x3C00, IMAGE_FILE, 0x4000, BLOCK_BYTES, 0},
    {"stream-16k", nullptr, 3000, 0x3D00, IMAGE_FILE, 0x3F00, BLOCK_BYTES, 0},
    {"append-512", nullptr, 20000, 0x3C00, IMAGE_FILE, 0x4000, 512, 0},
    {"stream-512", nullptr, 20000, 0x3D00, IMAGE_FILE, 0x3F00, 512, 0},
    {"append-4k", nullptr, 10000, 0x3C00, IMAGE_FILE, 0x4000, 4096, 0},
    {"stream-2k", nullptr, 20000, 0x3D00, IMAGE_FILE, 0x3F00, 2048, 0},
    {"d-append-4k", nullptr, 10000, 0x3C00, FOLDER_FILE, 0x4000, 4096, 0},
    {"d-stream-2k", nullptr, 20000, 0x3D00, FOLDER_FILE, 0x3F00, 2048, 0},
    {"d-append-16k", nullptr, 3000, 0x3C00, FOLDER_FILE, 0x4000, BLOCK_BYTES, 0},
    {"d-stream-16k", nullptr, 3000, 0x3D00, FOLDER_FILE, 0x3F00, BLOCK_BYTES, 0},
    {"d-stream-1k", nullptr, 20000, 0x3D00, FOLDER_FILE, 0x3F00, 1024, 0},
    {"append-6k", nullptr, 6000, 0x3C00, IMAGE_FILE, 0x4000, 6000, 0},
};

// Writes the trial's line into its own file, RNN.TXT; the file appearing marks the end.
void Report(uint16_t index, const Trial& trial, uint16_t ticks, uint32_t fileBytes) {
    char name[16], line[64];
    FormatString(name, sizeof name, "R%02u.TXT", index);
    int length = FormatString(line, sizeof line, "%s %lu %u %lu\r\n", trial.name, trial.count,
                              ticks, fileBytes);
    Stream* out = StreamCreate(name);
    if (out) {
        StreamWrite(line, 1, static_cast<uint16_t>(length), out);
        StreamClose(out);
    }
    PlatformConsoleLine(line);
}

} // namespace

int ProgramMain(int, char**) {
    Block = static_cast<uint8_t*>(PlatformAlloc(BLOCK_BYTES));
    if (!Block)
        return 1;
    for (uint16_t i = 0; i < BLOCK_BYTES; i++)
        Block[i] = static_cast<uint8_t>(i * 7);
    uint16_t index = 0;
    for (const Trial& trial : TRIALS) {
        if (trial.open) {
            DataFile = Handle(trial.open, trial.path);
            if (DataFile < 0)
                return 2;
        }
        uint16_t start = Ticks();
        while (Ticks() == start) {
        }
        start = Ticks();
        if (trial.run)
            trial.run(trial.count);
        else
            FileCall(trial.count, trial.ax, trial.bytes, trial.rewind);
        uint16_t ticks = static_cast<uint16_t>(Ticks() - start);
        uint32_t length = trial.open ? Close() : 0;
        Report(index++, trial, ticks, length);
    }
    return 0;
}
