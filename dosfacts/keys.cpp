// keys.cpp - the US keyboard's BIOS codes by name and by character.

#include "dosfacts/keys.h"

#include "dosfacts/keycodes.h"

#include <cstdlib>
#include <cstring>

namespace {

struct NamedKey {
    const char* name;
    uint16_t code;
};

const NamedKey NAMED_KEYS[] = {
    {"Enter", KEY_ENTER},    {"Esc", KEY_ESC},       {"Up", KEY_UP},
    {"Down", KEY_DOWN},      {"Left", KEY_LEFT},     {"Right", KEY_RIGHT},
    {"Home", KEY_HOME},      {"End", KEY_END},       {"PgUp", KEY_PAGE_UP},
    {"PgDn", KEY_PAGE_DOWN}, {"Ins", KEY_INSERT},    {"Del", KEY_DELETE},
    {"Tab", KEY_TAB},        {"Space", KEY_SPACE},   {"Backspace", KEY_BACKSPACE},
    {"F1", KEY_F1},          {"F2", KEY_F1 + 0x100}, {"F3", KEY_F1 + 0x200},
    {"F4", KEY_F1 + 0x300},  {"F5", KEY_F1 + 0x400}, {"F6", KEY_F1 + 0x500},
    {"F7", KEY_F1 + 0x600},  {"F8", KEY_F1 + 0x700}, {"F9", KEY_F1 + 0x800},
    {"F10", KEY_F1 + 0x900}, {"Ctrl-C", KEY_CTRL_C}, {"Ctrl-Break", KEY_CTRL_BREAK},
};

// The printable keys by row: consecutive scan codes from the first, the shifted character
// on the same key as the plain one.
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

bool DosKeyForChar(char character, uint16_t* code) {
    if (character == ' ') {
        *code = KEY_SPACE;
        return true;
    }
    if (character == 0)
        return false;
    for (const KeyRow& row : KEY_ROWS) {
        for (const char* set : {row.plain, row.shifted}) {
            const char* at = std::strchr(set, character);
            if (at != nullptr) {
                uint16_t scan = static_cast<uint16_t>(row.firstScan + (at - set));
                *code = static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(character));
                return true;
            }
        }
    }
    return false;
}

bool DosKeyByName(const std::string& name, uint16_t* code) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (name == key.name) {
            *code = key.code;
            return true;
        }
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
    return name.size() == 1 && DosKeyForChar(name[0], code);
}

std::string DosKeyName(uint16_t code) {
    for (const NamedKey& key : NAMED_KEYS)
        if (key.code == code)
            return key.name;
    return "";
}
