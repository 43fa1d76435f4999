// waitkey - waits for one key and ends with status 0, drawing nothing, so the screen that
// the previous program left stays up until the harness has looked at it.

#include "platform/platform.h"

int ProgramMain(int, char**) {
    PlatformReadKey();
    return 0;
}
