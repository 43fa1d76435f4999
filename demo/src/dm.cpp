// dm.cpp - the demo game's DM.EXE: proves the installed game starts.

#include "platform/platform.h"

int ProgramMain(int, char**) {
    PlatformConsoleLine("Dunmere (demo): the game would start here.");
    return 0;
}
