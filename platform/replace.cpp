// replace.cpp - putting a complete new file in the place of an old one, on the delete and
// rename calls of both back-ends; shared by both builds.
//
// DOS renames only onto a name that is free, so the old file has to leave its name before
// the new one can take it. The old file is renamed aside rather than deleted: should the
// machine stop between the two renames, the old contents survive under the spare name and
// the new ones under theirs, and nothing is lost whichever moment it stops at. The spare is
// deleted only once the new file holds the name. The directory entry keeps the new file's
// date and time through its rename.

#include "platform/platform.h"

#include "base/text.h"
#include "dosfacts/errors.h"

namespace {

const uint16_t REPLACE_PATH_BYTES = 200;

// Spare names in turn, so that the spare is never the old or the new file itself.
const char* const SPARE_NAMES[] = {"OLDFILE1.$$$", "OLDFILE2.$$$", "OLDFILE3.$$$"};

const char* NameOf(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != 0; at++)
        if (*at == '\\' || *at == ':')
            name = at + 1;
    return name;
}

bool SparePathFor(char* spare, const char* fresh, const char* path) {
    for (const char* name : SPARE_NAMES) {
        if (TextEqualNoCase(name, NameOf(path)) || TextEqualNoCase(name, NameOf(fresh)))
            continue;
        return TextSiblingPath(spare, REPLACE_PATH_BYTES, path, name) != 0;
    }
    return false;
}

} // namespace

int PlatformReplaceFile(const char* fresh, const char* path) {
    char spare[REPLACE_PATH_BYTES];
    int failed = SparePathFor(spare, fresh, path) ? 0 : DOS_PATH_NOT_FOUND;
    if (failed == 0) {
        // A spare is only ever left behind by a replacement that stopped, and the old file
        // it held has been replaced since, or it would not stand at path now.
        PlatformDeleteFile(spare);
        failed = PlatformRenameFile(path, spare);
    }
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
