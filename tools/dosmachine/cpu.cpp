// cpu.cpp - the 8086 and the 286 on the emulator's 386: the instructions they lack stop the
// run, and the flags they push show bits 12-15 as they would. Programs tell the three apart
// by those bits, which is how a program refuses a PC that cannot run it. And a 386 in
// virtual 8086 mode, whose monitor may show those bits as a 286 does: only its machine
// status word tells it from a 286.

#include "tools/dosmachine/internal.h"

#include <cstdio>

namespace {

const uint16_t FLAGS_HIGH_NIBBLE = 0xF000;

struct CpuName {
    const char* name;
    MachineCpu cpu;
};
const CpuName CPU_NAMES[] = {{"8086", MACHINE_CPU_8086},
                             {"286", MACHINE_CPU_286},
                             {"386", MACHINE_CPU_386},
                             {"386-v86", MACHINE_CPU_386_V86}};
const uint16_t MSW_PROTECTION = 0x0001;
const int WORD_REGISTERS[8] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                               UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};

// The 286's two-byte opcodes: the protection instructions (0F 00-03), LOADALL and CLTS.
bool Has286TwoByte(uint8_t second) {
    return second <= 0x03 || second == 0x05 || second == 0x06;
}

// Whether the processor runs the instruction at code: false for the 386's size prefixes
// and FS and GS, for opcodes from the 186 on (an 8086), for two-byte opcodes the 286 lacks.
bool Runs(MachineCpu cpu, const uint8_t* code, size_t size) {
    if (cpu == MACHINE_CPU_386_V86)
        return true;
    size_t at = 0;
    while (at < size &&
           (code[at] == 0x26 || code[at] == 0x2E || code[at] == 0x36 || code[at] == 0x3E ||
            code[at] == 0xF0 || code[at] == 0xF2 || code[at] == 0xF3))
        at++;
    if (at >= size)
        return true;
    uint8_t op = code[at];
    uint8_t modrm = at + 1 < size ? code[at + 1] : 0;
    if (op == 0x64 || op == 0x65 || op == 0x66 || op == 0x67)
        return false;
    if ((op == 0x8C || op == 0x8E) && (modrm >> 3 & 7) >= 4) // FS, GS
        return false;
    if (op == 0x0F)
        return cpu == MACHINE_CPU_286 && Has286TwoByte(modrm);
    bool from186 =
        (op >= 0x60 && op <= 0x6F) || op == 0xC0 || op == 0xC1 || op == 0xC8 || op == 0xC9;
    return !(from186 && cpu == MACHINE_CPU_8086);
}

Machine* Owner(void* user) {
    return static_cast<Machine*>(user);
}

void OnWatchedInstruction(uc_engine*, uint64_t address, uint32_t size, void* user) {
    Machine* m = Owner(user);
    if (m->cpu.pushedFlags) {
        uint16_t ss = Reg16(m, UC_X86_REG_SS), sp = Reg16(m, UC_X86_REG_SP);
        PokeWord(m, ss, sp, CpuPushedFlags(m, PeekWord(m, ss, sp)));
        m->cpu.pushedFlags = false;
    }
    if (m->cpu.storedMsw >= 0) {
        SetReg16(m, m->cpu.storedMsw, Reg16(m, m->cpu.storedMsw) | MSW_PROTECTION);
        m->cpu.storedMsw = -1;
    }
    if (address + size > MEMORY_BYTES)
        return;
    const uint8_t* code = Ram(m, static_cast<uint32_t>(address));
    if (!Runs(m->cpu.model, code, size)) {
        std::string bytes;
        for (uint32_t i = 0; i < size; i++)
            bytes += (i ? " " : "") + HexByte(code[i]);
        // The emulator brings IP up to date only at the end of a block: the hook's address
        // is the instruction's.
        uint16_t cs = Reg16(m, UC_X86_REG_CS);
        char where[16];
        std::snprintf(where, sizeof where, "%04X:%04X", cs,
                      static_cast<unsigned>(address - cs * 16u) & 0xFFFF);
        return Stop(m, std::string("the ") + (m->cpu.model == MACHINE_CPU_8086 ? "8086" : "286") +
                           " has no instruction " + bytes + " at " + where);
    }
    MachineForm form = MachineDecodeForm(code, size);
    m->cpu.pushedFlags = form.opcode == 0x9C;
    // SMSW into a register (0F 01 /4): in virtual 8086 mode protection is on.
    if (m->cpu.model == MACHINE_CPU_386_V86 && form.opcode == 0x101 && form.reg == 4 &&
        !form.memory)
        m->cpu.storedMsw = WORD_REGISTERS[code[size - 1] & 7];
}

} // namespace

void CpuInit(Machine* m) {
    if (m->cpu.model == MACHINE_CPU_386)
        return;
    uc_hook hook;
    uc_hook_add(m->uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnWatchedInstruction), m, 1, 0);
}

uint16_t CpuPushedFlags(const Machine* m, uint16_t flags) {
    switch (m->cpu.model) {
    case MACHINE_CPU_8086:
        return flags | FLAGS_HIGH_NIBBLE;
    case MACHINE_CPU_286:
    case MACHINE_CPU_386_V86:
        return flags & ~FLAGS_HIGH_NIBBLE;
    default:
        return flags;
    }
}

void MachineSetCpu(Machine* m, MachineCpu cpu) {
    m->cpu.model = cpu;
}

bool MachineCpuByName(const std::string& name, MachineCpu* cpu) {
    for (const CpuName& entry : CPU_NAMES)
        if (name == entry.name) {
            *cpu = entry.cpu;
            return true;
        }
    return false;
}
