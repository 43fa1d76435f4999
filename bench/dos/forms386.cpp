// forms386.cpp - the 386 clock table by instruction form; see forms386.h.

#include "bench/dos/forms386.h"

namespace {

// Clocks of a form by its operand: register (or none) and memory.
struct Cost {
    double reg, mem;
};

const Cost ALU = {2, 7};     // add or adc sbb and sub xor r/m,r; r,r/m costs 6 from memory
const Cost ALU_CMP = {2, 5}; // cmp and test with a memory operand only read it
const Cost SHIFT = {3, 7};
const Cost JCC = {6, 6}; // 3 not taken, 9 taken (7 + m)

// One-byte opcodes.
Cost OneByte(const MachineForm& f) {
    uint16_t op = f.opcode;
    if (op < 0x40 && (op & 7) < 6) { // the eight ALU groups
        bool cmp = (op & 0x38) == 0x38;
        switch (op & 7) {
        case 0:
        case 1:
            return cmp ? ALU_CMP : ALU; // r/m, r
        case 2:
        case 3:
            return {2, 6}; // r, r/m
        default:
            return {2, 2}; // al/ax, imm
        }
    }
    if (op >= 0x40 && op <= 0x4F)
        return {2, 2}; // inc, dec r16
    if (op >= 0x50 && op <= 0x57)
        return {2, 2}; // push r
    if (op >= 0x58 && op <= 0x5F)
        return {4, 4}; // pop r
    if (op >= 0x70 && op <= 0x7F)
        return JCC;
    if (op >= 0x91 && op <= 0x97)
        return {3, 3}; // xchg ax, r
    if (op >= 0xB0 && op <= 0xBF)
        return {2, 2}; // mov r, imm
    switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
        return {2, 2}; // push sreg
    case 0x07:
    case 0x17:
    case 0x1F:
        return {7, 7}; // pop sreg
    case 0x60:
        return {18, 18}; // pusha
    case 0x61:
        return {24, 24}; // popa
    case 0x68:
    case 0x6A:
        return {2, 2}; // push imm
    case 0x69:
    case 0x6B:
        return {14, 17}; // imul r, r/m, imm
    case 0x80:
    case 0x81:
    case 0x83:
        return f.reg == 7 ? ALU_CMP : ALU; // group 1 with an immediate
    case 0x84:
    case 0x85:
        return ALU_CMP; // test
    case 0x86:
    case 0x87:
        return {3, 5}; // xchg
    case 0x88:
    case 0x89:
        return {2, 2}; // mov r/m, r
    case 0x8A:
    case 0x8B:
        return {2, 4}; // mov r, r/m
    case 0x8C:
        return {2, 2}; // mov r/m, sreg
    case 0x8D:
        return {2, 2}; // lea
    case 0x8E:
        return {2, 5}; // mov sreg, r/m
    case 0x8F:
        return {5, 5}; // pop r/m
    case 0x90:
        return {3, 3}; // nop
    case 0x98:
        return {3, 3}; // cbw, cwde
    case 0x99:
        return {2, 2}; // cwd, cdq
    case 0x9A:
        return {17, 17}; // call far
    case 0x9C:
        return {4, 4}; // pushf
    case 0x9D:
        return {5, 5}; // popf
    case 0x9E:
    case 0x9F:
        return {3, 3}; // sahf, lahf
    case 0xA0:
    case 0xA1:
        return {4, 4}; // mov acc, moffs
    case 0xA2:
    case 0xA3:
        return {2, 2}; // mov moffs, acc
    case 0xA4:
    case 0xA5:
        return f.repeat ? Cost{4, 4} : Cost{7, 7}; // movs
    case 0xA6:
    case 0xA7:
        return f.repeat ? Cost{9, 9} : Cost{10, 10}; // cmps
    case 0xA8:
    case 0xA9:
        return {2, 2}; // test acc, imm
    case 0xAA:
    case 0xAB:
        return f.repeat ? Cost{5, 5} : Cost{4, 4}; // stos
    case 0xAC:
    case 0xAD:
        return f.repeat ? Cost{6, 6} : Cost{5, 5}; // lods
    case 0xAE:
    case 0xAF:
        return f.repeat ? Cost{8, 8} : Cost{7, 7}; // scas
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
        return SHIFT;
    case 0xC2:
    case 0xC3:
        return {12, 12}; // ret near (10 + m)
    case 0xC6:
    case 0xC7:
        return {2, 2}; // mov r/m, imm
    case 0xC8:
        return {10, 10}; // enter
    case 0xC9:
        return {4, 4}; // leave
    case 0xCA:
    case 0xCB:
        return {18, 18}; // ret far
    case 0xCD:
        return {37, 37}; // int n
    case 0xCF:
        return {22, 22}; // iret
    case 0xE2:
        return {11, 11}; // loop
    case 0xE3:
        return {7, 7}; // jcxz
    case 0xE4:
    case 0xE5:
    case 0xEC:
    case 0xED:
        return {12, 12}; // in
    case 0xE6:
    case 0xE7:
    case 0xEE:
    case 0xEF:
        return {10, 10}; // out
    case 0xE8:
        return {9, 9}; // call rel (7 + m)
    case 0xE9:
    case 0xEB:
        return {9, 9}; // jmp rel
    case 0xEA:
        return {12, 12}; // jmp far
    case 0xF6:
    case 0xF7:
        switch (f.reg) {
        case 0:
        case 1:
            return ALU_CMP; // test r/m, imm
        case 2:
        case 3:
            return {2, 6}; // not, neg
        case 4:
        case 5:
            return {14, 17}; // mul, imul: 9-14 bytes, 9-22 words
        case 6:
            return op == 0xF6 ? Cost{14, 17} : Cost{22, 25}; // div
        default:
            return op == 0xF6 ? Cost{19, 22} : Cost{27, 30}; // idiv
        }
    case 0xF8:
    case 0xF9:
    case 0xFC:
    case 0xFD:
        return {2, 2}; // clc stc cld std
    case 0xFA:
    case 0xFB:
        return {3, 3}; // cli, sti
    case 0xFE:
    case 0xFF:
        switch (f.reg) {
        case 0:
        case 1:
            return {2, 6}; // inc, dec
        case 2:
            return {10, 13}; // call r/m
        case 3:
            return {22, 22}; // call far m
        case 4:
            return {10, 13}; // jmp r/m
        case 5:
            return {12, 12}; // jmp far m
        default:
            return {2, 5}; // push r/m
        }
    default:
        return {4, 6};
    }
}

// Two-byte opcodes, 0Fh xx.
Cost TwoByte(const MachineForm& f) {
    uint16_t op = static_cast<uint16_t>(f.opcode & 0xFF);
    if (op >= 0x80 && op <= 0x8F)
        return {5, 5}; // jcc rel16: 3 not taken, 7 + m taken
    if (op >= 0x90 && op <= 0x9F)
        return {4, 5}; // setcc
    switch (op) {
    case 0xA0:
    case 0xA8:
        return {2, 2}; // push fs, gs
    case 0xA1:
    case 0xA9:
        return {7, 7}; // pop fs, gs
    case 0xA3:
    case 0xAB:
    case 0xB3:
    case 0xBB:
        return {3, 6}; // bt bts btr btc
    case 0xA4:
    case 0xAC:
    case 0xA5:
    case 0xAD:
        return {3, 7}; // shld, shrd
    case 0xAF:
        return {14, 17}; // imul r, r/m
    case 0xB6:
    case 0xB7:
    case 0xBE:
    case 0xBF:
        return {3, 6}; // movzx, movsx
    case 0xBA:
        return {3, 6}; // bt group with an immediate
    case 0xBC:
    case 0xBD:
        return {58, 61}; // bsf, bsr: 10 + 3n clocks, n taken as 16
    default:
        return {4, 6};
    }
}

} // namespace

double Forms386Clocks(const MachineForm& form) {
    Cost cost = form.opcode >= 0x100 ? TwoByte(form) : OneByte(form);
    return (form.memory ? cost.mem : cost.reg) + form.operand32 + form.address32;
}

FormsSummary FormsSummarize(const std::vector<uint64_t>& after,
                            const std::vector<uint64_t>& before) {
    FormsSummary sum;
    for (size_t i = 0; i < after.size(); i++) {
        uint64_t n = after[i] - (i < before.size() ? before[i] : 0);
        if (n == 0)
            continue;
        MachineForm form = MachineFormAt(i);
        sum.instructions += n;
        if (form.operand32 || form.address32)
            sum.prefixed += n;
        sum.clocks += static_cast<double>(n) * Forms386Clocks(form);
    }
    return sum;
}
