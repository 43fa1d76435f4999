// PLAIN.EXE - the DOS program's ArchivePlainPath on the machine. Writes PLAIN.OUT, one
// byte (PlainPathAnswer) for each path of plain_paths.h in its order.

#include "installer/archive_plain.h"
#include "platform/platform.h"
#include "tests/dosmachine/progs/plain_paths.h"

int ProgramMain(int, char**) {
    Stream* out = StreamOpen("PLAIN.OUT", "wb");
    if (!out) {
        PlatformConsoleLine("cannot create PLAIN.OUT");
        return 1;
    }
    char path[40];
    for (uint32_t n = 0; PlainPathNumber(n, path); n++) {
        uint32_t found = ArchivePlainPath(path);
        bool plain = found != 0;
        uint16_t length = ArchivePlainLength(found), directory = ArchivePlainDirectory(found);
        uint8_t answer = PlainPathAnswer(plain, length, directory);
        StreamWrite(&answer, 1, 1, out);
    }
    return StreamClose(out) == 0 ? 0 : 1;
}
