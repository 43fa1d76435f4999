// record.cpp - drafting, placing and reading the integrity record on the host.

#include "tools/mkinst/record.h"

#include <algorithm>
#include <cstdio>

#include "base/crc32.h"
#include "installer/archive.h"
#include "tools/mkinst/stub.h"

namespace {

void PutLong(std::vector<uint8_t>* bytes, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

uint32_t RecordEntryCrc(const uint8_t* header, const uint8_t* data, size_t size) {
    uint32_t crc = Crc32Update(CRC32_START, header, PAYLOAD_HEADER_BYTES);
    // The host body takes 32-bit lengths: feed a long entry in pieces.
    while (size > 0) {
        uint32_t piece = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
        crc = Crc32Update(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return crc;
}

void RecordNote(RecordDraft* draft, const uint8_t* header, const uint8_t* data, size_t size,
                uint64_t unpacked) {
    draft->crcs.push_back(RecordEntryCrc(header, data, size));
    PayloadEntryHeader parsed;
    char name[ARCHIVE_NAME_COPY_BYTES];
    if (ArchiveParseHeader(header, &parsed, name, nullptr) == ARCHIVE_ENTRY)
        draft->roomNeeded = std::max(draft->roomNeeded, ArchiveRoomNeeded(name));
    draft->unpackedBytes += unpacked;
}

std::string RecordCrcText(uint32_t check, uint8_t width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", 2 * (width ? width : 4), check);
    return text;
}

uint32_t RecordListCheck(const std::vector<uint32_t>& crcs) {
    std::vector<uint8_t> bytes;
    for (uint32_t crc : crcs)
        PutLong(&bytes, crc);
    return Crc32Update(CRC32_START, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool RecordEntryFails(const RecordView& record, size_t index, uint32_t crc) {
    if (record.state != INTEGRITY_VALID || index >= record.checks.size())
        return false;
    return !IntegrityCheckMatches(crc, record.checks[index], IntegrityMask(record.head.width));
}

std::vector<std::string> RecordArchiveProblems(const RecordView& record, uint64_t bytesBehind,
                                               const std::vector<uint32_t>& crcs,
                                               bool entryFailed) {
    std::vector<std::string> problems;
    const IntegrityHead& head = record.head;
    // A table behind the archive has been held to the file's end when it was read.
    uint64_t payloadBytes = bytesBehind;
    if (IntegrityTableBehind(&head))
        payloadBytes -= IntegrityTableBytes(&head);
    if (payloadBytes != head.payloadBytes)
        problems.push_back("the archive is " + std::to_string(payloadBytes) +
                           " bytes long, the integrity record says " +
                           std::to_string(head.payloadBytes));
    if (crcs.size() != head.entries)
        problems.push_back("the archive holds " + std::to_string(crcs.size()) +
                           " entries, the integrity record says " + std::to_string(head.entries));
    else if (!entryFailed && RecordListCheck(crcs) != head.listCheck)
        problems.push_back("the entries do not match the integrity record's list check (an "
                           "entry is damaged that its narrow check lets pass)");
    return problems;
}

RecordBytes RecordBuild(const RecordDraft& draft, uint64_t payloadBytes, uint32_t programEnd,
                        uint8_t flags, std::string* note) {
    note->clear();
    uint64_t entries = draft.crcs.size();
    uint64_t tableBytes = entries * INTEGRITY_MAX_WIDTH;
    if (PAYLOAD_OFFSET + payloadBytes + tableBytes > UINT32_MAX ||
        draft.unpackedBytes > UINT32_MAX) {
        *note = "no integrity record: the archive is too large for its 32-bit counts";
        return {};
    }
    uint32_t floor = programEnd > INTEGRITY_MZ_BYTES ? programEnd : INTEGRITY_MZ_BYTES;
    if (floor > INTEGRITY_HEAD_OFFSET) {
        *note = "no integrity record: the DOS program leaves no room for it in front of byte "
                "65536";
        return {};
    }
    uint32_t room = static_cast<uint32_t>(INTEGRITY_HEAD_OFFSET - floor);
    IntegrityHead head = {};
    head.version = flags != 0 ? INTEGRITY_FLAGGED_VERSION : INTEGRITY_VERSION;
    head.flags = flags;
    head.width = INTEGRITY_MAX_WIDTH;
    // Where the table does not fit in front, it goes behind the archive: an installer of the
    // earlier layout only where both readers take it.
    if (tableBytes > room) {
        head.version = INTEGRITY_FLAGGED_VERSION;
        head.flags |= INTEGRITY_TABLE_BEHIND;
        *note = "the integrity record's table (" + std::to_string(entries) +
                " entries) lies behind the archive: " + std::to_string(room) +
                " bytes are free in front of byte 65536";
    }
    head.roomNeeded = draft.roomNeeded;
    head.entries = static_cast<uint32_t>(entries);
    head.payloadBytes = static_cast<uint32_t>(payloadBytes);
    head.unpackedBytes = static_cast<uint32_t>(draft.unpackedBytes);
    head.listCheck = RecordListCheck(draft.crcs);

    std::vector<uint8_t> table;
    for (uint32_t crc : draft.crcs)
        PutLong(&table, crc);
    uint8_t raw[INTEGRITY_HEAD_BYTES];
    IntegrityEncodeHead(&head, raw);
    uint32_t check = Crc32Update(CRC32_START, table.data(), static_cast<uint32_t>(table.size()));
    head.recordCheck = Crc32Update(check, raw, INTEGRITY_CHECKED_HEAD_BYTES);
    IntegrityEncodeHead(&head, raw);
    RecordBytes bytes;
    if (IntegrityTableBehind(&head))
        bytes.behind = table;
    else
        bytes.front = table;
    bytes.front.insert(bytes.front.end(), raw, raw + INTEGRITY_HEAD_BYTES);
    return bytes;
}

RecordView RecordRead(const std::vector<uint8_t>& file) {
    RecordView view;
    if (file.size() < PAYLOAD_OFFSET)
        return view;
    const uint8_t* raw = file.data() + INTEGRITY_HEAD_OFFSET;
    view.state = IntegrityParseHead(raw, &view.head);
    if (view.state == INTEGRITY_DAMAGED) {
        view.problem = "the integrity record's head is damaged";
        return view;
    }
    if (view.state == INTEGRITY_NONE)
        return view;
    uint32_t offset = IntegrityTableOffset(&view.head);
    uint32_t bytes = IntegrityTableBytes(&view.head);
    if (IntegrityTableBehind(&view.head) && file.size() != uint64_t(offset) + bytes) {
        view.state = INTEGRITY_DAMAGED;
        view.problem = "the integrity record is damaged: its table of " + std::to_string(bytes) +
                       " bytes behind the archive's " + std::to_string(view.head.payloadBytes) +
                       " does not end the file (" + std::to_string(file.size()) + " bytes)";
        return view;
    }
    uint32_t check = Crc32Update(CRC32_START, file.data() + offset, bytes);
    if (Crc32Update(check, raw, INTEGRITY_CHECKED_HEAD_BYTES) != view.head.recordCheck) {
        view.state = INTEGRITY_DAMAGED;
        view.problem = "the integrity record is damaged: its own check does not match";
        return view;
    }
    uint32_t programEnd = StubLoadBytes(file.data(), file.size());
    if (!IntegrityTableBehind(&view.head) && offset < programEnd) {
        view.state = INTEGRITY_DAMAGED;
        view.problem = "the integrity record overlaps the DOS program in front of it";
        return view;
    }
    uint8_t width = view.head.width;
    for (uint32_t at = offset; width != 0 && at < offset + bytes; at += width)
        view.checks.push_back(IntegrityCheckAt(&file[at], width));
    return view;
}
