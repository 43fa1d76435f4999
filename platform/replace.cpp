// replace.cpp - putting a complete new file in the place of an old one, on the delete and
// rename calls of both back-ends; shared by both builds.
//
// DOS renames only onto a name that is free, so the old file has to leave its name before
// the new one can take it. The old file is renamed aside rather than deleted: should the
// machine stop between the two renames, the old contents survive under the spare name and
// the new ones under theirs, and nothing is lost whichever moment it stops at. The spare is
// deleted only once the new file holds the name. The directory entry keeps the new file's
// date and time through its rename.
//
// Every spare name is one that nothing in the directory holds when it is taken: a game may
// carry a file of that name, a player may keep one there, an earlier run may have left one
// behind, and none of them is the run's to overwrite or delete.

#include "platform/platform.h"

#include "platform/raw.h"
#include "base/format.h"
#include "base/text.h"
#include "dosfacts/errors.h"

namespace {

const uint16_t REPLACE_PATH_BYTES = 200;

// The spare names of one kind: the seven-letter stem, a digit from 1 to SPARE_COUNT and
// ".$$$", twelve characters: the room the path checks keep beside every file.
const uint16_t SPARE_COUNT = 9;

bool SparePath(char* spare, uint16_t size, const char* path, const char* stem, uint16_t n) {
    char name[13];
    FormatString(name, sizeof name, "%s%u.$$$", stem, n);
    return TextSiblingPath(spare, size, path, name) != 0;
}

// Whether nothing of that name is there: only "file not found" says so. A directory of the
// name, or a file that does not open, holds it as well.
bool NameIsFree(const char* path) {
    int16_t handle;
    int failed = RawOpen(path, &handle);
    if (failed == 0)
        RawClose(handle);
    return failed == DOS_FILE_NOT_FOUND;
}

} // namespace

Stream* PlatformCreateSpare(char* spare, uint16_t size, const char* path, const char* mode) {
    for (uint16_t n = 1; n <= SPARE_COUNT; n++) {
        if (!SparePath(spare, size, path, "NEWFILE", n))
            break;
        if (!NameIsFree(spare))
            continue;
        Stream* file = StreamOpen(spare, mode);
        if (file)
            return file;
    }
    spare[0] = 0;
    return nullptr;
}

int PlatformReplaceFile(const char* fresh, const char* path) {
    char spare[REPLACE_PATH_BYTES];
    // A rename never takes a name that is held, so the first one it takes was free.
    int failed = DOS_ACCESS_DENIED;
    for (uint16_t n = 1; n <= SPARE_COUNT && failed == DOS_ACCESS_DENIED; n++)
        failed = SparePath(spare, sizeof spare, path, "OLDFILE", n)
                     ? PlatformRenameFile(path, spare)
                     : DOS_PATH_NOT_FOUND;
    bool aside = failed == 0;
    if (failed == DOS_FILE_NOT_FOUND)
        failed = 0; // no old file: the new one simply takes the name
    if (failed == 0)
        failed = PlatformRenameFile(fresh, path);
    if (failed != 0) {
        // The old file gets its name back; only then is the new one dropped.
        if (!aside || PlatformRenameFile(spare, path) == 0)
            PlatformDeleteFile(fresh);
        return failed;
    }
    if (aside)
        PlatformDeleteFile(spare);
    return 0;
}
