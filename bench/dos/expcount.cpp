// expcount.cpp - EXPCOUNT.EXE: decodes every imploded entry of the archive behind its own
// file into a write callback that only counts, so that the host can count the 16-bit
// decoder's instructions on the DOS machine. Stored entries and directories are stepped
// over. It prints "ENTRIES entries BYTES bytes" and ends with 0, or names the first entry
// that does not decode and ends with 1.

#include "installer/archive.h"
#include "codec/explode.h"
#include "base/format.h"
#include "platform/platform.h"

namespace {

struct Tally {
    Stream* archive;
    uint32_t entryLeft; // bytes of the current entry not yet handed to the decoder
    uint32_t decoded;
};

uint16_t ReadEntry(uint8_t* buffer, uint16_t* count, void* context) {
    Tally* tally = static_cast<Tally*>(context);
    if (tally->entryLeft < *count)
        *count = static_cast<uint16_t>(tally->entryLeft);
    uint16_t got = StreamRead(buffer, 1, *count, tally->archive);
    tally->entryLeft -= got;
    return got;
}

void CountBytes(uint8_t*, uint16_t* count, void* context) {
    static_cast<Tally*>(context)->decoded += *count;
}

int Fail(const char* what, const char* name) {
    char line[80];
    FormatString(line, sizeof line, "EXPCOUNT: %s %s", what, name);
    PlatformConsoleLine(line);
    return 1;
}

} // namespace

int ProgramMain(int, char** argv) {
    Tally tally = {ArchiveOpen(argv[0]), 0, 0};
    void* work = PlatformAlloc(EXPLODE_WORK_BYTES);
    if (!tally.archive || !work)
        return Fail("cannot open or allocate for", argv[0]);
    ExplodePrepare(work); // once, as the installer does
    PayloadEntryHeader header;
    char name[ARCHIVE_NAME_COPY_BYTES];
    uint32_t next = PAYLOAD_OFFSET;
    uint16_t entries = 0;
    while (ArchiveReadHeader(tally.archive, &header, name, nullptr) == ARCHIVE_ENTRY) {
        uint8_t kind = ArchiveKindOf(name);
        next += PAYLOAD_HEADER_BYTES;
        if (kind == ARCHIVE_IMPLODED) {
            tally.entryLeft = header.size;
            if (ExplodePrepared(ReadEntry, CountBytes, work, &tally) != EXPLODE_OK)
                return Fail("damaged entry", name);
            entries++;
        }
        if (kind != ARCHIVE_DIRECTORY) {
            next += header.size;
            StreamSeek(tally.archive, next);
        }
    }
    char line[80];
    FormatString(line, sizeof line, "%u entries %lu bytes", entries, tally.decoded);
    PlatformConsoleLine(line);
    return 0;
}
