// integrity.cpp - the integrity record's head: layout rules, decoding and encoding.

#include "installer/integrity.h"

#include "installer/archive.h"

const char INTEGRITY_SIGNATURE[INTEGRITY_SIGNATURE_BYTES + 1] = "DMCHECK\x1A";

namespace {

uint16_t ReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t ReadLong(const uint8_t* p) {
    return ReadWord(p) | uint32_t(ReadWord(p + 2)) << 16;
}

void PutWord(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(uint8_t* p, uint32_t value) {
    PutWord(p, static_cast<uint16_t>(value));
    PutWord(p + 2, static_cast<uint16_t>(value >> 16));
}

bool KnownWidth(uint8_t width) {
    return width == 0 || width == 1 || width == 2 || width == 4;
}

// The version's rules for byte 10 and 11: version 1 any known width and no flags, version 2
// whole checks and known flags.
bool KnownLayout(uint16_t version, uint8_t width, uint8_t flags) {
    if (version == INTEGRITY_VERSION)
        return KnownWidth(width) && flags == 0;
    return version == INTEGRITY_FLAGGED_VERSION && width == INTEGRITY_MAX_WIDTH &&
           (flags & ~INTEGRITY_KNOWN_FLAGS) == 0;
}

// A table behind the archive: every entry takes a header at least, and the table's end
// must be a 32-bit offset. Compared by division, since the products may not fit 32 bits.
bool RoomBehind(const IntegrityHead* head) {
    uint32_t room = 0xFFFFFFFFu - PAYLOAD_OFFSET;
    return head->entries <= head->payloadBytes / PAYLOAD_HEADER_BYTES &&
           head->payloadBytes <= room &&
           head->entries <= (room - head->payloadBytes) / INTEGRITY_MAX_WIDTH;
}

} // namespace

uint32_t IntegrityTableBytes(const IntegrityHead* head) {
    return head->entries * head->width;
}

uint32_t IntegrityTableOffset(const IntegrityHead* head) {
    if (IntegrityTableBehind(head))
        return PAYLOAD_OFFSET + head->payloadBytes;
    return INTEGRITY_HEAD_OFFSET - IntegrityTableBytes(head);
}

int IntegrityParseHead(const uint8_t* raw, IntegrityHead* head) {
    // A signature with a byte or two damaged is still a record, a damaged one: taken for
    // none, it would let the installer go on without any check.
    uint16_t same = 0;
    for (uint16_t i = 0; i < INTEGRITY_SIGNATURE_BYTES; i++)
        same += raw[i] == static_cast<uint8_t>(INTEGRITY_SIGNATURE[i]);
    if (same < INTEGRITY_SIGNATURE_BYTES - 2)
        return INTEGRITY_NONE;
    if (same < INTEGRITY_SIGNATURE_BYTES)
        return INTEGRITY_DAMAGED;
    head->version = static_cast<uint8_t>(raw[8]);
    head->flags = raw[11];
    head->width = raw[10];
    head->roomNeeded = ReadWord(raw + 12);
    head->entries = ReadLong(raw + 16);
    head->payloadBytes = ReadLong(raw + 20);
    head->unpackedBytes = ReadLong(raw + 24);
    head->listCheck = ReadLong(raw + 28);
    head->recordCheck = ReadLong(raw + 32);
    if (!KnownLayout(ReadWord(raw + 8), head->width, head->flags) || ReadWord(raw + 14) != 0)
        return INTEGRITY_DAMAGED;
    if (IntegrityTableBehind(head))
        return RoomBehind(head) ? INTEGRITY_VALID : INTEGRITY_DAMAGED;
    // Compared by division, since entries x width may not fit 32 bits.
    uint32_t room = INTEGRITY_HEAD_OFFSET - INTEGRITY_MZ_BYTES;
    if (head->width != 0 && head->entries > room / head->width)
        return INTEGRITY_DAMAGED;
    return INTEGRITY_VALID;
}

void IntegrityEncodeHead(const IntegrityHead* head, uint8_t* raw) {
    for (uint16_t i = 0; i < INTEGRITY_HEAD_BYTES; i++)
        raw[i] = 0;
    for (uint16_t i = 0; i < INTEGRITY_SIGNATURE_BYTES; i++)
        raw[i] = static_cast<uint8_t>(INTEGRITY_SIGNATURE[i]);
    PutWord(raw + 8, head->version);
    raw[10] = head->width;
    raw[11] = head->flags;
    PutWord(raw + 12, head->roomNeeded);
    PutLong(raw + 16, head->entries);
    PutLong(raw + 20, head->payloadBytes);
    PutLong(raw + 24, head->unpackedBytes);
    PutLong(raw + 28, head->listCheck);
    PutLong(raw + 32, head->recordCheck);
}

uint32_t IntegrityMask(uint8_t width) {
    return width >= 4 ? 0xFFFFFFFFu : (uint32_t(1) << (8 * width)) - 1;
}
