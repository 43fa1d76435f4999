// dosprocess.cpp - conventional memory as DOS keeps it (a chain of memory control blocks),
// loading programs (MZ and COM images) with their PSP and environment, exec and termination,
// and critical errors raised through the program's int 24h handler.

#include "tools/dosmachine/internal.h"

#include "dosfacts/mz.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

const uint8_t MCB_MORE = 'M';
const uint8_t MCB_LAST = 'Z';
const uint32_t FLAG_TRAP = 0x0100;
const uint32_t FLAG_INTERRUPT = 0x0200;

struct Mcb {
    uint16_t segment; // of the control block; the block itself starts one paragraph later
    uint8_t type;
    uint16_t owner;
    uint16_t size;
};

Mcb ReadMcb(Machine* m, uint16_t segment) {
    return {segment, *Linear(m, segment, 0), PeekWord(m, segment, 1), PeekWord(m, segment, 3)};
}

void WriteMcb(Machine* m, const Mcb& mcb) {
    *Linear(m, mcb.segment, 0) = mcb.type;
    PokeWord(m, mcb.segment, 1, mcb.owner);
    PokeWord(m, mcb.segment, 3, mcb.size);
}

// Every block in order; false when the chain is broken (DOS error 7).
bool WalkArena(Machine* m, std::vector<Mcb>* chain) {
    chain->clear();
    uint32_t segment = ARENA_SEGMENT;
    for (;;) {
        if (segment >= MEMORY_BYTES / 16)
            return false;
        Mcb mcb = ReadMcb(m, static_cast<uint16_t>(segment));
        if (mcb.type != MCB_MORE && mcb.type != MCB_LAST)
            return false;
        chain->push_back(mcb);
        if (mcb.type == MCB_LAST)
            return true;
        segment += mcb.size + 1u;
    }
}

// DOS joins neighbouring free blocks when it next searches the chain.
bool Coalesce(Machine* m, std::vector<Mcb>* chain) {
    if (!WalkArena(m, chain))
        return false;
    for (size_t i = 0; i + 1 < chain->size();) {
        Mcb& here = (*chain)[i];
        const Mcb& next = (*chain)[i + 1];
        if (here.owner == 0 && next.owner == 0) {
            here.size = static_cast<uint16_t>(here.size + next.size + 1);
            here.type = next.type;
            WriteMcb(m, here);
            chain->erase(chain->begin() + static_cast<long>(i) + 1);
        } else {
            i++;
        }
    }
    return true;
}

// Cuts mcb down to paragraphs, giving the rest to a new free block behind it.
void Split(Machine* m, Mcb* mcb, uint16_t paragraphs) {
    if (mcb->size > paragraphs) {
        Mcb rest = {static_cast<uint16_t>(mcb->segment + paragraphs + 1), mcb->type, 0,
                    static_cast<uint16_t>(mcb->size - paragraphs - 1)};
        WriteMcb(m, rest);
        mcb->type = MCB_MORE;
        mcb->size = paragraphs;
    }
    WriteMcb(m, *mcb);
}

uint16_t LargestFree(const std::vector<Mcb>& chain) {
    uint16_t largest = 0;
    for (const Mcb& mcb : chain)
        if (mcb.owner == 0 && mcb.size > largest)
            largest = mcb.size;
    return largest;
}

void FreeOwnedBy(Machine* m, uint16_t psp) {
    std::vector<Mcb> chain;
    if (!WalkArena(m, &chain))
        return;
    for (Mcb& mcb : chain)
        if (mcb.owner == psp) {
            mcb.owner = 0;
            WriteMcb(m, mcb);
        }
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 1 < bytes.size() ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

// The environment strings of a block, up to and including the empty string that ends them.
std::string EnvironmentStrings(Machine* m, uint16_t segment) {
    std::string strings;
    for (uint16_t at = 0; at < 0x8000; at++) {
        char c = static_cast<char>(*Linear(m, segment, at));
        strings += c;
        if (c == 0 && (strings.size() == 1 || strings[strings.size() - 2] == 0))
            break;
    }
    if (strings.size() == 1)
        strings += '\0'; // an empty environment still ends with two NUL bytes
    return strings;
}

std::string ConfiguredStrings(Machine* m) {
    std::string strings;
    for (const auto& entry : m->tasks.env)
        strings += entry.first + "=" + entry.second + '\0';
    if (strings.empty())
        strings += '\0';
    return strings + '\0';
}

struct LoadRequest {
    DosPath exe;
    std::string environment;   // the strings, ending with the empty one
    std::vector<uint8_t> tail; // length byte, characters, CR
    const uint8_t* fcb1;
    const uint8_t* fcb2;
    uint16_t parent;
};

void WritePsp(Machine* m, const LoadRequest& request, uint16_t psp, uint16_t paragraphs,
              uint16_t env) {
    uint8_t* p = Linear(m, psp, 0);
    std::memset(p, 0, PSP_BYTES);
    p[PSP_EXIT_CALL] = 0xCD; // int 20h: a program may end by jumping to PSP:0
    p[PSP_EXIT_CALL + 1] = 0x20;
    PokeWord(m, psp, PSP_MEMORY_TOP, static_cast<uint16_t>(psp + paragraphs));
    for (int vector = 0x22; vector <= 0x24; vector++) { // restored when the program ends
        uint16_t slot = static_cast<uint16_t>(PSP_SAVED_VECTORS + (vector - 0x22) * 4);
        PokeWord(m, psp, slot, PeekWord(m, 0, static_cast<uint16_t>(vector * 4)));
        PokeWord(m, psp, static_cast<uint16_t>(slot + 2),
                 PeekWord(m, 0, static_cast<uint16_t>(vector * 4 + 2)));
    }
    PokeWord(m, psp, PSP_PARENT, request.parent);
    // The child inherits every handle of its parent.
    for (uint16_t h = 0; h < JFT_ENTRIES; h++) {
        uint8_t sft = *Linear(m, request.parent, static_cast<uint16_t>(PSP_HANDLES + h));
        p[PSP_HANDLES + h] = sft;
        if (sft < SFT_ENTRIES && m->disk.files[sft].kind != OPEN_FREE)
            m->disk.files[sft].refs++;
        else
            p[PSP_HANDLES + h] = 0xFF;
    }
    PokeWord(m, psp, PSP_ENVIRONMENT, env);
    PokeWord(m, psp, PSP_HANDLE_COUNT, JFT_ENTRIES);
    PokeWord(m, psp, PSP_HANDLE_TABLE, PSP_HANDLES);
    PokeWord(m, psp, PSP_HANDLE_TABLE + 2, psp);
    p[PSP_DOS_CALL] = 0xCD; // int 21h; retf
    p[PSP_DOS_CALL + 1] = 0x21;
    p[PSP_DOS_CALL + 2] = 0xCB;
    std::memcpy(p + PSP_FCB1, request.fcb1, 16);
    std::memcpy(p + PSP_FCB2, request.fcb2, 16);
    std::memcpy(p + PSP_COMMAND_TAIL, request.tail.data(), request.tail.size());
}

void NameBlock(Machine* m, uint16_t block, const std::string& path) {
    std::string base = path.substr(path.rfind('\\') + 1);
    base = base.substr(0, base.find('.'));
    uint8_t* name = Linear(m, static_cast<uint16_t>(block - 1), 8);
    std::memset(name, 0, 8);
    std::memcpy(name, base.data(), base.size() < 8 ? base.size() : 8);
}

// A program file as the loader needs it.
struct ExeFile {
    std::vector<uint8_t> bytes;
    bool com = false; // no MZ header: the whole file is the image, as a COM program
    MzHeader header = {};
    uint32_t headerBytes = 0;
    uint32_t imageBytes = 0;
    uint32_t need = 0, want = 0; // paragraphs, PSP included
};

// DOS goes by the file's first two bytes, never by its extension: a file without the MZ
// signature is loaded as a COM image, whatever its name. It takes the largest free block.
int ReadCom(ExeFile* exe) {
    uint32_t size = static_cast<uint32_t>(exe->bytes.size());
    if (exe->bytes.size() > MZ_COM_IMAGE_MOST)
        return DOS_NO_MEMORY;
    exe->com = true;
    exe->imageBytes = size;
    exe->need = PSP_PARAGRAPHS + (size + 2 + 15) / 16;
    exe->want = 0xFFFF;
    return 0;
}

// 0, or the DOS error: access denied when unreadable, bad format for an MZ header cut short,
// no memory for a COM image larger than a segment holds.
int ReadExe(const std::string& host, ExeFile* exe) {
    std::ifstream in(host, std::ios::binary);
    exe->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& file = exe->bytes;
    if (!in.eof() && in.fail())
        return DOS_ACCESS_DENIED;
    if (!MzHasSignature(file.data(), file.size()))
        return ReadCom(exe);
    if (!MzParse(file.data(), file.size(), &exe->header))
        return DOS_BAD_FORMAT;
    exe->headerBytes = MzHeaderBytes(exe->header);
    int64_t image = MzFileBytes(exe->header) - exe->headerBytes;
    // A file shorter than its header says loads what it has.
    if (image > static_cast<int64_t>(file.size()) - exe->headerBytes)
        image = static_cast<int64_t>(file.size()) - exe->headerBytes;
    if (image < 0)
        return DOS_BAD_FORMAT;
    exe->imageBytes = static_cast<uint32_t>(image);
    uint32_t paragraphs = PSP_PARAGRAPHS + (exe->imageBytes + 15) / 16;
    exe->need = paragraphs + exe->header.minExtra;
    exe->want = paragraphs + exe->header.maxExtra;
    if (exe->want < exe->need)
        exe->want = exe->need;
    if (exe->want > 0xFFFF)
        exe->want = 0xFFFF;
    return 0;
}

void PlaceImage(Machine* m, const ExeFile& exe, uint16_t psp, uint16_t size) {
    uint16_t loadSegment = static_cast<uint16_t>(psp + PSP_PARAGRAPHS);
    std::memcpy(Linear(m, loadSegment, 0), exe.bytes.data() + exe.headerBytes, exe.imageBytes);
    const std::vector<uint8_t>& file = exe.bytes;
    uint16_t relocations = exe.header.relocations, table = exe.header.relocationTable;
    for (uint32_t i = 0; i < relocations && table + i * MZ_RELOCATION_BYTES + 3 < file.size();
         i++) {
        uint32_t entry = table + i * MZ_RELOCATION_BYTES;
        uint16_t offset = Word(file, entry), segment = Word(file, entry + 2);
        uint16_t at = static_cast<uint16_t>(loadSegment + segment);
        PokeWord(m, at, offset, static_cast<uint16_t>(PeekWord(m, at, offset) + loadSegment));
    }
    // Code translated from an earlier program in these paragraphs must not run again.
    uc_ctl_remove_cache(m->uc, psp * 16ull, (psp + size) * 16ull);
}

// DOS's EXE loader: environment block first, then the largest free block for the program,
// cut to what its header asks for at most and refused below what it needs at least.
int LoadProgram(Machine* m, const LoadRequest& request, CpuState* start, size_t* record) {
    MachineProgram program = {DosPathText(request.exe), "", 0, 0, 0, -1, {}};
    program.tail.assign(request.tail.begin() + 1, request.tail.begin() + 1 + request.tail[0]);
    *record = m->tasks.programs.size();
    m->tasks.programs.push_back(program);
    MachineProgram& entry = m->tasks.programs.back();
    ExeFile exe;
    if ((entry.error = ReadExe(request.exe.host, &exe)) != 0)
        return entry.error;

    std::string env = request.environment;
    env += '\x01';
    env += '\0';
    env += entry.path + '\0';
    uint16_t envSegment = 0, largest = 0, psp = 0;
    if (ArenaAllocate(m, static_cast<uint16_t>((env.size() + 15) / 16), SHELL_PSP, false,
                      &envSegment, &largest))
        return entry.error = DOS_NO_MEMORY;
    std::vector<Mcb> chain;
    Coalesce(m, &chain);
    largest = LargestFree(chain);
    if (exe.need > 0xFFFF || largest < exe.need) {
        ArenaFree(m, envSegment);
        return entry.error = DOS_NO_MEMORY;
    }
    uint16_t size = static_cast<uint16_t>(largest < exe.want ? largest : exe.want);
    ArenaAllocate(m, size, SHELL_PSP, true, &psp, &largest);
    PokeWord(m, static_cast<uint16_t>(envSegment - 1), 1, psp);
    PokeWord(m, static_cast<uint16_t>(psp - 1), 1, psp);
    NameBlock(m, psp, entry.path);
    std::memcpy(Linear(m, envSegment, 0), env.data(), env.size());
    WritePsp(m, request, psp, size, envSegment);
    PlaceImage(m, exe, psp, size);

    *start = CpuState();
    entry.psp = psp;
    entry.paragraphs = size;
    start->eflags = FLAG_INTERRUPT | 0x0002;
    start->ds = start->es = psp;
    if (exe.com) {
        // All segments at the PSP, the stack at the top of the segment (or of the block, when
        // that is smaller) holding a 0 word, so that a near return reaches the PSP's int 20h.
        start->cs = start->ss = psp;
        start->eip = 0x100;
        start->esp = size >= 0x1000 ? 0xFFFE : static_cast<uint32_t>(size) * 16 - 2;
        PokeWord(m, psp, static_cast<uint16_t>(start->esp), 0);
        return 0;
    }
    uint16_t loadSegment = static_cast<uint16_t>(psp + PSP_PARAGRAPHS);
    start->cs = static_cast<uint16_t>(loadSegment + exe.header.cs);
    start->eip = exe.header.ip;
    start->ss = static_cast<uint16_t>(loadSegment + exe.header.ss);
    start->esp = exe.header.sp;
    return 0;
}

const uint8_t BLANK_FCB[16] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

std::vector<uint8_t> TailBytes(const std::string& chars) {
    std::string cut = chars.substr(0, 126);
    std::vector<uint8_t> tail;
    tail.push_back(static_cast<uint8_t>(cut.size()));
    for (char c : cut)
        tail.push_back(static_cast<uint8_t>(c));
    tail.push_back(0x0D);
    return tail;
}

// An int 21h that fails through a critical error returns like this (DOS 3.3 and later).
void ApplyFail(Machine* m, uint8_t function) {
    if (function >= 0x38) {
        SetReg16(m, UC_X86_REG_AX, DOS_FAIL_ON_CRITICAL);
        SetCarry(m, true);
    } else if (function == 0x36) {
        SetReg16(m, UC_X86_REG_AX, 0xFFFF);
    } else if ((function >= 0x0F && function <= 0x17) || (function >= 0x21 && function <= 0x24) ||
               function == 0x27 || function == 0x28) {
        SetReg8(m, UC_X86_REG_AL, 0xFF);
    }
}

// Error locus bits of AH for an int 24h: where on the disk DOS was working.
uint8_t ErrorArea(uint8_t function) {
    if (function == 0x36)
        return 1; // the FAT, which DOS reads to count free clusters
    if (function == 0x3F || function == 0x40)
        return 3; // file data
    return 2;     // the directory
}

} // namespace

uint16_t CurrentPsp(const Machine* m) {
    return m->tasks.processes.empty() ? SHELL_PSP : m->tasks.processes.back().psp;
}

void InitArena(Machine* m) {
    uint16_t top = static_cast<uint16_t>(m->tasks.memoryBytes / 16);
    uint16_t size = top > ARENA_SEGMENT + 1 ? static_cast<uint16_t>(top - ARENA_SEGMENT - 1) : 0;
    WriteMcb(m, {ARENA_SEGMENT, MCB_LAST, 0, size});
}

int ArenaAllocate(Machine* m, uint16_t paragraphs, uint16_t owner, bool largest, uint16_t* segment,
                  uint16_t* largestFree) {
    std::vector<Mcb> chain;
    if (!Coalesce(m, &chain))
        return DOS_ARENA_DAMAGED;
    Mcb* chosen = nullptr;
    for (Mcb& mcb : chain) {
        if (mcb.owner != 0 || mcb.size < paragraphs)
            continue;
        if (!chosen || (largest && mcb.size > chosen->size))
            chosen = &mcb;
        if (!largest)
            break;
    }
    if (!chosen) {
        *largestFree = LargestFree(chain);
        return DOS_NO_MEMORY;
    }
    chosen->owner = owner;
    Split(m, chosen, paragraphs);
    *segment = static_cast<uint16_t>(chosen->segment + 1);
    return 0;
}

int ArenaFree(Machine* m, uint16_t segment) {
    std::vector<Mcb> chain;
    if (!WalkArena(m, &chain))
        return DOS_ARENA_DAMAGED;
    for (Mcb& mcb : chain)
        if (mcb.segment + 1 == segment) {
            mcb.owner = 0;
            WriteMcb(m, mcb);
            return 0;
        }
    return DOS_INVALID_BLOCK;
}

int ArenaResize(Machine* m, uint16_t segment, uint16_t paragraphs, uint16_t* largestFree) {
    std::vector<Mcb> chain;
    if (!Coalesce(m, &chain))
        return DOS_ARENA_DAMAGED;
    for (size_t i = 0; i < chain.size(); i++) {
        Mcb& mcb = chain[i];
        if (mcb.segment + 1 != segment)
            continue;
        bool nextFree = i + 1 < chain.size() && chain[i + 1].owner == 0;
        uint32_t room = mcb.size + (nextFree ? chain[i + 1].size + 1u : 0u);
        if (paragraphs > room) {
            *largestFree = static_cast<uint16_t>(room);
            return DOS_NO_MEMORY;
        }
        if (paragraphs > mcb.size) {
            mcb.size = static_cast<uint16_t>(room);
            mcb.type = chain[i + 1].type;
        }
        Split(m, &mcb, paragraphs);
        return 0;
    }
    return DOS_INVALID_BLOCK;
}

int StartFirstProgram(Machine* m, const std::string& dosPath, const std::string& tail) {
    // The shell that "started" the program: its handles are AUX, CON x3 and PRN.
    uint8_t* shell = Linear(m, SHELL_PSP, 0);
    shell[PSP_EXIT_CALL] = 0xCD;
    shell[PSP_EXIT_CALL + 1] = 0x20;
    PokeWord(m, SHELL_PSP, PSP_PARENT, SHELL_PSP);
    const uint8_t jft[5] = {1, 1, 1, 0, 2};
    std::memset(shell + PSP_HANDLES, 0xFF, JFT_ENTRIES);
    std::memcpy(shell + PSP_HANDLES, jft, sizeof jft);
    m->disk.files[0].refs = 1;
    m->disk.files[1].refs = 3;
    m->disk.files[2].refs = 1;

    LoadRequest request;
    int error = ResolvePath(m, dosPath, &request.exe);
    if (error)
        return error;
    if (!request.exe.parentExists)
        return DOS_PATH_NOT_FOUND;
    if (!request.exe.exists)
        return DOS_FILE_NOT_FOUND;
    if (request.exe.isDir)
        return DOS_ACCESS_DENIED;
    request.environment = ConfiguredStrings(m);
    request.tail = TailBytes(tail);
    request.fcb1 = request.fcb2 = BLANK_FCB;
    request.parent = SHELL_PSP;
    CpuState start;
    size_t record = 0;
    error = LoadProgram(m, request, &start, &record);
    if (error)
        return error;
    m->tasks.processes.push_back({m->tasks.programs[record].psp, record, CpuState()});
    LoadCpu(m, start);
    return 0;
}

void DosExec(Machine* m) {
    uint8_t function = Reg8(m, UC_X86_REG_AL);
    if (function != 0)
        return Unsupported(m, "int 21h AX=4B" + HexByte(function) + "h");
    LoadRequest request;
    uint16_t es = Reg16(m, UC_X86_REG_ES), bx = Reg16(m, UC_X86_REG_BX);
    std::string name = ReadAsciiz(m, Reg16(m, UC_X86_REG_DS), Reg16(m, UC_X86_REG_DX));
    int error = ResolvePath(m, name, &request.exe);
    if (!error && CriticalCheck(m, request.exe.drive, false, false))
        return;
    if (!error)
        error = !request.exe.parentExists ? 3 : !request.exe.exists ? 2 : request.exe.isDir ? 5 : 0;
    if (error) {
        m->tasks.programs.push_back(
            {request.exe.drive < 0 ? name : DosPathText(request.exe), "", error, 0, 0, -1, {}});
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(error));
        return SetCarry(m, true);
    }
    uint16_t env = PeekWord(m, es, bx);
    request.environment =
        EnvironmentStrings(m, env ? env : PeekWord(m, CurrentPsp(m), PSP_ENVIRONMENT));
    const uint8_t* tail = Linear(m, PeekWord(m, es, bx + 4), PeekWord(m, es, bx + 2));
    std::string chars(reinterpret_cast<const char*>(tail + 1), tail[0] < 127 ? tail[0] : 127);
    request.tail = TailBytes(chars);
    request.fcb1 = Linear(m, PeekWord(m, es, bx + 8), PeekWord(m, es, bx + 6));
    request.fcb2 = Linear(m, PeekWord(m, es, bx + 12), PeekWord(m, es, bx + 10));
    request.parent = CurrentPsp(m);
    CpuState parent, start;
    SaveCpu(m, &parent);
    size_t record = 0;
    error = LoadProgram(m, request, &start, &record);
    if (error) {
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(error));
        return SetCarry(m, true);
    }
    m->tasks.processes.push_back({m->tasks.programs[record].psp, record, parent});
    LoadCpu(m, start);
}

void Terminate(Machine* m, uint8_t code, uint8_t type) {
    if (m->tasks.processes.empty())
        return Stop(m, "a program ended with no program running");
    m->tasks.pending.active = false;
    Process ending = m->tasks.processes.back();
    uint16_t parent = PeekWord(m, ending.psp, PSP_PARENT);
    for (uint16_t h = 0; h < JFT_ENTRIES; h++) {
        uint8_t* slot = Linear(m, ending.psp, static_cast<uint16_t>(PSP_HANDLES + h));
        if (*slot != *Linear(m, parent, static_cast<uint16_t>(PSP_HANDLES + h)))
            m->tasks.programs[ending.program].handlesChanged.push_back(h);
        if (*slot < SFT_ENTRIES && m->disk.files[*slot].kind != OPEN_FREE)
            ReleaseSft(m, *slot);
        *slot = 0xFF;
    }
    for (int vector = 0x22; vector <= 0x24; vector++) {
        uint16_t slot = static_cast<uint16_t>(PSP_SAVED_VECTORS + (vector - 0x22) * 4);
        PokeWord(m, 0, static_cast<uint16_t>(vector * 4), PeekWord(m, ending.psp, slot));
        PokeWord(m, 0, static_cast<uint16_t>(vector * 4 + 2),
                 PeekWord(m, ending.psp, static_cast<uint16_t>(slot + 2)));
    }
    FreeOwnedBy(m, ending.psp);
    uint16_t word = static_cast<uint16_t>(type << 8 | code);
    m->tasks.lastReturnCode = word;
    m->tasks.programs[ending.program].returnCode = word;
    m->tasks.processes.pop_back();
    if (m->tasks.processes.empty()) {
        m->ended = true;
        m->result = {MACHINE_EXITED, code, type, ""};
        uc_emu_stop(m->uc);
        return;
    }
    LoadCpu(m, ending.parent);
    SetCarry(m, false);
}

void DosAllocate(Machine* m) {
    uint16_t segment = 0, largest = 0;
    int error = ArenaAllocate(m, Reg16(m, UC_X86_REG_BX), CurrentPsp(m), false, &segment, &largest);
    if (error) {
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(error));
        SetReg16(m, UC_X86_REG_BX, largest);
        return SetCarry(m, true);
    }
    SetReg16(m, UC_X86_REG_AX, segment);
    SetCarry(m, false);
}

void DosRelease(Machine* m) {
    int error = ArenaFree(m, Reg16(m, UC_X86_REG_ES));
    if (error)
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(error));
    SetCarry(m, error != 0);
}

void DosResize(Machine* m) {
    uint16_t largest = 0;
    int error = ArenaResize(m, Reg16(m, UC_X86_REG_ES), Reg16(m, UC_X86_REG_BX), &largest);
    if (error) {
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(error));
        if (error == DOS_NO_MEMORY)
            SetReg16(m, UC_X86_REG_BX, largest);
    }
    SetCarry(m, error != 0);
}

// ---- critical errors ----

bool CriticalCheck(Machine* m, int drive, bool freeSpaceQuery, bool write) {
    Drive& d = m->disk.drives[drive];
    if (d.critical == MACHINE_CRITICAL_NONE ||
        (d.critical == MACHINE_CRITICAL_FREE_SPACE && !freeSpaceQuery))
        return false;
    if (d.criticalLeft > 0 && --d.criticalLeft == 0)
        d.critical = MACHINE_CRITICAL_NONE;
    CriticalRaise(m, drive, write, DOS_CRITICAL_NOT_READY);
    return true;
}

void CriticalRaise(Machine* m, int drive, bool write, uint8_t error) {
    m->disk.drives[drive].criticalErrors++;
    uint8_t function = Reg8(m, UC_X86_REG_AH);
    std::string what = "critical error on drive " + std::string(1, static_cast<char>('A' + drive)) +
                       ": in int 21h AH=" + HexByte(function) + "h";
    if (VectorIsDefault(m, 0x24)) {
        m->notes.push_back(what + " failed: the program has no int 24h handler");
        return ApplyFail(m, function);
    }
    if (m->tasks.pending.active)
        return Stop(m, what + " while its handler runs");
    m->tasks.pending.active = true;
    m->tasks.pending.function = function;
    SaveCpu(m, &m->tasks.pending.call);
    // The frame DOS leaves on the program's stack, read from the top of the int 24h call:
    // IP CS FLAGS of int 24h | AX BX CX DX SI DI BP DS ES | IP CS FLAGS of the int 21h.
    const CpuState& call = m->tasks.pending.call;
    const uint32_t frame[] = {call.eflags, call.cs,  call.eip,    call.es,     call.ds,
                              call.ebp,    call.edi, call.esi,    call.edx,    call.ecx,
                              call.ebx,    call.eax, call.eflags, ROM_SEGMENT, CRITICAL_RETURN};
    for (uint32_t value : frame)
        Push(m, static_cast<uint16_t>(value));
    uint8_t allowed = 0x18; // fail and retry; ignore is not offered, so DOS fails it
    SetReg8(m, UC_X86_REG_AH,
            static_cast<uint8_t>(allowed | ErrorArea(function) << 1 | (write ? 1 : 0)));
    SetReg8(m, UC_X86_REG_AL, static_cast<uint8_t>(drive));
    SetReg16(m, UC_X86_REG_DI, error);
    SetReg16(m, UC_X86_REG_BP, DOS_SEGMENT);
    SetReg16(m, UC_X86_REG_SI, DEVICE_HEADER);
    uint32_t flags = call.eflags & ~(FLAG_INTERRUPT | FLAG_TRAP);
    uc_reg_write(m->uc, UC_X86_REG_EFLAGS, &flags);
    SetReg16(m, UC_X86_REG_CS, PeekWord(m, 0, 0x24 * 4 + 2));
    SetReg16(m, UC_X86_REG_IP, PeekWord(m, 0, 0x24 * 4));
}

void CriticalReturn(Machine* m) {
    if (!m->tasks.pending.active)
        return Stop(m, "an int 24h handler returned to DOS with no critical error pending");
    uint8_t action = Reg8(m, UC_X86_REG_AL);
    m->tasks.pending.active = false;
    LoadCpu(m, m->tasks.pending.call);
    switch (action) {
    case 1:
        return DosService(m);
    case 2:
        m->notes.push_back("the int 24h handler chose abort");
        return Terminate(m, 0, 2);
    case 0:
        m->notes.push_back("the int 24h handler chose ignore, which was not allowed: failed");
        return ApplyFail(m, m->tasks.pending.function);
    case 3:
        return ApplyFail(m, m->tasks.pending.function);
    default:
        Stop(m, "the int 24h handler returned AL=" + HexByte(action) + "h");
    }
}

// A handler that leaves by its own way makes a DOS call from outside the few that are
// allowed inside int 24h; DOS then forgets the error.
void CancelPendingCritical(Machine* m) {
    m->tasks.pending.active = false;
}
