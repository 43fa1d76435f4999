// keys.cpp - keys and key scripts pushed into the machine's script.

#include "tools/dosmachine/internal.h"

#include "dosfacts/keys.h"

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
