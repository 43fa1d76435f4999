// extract.cpp - unpacking an installer on the host the way the installer unpacks it.
//
// Names are the reader's upper-cased copies; "\" and "/" both separate levels and empty
// levels are skipped, as DOS does. A file's directory must exist already, made by an earlier
// directory entry (or there before), since the installer never makes one for a file. Each
// header is judged before anything of its entry is written, and nothing is created through a
// symbolic link, so no entry can reach outside the target folder. A damaged stream leaves the
// file with what was decoded, as the installer would, and stops the command.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/explode.h"
#include "tools/mkinst/commands.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/stamp.h"
#include "tools/mkinst/walk.h"

namespace {

struct Unpack {
    std::string installer;
    std::string folder;
    unsigned files = 0;
    unsigned directories = 0;
};

std::vector<std::string> Levels(const char* path) {
    std::vector<std::string> levels(1);
    for (const char* c = path; *c; c++) {
        if (*c == '\\' || *c == '/')
            levels.emplace_back();
        else
            levels.back() += *c;
    }
    std::vector<std::string> named;
    for (const std::string& level : levels)
        if (!level.empty())
            named.push_back(level);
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

void WriteAll(int fd, const uint8_t* bytes, size_t count, const std::string& hostPath) {
    while (count > 0) {
        ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            FailIo("cannot write", hostPath);
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

void Stamp(const std::string& hostPath, const WalkEntry& entry) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = StampToTime(DosStamp{entry.header.time, entry.header.date});
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, hostPath.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        FailIo("cannot set the time of", hostPath);
}

void WriteFile(Unpack* unpack, const WalkEntry& entry) {
    std::string hostPath = FilePath(*unpack, entry);
    if (entry.available < entry.header.size)
        FailEntry(*unpack, entry,
                  "the file ends inside this entry's data (" + std::to_string(entry.available) +
                      " of " + std::to_string(entry.header.size) + " bytes are there)");
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0)
        FailIo("cannot create", hostPath);
    int result = EXPLODE_OK;
    try {
        if (entry.kind == ARCHIVE_STORED)
            WriteAll(fd, entry.data, entry.available, hostPath);
        else
            result = WalkExplode(
                entry.data, entry.available,
                [&](const uint8_t* bytes, size_t count) { WriteAll(fd, bytes, count, hostPath); },
                nullptr);
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0)
        FailIo("cannot write", hostPath);
    Stamp(hostPath, entry);
    if (result == EXPLODE_INVALID)
        FailEntry(*unpack, entry, "the stream is damaged; the file holds what decoded before");
    if (result == EXPLODE_INPUT_ENDED)
        FailEntry(*unpack, entry, "the stream ends before its end code; the file is short");
    unpack->files++;
}

} // namespace

int CommandExtract(const std::string& installer, const std::string& folder) {
    Unpack unpack;
    unpack.installer = installer;
    unpack.folder = folder;
    std::vector<uint8_t> file = FileRead(installer);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        errno = error ? error.value() : ENOTDIR;
        FailIo("cannot make the folder", folder);
    }
    Walk walk;
    WalkStart(&walk, file);
    WalkEntry entry;
    int step;
    while ((step = WalkNext(&walk, &entry)) == WALK_ENTRY) {
        if (entry.kind == ARCHIVE_DIRECTORY)
            MakeDirectories(&unpack, entry);
        else
            WriteFile(&unpack, entry);
    }
    if (step == WALK_DAMAGED)
        Fail(STATUS_FAULT, installer + ": bad header at offset " + std::to_string(entry.offset) +
                               ": " + ArchiveFaultText(walk.fault));
    std::printf("%s: %u files and %u directories extracted into %s\n", installer.c_str(),
                unpack.files, unpack.directories, folder.c_str());
    return STATUS_OK;
}
