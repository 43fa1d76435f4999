// setup.cpp - the demo game's SETUP.EXE stand-in.

#include "platform/platform.h"

int ProgramMain(int, char**) {
    PlatformConsoleLine("Dunmere setup (demo): there is nothing to configure.");
    return 0;
}
