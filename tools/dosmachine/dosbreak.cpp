// dosbreak.cpp - Ctrl-C and Ctrl-Break as the PC's BIOS and DOS handle them.
//
// The BIOS does nothing special with Ctrl-C: it is the key 2E03h like any other. On
// Ctrl-Break it empties the keyboard buffer, sets bit 7 of the BIOS break flag at
// 0040:0071, calls int 1Bh and puts the key 0000h into the buffer; DOS's own int 1Bh
// handler sets DOS's break flag. DOS looks for a break at the start of its console calls
// (01h-0Ch but 06h and 07h, and reads and writes of the console through a handle) and,
// with BREAK=ON, of every other call: its flag, or a Ctrl-C (character code 03h) first in
// the keyboard buffer, which it takes out. Having found one it writes "^C" and CR LF to
// the console and calls int 23h; DOS's own handler ends the program. A program's handler that
// returns with IRET (or RETF with the carry clear) has the interrupted call made again; RETF with
// the carry set ends the program.
//
// The script's key 0000h is Ctrl-Break (the BIOS queues that code for no other key); the
// machine presses it at the next look for a key, like any other key.

#include "tools/dosmachine/internal.h"

#include "dosfacts/keycodes.h"

namespace {

const uint32_t BDA_BREAK_FLAG = 0x471;
const uint32_t FLAG_CARRY = 0x0001;

bool CtrlCFirst(const Machine* m) {
    if (m->keys.script.empty())
        return false;
    const KeyScriptStep& front = m->keys.script.front();
    return !front.wait && (front.key & 0xFF) == 0x03;
}

// The two bytes of the int instruction lie just behind CS:IP; IP goes back over them so
// that the call is made again.
void Rewind(Machine* m) {
    SetReg16(m, UC_X86_REG_IP, static_cast<uint16_t>(Reg16(m, UC_X86_REG_IP) - 2));
}

// Reading or writing the console through a handle is console input and output as well.
bool ConsoleHandleCall(Machine* m, uint8_t function) {
    if (function != 0x3F && function != 0x40)
        return false;
    int sft = SftOfHandle(m, Reg16(m, UC_X86_REG_BX));
    return sft >= 0 && m->disk.files[sft].kind == OPEN_CONSOLE;
}

} // namespace

bool BiosCtrlBreak(Machine* m) {
    m->brk.raised = true;
    m->ram[BDA_BREAK_FLAG] |= 0x80;
    if (VectorIsDefault(m, 0x1B)) {
        m->brk.dosFlag = true;
        return false;
    }
    Rewind(m);
    Deliver(m, 0x1B);
    return true;
}

bool DosBreakCheck(Machine* m, uint8_t function) {
    bool console = (function >= 0x01 && function <= 0x0C && function != 0x06 && function != 0x07) ||
                   ConsoleHandleCall(m, function);
    if (function == 0x0B || m->brk.inHandler || (!console && !m->brk.checking))
        return false;
    if (!m->brk.dosFlag && !CtrlCFirst(m))
        return false;
    DosRaiseBreak(m);
    return true;
}

void DosRaiseBreak(Machine* m) {
    // The key that brought the break leaves the buffer: the Ctrl-C, or the 0000h that the
    // BIOS put there for Ctrl-Break.
    if (CtrlCFirst(m) || (!m->keys.script.empty() && !m->keys.script.front().wait &&
                          m->brk.dosFlag && m->keys.script.front().key == KEY_CTRL_BREAK))
        TakeKey(m);
    m->brk.dosFlag = false;
    const uint8_t echo[] = {'^', 'C', '\r', '\n'};
    ConsoleWrite(m, echo, sizeof echo);
    if (VectorIsDefault(m, 0x23)) {
        m->notes.push_back("Ctrl-C ended the program");
        return Terminate(m, 0, 1);
    }
    SaveCpu(m, &m->brk.call);
    uint32_t flags = 0;
    uc_reg_read(m->uc, UC_X86_REG_EFLAGS, &flags);
    Push(m, static_cast<uint16_t>(flags));
    Push(m, ROM_SEGMENT);
    Push(m, BREAK_RETURN);
    SetReg16(m, UC_X86_REG_CS, PeekWord(m, 0, 0x23 * 4 + 2));
    SetReg16(m, UC_X86_REG_IP, PeekWord(m, 0, 0x23 * 4));
    m->brk.inHandler = true;
}

void BreakReturn(Machine* m) {
    m->brk.inHandler = false;
    uint16_t sp = Reg16(m, UC_X86_REG_SP);
    uint16_t callSp = static_cast<uint16_t>(m->brk.call.esp);
    if (sp != callSp) { // RETF: the flags word is still on the stack
        uint16_t flags = PeekWord(m, Reg16(m, UC_X86_REG_SS), sp);
        if (flags & FLAG_CARRY) {
            m->notes.push_back("the program's Ctrl-C handler ended the program");
            return Terminate(m, 0, 1);
        }
    }
    LoadCpu(m, m->brk.call);
    Rewind(m);
}

void DosBreakState(Machine* m) {
    uint8_t function = Reg8(m, UC_X86_REG_AL);
    if (function == 0x00)
        return SetReg8(m, UC_X86_REG_DL, m->brk.checking ? 1 : 0);
    if (function == 0x01) {
        m->brk.checking = Reg8(m, UC_X86_REG_DL) != 0;
        return;
    }
    Unsupported(m, "int 21h AX=33" + HexByte(function) + "h");
}

// ---- public ----

void MachinePushCtrlBreak(Machine* m) {
    MachinePushKey(m, KEY_CTRL_BREAK);
}

void MachineSetBreakChecking(Machine* m, bool on) {
    m->brk.checking = on;
}

bool MachineBreakChecking(const Machine* m) {
    return m->brk.checking;
}
