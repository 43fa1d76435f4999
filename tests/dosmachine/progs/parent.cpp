// PARENT.EXE - runs CHILD.EXE (to be found along PATH) and a program that does not exist,
// and prints what each run returned and which drive is current afterwards.

#include "base/format.h"
#include "platform/platform.h"

int ProgramMain(int, char**) {
    char line[80];
    PlatformConsoleLine("parent starts");
    int32_t child = PlatformRunProgram("CHILD.EXE");
    FormatString(line, sizeof line, "child %lx", child);
    PlatformConsoleLine(line);
    int32_t missing = PlatformRunProgram("NOSUCH.EXE");
    FormatString(line, sizeof line, "missing %ld", missing);
    PlatformConsoleLine(line);
    FormatString(line, sizeof line, "drive %u", PlatformGetDrive());
    PlatformConsoleLine(line);
    return 0;
}
