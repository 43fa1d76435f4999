// host_files.cpp - the host back-end's drives and files: DOS paths on host folders, the raw
// handle layer, directories, the critical-error hook and the stamps (host.cpp says what a
// test may rely on).

#include "platform/host/internal.h"

#include "platform/raw.h"

#include "dosfacts/errors.h"
#include "dosfacts/stamp.h"

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int DRIVE_COUNT = 26;
const int FIRST_HANDLE = 5;
const int HANDLE_LIMIT = 20;
const uint64_t NO_BYTE_LIMIT = ~0ull;

struct HostDrive {
    bool mapped = false;
    std::string folder;
    uint16_t availableClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
    HostDriveState state = HOST_DRIVE_OK;
    std::string currentDir = "\\";
    uint64_t bytesLeft = NO_BYTE_LIMIT;
    uint64_t writesBeforeFault = NO_BYTE_LIMIT;
    uint64_t readFaultAt = NO_BYTE_LIMIT;
    bool denyCreate = false;
};

struct HostHandle {
    int fd;
    int drive;
    bool writer;
    std::string hostPath;
};

// A DOS path taken apart: the drive (1 = A:) and its upper-cased levels from the root.
struct DosPath {
    int drive = 0;
    std::vector<std::string> parts;
};

// Drives, open handles, stamps and the critical-error hook.
struct FileState {
    HostDrive drives[DRIVE_COUNT + 1];
    int currentDrive = 2; // 0 = A:
    std::map<int, HostHandle> handles;
    std::map<std::string, HostStamp> stamps;
    PlatformCriticalHandler criticalHandler = nullptr;
};

FileState& State() {
    static FileState state;
    return state;
}

// ---- paths -------------------------------------------------------------------------------

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<std::string> SplitLevels(const std::string& text) {
    std::vector<std::string> levels;
    std::string level;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            if (!level.empty())
                levels.push_back(level);
            level.clear();
        } else {
            level += c;
        }
    }
    if (!level.empty())
        levels.push_back(level);
    return levels;
}

int DriveOf(const char* path, const char** rest) {
    if (path[0] != 0 && path[1] == ':') {
        *rest = path + 2;
        char letter = Upper(std::string(1, path[0]))[0];
        return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
    }
    *rest = path;
    return State().currentDrive + 1;
}

bool Mapped(int drive) {
    return drive >= 1 && drive <= DRIVE_COUNT && State().drives[drive].mapped;
}

// Resolves a DOS path; 0 or a DOS error code.
int Resolve(const char* path, DosPath* out) {
    if (!path)
        return DOS_PATH_NOT_FOUND;
    const char* rest;
    out->drive = DriveOf(path, &rest);
    if (!Mapped(out->drive))
        return DOS_INVALID_DRIVE;
    out->parts.clear();
    if (rest[0] != '\\' && rest[0] != '/')
        out->parts = SplitLevels(State().drives[out->drive].currentDir);
    for (const std::string& level : SplitLevels(rest)) {
        if (level == ".")
            continue;
        if (level == "..") {
            if (out->parts.empty())
                return DOS_PATH_NOT_FOUND;
            out->parts.pop_back();
            continue;
        }
        out->parts.push_back(Upper(level));
    }
    return 0;
}

std::string HostPathOf(int drive, const std::vector<std::string>& parts, size_t levels) {
    std::string host = State().drives[drive].folder;
    for (size_t i = 0; i < levels && i < parts.size(); i++)
        host += "/" + parts[i];
    return host;
}

std::string HostPathOf(const DosPath& p) {
    return HostPathOf(p.drive, p.parts, p.parts.size());
}

std::string DosForm(const DosPath& p) {
    std::string text;
    for (const std::string& part : p.parts)
        text += "\\" + part;
    return text.empty() ? "\\" : text;
}

bool IsDirectory(const std::string& host) {
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& host) {
    struct stat info;
    return stat(host.c_str(), &info) == 0;
}

// The directory holding the last level exists (always true for the root).
bool ParentExists(const DosPath& p) {
    return p.parts.empty() || IsDirectory(HostPathOf(p.drive, p.parts, p.parts.size() - 1));
}

// What DOS does on a critical error: asks the hooked handler, whose code becomes the result
// of the failed call.
int CriticalError(int drive) {
    FileState& s = State();
    if (!s.criticalHandler)
        HostStopRun("critical error on drive " + std::string(1, static_cast<char>('@' + drive)) +
                    ": with no handler DOS would prompt");
    return s.criticalHandler();
}

// A call that touches a drive that is not ready.
int CriticalCheck(int drive) {
    return State().drives[drive].state == HOST_DRIVE_CRITICAL ? CriticalError(drive) : 0;
}

// Whether a read of count bytes from the handle's position would reach the damaged part of
// its drive; bytes behind the file's end are not read, so they do not count.
bool ReadsDamage(const HostHandle& h, uint16_t count) {
    uint64_t from = State().drives[h.drive].readFaultAt;
    struct stat info;
    off_t at = lseek(h.fd, 0, SEEK_CUR);
    if (from == NO_BYTE_LIMIT || count == 0 || at < 0 || fstat(h.fd, &info) != 0)
        return false;
    uint64_t end = static_cast<uint64_t>(at) + count;
    return (end < static_cast<uint64_t>(info.st_size) ? end : static_cast<uint64_t>(info.st_size)) >
           from;
}

// Resolve plus the critical-error check every disk-touching call makes.
int ResolveForDisk(const char* path, DosPath* out) {
    int err = Resolve(path, out);
    return err ? err : CriticalCheck(out->drive);
}

// A path that must name a file that is there, as an open or a delete wants it: DOS's error
// for a missing folder, a missing file or a directory, else 0 with the host path.
int ResolveExistingFile(const char* path, DosPath* p, std::string* host) {
    if (int err = ResolveForDisk(path, p))
        return err;
    *host = HostPathOf(*p);
    if (!ParentExists(*p))
        return DOS_PATH_NOT_FOUND;
    if (!Exists(*host))
        return DOS_FILE_NOT_FOUND;
    if (IsDirectory(*host))
        return DOS_ACCESS_DENIED;
    return 0;
}

// ---- handles -----------------------------------------------------------------------------

int NewHandle(int fd, int drive, bool writer, const std::string& host, int16_t* handle) {
    FileState& s = State();
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; h++) {
        if (s.handles.count(h) == 0) {
            s.handles[h] = HostHandle{fd, drive, writer, host};
            *handle = static_cast<int16_t>(h);
            return 0;
        }
    }
    close(fd);
    return DOS_TOO_MANY_FILES;
}

HostHandle* FindHandle(int handle) {
    auto found = State().handles.find(handle);
    return found == State().handles.end() ? nullptr : &found->second;
}

void CloseAllHandles() {
    for (auto& entry : State().handles)
        close(entry.second.fd);
    State().handles.clear();
}

} // namespace

void HostResetFiles() {
    CloseAllHandles();
    State() = FileState();
}

// ---- raw layer ---------------------------------------------------------------------------

int RawOpen(const char* path, int16_t* handle) {
    *handle = -1;
    DosPath p;
    std::string host;
    if (int err = ResolveExistingFile(path, &p, &host))
        return err;
    int fd = open(host.c_str(), O_RDONLY);
    if (fd < 0)
        return DOS_ACCESS_DENIED;
    return NewHandle(fd, p.drive, false, host, handle);
}

int RawCreate(const char* path, int16_t* handle) {
    *handle = -1;
    DosPath p;
    if (int err = ResolveForDisk(path, &p))
        return err;
    std::string host = HostPathOf(p);
    if (p.parts.empty() || !ParentExists(p))
        return DOS_PATH_NOT_FOUND;
    if (State().drives[p.drive].denyCreate || IsDirectory(host))
        return DOS_ACCESS_DENIED;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return DOS_ACCESS_DENIED;
    return NewHandle(fd, p.drive, true, host, handle);
}

int RawRead(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    HostHandle* h = FindHandle(handle);
    if (!h)
        return DOS_INVALID_HANDLE;
    if (h->writer)
        return DOS_ACCESS_DENIED;
    if (ReadsDamage(*h, count))
        return CriticalError(h->drive);
    char* out = static_cast<char*>(buffer);
    while (*done < count) {
        ssize_t n = read(h->fd, out + *done, count - *done);
        if (n < 0)
            return DOS_ACCESS_DENIED;
        if (n == 0)
            break;
        *done = static_cast<uint16_t>(*done + n);
    }
    return 0;
}

int RawWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (handle == RAW_STDOUT) {
        HostConsoleAppend(buffer, count);
        *done = count;
        return 0;
    }
    HostHandle* h = FindHandle(handle);
    if (!h)
        return DOS_INVALID_HANDLE;
    if (!h->writer)
        return DOS_ACCESS_DENIED;
    HostDrive& d = State().drives[h->drive];
    if (count > d.writesBeforeFault) {
        d.writesBeforeFault = 0; // the disk has failed: no later write gets through either
        return CriticalError(h->drive);
    }
    // A full disk is no error to DOS: the call succeeds with fewer bytes written.
    uint64_t& left = d.bytesLeft;
    uint16_t fits = left < count ? static_cast<uint16_t>(left) : count;
    const char* in = static_cast<const char*>(buffer);
    while (*done < fits) {
        ssize_t n = write(h->fd, in + *done, fits - *done);
        if (n <= 0)
            return DOS_ACCESS_DENIED;
        *done = static_cast<uint16_t>(*done + n);
    }
    if (left != NO_BYTE_LIMIT)
        left -= *done;
    if (d.writesBeforeFault != NO_BYTE_LIMIT)
        d.writesBeforeFault -= *done;
    return 0;
}

int RawSeek(int16_t handle, uint32_t offset) {
    HostHandle* h = FindHandle(handle);
    if (!h)
        return DOS_INVALID_HANDLE;
    return lseek(h->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? DOS_ACCESS_DENIED : 0;
}

int RawClose(int16_t handle) {
    HostHandle* h = FindHandle(handle);
    if (!h)
        return DOS_INVALID_HANDLE;
    close(h->fd);
    State().handles.erase(handle);
    return 0;
}

void RawExit(int status) {
    throw HostExit{status};
}

// ---- drives and directories --------------------------------------------------------------

uint16_t PlatformGetDrive(void) {
    return static_cast<uint16_t>(State().currentDrive);
}

void PlatformSetDrive(uint16_t drive) {
    if (Mapped(drive + 1))
        State().currentDrive = drive;
}

int PlatformGetCurrentDir(uint16_t drive, char* buffer, uint16_t size) {
    int number = drive == 0 ? State().currentDrive + 1 : drive;
    if (!Mapped(number))
        return DOS_INVALID_DRIVE;
    std::string full =
        std::string(1, static_cast<char>('@' + number)) + ":" + State().drives[number].currentDir;
    if (full.size() + 1 > size)
        return DOS_INVALID_DRIVE;
    full.copy(buffer, full.size());
    buffer[full.size()] = 0;
    return 0;
}

void PlatformGetDiskFree(uint16_t drive, PlatformDiskFree* result) {
    int number = drive == 0 ? State().currentDrive + 1 : drive;
    if (!Mapped(number)) {
        result->sectorsPerCluster = 0xFFFF;
        return;
    }
    const HostDrive& d = State().drives[number];
    if (d.state != HOST_DRIVE_OK) {
        CriticalError(number); // an old-style call: the registers stay as they were
        return;
    }
    result->availableClusters = d.availableClusters;
    result->totalClusters = d.availableClusters;
    result->bytesPerSector = d.bytesPerSector;
    result->sectorsPerCluster = d.sectorsPerCluster;
}

int PlatformMakeDir(const char* path) {
    DosPath p;
    if (int err = ResolveForDisk(path, &p))
        return err;
    if (!ParentExists(p))
        return DOS_PATH_NOT_FOUND;
    std::string host = HostPathOf(p);
    if (p.parts.empty() || Exists(host))
        return DOS_ACCESS_DENIED;
    return mkdir(host.c_str(), 0755) == 0 ? 0 : DOS_ACCESS_DENIED;
}

int PlatformChangeDir(const char* path) {
    DosPath p;
    if (int err = ResolveForDisk(path, &p))
        return err;
    if (!IsDirectory(HostPathOf(p)))
        return DOS_PATH_NOT_FOUND;
    State().drives[p.drive].currentDir = DosForm(p);
    return 0;
}

void PlatformHookCriticalError(PlatformCriticalHandler handler) {
    State().criticalHandler = handler;
}

// ---- files -------------------------------------------------------------------------------

int PlatformDeleteFile(const char* path) {
    DosPath p;
    std::string host;
    if (int err = ResolveExistingFile(path, &p, &host))
        return err;
    return unlink(host.c_str()) == 0 ? 0 : DOS_ACCESS_DENIED;
}

int PlatformRenameFile(const char* from, const char* to) {
    DosPath source, target;
    if (int err = ResolveForDisk(from, &source))
        return err;
    if (int err = ResolveForDisk(to, &target))
        return err;
    if (!ParentExists(source))
        return DOS_PATH_NOT_FOUND;
    std::string sourceHost = HostPathOf(source);
    if (source.parts.empty() || !Exists(sourceHost))
        return DOS_FILE_NOT_FOUND;
    if (source.drive != target.drive)
        return DOS_NOT_SAME_DEVICE;
    if (target.parts.empty() || !ParentExists(target))
        return DOS_PATH_NOT_FOUND;
    std::string targetHost = HostPathOf(target);
    if (Exists(targetHost))
        return DOS_ACCESS_DENIED;
    return rename(sourceHost.c_str(), targetHost.c_str()) == 0 ? 0 : DOS_ACCESS_DENIED;
}

int PlatformSetFileTime(int handle, uint16_t time, uint16_t date) {
    HostHandle* h = FindHandle(handle);
    if (!h)
        return DOS_INVALID_HANDLE;
    State().stamps[h->hostPath] = HostStamp{time, date};
    // Host tools read the stamp back from the file itself.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = StampToLocalTime({time, date});
    times[1].tv_nsec = 0;
    futimens(h->fd, times);
    return 0;
}

int PlatformFileOpens(const char* path) {
    int16_t handle;
    if (RawOpen(path, &handle) != 0)
        return 0;
    RawClose(handle);
    return 1;
}

int RawStampClose(int16_t handle, uint16_t time, uint16_t date) {
    PlatformSetFileTime(handle, time, date);
    return RawClose(handle);
}

void HostMapDrive(int drive, const std::string& folder, uint16_t availableClusters,
                  uint16_t bytesPerSector, uint16_t sectorsPerCluster, HostDriveState state) {
    if (drive < 1 || drive > DRIVE_COUNT)
        return;
    HostDrive d;
    d.mapped = true;
    d.folder = folder;
    while (d.folder.size() > 1 && d.folder.back() == '/')
        d.folder.pop_back();
    d.availableClusters = availableClusters;
    d.bytesPerSector = bytesPerSector;
    d.sectorsPerCluster = sectorsPerCluster;
    d.state = state;
    State().drives[drive] = d;
}

void HostSetCurrentDrive(int drive) {
    State().currentDrive = drive;
}

std::string HostCurrentDir(int drive) {
    return Mapped(drive) ? State().drives[drive].currentDir : std::string();
}

void HostLimitDriveBytes(int drive, uint64_t bytes) {
    if (Mapped(drive))
        State().drives[drive].bytesLeft = bytes;
}

void HostFailDriveWrites(int drive, uint64_t bytes) {
    if (Mapped(drive))
        State().drives[drive].writesBeforeFault = bytes;
}

void HostFailDriveReads(int drive, uint64_t offset) {
    if (Mapped(drive))
        State().drives[drive].readFaultAt = offset;
}

void HostDenyCreate(int drive, bool deny) {
    if (Mapped(drive))
        State().drives[drive].denyCreate = deny;
}

std::string HostResolve(const std::string& dosPath) {
    DosPath p;
    return Resolve(dosPath.c_str(), &p) == 0 ? HostPathOf(p) : std::string();
}

bool HostStampOf(const std::string& hostPath, HostStamp* stamp) {
    auto found = State().stamps.find(hostPath);
    if (found == State().stamps.end())
        return false;
    *stamp = found->second;
    return true;
}
