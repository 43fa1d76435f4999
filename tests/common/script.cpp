// script.cpp - the tests' key scripts.

#include "tests/common/script.h"

#include "dosfacts/keys.h"

std::vector<KeyScriptStep> KeyScriptOf(const std::vector<ScriptStep>& steps) {
    std::vector<KeyScriptStep> script;
    for (const ScriptStep& step : steps) {
        if (!step.waitFor.empty())
            script.push_back(KeyScriptWait(step.waitFor));
        script.push_back({false, step.key, "", ""});
    }
    return script;
}

std::vector<ScriptStep> TypeSteps(const std::string& text) {
    std::vector<ScriptStep> steps;
    for (char c : text) {
        uint16_t code = 0;
        DosKeyForChar(c, &code);
        steps.push_back({"", code});
    }
    return steps;
}
