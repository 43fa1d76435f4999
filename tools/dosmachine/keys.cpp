// keys.cpp - BIOS key codes by name and by character (US keyboard), and the key script.

#include "tools/dosmachine/internal.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

struct NamedKey {
    const char* name;
    uint16_t code;
};

const NamedKey NAMED_KEYS[] = {
    {"Enter", 0x1C0D}, {"Esc", 0x011B},  {"Up", 0x4800},  {"Down", 0x5000},  {"Left", 0x4B00},
    {"Right", 0x4D00}, {"Home", 0x4700}, {"End", 0x4F00}, {"PgUp", 0x4900},  {"PgDn", 0x5100},
    {"Ins", 0x5200},   {"Del", 0x5300},  {"Tab", 0x0F09}, {"Space", 0x3920}, {"Backspace", 0x0E08},
    {"F1", 0x3B00},    {"F2", 0x3C00},   {"F3", 0x3D00},  {"F4", 0x3E00},    {"F5", 0x3F00},
    {"F6", 0x4000},    {"F7", 0x4100},   {"F8", 0x4200},  {"F9", 0x4300},    {"F10", 0x4400},
};

// Scan codes of the US layout, by row: each character and its shifted twin share a key.
struct KeyRow {
    const char* plain;
    const char* shifted;
    uint8_t firstScan;
};

const KeyRow KEY_ROWS[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

} // namespace

bool MachineKeyForChar(char character, uint16_t* code) {
    uint8_t c = static_cast<uint8_t>(character);
    if (c == ' ') {
        *code = 0x3920;
        return true;
    }
    if (c == 0)
        return false;
    for (const KeyRow& row : KEY_ROWS) {
        const char* base = row.plain;
        const char* at = std::strchr(base, character);
        if (!at) {
            base = row.shifted;
            at = std::strchr(base, character);
        }
        if (at) {
            *code = static_cast<uint16_t>((row.firstScan + (at - base)) << 8 | c);
            return true;
        }
    }
    return false;
}

bool MachineKeyByName(const std::string& name, uint16_t* code) {
    for (const NamedKey& key : NAMED_KEYS)
        if (name == key.name) {
            *code = key.code;
            return true;
        }
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        unsigned long value = std::strtoul(name.c_str() + 2, &end, 16);
        if (*end == 0 && value <= 0xFFFF) {
            *code = static_cast<uint16_t>(value);
            return true;
        }
        return false;
    }
    return name.size() == 1 && MachineKeyForChar(name[0], code);
}

void MachinePushText(Machine* m, const std::string& text) {
    for (char c : text) {
        uint16_t code = 0;
        if (MachineKeyForChar(c, &code))
            MachinePushKey(m, code);
    }
}

void MachinePushWait(Machine* m, const std::string& text) {
    std::string cp437;
    if (!ScreenTextFromUtf8(text, &cp437))
        cp437 = text;
    m->script.push_back({true, 0, cp437, text});
}

static bool Typeable(const std::string& text) {
    uint16_t code = 0;
    for (char c : text)
        if (!MachineKeyForChar(c, &code))
            return false;
    return true;
}

bool MachineLoadKeyScript(Machine* m, const std::string& script, std::string* error) {
    std::istringstream in(script);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        size_t space = line.find(' ', start);
        std::string verb = line.substr(start, space == std::string::npos ? space : space - start);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        uint16_t code = 0;
        if (verb == "key" && MachineKeyByName(rest, &code)) {
            MachinePushKey(m, code);
        } else if (verb == "type" && Typeable(rest)) {
            MachinePushText(m, rest);
        } else if (verb == "wait" && !rest.empty()) {
            MachinePushWait(m, rest);
        } else {
            if (error)
                *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}
