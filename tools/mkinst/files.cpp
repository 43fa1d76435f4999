// files.cpp - host file helpers and the failure exits.

#include "tools/mkinst/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/mkinst/failure.h"

void Fail(int status, const std::string& message) {
    throw Failure{status, message};
}

void FailIo(const std::string& what, const std::string& path) {
    Fail(STATUS_IO, what + " " + path + ": " + std::strerror(errno));
}

std::vector<uint8_t> FileRead(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        FailIo("cannot open", path);
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            errno = error;
            FailIo("cannot read", path);
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), block, block + got);
    }
    close(fd);
    return bytes;
}

OutputFile::~OutputFile() {
    if (fd >= 0)
        close(fd);
    if (!tempPath.empty())
        unlink(tempPath.c_str());
}

void OutputOpen(OutputFile* out, const std::string& path) {
    // The rename at commit would put a file in place of a link, a device or a pipe: as root,
    // in place of /dev/stdout. Only a regular file is replaced.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const char* what = S_ISLNK(info.st_mode)   ? "a symbolic link"
                           : S_ISDIR(info.st_mode) ? "a folder"
                                                   : "a device, pipe or socket";
        Fail(STATUS_IO, path + ": is " + std::string(what) +
                            "; it is written only as a regular file or a new one");
    }
    out->path = path;
    std::string pattern = path + ".XXXXXX";
    out->fd = mkstemp(pattern.data());
    if (out->fd < 0)
        FailIo("cannot create a temporary file beside", path);
    out->tempPath = pattern;
    // mkstemp makes the file private; the result should get the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(out->fd, 0666 & ~mask);
}

void OutputWrite(OutputFile* out, const void* data, size_t size) {
    const uint8_t* next = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t put = write(out->fd, next, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            FailIo("cannot write", out->tempPath);
        next += put;
        size -= static_cast<size_t>(put);
        out->written += static_cast<uint64_t>(put);
    }
}

void OutputWriteAt(OutputFile* out, uint64_t offset, const void* data, size_t size) {
    const uint8_t* next = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t put = pwrite(out->fd, next, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            FailIo("cannot write", out->tempPath);
        next += put;
        offset += static_cast<uint64_t>(put);
        size -= static_cast<size_t>(put);
    }
}

void OutputCommit(OutputFile* out) {
    if (close(out->fd) != 0) {
        out->fd = -1;
        FailIo("cannot write", out->tempPath);
    }
    out->fd = -1;
    if (rename(out->tempPath.c_str(), out->path.c_str()) != 0)
        FailIo("cannot rename the temporary file to", out->path);
    out->tempPath.clear();
}
