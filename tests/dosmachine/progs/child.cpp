// CHILD.EXE - prints the path DOS gave it, makes D: current for its parent to see, and ends
// with the sound setup's success code.

#include "platform/platform.h"

int ProgramMain(int, char** argv) {
    PlatformConsoleLine(argv[0]);
    PlatformSetDrive(3);
    return 148;
}
