// archive.cpp - decoding and judging payload entry headers; no stream needed.

#include "installer/archive.h"

#include "installer/archive_parse.h"
#include "base/block.h"
#include "base/text.h"
#include "base/text_names.h"

namespace {

// Names DOS resolves to character devices wherever they appear in a path, with or without
// an extension: creating "CON.TXT" writes to the screen, not to a file. They are CON, PRN,
// AUX, NUL, CLOCK$, and COM and LPT with a digit 1 to 9 (COM1, LPT9). Three characters each,
// so that a level is held against only the names of its own length.
constexpr char DEVICE_NAMES_3[] = "CONPRNAUXNUL";
constexpr char DEVICE_NAMES_4[] = "COMLPT"; // and a digit 1 to 9
constexpr char DEVICE_NAMES_6[] = "CLOCK$";

// The scans skip the names of a level that starts with none of ARCHIVE_DEVICE_INITIALS.
constexpr bool InitialsKnown(const char* names, int step) {
    for (; *names != 0; names += step)
        if (!ArchiveDeviceInitial(*names))
            return false;
    return true;
}
static_assert(InitialsKnown(DEVICE_NAMES_3, 3) && InitialsKnown(DEVICE_NAMES_4, 3) &&
                  InitialsKnown(DEVICE_NAMES_6, 6),
              "a device name starts with a letter ARCHIVE_DEVICE_INITIALS lacks");

// DOS takes "/" as a path separator in its file calls too, so both split levels.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Whether the three characters at text are, upper-cased, the three at name.
bool SameThree(const char* text, const char* name) {
    return TextUpperChar(text[0]) == name[0] && TextUpperChar(text[1]) == name[1] &&
           TextUpperChar(text[2]) == name[2];
}

bool AnyOfThree(const char* text, const char* names) {
    for (; *names != 0; names += 3)
        if (SameThree(text, names))
            return true;
    return false;
}

// No device name starts with another letter: most levels are no candidate at all.
bool IsDeviceInitial(char c) {
    return ArchiveDeviceInitial(TextUpperChar(c));
}

// The base name is the part of the level before any ".", baseLength characters.
bool IsDeviceName(const char* level, uint16_t baseLength) {
    switch (baseLength) {
    case 3:
        return AnyOfThree(level, DEVICE_NAMES_3);
    case 4:
        return level[3] >= '1' && level[3] <= '9' && AnyOfThree(level, DEVICE_NAMES_4);
    case 6:
        return SameThree(level, DEVICE_NAMES_6) && SameThree(level + 3, DEVICE_NAMES_6 + 3);
    }
    return false;
}

uint8_t CheckStrictLevel(const char* level, uint16_t length, uint16_t base) {
    uint16_t extension = base < length ? static_cast<uint16_t>(length - base - 1) : 0;
    if (base == 0 || base > 8 || extension > 3 || (base < length && extension == 0))
        return PATH_NOT_8_3;
    for (uint16_t i = 0; i < length; i++) {
        if (i == base)
            continue;
        if (level[i] == '.')
            return PATH_NOT_8_3;
        if (!TextIsNameCharacter(level[i]))
            return PATH_BAD_CHARACTER;
    }
    return PATH_OK;
}

// What the scan over a level has found besides its length.
struct LevelShape {
    uint16_t base; // characters in front of its first ".", all of them without one
    bool dots;     // a second "."
    bool refused;  // a character other than "." that DOS refuses in a name
};

// A level of length characters. Refused: a wildcard, a blank, "+" and the like: an entry
// named so could never be installed as packed. DOS makes neither a file nor a directory of
// a level with nothing in front of its "." or with a second "." (".EVIL", "...",
// "EVIL.TXT."): the create fails part-way through the installation, so the reader refuses
// such a name before anything of its entry is written. A name longer than 8.3 DOS cuts
// short and creates; only the strict check refuses it.
uint8_t CheckLevel(const char* level, uint16_t length, const LevelShape* found, int strict) {
    if (length == 0)
        return PATH_EMPTY;
    if (level[0] == '.' && (length == 1 || (length == 2 && level[1] == '.')))
        return PATH_DOT_LEVEL;
    if (strict || IsDeviceInitial(level[0])) {
        if (IsDeviceName(level, found->base))
            return PATH_DEVICE;
        if (strict)
            return CheckStrictLevel(level, length, found->base);
    }
    if (found->refused)
        return PATH_BAD_CHARACTER;
    return level[0] == '.' || found->dots ? static_cast<uint8_t>(PATH_NOT_8_3)
                                          : static_cast<uint8_t>(PATH_OK);
}

// The room of a path of length characters whose directory part has directory of them.
uint16_t RoomOf(uint8_t kind, uint16_t directory, uint16_t length) {
    if (kind == ARCHIVE_DIRECTORY)
        return length;
    uint16_t room = static_cast<uint16_t>(directory + DOS_NAME_MAX);
    return room > length ? room : length;
}

} // namespace

// One pass over the path: each level is judged when its end is reached, and the first
// fault found is the answer, unless a colon anywhere makes it PATH_DRIVE. Name characters
// are nearly all a path holds and tell nothing about a level but its length: one scan skips
// them, and only the characters it stops at are looked at here, its dots among them. A file's path
// goes to DOS whole, which refuses an empty level inside it; a directory's is made level by
// level, which skips them.
uint8_t ArchiveJudgeWholePath(const char* path, int strict, bool file, ArchivePathShape* shape) {
    shape->lower = false;
    shape->directory = 0;
    shape->length = 0;
    if (path[0] == 0)
        return PATH_EMPTY;
    if (IsSeparator(path[0])) {
        shape->lower = true; // not looked at: taken as there
        shape->length = TextLength(path);
        return PATH_ROOTED;
    }
    bool colon = false;
    uint8_t fault = PATH_OK;
    const char* level = path;
    const char* dot = nullptr; // the level's first
    LevelShape found = {0, false, false};
    for (const char* at = path;; at++) {
        at = TextSkipNameCharacters(at);
        char c = *at;
        if (c == '.') {
            found.dots = found.dots || dot != nullptr;
            dot = dot ? dot : at;
            continue;
        }
        if (c != 0 && !IsSeparator(c)) {
            if (c >= 'a' && c <= 'z') {
                shape->lower = true;
            } else {
                found.refused = true;
                colon = colon || c == ':';
            }
            continue;
        }
        uint16_t levelLength = static_cast<uint16_t>(at - level);
        found.base = static_cast<uint16_t>((dot ? dot : at) - level);
        // An empty level (a doubled "\") is harmless to a directory, and a trailing one
        // to a file; only the builder refuses them. The first level is never empty here.
        if (fault == PATH_OK && (levelLength != 0 || strict || (file && c != 0)))
            fault = CheckLevel(level, levelLength, &found, strict);
        if (c == 0) {
            shape->directory = static_cast<uint16_t>(level - path);
            shape->length = static_cast<uint16_t>(at - path);
            break;
        }
        level = at + 1;
        dot = nullptr;
        found.dots = false;
        found.refused = false;
    }
    return colon ? static_cast<uint8_t>(PATH_DRIVE) : fault;
}

uint8_t ArchiveCheckPath(const char* path, int strict) {
    ArchivePathShape shape;
    return ArchiveJudgeWholePath(path, strict, true, &shape);
}

void ArchiveDecodeHeader(const uint8_t* raw, PayloadEntryHeader* header) {
    ArchiveDecodeFields(raw, header);
}

int ArchiveParseHeader(const uint8_t* raw, PayloadEntryHeader* header, char* nameCopy,
                       uint8_t* fault) {
    return ArchiveParseInline(raw, header, nameCopy, fault);
}

uint16_t ArchiveRoomNeeded(const char* nameCopy) {
    const char* path = ArchivePathOf(nameCopy);
    // Everything up to and with the last separator ("/" counts, as DOS takes it).
    uint16_t length = 0, directory = 0;
    for (; path[length] != 0; length++)
        if (path[length] == '\\' || path[length] == '/')
            directory = static_cast<uint16_t>(length + 1);
    return RoomOf(ArchiveKindOf(nameCopy), directory, length);
}

int ArchiveMeasureHeader(const uint8_t* raw, uint16_t* room, uint32_t* size) {
    // The name with a NUL behind its 32 bytes: one block move, and the judging pass needs
    // no bound of its own. The judgement takes upper and lower case alike, so no copy is
    // upper-cased.
    char name[PAYLOAD_NAME_BYTES + 1];
    BlockCopy(name, raw, PAYLOAD_NAME_BYTES);
    name[PAYLOAD_NAME_BYTES] = 0;
    *size = ArchiveReadWord(raw + 36) | static_cast<uint32_t>(ArchiveReadWord(raw + 38)) << 16;
    uint8_t kind = ArchiveKindOf(name);
    ArchivePathShape shape;
    if (ArchiveJudgeWholePath(ArchivePathOf(name), 0, kind != ARCHIVE_DIRECTORY, &shape) !=
            PATH_OK ||
        (kind == ARCHIVE_DIRECTORY && *size != 0) ||
        shape.length + (kind != ARCHIVE_IMPLODED) == PAYLOAD_NAME_BYTES)
        return ARCHIVE_DAMAGED;
    *room = RoomOf(kind, shape.directory, shape.length);
    return ARCHIVE_ENTRY;
}

uint16_t ArchiveLongestDestination(uint16_t roomNeeded) {
    // Below the root the destination and the entry's path stand joined by a "\".
    uint16_t needed = roomNeeded ? static_cast<uint16_t>(roomNeeded + 1) : 0;
    if (needed > DOS_PATH_MAX + 1)
        return 0;
    return static_cast<uint16_t>(DOS_PATH_MAX + 1 - needed);
}

const char* ArchiveFaultText(uint8_t fault) {
    switch (fault) {
    case PATH_OK:
        return "no fault";
    case PATH_NO_NUL:
        return "an entry name is not terminated";
    case PATH_EMPTY:
        return "an entry name or one of its levels is empty";
    case PATH_DRIVE:
        return "an entry name holds a drive or colon";
    case PATH_ROOTED:
        return "an entry name starts with a backslash";
    case PATH_DOT_LEVEL:
        return "an entry name holds a . or .. level";
    case PATH_DEVICE:
        return "an entry name is a DOS device name";
    case PATH_DIRECTORY_DATA:
        return "a directory entry carries data";
    case PATH_NOT_8_3:
        return "a name is not a DOS 8.3 name";
    case PATH_BAD_CHARACTER:
        return "a name holds a character DOS does not accept";
    case PATH_TOO_LONG:
        return "a path is too long";
    case PATH_BLANK:
        return "a path holds a blank";
    }
    return "unknown fault";
}
