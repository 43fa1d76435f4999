// archive_read.cpp - the walk over an installer's own file: headers read from a stream.

#include "installer/archive.h"

#include "base/crc32.h"
#include "platform/platform.h"

Stream* ArchiveOpen(const char* path) {
    Stream* archive = StreamOpen(path, "rb");
    if (archive && StreamSeek(archive, PAYLOAD_OFFSET) != 0) {
        StreamClose(archive);
        return nullptr;
    }
    return archive;
}

// The walk that only looks for the longest path reads every header too, and has no use
// for their CRCs: it passes no crc.
// The header is judged where the stream's buffer holds it, as it nearly always does.
static int ReadHeader(Stream* archive, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault,
                      uint32_t* crc) {
    uint8_t copy[PAYLOAD_HEADER_BYTES];
    const uint8_t* raw = StreamTake(archive, PAYLOAD_HEADER_BYTES);
    uint16_t got = PAYLOAD_HEADER_BYTES;
    if (!raw) {
        got = StreamRead(copy, 1, PAYLOAD_HEADER_BYTES, archive);
        raw = copy;
    }
    if (crc)
        *crc = Crc32Update(CRC32_START, raw, got);
    if (got != PAYLOAD_HEADER_BYTES)
        return ARCHIVE_END;
    return ArchiveParseHeader(raw, header, nameCopy, fault);
}

int ArchiveReadHeader(Stream* archive, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault) {
    return ReadHeader(archive, header, nameCopy, fault, nullptr);
}

int ArchiveReadHeaderCrc(Stream* archive, PayloadEntryHeader* header, char* nameCopy,
                         uint8_t* fault, uint32_t* crc) {
    return ReadHeader(archive, header, nameCopy, fault, crc);
}

uint16_t ArchiveLongestPath(Stream* archive) {
    uint8_t raw[PAYLOAD_HEADER_BYTES];
    uint16_t longest = DOS_NAME_MAX; // config.ini is saved through a spare name at the top
    uint32_t at = PAYLOAD_OFFSET;
    uint16_t room;
    uint32_t size;
    while (StreamSeek(archive, at) == 0 &&
           StreamRead(raw, 1, PAYLOAD_HEADER_BYTES, archive) == PAYLOAD_HEADER_BYTES &&
           ArchiveMeasureHeader(raw, &room, &size) == ARCHIVE_ENTRY) {
        if (room > longest)
            longest = room;
        uint32_t next = at + PAYLOAD_HEADER_BYTES + size;
        if (next < at + PAYLOAD_HEADER_BYTES)
            break; // a size that runs past 4 GiB: nothing follows it
        at = next;
    }
    StreamSeek(archive, PAYLOAD_OFFSET);
    return longest;
}
