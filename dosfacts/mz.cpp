// mz.cpp - reading and writing the MZ header's fixed part.

#include "dosfacts/mz.h"

namespace {

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutWord(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

bool MzHasSignature(const uint8_t* bytes, size_t size) {
    return size >= 2 &&
           ((bytes[0] == 'M' && bytes[1] == 'Z') || (bytes[0] == 'Z' && bytes[1] == 'M'));
}

bool MzParse(const uint8_t* bytes, size_t size, MzHeader* header) {
    if (size < MZ_HEADER_BYTES || !MzHasSignature(bytes, size))
        return false;
    uint16_t* fields[] = {
        &header->lastPageBytes, &header->pages,    &header->relocations, &header->headerParagraphs,
        &header->minExtra,      &header->maxExtra, &header->ss,          &header->sp,
        &header->checksum,      &header->ip,       &header->cs,          &header->relocationTable,
        &header->overlay};
    size_t at = 2;
    for (uint16_t* field : fields) {
        *field = Word(bytes + at);
        at += 2;
    }
    return true;
}

void MzFormat(const MzHeader& header, uint8_t* out) {
    const uint16_t fields[] = {
        header.lastPageBytes, header.pages,    header.relocations, header.headerParagraphs,
        header.minExtra,      header.maxExtra, header.ss,          header.sp,
        header.checksum,      header.ip,       header.cs,          header.relocationTable,
        header.overlay};
    out[0] = 'M';
    out[1] = 'Z';
    size_t at = 2;
    for (uint16_t field : fields) {
        PutWord(out + at, field);
        at += 2;
    }
}

int64_t MzFileBytes(const MzHeader& header) {
    int64_t full = static_cast<int64_t>(header.pages) * MZ_PAGE_BYTES;
    return header.lastPageBytes == 0 ? full : full - MZ_PAGE_BYTES + header.lastPageBytes;
}

void MzSetFileBytes(MzHeader* header, uint32_t bytes) {
    header->lastPageBytes = static_cast<uint16_t>(bytes % MZ_PAGE_BYTES);
    header->pages = static_cast<uint16_t>((bytes + MZ_PAGE_BYTES - 1) / MZ_PAGE_BYTES);
}

uint32_t MzHeaderBytes(const MzHeader& header) {
    return header.headerParagraphs * 16u;
}
