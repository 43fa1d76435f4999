// keys.cpp - the keyboard: the key script, the BIOS keyboard service (int 16h) that hands
// its keys to the program, the waits for a text on the screen and their snapshots.

#include "tools/dosmachine/internal.h"

#include "dosfacts/keys.h"

#include <cstring>

namespace {

std::string RowChars(const uint8_t* video, int row) {
    std::string chars(80, ' ');
    for (int column = 0; column < 80; column++)
        chars[static_cast<size_t>(column)] = static_cast<char>(video[row * 160 + column * 2]);
    return chars;
}

bool ScreenShows(Machine* m, const std::string& text) {
    const uint8_t* video = MachineVideo(m);
    if (m->keys.screenChecked && std::memcmp(video, m->keys.lastChecked, MACHINE_VIDEO_BYTES) == 0)
        return false; // nothing changed since the last look found nothing
    for (int row = 0; row < 25; row++)
        if (RowChars(video, row).find(text) != std::string::npos)
            return true;
    std::memcpy(m->keys.lastChecked, video, MACHINE_VIDEO_BYTES);
    m->keys.screenChecked = true;
    return false;
}

void AdvanceWaits(Machine* m) {
    while (!m->keys.script.empty() && m->keys.script.front().wait &&
           ScreenShows(m, m->keys.script.front().screenText)) {
        MachineSnapshot shot = MachineSnapshotNow(m);
        shot.waitedFor = m->keys.script.front().text;
        m->keys.waits.push_back(shot);
        m->keys.script.pop_front();
        m->keys.screenChecked = false;
        m->keys.idlePolls = 0;
    }
}

std::string WaitingFor(Machine* m) {
    if (m->keys.script.empty())
        return "the key script is used up";
    return "the script waits for \"" + m->keys.script.front().text + "\"";
}

} // namespace

bool MachineKeyForChar(char character, uint16_t* code) {
    return DosKeyForChar(character, code);
}

bool MachineKeyByName(const std::string& name, uint16_t* code) {
    return DosKeyByName(name, code);
}

void MachinePushText(Machine* m, const std::string& text) {
    for (char c : text) {
        uint16_t code = 0;
        if (DosKeyForChar(c, &code))
            MachinePushKey(m, code);
    }
}

void MachinePushWait(Machine* m, const std::string& text) {
    m->keys.script.push_back(KeyScriptWait(text));
}

bool MachineLoadKeyScript(Machine* m, const std::string& script, std::string* error) {
    std::vector<KeyScriptStep> steps;
    bool read = KeyScriptParse(script, &steps, error);
    for (const KeyScriptStep& step : steps)
        m->keys.script.push_back(step);
    return read;
}

void KeyboardService(Machine* m) {
    uint8_t function = Reg8(m, UC_X86_REG_AH);
    uint16_t code = 0;
    switch (function) {
    case 0x00:
    case 0x10:
        if (!KeyReady(m, true, &code))
            return;
        if (m->keys.onKeyRead)
            m->keys.onKeyRead(m, code);
        TakeKey(m);
        SetReg16(m, UC_X86_REG_AX, code);
        break;
    case 0x01:
    case 0x11:
        if (KeyReady(m, false, &code)) {
            SetReg16(m, UC_X86_REG_AX, code);
            SetZero(m, false);
        } else {
            SetZero(m, true);
        }
        break;
    case 0x02:
        SetReg8(m, UC_X86_REG_AL, 0);
        break;
    default:
        Unsupported(m, "int 16h AH=" + HexByte(function) + "h");
    }
}

bool KeyReady(Machine* m, bool blocking, uint16_t* code) {
    bool askedIdle = false;
    m->brk.diverted = false;
    for (;;) {
        AdvanceWaits(m);
        if (!m->keys.script.empty() && !m->keys.script.front().wait) {
            if (m->keys.script.front().key == 0x0000 && !m->brk.raised && BiosCtrlBreak(m)) {
                m->brk.diverted = true;
                return false;
            }
            m->keys.idlePolls = 0;
            *code = m->keys.script.front().key;
            return true;
        }
        if (!m->keys.onIdle || askedIdle)
            break;
        askedIdle = true;
        m->keys.onIdle(m, blocking);
        if (m->stopped)
            return false;
    }
    if (blocking) {
        Stop(m, "keyboard read at " + Location(m) + " but " + WaitingFor(m));
    } else if (m->keys.idlePollLimit && ++m->keys.idlePolls >= m->keys.idlePollLimit) {
        Stop(m, "the program polled the keyboard " + std::to_string(m->keys.idlePolls) +
                    " times without a key at " + Location(m) + "; " + WaitingFor(m));
    }
    return false;
}

void TakeKey(Machine* m) {
    if (!m->keys.script.empty() && !m->keys.script.front().wait) {
        m->keys.script.pop_front();
        m->brk.raised = false;
    }
}

void MachineSetIdlePollLimit(Machine* m, uint64_t polls) {
    m->keys.idlePollLimit = polls;
}

void MachinePushKey(Machine* m, uint16_t code) {
    m->keys.script.push_back({false, code, "", ""});
}

void MachineOnKeyRead(Machine* m, std::function<void(Machine*, uint16_t)> hook) {
    m->keys.onKeyRead = std::move(hook);
}

void MachineOnIdle(Machine* m, std::function<void(Machine*, bool)> hook) {
    m->keys.onIdle = std::move(hook);
}

size_t MachineKeysLeft(const Machine* m) {
    return m->keys.script.size();
}

const std::vector<MachineSnapshot>& MachineWaits(const Machine* m) {
    return m->keys.waits;
}
