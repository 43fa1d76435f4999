// keyscript.h - the key script: the one way the DOS machine, hostrun and the DOSBox harness
// are told what to type and when (host).
//
// One item a line; a line whose first non-blank character is "#" and a blank line are
// skipped, a CR before the LF is dropped:
//   key NAME|CHAR|0xCODE   one key (names and characters as keys.h takes them)
//   type TEXT              one key per character, as a US keyboard types it
//   wait TEXT              type nothing more until the screen shows TEXT (UTF-8)
// The text is everything behind the first blank after the word, blanks included.
//
// Callers may rely on: a wait is checked each time the program looks for a key, so a script
// never depends on timing; the parser stops at the first line it cannot read and names it.
#ifndef DUNMERE_DOSFACTS_KEYSCRIPT_H
#define DUNMERE_DOSFACTS_KEYSCRIPT_H

#include <cstdint>
#include <string>
#include <vector>

struct KeyScriptStep {
    bool wait;              // false: type key
    uint16_t key;           // BIOS code (scan << 8 | character)
    std::string text;       // a wait's text as written
    std::string screenText; // the same in code page 437, as video memory holds it
};

// Appends the steps of the script to steps. False at the first bad line, with error set to
// "line N: cannot read "LINE"" (error may be null); the steps before it stay appended.
bool KeyScriptParse(const std::string& script, std::vector<KeyScriptStep>* steps,
                    std::string* error);

// A wait step for the text (UTF-8; a text that is no code page 437 is taken byte for byte).
KeyScriptStep KeyScriptWait(const std::string& text);

#endif
