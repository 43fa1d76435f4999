// archive_parse.h - the judgement of a header's 40 bytes, for the archive module alone.
//
// ArchiveParseHeader (archive.h) is this body; the run's walk (archive_read.cpp) takes it in
// line, as every entry it installs passes here. The whole check of a path that is not
// plain stays out of line in archive.cpp.
#ifndef DUNMERE_INSTALLER_ARCHIVE_PARSE_H
#define DUNMERE_INSTALLER_ARCHIVE_PARSE_H

#include "installer/archive.h"
#include "installer/archive_plain.h"
#include "base/text.h"

// What the judgement finds out about a path beside its verdict.
struct ArchivePathShape {
    uint16_t directory; // characters up to and with the last separator
    uint16_t length;    // all of them
    bool lower;         // a lower-case letter in it
};

// The whole check of a path (archive.cpp): strict as ArchiveCheckPath takes it; file set
// for a file's path, which DOS takes whole and so refuses an empty level inside.
uint8_t ArchiveJudgeWholePath(const char* path, int strict, bool file, ArchivePathShape* shape);

inline __attribute__((always_inline)) uint16_t ArchiveReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline __attribute__((always_inline)) void ArchiveDecodeFields(const uint8_t* raw,
                                                               PayloadEntryHeader* header) {
    header->time = ArchiveReadWord(raw + 32);
    header->date = ArchiveReadWord(raw + 34);
    header->size = ArchiveReadWord(raw + 36) | static_cast<uint32_t>(ArchiveReadWord(raw + 38))
                                                   << 16;
}

inline __attribute__((always_inline)) int
ArchiveParseInline(const uint8_t* raw, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault) {
    // The name with a NUL behind its 32 bytes: the judging pass needs no bound of its own,
    // and the builder writes upper-case names, so the copy seldom has letters to change. A
    // move of a fixed 32 bytes the compiler writes in line (eight double words on DOS).
    ArchiveDecodeFields(raw, header);
    __builtin_memcpy(nameCopy, raw, PAYLOAD_NAME_BYTES);
    nameCopy[PAYLOAD_NAME_BYTES] = 0;
    uint8_t kind = ArchiveKindOf(nameCopy);
    const char* path = ArchivePathOf(nameCopy);
    // A plain path (archive_plain.h), as nearly every one is, needs no more than one scan.
    // The other walks and the typed destination take the whole check, which judges a plain
    // path the same way.
    ArchivePathShape shape;
    uint8_t why = PATH_OK;
    shape.lower = false;
    uint32_t plain = ArchivePlainPath(path);
    shape.length = ArchivePlainLength(plain);
    if (plain == 0) {
        why = ArchiveJudgeWholePath(path, 0, kind != ARCHIVE_DIRECTORY, &shape);
        if (shape.lower)
            TextUpper(nameCopy);
    }
    header->pathLength = shape.length;
    if (why == PATH_OK && kind == ARCHIVE_DIRECTORY && header->size != 0)
        why = PATH_DIRECTORY_DATA;
    if (shape.length + (kind != ARCHIVE_IMPLODED) == PAYLOAD_NAME_BYTES) {
        why = PATH_NO_NUL;
        nameCopy[0] = 0;
    }
    if (fault)
        *fault = why;
    return why == PATH_OK ? ARCHIVE_ENTRY : ARCHIVE_DAMAGED;
}

#endif
