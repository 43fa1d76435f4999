// walk.cpp - stepping through archive entries and decoding their streams.

#include "tools/mkinst/walk.h"

#include "codec/explode.h"
#include "installer/integrity.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/stub.h"

namespace {

struct Source {
    const uint8_t* next;
    uint32_t left;
    const WalkSink* sink;
    uint64_t decoded;
};

uint16_t ReadSource(uint8_t* buffer, uint16_t* count, void* context) {
    Source* source = static_cast<Source*>(context);
    uint16_t give = source->left < *count ? static_cast<uint16_t>(source->left) : *count;
    for (uint16_t i = 0; i < give; i++)
        buffer[i] = source->next[i];
    source->next += give;
    source->left -= give;
    return give;
}

void WriteSink(uint8_t* buffer, uint16_t* count, void* context) {
    Source* source = static_cast<Source*>(context);
    source->decoded += *count;
    if (*source->sink)
        (*source->sink)(buffer, *count);
}

} // namespace

void WalkRequireInstaller(const std::vector<uint8_t>& file, const std::string& name) {
    if (file.size() < PAYLOAD_OFFSET)
        Fail(STATUS_FAULT, name + ": not an installer: the file is " + std::to_string(file.size()) +
                               " bytes long and ends before the archive's offset 65536");
    if (!StubIsProgram(file.data(), file.size()))
        Fail(STATUS_FAULT, name + ": not an installer: it does not start with an MZ header");
}

namespace {

// Where the archive ends: at the payload length of a head whose table lies behind it, as
// the installer's walk ends there, else at the end of the file. A head whose record fails
// its own check still places the table: its damage is the record's readers' to report.
size_t ArchiveEnd(const std::vector<uint8_t>& file) {
    IntegrityHead head;
    if (file.size() < PAYLOAD_OFFSET ||
        IntegrityParseHead(file.data() + INTEGRITY_HEAD_OFFSET, &head) != INTEGRITY_VALID ||
        !IntegrityTableBehind(&head) || IntegrityTableOffset(&head) > file.size())
        return file.size();
    return IntegrityTableOffset(&head);
}

} // namespace

void WalkStart(Walk* walk, const std::vector<uint8_t>& file) {
    walk->file = &file;
    walk->end = ArchiveEnd(file);
    walk->at = walk->end < PAYLOAD_OFFSET ? walk->end : PAYLOAD_OFFSET;
    walk->stray = 0;
    walk->fault = PATH_OK;
}

int WalkNext(Walk* walk, WalkEntry* entry) {
    const std::vector<uint8_t>& file = *walk->file;
    size_t left = walk->end - walk->at;
    entry->offset = walk->at;
    if (left < PAYLOAD_HEADER_BYTES) {
        walk->stray = left;
        walk->at = walk->end;
        return WALK_END;
    }
    const uint8_t* raw = file.data() + walk->at;
    if (ArchiveParseHeader(raw, &entry->header, entry->name, &walk->fault) != ARCHIVE_ENTRY)
        return WALK_DAMAGED;
    entry->kind = ArchiveKindOf(entry->name);
    entry->path = ArchivePathOf(entry->name);
    entry->data = raw + PAYLOAD_HEADER_BYTES;
    left -= PAYLOAD_HEADER_BYTES;
    // A directory entry has no data: the installer never skips its size (which the parser
    // has checked to be 0).
    uint32_t size = entry->kind == ARCHIVE_DIRECTORY ? 0 : entry->header.size;
    entry->available = left < size ? static_cast<uint32_t>(left) : size;
    walk->at += PAYLOAD_HEADER_BYTES + entry->available;
    return WALK_ENTRY;
}

namespace {

// One decoding of the stream; unused, when given, gets the bytes behind its end code (all
// of them, those the decoder never asked for included) after EXPLODE_OK.
int RunExplode(const uint8_t* data, uint32_t size, const WalkSink& sink, uint64_t* decoded,
               uint32_t* unused) {
    // The decoder keeps pointers and 16-bit fields in its work area: give it aligned room.
    std::vector<uint64_t> work((EXPLODE_WORK_BYTES + 7) / 8);
    Source source = {data, size, &sink, 0};
    int result = Explode(ReadSource, WriteSink, work.data(), &source);
    if (decoded)
        *decoded = source.decoded;
    if (unused)
        *unused = result == EXPLODE_OK ? source.left + ExplodeUnusedInput(work.data()) : 0;
    return result;
}

} // namespace

int WalkExplode(const uint8_t* data, uint32_t size, const WalkSink& sink, uint64_t* decoded) {
    return RunExplode(data, size, sink, decoded, nullptr);
}

bool WalkHasBytesBehindEnd(const uint8_t* data, uint32_t size) {
    uint32_t unused = 0;
    RunExplode(data, size, WalkSink(), nullptr, &unused);
    return unused != 0;
}

std::string WalkLabel(const WalkEntry& entry) {
    return "entry at offset " + std::to_string(entry.offset) + " (" + entry.path + ")";
}
