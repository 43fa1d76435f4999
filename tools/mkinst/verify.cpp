// verify.cpp - checking an installer file entry by entry, as the installer would meet it.
//
// Faults are what would make the installer go wrong or install something else than was
// packed: a header the reader refuses, data running past the end of the file, a stream that
// does not decode to its end code within its entry or carries bytes behind it, a file whose
// directory no earlier entry makes, 40 or more bytes behind the last entry (they would be
// read as a header), a program in front that DOS would load wrongly. A few stray bytes the
// installer ignores are only noted.
//
// With an integrity record (record.h) every entry is held against its check, so damage that
// still decodes is found and named too, and the archive's length and entry count against
// the record's. An installer without one is only noted: its damage may go unseen.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "codec/explode.h"
#include "tools/mkinst/against.h"
#include "tools/mkinst/commands.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/record.h"
#include "tools/mkinst/stub.h"
#include "tools/mkinst/walk.h"

namespace {

struct Check {
    std::string installer;
    unsigned faults = 0;
    unsigned counts[3] = {}; // entries per ArchiveKind
    uint64_t unpacked = 0;
    std::set<std::string> directories; // upper-cased, "\" between levels
    RecordView record;
    std::vector<uint32_t> crcs; // of the entries walked, whole
    uint16_t roomNeeded = DOS_NAME_MAX;
    unsigned recordMismatches = 0;
};

void Report(Check* check, const std::string& what) {
    std::fprintf(stderr, "mkinst: %s: %s\n", check->installer.c_str(), what.c_str());
    check->faults++;
}

// Every level of a directory entry's path exists once it is made; empty levels are skipped
// the way the installer skips them.
void NoteDirectory(Check* check, const std::string& path) {
    std::string made;
    std::string level;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') {
            level += path[i];
            continue;
        }
        if (!level.empty()) {
            made += (made.empty() ? "" : "\\") + level;
            check->directories.insert(made);
        }
        level.clear();
    }
}

std::string ParentOf(const std::string& path) {
    std::string parent;
    std::string level;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] != '\\' && path[i] != '/') {
            level += path[i];
            continue;
        }
        if (!level.empty())
            parent += (parent.empty() ? "" : "\\") + level;
        level.clear();
    }
    return parent;
}

void CheckStream(Check* check, const WalkEntry& entry) {
    uint64_t decoded = 0;
    int result = WalkExplode(entry.data, entry.available, WalkSink(), &decoded);
    check->unpacked += decoded;
    if (result == EXPLODE_INVALID)
        Report(check, WalkLabel(entry) + ": the stream is damaged after " +
                          std::to_string(decoded) + " decoded bytes");
    else if (result == EXPLODE_INPUT_ENDED)
        Report(check, WalkLabel(entry) + ": the stream ends before its end code");
    else if (WalkHasBytesBehindEnd(entry.data, entry.available))
        Report(check, WalkLabel(entry) + ": bytes follow the stream's end code inside the entry");
}

// The entry as stored against its check in the record, when the record keeps one.
void CheckAgainstRecord(Check* check, const WalkEntry& entry) {
    uint32_t crc = RecordEntryCrc(entry.data - PAYLOAD_HEADER_BYTES, entry.data, entry.available);
    size_t index = check->crcs.size();
    check->crcs.push_back(crc);
    check->roomNeeded = std::max(check->roomNeeded, ArchiveRoomNeeded(entry.name));
    if (!RecordEntryFails(check->record, index, crc))
        return;
    uint8_t width = check->record.head.width;
    check->recordMismatches++;
    Report(check, WalkLabel(entry) + ": damaged: it does not match the integrity record (" +
                      RecordCrcText(crc & IntegrityMask(width), width) + ", the record says " +
                      RecordCrcText(check->record.checks[index], width) + ")");
}

// False when the walk cannot go on behind this entry.
bool CheckEntry(Check* check, const WalkEntry& entry) {
    check->counts[entry.kind]++;
    CheckAgainstRecord(check, entry);
    if (entry.kind == ARCHIVE_DIRECTORY) {
        NoteDirectory(check, entry.path);
        return true;
    }
    std::string parent = ParentOf(entry.path);
    if (!parent.empty() && !check->directories.count(parent))
        Report(check, WalkLabel(entry) + ": lies in " + parent +
                          ", which no earlier directory entry makes");
    if (entry.available < entry.header.size) {
        Report(check, WalkLabel(entry) + ": its data runs past the end of the file (" +
                          std::to_string(entry.available) + " of " +
                          std::to_string(entry.header.size) + " bytes are there)");
        return false;
    }
    if (entry.kind == ARCHIVE_STORED)
        check->unpacked += entry.available;
    else
        CheckStream(check, entry);
    return true;
}

void CheckProgram(Check* check, const std::vector<uint8_t>& file) {
    std::string problem = StubProblem(file.data(), file.size());
    if (!problem.empty())
        Report(check, "the program in front of the archive: " + problem);
}

void CheckEnd(Check* check, const Walk& walk) {
    if (walk.stray == 0)
        return;
    // Fewer than 40 bytes cannot be a header: the installer's short read ends the walk.
    std::fprintf(stderr,
                 "mkinst: %s: note: %zu stray bytes behind the last entry (the installer "
                 "ignores them)\n",
                 check->installer.c_str(), walk.stray);
}

// The record as a whole, after the walk: it must describe the archive that is there.
void CheckRecord(Check* check, const std::vector<uint8_t>& file) {
    const RecordView& record = check->record;
    if (record.state == INTEGRITY_NONE) {
        std::fprintf(stderr,
                     "mkinst: %s: note: no integrity record; damage inside an entry that still "
                     "decodes cannot be seen\n",
                     check->installer.c_str());
        return;
    }
    if (record.state == INTEGRITY_DAMAGED) {
        Report(check, record.problem);
        return;
    }
    const IntegrityHead& head = record.head;
    for (const std::string& problem : RecordArchiveProblems(
             record, file.size() - PAYLOAD_OFFSET, check->crcs, check->recordMismatches != 0))
        Report(check, problem);
    if (check->faults == 0 && check->unpacked != head.unpackedBytes)
        Report(check, "the archive unpacks to " + std::to_string(check->unpacked) +
                          " bytes, the integrity record says " +
                          std::to_string(head.unpackedBytes));
    if (check->faults == 0 && check->roomNeeded != head.roomNeeded)
        Report(check, "the longest path has " + std::to_string(check->roomNeeded) +
                          " characters, the integrity record says " +
                          std::to_string(head.roomNeeded));
}

} // namespace

int CommandVerify(const std::string& installer, bool quiet, const std::string& against,
                  const std::vector<std::string>& excludeGlobs) {
    Check check;
    check.installer = installer;
    std::vector<uint8_t> file = FileRead(installer);
    WalkRequireInstaller(file, installer);
    CheckProgram(&check, file);
    check.record = RecordRead(file);
    Walk walk;
    WalkStart(&walk, file);
    WalkEntry entry;
    int step;
    while ((step = WalkNext(&walk, &entry)) == WALK_ENTRY)
        if (!CheckEntry(&check, entry))
            break;
    if (step == WALK_DAMAGED) {
        size_t left = file.size() - entry.offset;
        Report(&check, "bad header at offset " + std::to_string(entry.offset) + " (" +
                           std::to_string(left) +
                           " bytes left in the file): " + ArchiveFaultText(walk.fault));
    }
    if (step == WALK_END)
        CheckEnd(&check, walk);
    CheckRecord(&check, file);
    if (!against.empty())
        check.faults += AgainstFolder(installer, file, against, excludeGlobs);
    if (check.faults != 0)
        return STATUS_FAULT;
    if (quiet)
        return STATUS_OK;
    std::printf("%s: OK: %u directories, %u stored and %u imploded files, %llu bytes "
                "unpacked%s%s\n",
                installer.c_str(), check.counts[ARCHIVE_DIRECTORY], check.counts[ARCHIVE_STORED],
                check.counts[ARCHIVE_IMPLODED], static_cast<unsigned long long>(check.unpacked),
                check.record.state == INTEGRITY_VALID ? ", integrity record matches" : "",
                against.empty() ? "" : (", same as " + against).c_str());
    return STATUS_OK;
}
