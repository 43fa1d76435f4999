// commands.cpp - pack's summary line and the listing of an installer.

#include "tools/mkinst/commands.h"

#include <cstdio>

#include "codec/explode.h"
#include "dosfacts/cp437.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "dosfacts/stamp.h"
#include "tools/mkinst/record.h"
#include "tools/mkinst/walk.h"

namespace {

const char* const KIND_WORDS[] = {"dir", "stored", "imploded"};

std::string Percent(uint64_t part, uint64_t whole) {
    if (whole == 0)
        return "-";
    char text[32];
    // Tenths of a percent, rounded, in integers so the figure is the same everywhere.
    uint64_t tenths = (part * 1000 + whole / 2) / whole;
    std::snprintf(text, sizeof text, "%llu.%llu%%", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

void PrintRule() {
    std::printf("--------  ----------  ----------  ----------  --------  --------  ----\n");
}

} // namespace

int CommandPack(const PackOptions& options) {
    PackSummary summary = PackRun(options);
    // A note is no summary: --quiet keeps it, as it keeps warnings.
    if (!summary.note.empty())
        std::fprintf(stderr, "mkinst: %s: note: %s\n", options.output.c_str(),
                     summary.note.c_str());
    if (options.quiet)
        return STATUS_OK;
    // The headers are left out of the ratio: for a few small files they would outweigh the
    // data and give a figure above 100 % that says nothing about the packing.
    std::printf("%s: %u files, %u directories, %llu bytes in, %llu bytes out, ratio %s\n",
                options.output.c_str(), summary.files, summary.directories,
                static_cast<unsigned long long>(summary.bytesIn),
                static_cast<unsigned long long>(summary.bytesOut),
                Percent(summary.dataOut, summary.bytesIn).c_str());
    std::printf("longest destination on DOS: %u characters (\\GAMES\\DM has 9)\n",
                summary.longestDestination);
    return STATUS_OK;
}

// Names are shown as DOS shows them: their code page 437 characters in UTF-8.
// An imploded entry's size is known only by decoding it; entries that do not decode cleanly
// are listed with what came out and make the command fail, pointing at verify, as do a
// damaged integrity record and an entry that does not match it.
int CommandList(const std::string& installer) {
    std::vector<uint8_t> file = FileRead(installer);
    WalkRequireInstaller(file, installer);
    Walk walk;
    WalkStart(&walk, file);
    RecordView record = RecordRead(file);
    std::printf("%-8s  %10s  %10s  %-10s  %-8s  %-8s  %s\n", "Kind", "Size", "Packed", "Date",
                "Time", "CRC-32", "Name");
    PrintRule();
    uint64_t totalSize = 0;
    uint64_t totalPacked = 0;
    unsigned entries = 0;
    int status = STATUS_OK;
    WalkEntry entry;
    int step;
    while ((step = WalkNext(&walk, &entry)) == WALK_ENTRY) {
        uint64_t size = entry.kind == ARCHIVE_STORED ? entry.available : 0;
        uint64_t packed = entry.kind == ARCHIVE_DIRECTORY ? 0 : entry.available;
        bool clean = entry.available == entry.header.size;
        if (entry.kind == ARCHIVE_IMPLODED)
            clean =
                WalkExplode(entry.data, entry.available, WalkSink(), &size) == EXPLODE_OK && clean;
        DosStamp stamp = {entry.header.time, entry.header.date};
        uint32_t crc =
            RecordEntryCrc(entry.data - PAYLOAD_HEADER_BYTES, entry.data, entry.available);
        std::printf("%-8s  %10llu  %10llu  %s  %s  %s  %s\n", KIND_WORDS[entry.kind],
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(packed),
                    StampDateText(stamp).c_str(), StampTimeText(stamp).c_str(),
                    RecordCrcText(crc, 4).c_str(), Cp437ToUtf8(entry.path).c_str());
        if (RecordEntryFails(record, entries, crc)) {
            std::fprintf(stderr,
                         "mkinst: %s: %s does not match the integrity record (see mkinst "
                         "verify)\n",
                         installer.c_str(), WalkLabel(entry).c_str());
            status = STATUS_FAULT;
        }
        if (!clean) {
            std::fprintf(stderr, "mkinst: %s: %s does not unpack cleanly (see mkinst verify)\n",
                         installer.c_str(), WalkLabel(entry).c_str());
            status = STATUS_FAULT;
        }
        totalSize += size;
        totalPacked += packed;
        entries++;
    }
    PrintRule();
    std::printf("          %10llu  %10llu                                  %u entries\n",
                static_cast<unsigned long long>(totalSize),
                static_cast<unsigned long long>(totalPacked), entries);
    if (step == WALK_DAMAGED) {
        std::fprintf(stderr, "mkinst: %s: bad header at offset %zu: %s\n", installer.c_str(),
                     entry.offset, ArchiveFaultText(walk.fault));
        status = STATUS_FAULT;
    }
    // The installer refuses to start on such a record: the listing must not pass for valid.
    if (record.state == INTEGRITY_DAMAGED) {
        std::fprintf(stderr,
                     "mkinst: %s: %s; the installer stops before it writes anything "
                     "(see mkinst verify)\n",
                     installer.c_str(), record.problem.c_str());
        status = STATUS_FAULT;
    }
    return status;
}
