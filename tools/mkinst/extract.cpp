// extract.cpp - unpacking an installer on the host the way the installer unpacks it.
//
// Names are the reader's upper-cased copies, turned from code page 437 into UTF-8 for the
// host; "\" and "/" both separate levels and empty levels are skipped, as DOS does. A file's
// directory must exist already, made by an earlier directory entry (or there before), since the
// installer never makes one for a file. Each header is judged before anything of its entry is
// written, and nothing is created through a symbolic link, so no entry can reach outside the target
// folder. A damaged stream stops the command; without an integrity record it leaves the file
// with what was decoded, as the installer would.
//
// A first walk over the headers picks the entries the names select and finds files that are
// there already, so a refusal (a name that selects nothing, a file that would be replaced
// without --force) comes before anything is written.
//
// With a valid integrity record (record.h) every entry that goes out is held against its
// check in that first walk too, as the installer holds it while it reads, and with every
// entry chosen the archive as a whole: a damaged entry is refused before anything is written,
// never extracted as if valid. The other entries can still be chosen by name; those are not
// checked, as they are not written. A stream that breaks although it passed its check (a
// narrow table) leaves no file, as the installer commits none. A record that is damaged itself
// makes the command fail once the entries are out unchecked, as an installer without one.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>

#include "codec/explode.h"
#include "dosfacts/cp437.h"
#include "tools/mkinst/commands.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/record.h"
#include "dosfacts/stamp.h"
#include "tools/mkinst/walk.h"

namespace {

const size_t CONFLICTS_NAMED = 10; // files named in a refusal; the rest are counted

struct Unpack {
    std::string installer;
    std::string folder;
    bool force = false;
    bool checked = false;       // a valid integrity record stands behind the entries
    std::vector<bool> selected; // by entry number, for the entries the first walk met
    unsigned files = 0;
    unsigned directories = 0;
};

std::vector<std::string> Levels(const char* path) {
    std::vector<std::string> levels(1);
    for (const char* c = path; *c; c++)
        if (*c == '\\' || *c == '/')
            levels.emplace_back();
        else
            levels.back() += *c;
    // Host names are UTF-8; the archive's are code page 437.
    std::vector<std::string> named;
    for (const std::string& level : levels)
        if (!level.empty())
            named.push_back(Cp437ToUtf8(level));
    return named;
}

[[noreturn]] void FailEntry(const Unpack& unpack, const WalkEntry& entry, const std::string& why) {
    Fail(STATUS_FAULT, unpack.installer + ": " + WalkLabel(entry) + ": " + why);
}

// 0 when the host path is a real directory (not a link to one), ENOENT when nothing is
// there, ENOTDIR for anything else.
int DirectoryState(const std::string& hostPath) {
    struct stat info;
    if (lstat(hostPath.c_str(), &info) != 0)
        return errno == ENOENT ? ENOENT : errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

void MakeDirectories(Unpack* unpack, const WalkEntry& entry) {
    std::string hostPath = unpack->folder;
    for (const std::string& level : Levels(entry.path)) {
        hostPath += "/" + level;
        int state = DirectoryState(hostPath);
        if (state == ENOENT && mkdir(hostPath.c_str(), 0777) != 0)
            FailIo("cannot make the folder", hostPath);
        if (state != 0 && state != ENOENT)
            FailEntry(*unpack, entry, hostPath + " is there and is not a folder");
    }
    unpack->directories++;
}

// The host path of a file entry, once its directories are known to be there.
std::string FilePath(const Unpack& unpack, const WalkEntry& entry) {
    std::vector<std::string> levels = Levels(entry.path);
    std::string hostPath = unpack.folder;
    for (size_t i = 0; i + 1 < levels.size(); i++) {
        hostPath += "/" + levels[i];
        if (DirectoryState(hostPath) != 0)
            FailEntry(unpack, entry,
                      "its folder " + levels[i] + " was not made by an earlier directory entry");
    }
    return hostPath + "/" + levels.back();
}

void Stamp(const std::string& hostPath, const WalkEntry& entry) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = StampToTime(DosStamp{entry.header.time, entry.header.date});
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, hostPath.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        FailIo("cannot set the time of", hostPath);
}

std::string CutShort(const WalkEntry& entry) {
    return "the file ends inside this entry's data (" + std::to_string(entry.available) + " of " +
           std::to_string(entry.header.size) + " bytes are there)";
}

// The file is written beside its place and renamed into it, never opened where it stands:
// a hard link there would carry the new bytes to the other names of the old file, which
// may lie outside the folder.
void WriteFile(Unpack* unpack, const WalkEntry& entry) {
    std::string hostPath = FilePath(*unpack, entry);
    struct stat info;
    // The first walk saw to it that nothing is there, unless --force allows replacing it.
    if (!unpack->force && lstat(hostPath.c_str(), &info) == 0)
        FailEntry(*unpack, entry, hostPath + " is there already (--force replaces it)");
    if (entry.available < entry.header.size)
        FailEntry(*unpack, entry, CutShort(entry));
    OutputFile out;
    OutputOpen(&out, hostPath);
    int result = EXPLODE_OK;
    if (entry.kind == ARCHIVE_STORED)
        OutputWrite(&out, entry.data, entry.available);
    else
        result = WalkExplode(
            entry.data, entry.available,
            [&](const uint8_t* bytes, size_t count) { OutputWrite(&out, bytes, count); }, nullptr);
    // A stream that breaks behind a valid record is damage the installer would not commit:
    // the file, or the one that was there, stays as it was.
    if (result != EXPLODE_OK && unpack->checked)
        FailEntry(*unpack, entry,
                  "damaged: the stream does not decode to its end; the file was not written (see "
                  "mkinst verify)");
    Stamp(out.tempPath, entry);
    OutputCommit(&out);
    if (result == EXPLODE_INVALID)
        FailEntry(*unpack, entry, "the stream is damaged; the file holds what decoded before");
    if (result == EXPLODE_INPUT_ENDED)
        FailEntry(*unpack, entry, "the stream ends before its end code; the file is short");
    unpack->files++;
}

// The path with "/" between levels and none doubled, as names are matched against it.
std::string SlashedPath(const char* path) {
    std::string slashed;
    for (const std::string& level : Levels(path))
        slashed += (slashed.empty() ? "" : "/") + level;
    return slashed;
}

std::string SlashedPattern(const std::string& name) {
    std::string pattern = name;
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    while (!pattern.empty() && pattern.back() == '/')
        pattern.pop_back();
    return pattern;
}

// True when the pattern matches the path or one of the folders above it.
bool Selects(const std::string& pattern, const std::string& path) {
    if (fnmatch(pattern.c_str(), path.c_str(), FNM_CASEFOLD) == 0)
        return true;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (fnmatch(pattern.c_str(), path.substr(0, slash).c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

bool IsAbove(const std::string& folder, const std::string& path) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Hands each entry the first walk selected to visit, with its number, in archive order. The
// result is how the walk ended (WALK_END or WALK_DAMAGED); walk and entry then say where.
template <typename Visit>
int WalkSelected(const Unpack& unpack, const std::vector<uint8_t>& file, Walk* walk,
                 WalkEntry* entry, Visit visit) {
    WalkStart(walk, file);
    int step;
    for (size_t index = 0; (step = WalkNext(walk, entry)) == WALK_ENTRY; index++)
        if (unpack.selected[index])
            visit(index, *entry);
    return step;
}

// What is wrong with an entry that is to go out, held against a valid record; empty when
// nothing is.
std::string EntryDamage(const RecordView& record, size_t index, const WalkEntry& entry,
                        uint32_t crc) {
    if (entry.available < entry.header.size)
        return CutShort(entry);
    if (index >= record.head.entries)
        return "the integrity record knows no such entry: it lies behind the " +
               std::to_string(record.head.entries) + " entries the record counts";
    if (RecordEntryFails(record, index, crc))
        return "damaged: it does not match the integrity record";
    return "";
}

// Every entry that goes out against the record, and the archive as a whole when all go
// out: any fault is refused here, before anything is written. A damaged header is left to
// the walk that writes, which reports it where it lies, behind the entries in front of it.
void CheckAgainstRecord(const Unpack& unpack, const std::vector<uint8_t>& file,
                        const RecordView& record, bool everything) {
    std::vector<std::string> problems;
    std::vector<uint32_t> crcs;
    Walk walk;
    WalkEntry entry;
    int step = WalkSelected(unpack, file, &walk, &entry, [&](size_t index, const WalkEntry& at) {
        uint32_t crc = RecordEntryCrc(at.data - PAYLOAD_HEADER_BYTES, at.data, at.available);
        crcs.push_back(crc);
        std::string damage = EntryDamage(record, index, at, crc);
        if (!damage.empty())
            problems.push_back(unpack.installer + ": " + WalkLabel(at) + ": " + damage);
    });
    if (everything && step == WALK_END)
        for (const std::string& problem :
             RecordArchiveProblems(record, file.size() - PAYLOAD_OFFSET, crcs, !problems.empty()))
            problems.push_back(unpack.installer + ": " + problem);
    if (problems.empty())
        return;
    std::string message;
    for (const std::string& problem : problems)
        message += problem + "\n";
    Fail(STATUS_FAULT, message + unpack.installer +
                           ": nothing was extracted; the installer is damaged: copy it again or "
                           "pack it again (mkinst verify names every fault)");
}

// The first walk: which entries go out, and whether any name selects nothing or any file
// is in the way. A damaged header ends it; the second walk reports it where it lies.
void Plan(Unpack* unpack, const std::vector<uint8_t>& file, const ExtractOptions& options,
          const RecordView& record) {
    std::vector<std::string> paths;
    std::vector<bool> directory;
    Walk walk;
    WalkStart(&walk, file);
    WalkEntry entry;
    while (WalkNext(&walk, &entry) == WALK_ENTRY) {
        paths.push_back(SlashedPath(entry.path));
        directory.push_back(entry.kind == ARCHIVE_DIRECTORY);
    }
    std::vector<std::string> patterns;
    for (const std::string& name : options.names)
        patterns.push_back(SlashedPattern(name));
    unpack->selected.assign(paths.size(), patterns.empty());
    std::vector<std::string> unmatched;
    for (const std::string& pattern : patterns) {
        bool matched = false;
        for (size_t i = 0; i < paths.size(); i++) {
            if (Selects(pattern, paths[i])) {
                unpack->selected[i] = true;
                matched = true;
            }
        }
        if (!matched)
            unmatched.push_back(pattern);
    }
    if (!unmatched.empty()) {
        std::string message;
        for (const std::string& name : unmatched)
            message +=
                (message.empty() ? "" : "\n") + options.installer + ": no entry matches " + name;
        Fail(STATUS_FAULT, message);
    }
    // The folders on the way to a chosen entry are made too, as the installer would.
    for (size_t i = 0; i < paths.size(); i++)
        for (size_t j = 0; j < paths.size() && directory[i] && !unpack->selected[i]; j++)
            if (unpack->selected[j] && IsAbove(paths[i], paths[j]))
                unpack->selected[i] = true;
    if (unpack->checked)
        CheckAgainstRecord(*unpack, file, record, patterns.empty());
    if (options.force)
        return;
    std::vector<std::string> there;
    for (size_t i = 0; i < paths.size(); i++) {
        struct stat info;
        std::string hostPath = options.folder + "/" + paths[i];
        if (unpack->selected[i] && !directory[i] && lstat(hostPath.c_str(), &info) == 0)
            there.push_back(hostPath);
    }
    if (there.empty())
        return;
    std::string message;
    for (size_t i = 0; i < there.size() && i < CONFLICTS_NAMED; i++)
        message += there[i] + ": is there already\n";
    if (there.size() > CONFLICTS_NAMED)
        message += "and " + std::to_string(there.size() - CONFLICTS_NAMED) + " more files\n";
    Fail(STATUS_FAULT, message + "nothing was extracted; --force replaces such files");
}

} // namespace

int CommandExtract(const ExtractOptions& options) {
    Unpack unpack;
    unpack.installer = options.installer;
    unpack.folder = options.folder;
    unpack.force = options.force;
    std::vector<uint8_t> file = FileRead(options.installer);
    WalkRequireInstaller(file, options.installer);
    RecordView record = RecordRead(file);
    unpack.checked = record.state == INTEGRITY_VALID;
    if (record.state == INTEGRITY_DAMAGED)
        std::fprintf(stderr,
                     "mkinst: %s: %s; the entries go out unchecked, as from an installer "
                     "without one (see mkinst verify)\n",
                     options.installer.c_str(), record.problem.c_str());
    Plan(&unpack, file, options, record);
    const std::string& folder = options.folder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        errno = error ? error.value() : ENOTDIR;
        FailIo("cannot make the folder", folder);
    }
    Walk walk;
    WalkEntry entry;
    int step = WalkSelected(unpack, file, &walk, &entry, [&](size_t, const WalkEntry& at) {
        if (at.kind == ARCHIVE_DIRECTORY)
            MakeDirectories(&unpack, at);
        else
            WriteFile(&unpack, at);
    });
    if (step == WALK_DAMAGED)
        Fail(STATUS_FAULT, options.installer + ": bad header at offset " +
                               std::to_string(entry.offset) + ": " + ArchiveFaultText(walk.fault));
    if (!options.quiet)
        std::printf("%s: %u files and %u directories extracted into %s\n",
                    options.installer.c_str(), unpack.files, unpack.directories, folder.c_str());
    return record.state == INTEGRITY_DAMAGED ? STATUS_FAULT : STATUS_OK;
}
