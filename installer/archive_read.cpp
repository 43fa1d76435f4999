// archive_read.cpp - the walk over an installer's own file: headers read from a stream.

#include "installer/archive.h"

#include "platform/platform.h"

Stream* ArchiveOpen(const char* path) {
    Stream* archive = StreamOpen(path, "rb");
    if (archive && StreamSeek(archive, PAYLOAD_OFFSET) != 0) {
        StreamClose(archive);
        return nullptr;
    }
    return archive;
}

int ArchiveReadHeader(Stream* archive, PayloadEntryHeader* header, char* nameCopy, uint8_t* fault) {
    uint8_t raw[PAYLOAD_HEADER_BYTES];
    if (StreamRead(raw, 1, PAYLOAD_HEADER_BYTES, archive) != PAYLOAD_HEADER_BYTES)
        return ARCHIVE_END;
    return ArchiveParseHeader(raw, header, nameCopy, fault);
}
