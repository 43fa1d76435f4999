// machine.cpp - the CPU, the interrupt dispatch, the ports and what the run leaves for the
// caller. The keyboard is keys.cpp's, the screen and the VGA screen.cpp's.

#include "tools/dosmachine/internal.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Stops uc_emu_start only if the machine asks it to; no emulated address gets this far.
const uint64_t RUN_UNTIL = 0xFFFFFFFFull;

const uint32_t FLAG_CARRY = 0x0001;
const uint32_t FLAG_ZERO = 0x0040;
const uint32_t FLAG_TRAP = 0x0100;
const uint32_t FLAG_INTERRUPT = 0x0200;

Machine* Owner(void* user) {
    return static_cast<Machine*>(user);
}

uint8_t* Bytes(Machine* m, uint32_t linear) {
    return m->ram.data() + linear;
}

} // namespace

uint8_t* Ram(Machine* m, uint32_t linear) {
    return Bytes(m, linear);
}

std::string Location(Machine* m) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", Reg16(m, UC_X86_REG_CS), Reg16(m, UC_X86_REG_IP));
    return text;
}

// What the CPU does for "int n" when the program owns the vector.
void Deliver(Machine* m, uint8_t number) {
    uint32_t flags = 0;
    uc_reg_read(m->uc, UC_X86_REG_EFLAGS, &flags);
    Push(m, CpuPushedFlags(m, static_cast<uint16_t>(flags)));
    Push(m, Reg16(m, UC_X86_REG_CS));
    Push(m, Reg16(m, UC_X86_REG_IP));
    flags &= ~(FLAG_INTERRUPT | FLAG_TRAP);
    uc_reg_write(m->uc, UC_X86_REG_EFLAGS, &flags);
    SetReg16(m, UC_X86_REG_CS, PeekWord(m, 0, number * 4 + 2));
    SetReg16(m, UC_X86_REG_IP, PeekWord(m, 0, number * 4));
}

namespace {

// ---- ports ----

uint32_t OnPortIn(uc_engine*, uint32_t port, int size, void* user) {
    Machine* m = Owner(user);
    uint8_t value = 0;
    if (size == 1 && VgaPortIn(m, static_cast<uint16_t>(port), &value))
        return value;
    Unsupported(m, "in port " + std::to_string(size * 8) + "-bit 0x" + HexByte(port >> 8) +
                       HexByte(port & 0xFF));
    return 0xFF;
}

void OnPortOut(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    Machine* m = Owner(user);
    if (size == 1 && VgaPortOut(m, static_cast<uint16_t>(port), static_cast<uint8_t>(value)))
        return;
    Unsupported(m, "out port " + std::to_string(size * 8) + "-bit 0x" + HexByte(port >> 8) +
                       HexByte(port & 0xFF));
}

// ---- dispatch ----

void OnInterrupt(uc_engine*, uint32_t number, void* user) {
    Machine* m = Owner(user);
    uint16_t cs = Reg16(m, UC_X86_REG_CS), ip = Reg16(m, UC_X86_REG_IP);
    if (cs == ROM_SEGMENT && number == CRITICAL_RETURN_INT && ip == CRITICAL_RETURN + 2)
        return CriticalReturn(m);
    if (cs == ROM_SEGMENT && number == BREAK_RETURN_INT && ip == BREAK_RETURN + 2)
        return BreakReturn(m);
    bool fromStub = cs == ROM_SEGMENT && ip == number * STUB_BYTES + 2;
    if (!fromStub && !VectorIsDefault(m, static_cast<uint8_t>(number)))
        return Deliver(m, static_cast<uint8_t>(number));
    switch (number) {
    case 0x10:
        return VideoService(m);
    case 0x16:
        return KeyboardService(m);
    case 0x20:
        return Terminate(m, 0, 0);
    case 0x21:
        return DosService(m);
    default:
        if (number < 8)
            return Stop(m, "cpu exception " + std::to_string(number) + " at " + Location(m));
        Unsupported(m, "int " + HexByte(number) + "h");
    }
}

void OnBlock(uc_engine*, uint64_t, uint32_t, void* user) {
    Machine* m = Owner(user);
    if (++m->steps > m->stepLimit)
        Stop(m, "step limit of " + std::to_string(m->stepLimit) + " reached at " + Location(m));
}

// The emulator runs a repeated string instruction as one pass per repetition and then once
// more, to find CX at 0 and leave. That last pass repeats nothing and is not counted; a
// repeated string instruction met with CX at 0 is still one instruction.
bool IsRepeatPass(Machine* m, const MachineForm& form) {
    if (!form.repeat)
        return false;
    uint16_t op = form.opcode;
    if (op < 0xA4 || op > 0xAF || op == 0xA8 || op == 0xA9) // movs cmps stos lods scas
        return false;
    uint64_t cx = 0;
    uc_reg_read(m->uc, form.address32 ? UC_X86_REG_ECX : UC_X86_REG_CX, &cx);
    return cx == 0;
}

void OnInstruction(uc_engine*, uint64_t address, uint32_t size, void* user) {
    Machine* m = Owner(user);
    bool again = address == m->lastInstruction;
    m->lastInstruction = address;
    if (address + size > MEMORY_BYTES)
        return void(m->instructions++);
    const uint8_t* code = Bytes(m, static_cast<uint32_t>(address));
    MachineForm form = MachineDecodeForm(code, size);
    if (again && IsRepeatPass(m, form))
        return;
    m->instructions++;
    m->forms[MachineFormIndex(form)]++;
    if (!m->byAddress.empty())
        m->byAddress[address]++;
}

void InitMemory(Machine* m) {
    std::fill(m->ram.begin(), m->ram.end(), 0);
    for (unsigned n = 0; n < 256; n++) {
        uint8_t* stub = Linear(m, ROM_SEGMENT, static_cast<uint16_t>(n * STUB_BYTES));
        const uint8_t code[STUB_BYTES] = {
            0xCD, static_cast<uint8_t>(n), 0xCA, 0x02, 0x00, 0x90, 0x90, 0x90};
        std::memcpy(stub, code, STUB_BYTES);
        PokeWord(m, 0, static_cast<uint16_t>(n * 4), static_cast<uint16_t>(n * STUB_BYTES));
        PokeWord(m, 0, static_cast<uint16_t>(n * 4 + 2), ROM_SEGMENT);
    }
    uint8_t* back = Linear(m, ROM_SEGMENT, CRITICAL_RETURN);
    back[0] = 0xCD;
    back[1] = CRITICAL_RETURN_INT;
    back[2] = 0xF4;
    uint8_t* breakBack = Linear(m, ROM_SEGMENT, BREAK_RETURN);
    breakBack[0] = 0xCD;
    breakBack[1] = BREAK_RETURN_INT;
    breakBack[2] = 0xF4;
    PokeWord(m, 0, BDA_MEMORY_KIB, static_cast<uint16_t>(m->tasks.memoryBytes / 1024));
    VideoInit(m);
    // A block device header, so int 24h handlers that look at BP:SI find one.
    uint8_t* device = Linear(m, DOS_SEGMENT, DEVICE_HEADER);
    std::memset(device, 0xFF, 4);
    PokeWord(m, DOS_SEGMENT, DEVICE_HEADER + 4, 0x0000);
    device[10] = DRIVES;
}

void CloseHostFiles(Machine* m) {
    for (OpenFile& file : m->disk.files) {
        if (file.fd >= 0)
            close(file.fd);
        file = OpenFile();
    }
}

} // namespace

// ---- CPU access ----

uint16_t Reg16(Machine* m, int reg) {
    uint64_t value = 0;
    uc_reg_read(m->uc, reg, &value);
    return static_cast<uint16_t>(value);
}

void SetReg16(Machine* m, int reg, uint16_t value) {
    uc_reg_write(m->uc, reg, &value);
}

uint8_t Reg8(Machine* m, int reg) {
    uint64_t value = 0;
    uc_reg_read(m->uc, reg, &value);
    return static_cast<uint8_t>(value);
}

void SetReg8(Machine* m, int reg, uint8_t value) {
    uc_reg_write(m->uc, reg, &value);
}

static void SetFlag(Machine* m, uint32_t flag, bool on) {
    uint32_t flags = 0;
    uc_reg_read(m->uc, UC_X86_REG_EFLAGS, &flags);
    flags = on ? flags | flag : flags & ~flag;
    uc_reg_write(m->uc, UC_X86_REG_EFLAGS, &flags);
}

void SetCarry(Machine* m, bool on) {
    SetFlag(m, FLAG_CARRY, on);
}

void SetZero(Machine* m, bool on) {
    SetFlag(m, FLAG_ZERO, on);
}

uint8_t* Linear(Machine* m, uint16_t segment, uint16_t offset) {
    return Bytes(m, static_cast<uint32_t>(segment) * 16 + offset);
}

uint16_t PeekWord(Machine* m, uint16_t segment, uint16_t offset) {
    uint8_t* at = Linear(m, segment, offset);
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void PokeWord(Machine* m, uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t* at = Linear(m, segment, offset);
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

std::string ReadAsciiz(Machine* m, uint16_t segment, uint16_t offset, size_t limit) {
    std::string text;
    for (size_t i = 0; i < limit; i++) {
        uint8_t c = *Linear(m, segment, static_cast<uint16_t>(offset + i));
        if (c == 0)
            break;
        text += static_cast<char>(c);
    }
    return text;
}

bool VectorIsDefault(Machine* m, uint8_t number) {
    return PeekWord(m, 0, number * 4) == number * STUB_BYTES &&
           PeekWord(m, 0, number * 4 + 2) == ROM_SEGMENT;
}

void Push(Machine* m, uint16_t value) {
    uint16_t sp = static_cast<uint16_t>(Reg16(m, UC_X86_REG_SP) - 2);
    SetReg16(m, UC_X86_REG_SP, sp);
    PokeWord(m, Reg16(m, UC_X86_REG_SS), sp, value);
}

namespace {
struct RegisterSlot {
    int reg;
    size_t offset;
    bool wide;
};
const RegisterSlot CPU_SLOTS[] = {
    {UC_X86_REG_EAX, offsetof(CpuState, eax), true},
    {UC_X86_REG_EBX, offsetof(CpuState, ebx), true},
    {UC_X86_REG_ECX, offsetof(CpuState, ecx), true},
    {UC_X86_REG_EDX, offsetof(CpuState, edx), true},
    {UC_X86_REG_ESI, offsetof(CpuState, esi), true},
    {UC_X86_REG_EDI, offsetof(CpuState, edi), true},
    {UC_X86_REG_EBP, offsetof(CpuState, ebp), true},
    {UC_X86_REG_ESP, offsetof(CpuState, esp), true},
    {UC_X86_REG_EFLAGS, offsetof(CpuState, eflags), true},
    {UC_X86_REG_CS, offsetof(CpuState, cs), false},
    {UC_X86_REG_DS, offsetof(CpuState, ds), false},
    {UC_X86_REG_ES, offsetof(CpuState, es), false},
    {UC_X86_REG_FS, offsetof(CpuState, fs), false},
    {UC_X86_REG_GS, offsetof(CpuState, gs), false},
    {UC_X86_REG_SS, offsetof(CpuState, ss), false},
    {UC_X86_REG_EIP, offsetof(CpuState, eip), true}, // last: after CS
};
} // namespace

void SaveCpu(Machine* m, CpuState* state) {
    for (const RegisterSlot& slot : CPU_SLOTS) {
        uint64_t value = 0;
        uc_reg_read(m->uc, slot.reg, &value);
        char* field = reinterpret_cast<char*>(state) + slot.offset;
        if (slot.wide) {
            uint32_t wide = static_cast<uint32_t>(value);
            std::memcpy(field, &wide, sizeof wide);
        } else {
            uint16_t narrow = static_cast<uint16_t>(value);
            std::memcpy(field, &narrow, sizeof narrow);
        }
    }
}

void LoadCpu(Machine* m, const CpuState& state) {
    for (const RegisterSlot& slot : CPU_SLOTS) {
        const char* field = reinterpret_cast<const char*>(&state) + slot.offset;
        if (slot.wide) {
            uint32_t wide;
            std::memcpy(&wide, field, sizeof wide);
            uc_reg_write(m->uc, slot.reg, &wide);
        } else {
            uint16_t narrow;
            std::memcpy(&narrow, field, sizeof narrow);
            uc_reg_write(m->uc, slot.reg, &narrow);
        }
    }
}

void Stop(Machine* m, const std::string& why) {
    if (m->stopped || m->ended)
        return;
    m->stopped = true;
    m->stopReason = why;
    uc_emu_stop(m->uc);
}

void Unsupported(Machine* m, const std::string& what) {
    Stop(m, "unsupported: " + what + " at " + Location(m));
}

std::string HexByte(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// DOS's console device: TAB goes to the next multiple of eight columns.
void ConsoleWrite(Machine* m, const uint8_t* bytes, size_t count) {
    m->console.append(reinterpret_cast<const char*>(bytes), count);
    for (size_t i = 0; i < count; i++) {
        if (bytes[i] != 9) {
            Teletype(m, bytes[i]);
            continue;
        }
        do
            Teletype(m, ' ');
        while (*Bytes(m, BDA_CURSOR) % 8 != 0);
    }
}

// ---- public: set-up ----

Machine* MachineCreate() {
    Machine* m = new Machine();
    m->ram.assign(MEMORY_BYTES, 0);
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &m->uc) != UC_ERR_OK ||
        uc_mem_map_ptr(m->uc, 0, MEMORY_BYTES, UC_PROT_ALL, m->ram.data()) != UC_ERR_OK) {
        std::fprintf(stderr, "dosmachine: the CPU emulator cannot be started\n");
        std::abort();
    }
    m->tasks.env = {{"COMSPEC", "C:\\COMMAND.COM"}, {"PATH", "C:\\DOS"}};
    return m;
}

void MachineFree(Machine* m) {
    if (!m)
        return;
    CloseHostFiles(m);
    uc_close(m->uc);
    delete m;
}

void MachineSetEnv(Machine* m, const std::string& name, const std::string& value) {
    for (auto& entry : m->tasks.env)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    m->tasks.env.push_back({name, value});
}

void MachineSetMemory(Machine* m, uint32_t conventionalBytes) {
    m->tasks.memoryBytes = conventionalBytes > 0xA0000 ? 0xA0000 : conventionalBytes;
}

uint16_t MachineFirstFreeSegment() {
    return ARENA_SEGMENT + 1;
}

void MachineSetStepLimit(Machine* m, uint64_t steps) {
    m->stepLimit = steps;
}

void MachineCountInstructions(Machine* m, bool on) {
    m->countInstructions = on;
    m->forms.assign(on ? MACHINE_FORMS : 0, 0);
}

void MachineRequestStop(Machine* m, const std::string& why) {
    Stop(m, why);
}

// ---- public: the run ----

MachineResult MachineRun(Machine* m, const std::string& dosPath, const std::string& tail) {
    if (m->running)
        return {MACHINE_STOPPED, -1, 0, "the machine has already run a program"};
    m->running = true;
    InitMemory(m);
    InitArena(m);
    InitStandardFiles(m);
    uc_hook hook;
    uc_hook_add(m->uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), m, 1, 0);
    uc_hook_add(m->uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnPortIn), m, 1, 0,
                UC_X86_INS_IN);
    uc_hook_add(m->uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnPortOut), m, 1, 0,
                UC_X86_INS_OUT);
    uc_hook_add(m->uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), m, 1, 0);
    if (m->countInstructions)
        uc_hook_add(m->uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), m, 1, 0);
    CpuInit(m);
    for (int drive = 0; drive < DRIVES; drive++) {
        DosPath dir;
        std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\" +
                           m->disk.drives[drive].currentDir;
        if (m->disk.drives[drive].mapped && (ResolvePath(m, path, &dir) || !dir.isDir))
            Stop(m, "the current directory " + path + " does not exist");
    }
    int error = m->stopped ? 0 : StartFirstProgram(m, dosPath, tail);
    if (error)
        Stop(m, "cannot load " + dosPath + ": DOS error " + std::to_string(error));
    while (!m->ended && !m->stopped) {
        uint64_t begin =
            static_cast<uint64_t>(Reg16(m, UC_X86_REG_CS)) * 16 + Reg16(m, UC_X86_REG_IP);
        uc_err err = uc_emu_start(m->uc, begin, RUN_UNTIL, 0, 0);
        if (m->ended || m->stopped)
            break;
        if (err != UC_ERR_OK)
            Stop(m, std::string("cpu: ") + uc_strerror(err) + " at " + Location(m));
        else
            Stop(m, "the program halted at " + Location(m));
    }
    CloseHostFiles(m);
    if (m->stopped) {
        m->result.end = MACHINE_STOPPED;
        m->result.exitCode = -1;
        m->result.stopReason = m->stopReason;
    }
    return m->result;
}

// ---- public: what the run left ----

std::string MachineConsole(const Machine* m) {
    return m->console;
}

int MachineCurrentDrive(const Machine* m) {
    return m->disk.currentDrive;
}

std::string MachineCurrentDir(const Machine* m, char letter) {
    int drive = (letter & ~0x20) - 'A';
    if (drive < 0 || drive >= DRIVES || !m->disk.drives[drive].mapped)
        return "";
    return "\\" + m->disk.drives[drive].currentDir;
}

const std::vector<MachineProgram>& MachinePrograms(const Machine* m) {
    return m->tasks.programs;
}

MachineSnapshot MachineSnapshotNow(const Machine* m) {
    MachineSnapshot shot;
    std::memcpy(shot.video, MachineVideo(m), MACHINE_VIDEO_BYTES);
    shot.cursorColumn = MachineCursorColumn(m);
    shot.cursorRow = MachineCursorRow(m);
    shot.currentDrive = m->disk.currentDrive;
    for (int drive = 0; drive < DRIVES; drive++)
        shot.currentDirs.push_back(MachineCurrentDir(m, static_cast<char>('A' + drive)));
    return shot;
}

const std::vector<std::string>& MachineNotes(const Machine* m) {
    return m->notes;
}

uint64_t MachineInstructions(const Machine* m) {
    return m->instructions;
}

std::vector<uint64_t> MachineFormCounts(const Machine* m) {
    return m->forms;
}

void MachineProfileAddresses(Machine* m, bool on) {
    m->byAddress.assign(on ? MEMORY_BYTES : 0, 0);
}

std::vector<uint64_t> MachineAddressCounts(const Machine* m) {
    return m->byAddress;
}

MachineForm MachineDecodeForm(const uint8_t* code, size_t size) {
    MachineForm form = {};
    size_t at = 0;
    for (; at < size; at++) {
        uint8_t b = code[at];
        if (b == 0x66)
            form.operand32 = true;
        else if (b == 0x67)
            form.address32 = true;
        else if (b == 0xF2 || b == 0xF3)
            form.repeat = true;
        else if (b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x64 && b != 0x65 &&
                 b != 0xF0)
            break;
    }
    if (at >= size)
        return form;
    form.opcode = code[at++];
    if (form.opcode == 0x0F && at < size)
        form.opcode = static_cast<uint16_t>(0x100 | code[at++]);
    // Whatever follows the opcode in an instruction with a ModRM byte: register field, and
    // whether the operand is in memory. For an instruction without one the byte is an
    // immediate or a displacement, which only blurs the form of table entries that ignore it.
    if (at < size) {
        form.reg = static_cast<uint8_t>(code[at] >> 3 & 7);
        form.memory = (code[at] >> 6) != 3;
    }
    return form;
}

size_t MachineFormIndex(const MachineForm& form) {
    return ((((static_cast<size_t>(form.opcode) << 3 | form.reg) << 1 | form.memory) << 1 |
             form.operand32)
                << 1 |
            form.address32)
               << 1 |
           form.repeat;
}

MachineForm MachineFormAt(size_t index) {
    MachineForm form = {};
    form.repeat = index & 1;
    form.address32 = index >> 1 & 1;
    form.operand32 = index >> 2 & 1;
    form.memory = index >> 3 & 1;
    form.reg = static_cast<uint8_t>(index >> 4 & 7);
    form.opcode = static_cast<uint16_t>(index >> 7);
    return form;
}

uint64_t MachineSteps(const Machine* m) {
    return m->steps;
}

std::vector<uint8_t> MachineReadMemory(const Machine* m, uint16_t segment, uint16_t offset,
                                       size_t bytes) {
    uint32_t start = static_cast<uint32_t>(segment) * 16 + offset;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes && start + i < MEMORY_BYTES; i++)
        out.push_back(m->ram[start + i]);
    return out;
}
