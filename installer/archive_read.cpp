// archive_read.cpp - the walk over an installer's own file: headers read from a stream.

#include "installer/archive.h"

#include "installer/archive_parse.h"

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

// The header is judged where the stream's buffer holds it, as it nearly always does; so is
// the data of a small entry behind it, which the integrity check takes too. Checked, for
// that check, fills crc and held, which must then be given; the plain walk passes neither,
// and neither is looked at when unused. The run's walk (checked) judges the header in line.
template <bool checked>
static inline __attribute__((always_inline)) int
ReadHeader(Stream* archive, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault,
           uint32_t* crc, const uint8_t** held) {
    uint8_t copy[PAYLOAD_HEADER_BYTES];
    const uint8_t* raw = StreamTake(archive, PAYLOAD_HEADER_BYTES);
    uint16_t got = PAYLOAD_HEADER_BYTES;
    if (!raw) {
        got = StreamRead(copy, 1, PAYLOAD_HEADER_BYTES, archive);
        raw = copy;
    }
    int result = ARCHIVE_END;
    if (got == PAYLOAD_HEADER_BYTES)
        result = checked ? ArchiveParseInline(raw, header, nameCopy, fault)
                         : ArchiveParseHeader(raw, header, nameCopy, fault);
    uint32_t covered = got;
    if (checked) {
        *held = nullptr;
        // Taken right behind the header from the same buffer, the data follows it there.
        if (result == ARCHIVE_ENTRY && raw != copy &&
            ArchiveKindOf(nameCopy) != ARCHIVE_DIRECTORY && header->size <= 0xFFFFu)
            *held = StreamTake(archive, static_cast<uint16_t>(header->size));
        if (*held)
            covered += header->size;
    }
    if (checked)
        *crc = Crc32Update(CRC32_START, raw, covered);
    return result;
}

int ArchiveReadHeader(Stream* archive, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault) {
    return ReadHeader<false>(archive, header, nameCopy, fault, nullptr, nullptr);
}

int ArchiveReadEntry(Stream* archive, ArchiveEntryRead* entry) {
    return ReadHeader<true>(archive, &entry->header, entry->name, &entry->fault, &entry->crc,
                            &entry->held);
}

uint16_t ArchiveMostRoomNeeded(Stream* archive, uint32_t end) {
    uint8_t raw[PAYLOAD_HEADER_BYTES];
    uint16_t longest = DOS_NAME_MAX; // config.ini is saved through a spare name at the top
    uint32_t at = PAYLOAD_OFFSET;
    uint16_t room;
    uint32_t size;
    while (at <= end && end - at >= PAYLOAD_HEADER_BYTES && StreamSeek(archive, at) == 0 &&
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
