// keys.h - keys by name and by character, as a key script or a terminal names them (host).
//
// Names: Enter Esc Up Down Left Right Home End PgUp PgDn Ins Del Tab Space Backspace F1..F10
// Ctrl-C Ctrl-Break (0000h, the code the BIOS queues for Ctrl-Break).
// Characters: those of a US keyboard, each with its scan code (shifted characters share the
// key of the plain one). A code: "0x" and one to four hex digits.
#ifndef DUNMERE_DOSFACTS_KEYS_H
#define DUNMERE_DOSFACTS_KEYS_H

#include <cstdint>
#include <string>

// False for a character without a key (NUL, control codes, bytes of 80h and above).
bool DosKeyForChar(char character, uint16_t* code);

// A name, a single character or a code; false for anything else.
bool DosKeyByName(const std::string& name, uint16_t* code);

// The name of a named key's code ("Esc"); "" for other codes.
std::string DosKeyName(uint16_t code);

#endif
