// keyscript.cpp - reading key scripts.

#include "dosfacts/keyscript.h"

#include "dosfacts/cp437.h"
#include "dosfacts/keys.h"

#include <sstream>

namespace {

bool Typeable(const std::string& text) {
    uint16_t code = 0;
    for (char c : text)
        if (!DosKeyForChar(c, &code))
            return false;
    return true;
}

void AddText(const std::string& text, std::vector<KeyScriptStep>* steps) {
    for (char c : text) {
        uint16_t code = 0;
        DosKeyForChar(c, &code);
        steps->push_back({false, code, "", ""});
    }
}

} // namespace

KeyScriptStep KeyScriptWait(const std::string& text) {
    KeyScriptStep step{true, 0, text, ""};
    uint32_t missing = 0;
    if (!Cp437FromUtf8(text, &step.screenText, &missing))
        step.screenText = text;
    return step;
}

bool KeyScriptParse(const std::string& script, std::vector<KeyScriptStep>* steps,
                    std::string* error) {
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
        if (verb == "key" && DosKeyByName(rest, &code)) {
            steps->push_back({false, code, "", ""});
        } else if (verb == "type" && Typeable(rest)) {
            AddText(rest, steps);
        } else if (verb == "wait" && !rest.empty()) {
            steps->push_back(KeyScriptWait(rest));
        } else {
            if (error)
                *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}
