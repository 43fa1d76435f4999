// script.h - the tests' key scripts: steps that wait for a text, then type a key.
//
// A test writes its keys as ScriptSteps and hands KeyScriptOf(steps) to the host back-end
// (HostPlayScript) or each step to the DOS machine, so that both sides run the same key
// script (dosfacts/keyscript.h) with the same waits.
#ifndef DUNMERE_TESTS_COMMON_SCRIPT_H
#define DUNMERE_TESTS_COMMON_SCRIPT_H

#include "dosfacts/keycodes.h"
#include "dosfacts/keyscript.h"

#include <cstdint>
#include <string>
#include <vector>

// Typed once the screen shows waitFor (at the next look for a key when it is empty).
struct ScriptStep {
    std::string waitFor;
    uint16_t key;
};

std::vector<KeyScriptStep> KeyScriptOf(const std::vector<ScriptStep>& steps);

// The characters as a US keyboard types them, each at once.
std::vector<ScriptStep> TypeSteps(const std::string& text);

#endif
