// dosservices.cpp - int 21h: one function number, one handler. Functions the machine does
// not know end the run, so a program that starts using something new fails its tests.

#include "tools/dosmachine/internal.h"

namespace {

// Inside an int 24h handler DOS allows only these; any other call means the handler has
// left DOS behind.
bool AllowedDuringCritical(uint8_t function) {
    return (function >= 0x01 && function <= 0x0C) || function == 0x30 || function == 0x59;
}

// DOS looks for a break here whatever BREAK says: a Ctrl-C first in the buffer, or its
// flag from a Ctrl-Break.
void ConsoleStatus(Machine* m) {
    uint16_t code = 0;
    bool ready = KeyReady(m, false, &code);
    if (m->stopped || m->brk.diverted)
        return;
    if (m->brk.dosFlag || (ready && (code & 0xFF) == 0x03))
        return DosRaiseBreak(m);
    SetReg8(m, UC_X86_REG_AL, ready ? 0xFF : 0x00);
}

void SelectDrive(Machine* m) {
    uint8_t drive = Reg8(m, UC_X86_REG_DL);
    if (drive < DRIVES && m->disk.drives[drive].mapped)
        m->disk.currentDrive = drive;
    SetReg8(m, UC_X86_REG_AL, DRIVES); // LASTDRIVE=Z
}

void SetVector(Machine* m) {
    uint16_t slot = static_cast<uint16_t>(Reg8(m, UC_X86_REG_AL) * 4);
    PokeWord(m, 0, slot, Reg16(m, UC_X86_REG_DX));
    PokeWord(m, 0, static_cast<uint16_t>(slot + 2), Reg16(m, UC_X86_REG_DS));
}

void GetVector(Machine* m) {
    uint16_t slot = static_cast<uint16_t>(Reg8(m, UC_X86_REG_AL) * 4);
    SetReg16(m, UC_X86_REG_BX, PeekWord(m, 0, slot));
    SetReg16(m, UC_X86_REG_ES, PeekWord(m, 0, static_cast<uint16_t>(slot + 2)));
}

// DOS hands the return code out once; a second query gives 0.
void ReturnCode(Machine* m) {
    SetReg16(m, UC_X86_REG_AX, m->tasks.lastReturnCode);
    m->tasks.lastReturnCode = 0;
}

} // namespace

void DosService(Machine* m) {
    uint8_t function = Reg8(m, UC_X86_REG_AH);
    if (m->tasks.pending.active && !AllowedDuringCritical(function))
        CancelPendingCritical(m);
    if (DosBreakCheck(m, function))
        return;
    switch (function) {
    case 0x00:
        return Terminate(m, 0, 0);
    case 0x0B:
        return ConsoleStatus(m);
    case 0x0E:
        return SelectDrive(m);
    case 0x19:
        return SetReg8(m, UC_X86_REG_AL, static_cast<uint8_t>(m->disk.currentDrive));
    case 0x25:
        return SetVector(m);
    case 0x33:
        return DosBreakState(m);
    case 0x35:
        return GetVector(m);
    case 0x36:
        return DosGetDiskFree(m);
    case 0x39:
        return DosMakeDir(m);
    case 0x3A:
        return DosRemoveDir(m);
    case 0x3B:
        return DosChangeDir(m);
    case 0x3C:
        return DosCreate(m);
    case 0x3D:
        return DosOpen(m);
    case 0x3E:
        return DosClose(m);
    case 0x3F:
        return DosRead(m);
    case 0x40:
        return DosWrite(m);
    case 0x41:
        return DosDelete(m);
    case 0x42:
        return DosSeek(m);
    case 0x47:
        return DosGetCurrentDir(m);
    case 0x48:
        return DosAllocate(m);
    case 0x49:
        return DosRelease(m);
    case 0x4A:
        return DosResize(m);
    case 0x4B:
        return DosExec(m);
    case 0x4C:
        return Terminate(m, Reg8(m, UC_X86_REG_AL), 0);
    case 0x4D:
        return ReturnCode(m);
    case 0x54:
        return SetReg8(m, UC_X86_REG_AL, 0); // verify off
    case 0x56:
        return DosRename(m);
    case 0x57:
        return DosFileTime(m);
    default:
        return Unsupported(m, "int 21h AH=" + HexByte(function) + "h");
    }
}
