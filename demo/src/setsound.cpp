// setsound.cpp - the demo game's sound setup, SETSOUND.EXE.
//
// It asks nothing: it records its choice in CONFIG.INI of the current directory (where the
// installer starts it) and ends with 148, the status the installer counts as success. A
// file SETSOUND.TST in the current directory, holding a decimal number, makes it end with
// that status instead, so tests can choose the outcome.

#include "ini/ini.h"
#include "platform/platform.h"

namespace {

const int SUCCESS = 148;

int ChosenStatus() {
    Stream* chosen = StreamOpen("SETSOUND.TST", "r");
    if (!chosen)
        return SUCCESS;
    char line[16];
    int status = 0;
    if (StreamGetLine(line, sizeof line, chosen))
        for (const char* at = line; *at >= '0' && *at <= '9'; at++)
            status = status * 10 + (*at - '0');
    StreamClose(chosen);
    return status & 0xFF;
}

} // namespace

int ProgramMain(int, char**) {
    IniFile* config = IniLoad("config.ini");
    IniSet(config, "sound", "card", "none");
    if (IniSave("config.ini", config) != 0) {
        PlatformConsoleLine("SETSOUND: CONFIG.INI could not be written.");
        return 1;
    }
    return ChosenStatus();
}
