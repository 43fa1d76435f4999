// dosfiles.cpp - drives as host folders: DOS paths, free space, file handles and the file and
// directory services of int 21h.
//
// DOS keeps names as upper-case 8.3 names; the host folder may hold any case, so each level
// is looked up by comparing upper-cased names, and new names are created upper-case. Long
// names are cut to 8.3 the way DOS 5 cuts them.

#include "tools/dosmachine/internal.h"

#include "dosfacts/diskfree.h"
#include "dosfacts/limits.h"
#include "dosfacts/stamp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace {

const char* const INVALID_NAME_CHARS = "\"*+,/:;<=>?[\\]| ";
const char* const DEVICE_NAMES[] = {"CON", "NUL", "PRN", "AUX", "LPT1", "LPT2", "COM1", "COM2"};

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One path level as DOS stores it, or "" when DOS would refuse it.
std::string Canonical(const std::string& level) {
    std::string name = Upper(level);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string::npos)
        return "";
    for (char c : base + ext)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr(INVALID_NAME_CHARS, c))
            return "";
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    return ext.empty() ? base : base + "." + ext;
}

// The host entry of dir whose upper-cased name is name; "" when there is none.
std::string FindEntry(const std::string& dir, const std::string& name) {
    DIR* listing = opendir(dir.c_str());
    if (!listing)
        return "";
    std::string found;
    while (dirent* entry = readdir(listing)) {
        std::string host = entry->d_name;
        if (host == "." || host == "..")
            continue;
        if (host == name) {
            found = host;
            break;
        }
        if (found.empty() && Upper(host) == name)
            found = host;
    }
    closedir(listing);
    return found;
}

bool IsDirectory(const std::string& host) {
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> SplitLevels(const std::string& path, bool* bad) {
    std::vector<std::string> levels;
    std::string level;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            // A separator at either end is harmless; a doubled one inside is not.
            if (level.empty() && i != 0 && i != path.size())
                *bad = true;
            if (!level.empty())
                levels.push_back(level);
            level.clear();
        } else {
            level += path[i];
        }
    }
    return levels;
}

bool IsDevice(const DosPath& path) {
    if (path.names.empty())
        return false;
    std::string base = path.names.back().substr(0, path.names.back().find('.'));
    for (const char* device : DEVICE_NAMES)
        if (base == device)
            return true;
    return false;
}

uint16_t Jft(Machine* m, uint16_t psp, uint16_t handle) {
    return *Linear(m, psp, static_cast<uint16_t>(PSP_HANDLES + handle));
}

int FreeSft(Machine* m) {
    for (int i = 0; i < SFT_ENTRIES; i++)
        if (m->disk.files[i].kind == OPEN_FREE)
            return i;
    return -1;
}

void Fail(Machine* m, uint16_t error) {
    SetReg16(m, UC_X86_REG_AX, error);
    SetCarry(m, true);
}

void Succeed(Machine* m) {
    SetCarry(m, false);
}

// Resolves the path at DS:DX (or another register pair); 0 or the DOS error.
int PathAt(Machine* m, int segmentReg, int offsetReg, DosPath* path) {
    return ResolvePath(m, ReadAsciiz(m, Reg16(m, segmentReg), Reg16(m, offsetReg)), path);
}

int OpenSft(Machine* m, OpenKind kind, int fd, int drive, uint8_t access, const std::string& host) {
    int sft = FreeSft(m);
    uint16_t handle = 0;
    int error = sft < 0 ? 4 : 0;
    if (!error) {
        m->disk.files[sft].kind = kind;
        error = AllocateHandle(m, CurrentPsp(m), static_cast<uint16_t>(sft), &handle);
    }
    if (error) {
        if (sft >= 0)
            m->disk.files[sft] = OpenFile();
        if (fd >= 0)
            close(fd);
        Fail(m, static_cast<uint16_t>(error));
        return -1;
    }
    OpenFile& file = m->disk.files[sft];
    file.fd = fd;
    file.drive = drive;
    file.access = access;
    file.hostPath = host;
    SetReg16(m, UC_X86_REG_AX, handle);
    Succeed(m);
    return sft;
}

// Room for the handle must exist before a file is created, as DOS checks it first.
bool HandleRoom(Machine* m) {
    for (uint16_t h = 0; h < JFT_ENTRIES; h++)
        if (Jft(m, CurrentPsp(m), h) == 0xFF)
            return FreeSft(m) >= 0;
    return false;
}

// Whether a read of count bytes from the file's position would reach the damaged part of
// its drive; bytes behind the file's end are not read, so they do not count.
bool ReadsDamage(Machine* m, const OpenFile& file, uint16_t count) {
    const Drive& d = m->disk.drives[file.drive];
    struct stat info;
    off_t at = lseek(file.fd, 0, SEEK_CUR);
    if (!d.failReads || count == 0 || at < 0 || fstat(file.fd, &info) != 0)
        return false;
    uint64_t end =
        std::min<uint64_t>(static_cast<uint64_t>(at) + count, static_cast<uint64_t>(info.st_size));
    return end > d.readFaultAt;
}

OpenFile* FileOf(Machine* m, uint16_t handle) {
    int sft = SftOfHandle(m, handle);
    if (sft < 0) {
        Fail(m, DOS_INVALID_HANDLE);
        return nullptr;
    }
    return &m->disk.files[sft];
}

} // namespace

int ResolvePath(const Machine* m, const std::string& dosPath, DosPath* out) {
    *out = DosPath();
    std::string rest = dosPath;
    int drive = m->disk.currentDrive;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    if (drive < 0 || drive >= DRIVES || !m->disk.drives[drive].mapped)
        return DOS_PATH_NOT_FOUND;
    const Drive& d = m->disk.drives[drive];
    bool bad = false;
    std::vector<std::string> levels;
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/'))
        levels = SplitLevels(d.currentDir, &bad);
    for (const std::string& level : SplitLevels(rest, &bad)) {
        if (level == ".")
            continue;
        if (level == "..") {
            if (levels.empty())
                return DOS_PATH_NOT_FOUND;
            levels.pop_back();
            continue;
        }
        std::string name = Canonical(level);
        if (name.empty())
            return DOS_PATH_NOT_FOUND;
        levels.push_back(name);
    }
    if (bad)
        return DOS_PATH_NOT_FOUND;
    out->drive = drive;
    out->names = levels;
    out->host = d.folder;
    bool onDisk = true; // every level so far exists as a directory
    out->parentExists = true;
    out->exists = out->isDir = true;
    for (size_t i = 0; i < levels.size(); i++) {
        bool last = i + 1 == levels.size();
        std::string found = onDisk ? FindEntry(out->host, levels[i]) : "";
        out->host += "/" + (found.empty() ? levels[i] : found);
        bool dir = !found.empty() && IsDirectory(out->host);
        if (last) {
            out->parentExists = onDisk;
            out->exists = !found.empty();
            out->isDir = dir;
        } else if (!dir) {
            onDisk = false;
        }
    }
    return 0;
}

std::string DosPathText(const DosPath& path) {
    std::string text = std::string(1, static_cast<char>('A' + path.drive)) + ":\\";
    for (size_t i = 0; i < path.names.size(); i++)
        text += (i ? "\\" : "") + path.names[i];
    return text;
}

int AllocateHandle(Machine* m, uint16_t psp, int sft, uint16_t* handle) {
    for (uint16_t h = 0; h < JFT_ENTRIES; h++) {
        uint8_t* slot = Linear(m, psp, static_cast<uint16_t>(PSP_HANDLES + h));
        if (*slot == 0xFF) {
            *slot = static_cast<uint8_t>(sft);
            m->disk.files[sft].refs++;
            *handle = h;
            return 0;
        }
    }
    return DOS_TOO_MANY_FILES;
}

int SftOfHandle(Machine* m, uint16_t handle) {
    if (handle >= JFT_ENTRIES)
        return -1;
    uint16_t sft = Jft(m, CurrentPsp(m), handle);
    if (sft >= SFT_ENTRIES || m->disk.files[sft].kind == OPEN_FREE)
        return -1;
    return sft;
}

void ReleaseSft(Machine* m, int sft) {
    OpenFile& file = m->disk.files[sft];
    if (--file.refs > 0)
        return;
    if (file.fd >= 0)
        close(file.fd);
    file = OpenFile();
}

// As DOS leaves them for the shell: AUX, CON and PRN; handles 0-2 share CON.
void InitStandardFiles(Machine* m) {
    m->disk.files[0].kind = OPEN_NUL;
    m->disk.files[1].kind = OPEN_CONSOLE;
    m->disk.files[2].kind = OPEN_NUL;
    m->disk.files[1].access = 2;
}

// ---- services ----

// A directory whose path below the root is longer than DOS_PATH_MAX can be neither made
// (39h) nor entered (3Bh), and 3Bh takes at most 64 bytes: both fail with error 3, path not
// found. A rename (56h) fails in the same way; creating and opening a file take longer paths.
static bool PathFits(const DosPath& path) {
    return DosPathText(path).size() - 3 <= DOS_PATH_MAX;
}

void DosGetDiskFree(Machine* m) {
    int drive = Reg8(m, UC_X86_REG_DL);
    drive = drive == 0 ? m->disk.currentDrive : drive - 1;
    if (drive >= DRIVES || !m->disk.drives[drive].mapped) {
        SetReg16(m, UC_X86_REG_AX, 0xFFFF);
        return;
    }
    if (CriticalCheck(m, drive, true, false))
        return;
    const Drive& d = m->disk.drives[drive];
    SetReg16(m, UC_X86_REG_AX, d.sectorsPerCluster);
    SetReg16(m, UC_X86_REG_BX, d.availableClusters);
    SetReg16(m, UC_X86_REG_CX, d.bytesPerSector);
    SetReg16(m, UC_X86_REG_DX, d.totalClusters);
}

void DosMakeDir(Machine* m) {
    DosPath path;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (CriticalCheck(m, path.drive, false, true))
        return;
    if (!path.parentExists || !PathFits(path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (path.names.empty() || path.exists || IsDevice(path))
        return Fail(m, DOS_ACCESS_DENIED);
    if (mkdir(path.host.c_str(), 0755) != 0)
        return Fail(m, DOS_ACCESS_DENIED);
    Succeed(m);
}

void DosRemoveDir(Machine* m) {
    DosPath path;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (CriticalCheck(m, path.drive, false, true))
        return;
    if (path.names.empty() || !path.exists || !path.isDir)
        return Fail(m, DOS_PATH_NOT_FOUND);
    std::string joined = DosPathText(path).substr(3);
    if (m->disk.drives[path.drive].currentDir == joined)
        return Fail(m, DOS_REMOVE_CURRENT_DIR);
    if (rmdir(path.host.c_str()) != 0)
        return Fail(m, DOS_ACCESS_DENIED);
    Succeed(m);
}

void DosChangeDir(Machine* m) {
    DosPath path;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (CriticalCheck(m, path.drive, false, false))
        return;
    if (!path.exists || !path.isDir || !PathFits(path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    m->disk.drives[path.drive].currentDir = DosPathText(path).substr(3);
    Succeed(m);
}

void DosCreate(Machine* m) {
    DosPath path;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (IsDevice(path)) {
        OpenSft(m, path.names.back().rfind("CON", 0) == 0 ? OPEN_CONSOLE : OPEN_NUL, -1, -1, 2, "");
        return;
    }
    if (CriticalCheck(m, path.drive, false, true))
        return;
    if (!path.parentExists)
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (path.names.empty() || (path.exists && path.isDir) || m->disk.drives[path.drive].denyCreate)
        return Fail(m, DOS_ACCESS_DENIED);
    if (!HandleRoom(m))
        return Fail(m, DOS_TOO_MANY_FILES);
    int fd = open(path.host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return Fail(m, DOS_ACCESS_DENIED);
    m->disk.stamps.erase(path.host);
    OpenSft(m, OPEN_FILE, fd, path.drive, 2, path.host);
}

void DosOpen(Machine* m) {
    uint8_t access = Reg8(m, UC_X86_REG_AL) & 7;
    if (access > 2)
        return Fail(m, DOS_INVALID_ACCESS);
    DosPath path;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (IsDevice(path)) {
        OpenSft(m, path.names.back().rfind("CON", 0) == 0 ? OPEN_CONSOLE : OPEN_NUL, -1, -1, access,
                "");
        return;
    }
    if (CriticalCheck(m, path.drive, false, false))
        return;
    if (!path.parentExists)
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (!path.exists)
        return Fail(m, DOS_FILE_NOT_FOUND);
    if (path.isDir)
        return Fail(m, DOS_ACCESS_DENIED);
    if (!HandleRoom(m))
        return Fail(m, DOS_TOO_MANY_FILES);
    const int modes[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open(path.host.c_str(), modes[access]);
    if (fd < 0)
        return Fail(m, DOS_ACCESS_DENIED);
    OpenSft(m, OPEN_FILE, fd, path.drive, access, path.host);
}

void DosClose(Machine* m) {
    uint16_t handle = Reg16(m, UC_X86_REG_BX);
    int sft = SftOfHandle(m, handle);
    if (sft < 0)
        return Fail(m, DOS_INVALID_HANDLE);
    *Linear(m, CurrentPsp(m), static_cast<uint16_t>(PSP_HANDLES + handle)) = 0xFF;
    ReleaseSft(m, sft);
    Succeed(m);
}

void DosRead(Machine* m) {
    OpenFile* file = FileOf(m, Reg16(m, UC_X86_REG_BX));
    if (!file)
        return;
    if (file->kind == OPEN_CONSOLE)
        return Unsupported(m, "reading the console through int 21h AH=3Fh");
    uint16_t count = Reg16(m, UC_X86_REG_CX);
    if (file->kind == OPEN_NUL) {
        SetReg16(m, UC_X86_REG_AX, 0);
        return Succeed(m);
    }
    if (file->access == 1)
        return Fail(m, DOS_ACCESS_DENIED);
    if (CriticalCheck(m, file->drive, false, false))
        return;
    if (ReadsDamage(m, *file, count))
        return CriticalRaise(m, file->drive, false, DOS_CRITICAL_READ_FAULT);
    uint32_t at = static_cast<uint32_t>(Reg16(m, UC_X86_REG_DS)) * 16 + Reg16(m, UC_X86_REG_DX);
    if (at + count > MEMORY_BYTES)
        count = static_cast<uint16_t>(MEMORY_BYTES - at);
    ssize_t done = read(file->fd, m->ram.data() + at, count);
    if (done < 0)
        return Fail(m, DOS_ACCESS_DENIED);
    if (done > 0)
        uc_ctl_remove_cache(m->uc, at, at + static_cast<uint64_t>(done));
    SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(done));
    Succeed(m);
}

void DosWrite(Machine* m) {
    OpenFile* file = FileOf(m, Reg16(m, UC_X86_REG_BX));
    if (!file)
        return;
    uint16_t count = Reg16(m, UC_X86_REG_CX);
    uint32_t at = static_cast<uint32_t>(Reg16(m, UC_X86_REG_DS)) * 16 + Reg16(m, UC_X86_REG_DX);
    if (at + count > MEMORY_BYTES)
        count = static_cast<uint16_t>(MEMORY_BYTES - at);
    if (file->kind != OPEN_FILE) {
        if (file->kind == OPEN_CONSOLE)
            ConsoleWrite(m, m->ram.data() + at, count);
        SetReg16(m, UC_X86_REG_AX, count);
        return Succeed(m);
    }
    if (file->access == 0)
        return Fail(m, DOS_ACCESS_DENIED);
    if (CriticalCheck(m, file->drive, false, true))
        return;
    if (count == 0) { // DOS cuts the file at the current position
        if (ftruncate(file->fd, lseek(file->fd, 0, SEEK_CUR)) != 0)
            return Fail(m, DOS_ACCESS_DENIED);
        SetReg16(m, UC_X86_REG_AX, 0);
        return Succeed(m);
    }
    Drive& d = m->disk.drives[file->drive];
    if (d.failWrites && count > d.writesBeforeFault) {
        d.writesBeforeFault = 0; // the disk has failed: no later write gets through either
        return CriticalRaise(m, file->drive, true, DOS_CRITICAL_WRITE_FAULT);
    }
    if (d.limited && count > d.bytesLeft)
        count = static_cast<uint16_t>(d.bytesLeft);
    ssize_t done = count ? write(file->fd, m->ram.data() + at, count) : 0;
    if (done < 0)
        return Fail(m, DOS_ACCESS_DENIED);
    if (d.limited)
        d.bytesLeft -= static_cast<uint64_t>(done);
    if (d.failWrites)
        d.writesBeforeFault -= static_cast<uint64_t>(done);
    if (done > 0)
        m->disk.stamps.erase(file->hostPath); // DOS stamps a file written after 5701h on close
    SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(done));
    Succeed(m);
}

void DosDelete(Machine* m) {
    DosPath path;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &path))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (CriticalCheck(m, path.drive, false, true))
        return;
    if (!path.parentExists)
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (!path.exists)
        return Fail(m, DOS_FILE_NOT_FOUND);
    if (path.isDir || unlink(path.host.c_str()) != 0)
        return Fail(m, DOS_ACCESS_DENIED);
    m->disk.stamps.erase(path.host);
    Succeed(m);
}

void DosSeek(Machine* m) {
    OpenFile* file = FileOf(m, Reg16(m, UC_X86_REG_BX));
    if (!file)
        return;
    uint8_t origin = Reg8(m, UC_X86_REG_AL);
    if (origin > 2)
        return Fail(m, DOS_INVALID_FUNCTION);
    int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(Reg16(m, UC_X86_REG_CX)) << 16 |
                                          Reg16(m, UC_X86_REG_DX));
    off_t at = 0;
    if (file->kind == OPEN_FILE) {
        const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
        at = lseek(file->fd, offset, whence[origin]);
        if (at < 0)
            return Fail(m, DOS_SEEK_ERROR);
    }
    SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(at));
    SetReg16(m, UC_X86_REG_DX, static_cast<uint16_t>(at >> 16));
    Succeed(m);
}

void DosGetCurrentDir(Machine* m) {
    int drive = Reg8(m, UC_X86_REG_DL);
    drive = drive == 0 ? m->disk.currentDrive : drive - 1;
    if (drive >= DRIVES || !m->disk.drives[drive].mapped)
        return Fail(m, DOS_INVALID_DRIVE);
    const std::string& dir = m->disk.drives[drive].currentDir;
    uint16_t ds = Reg16(m, UC_X86_REG_DS), si = Reg16(m, UC_X86_REG_SI);
    for (size_t i = 0; i <= dir.size(); i++)
        *Linear(m, ds, static_cast<uint16_t>(si + i)) = i < dir.size() ? dir[i] : 0;
    SetReg16(m, UC_X86_REG_AX, 0x0100);
    Succeed(m);
}

void DosRename(Machine* m) {
    DosPath from, to;
    if (PathAt(m, UC_X86_REG_DS, UC_X86_REG_DX, &from) ||
        PathAt(m, UC_X86_REG_ES, UC_X86_REG_DI, &to))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (from.drive != to.drive)
        return Fail(m, DOS_NOT_SAME_DEVICE);
    if (CriticalCheck(m, from.drive, false, true))
        return;
    if (!from.parentExists || !to.parentExists || !PathFits(from) || !PathFits(to))
        return Fail(m, DOS_PATH_NOT_FOUND);
    if (!from.exists)
        return Fail(m, DOS_FILE_NOT_FOUND);
    if (to.exists || from.names.empty() || rename(from.host.c_str(), to.host.c_str()) != 0)
        return Fail(m, DOS_ACCESS_DENIED);
    // The stamp lives in the directory entry, which the rename keeps.
    auto stamp = m->disk.stamps.find(from.host);
    if (stamp != m->disk.stamps.end()) {
        m->disk.stamps[to.host] = stamp->second;
        m->disk.stamps.erase(from.host);
    }
    Succeed(m);
}

void DosFileTime(Machine* m) {
    uint8_t function = Reg8(m, UC_X86_REG_AL);
    if (function > 1)
        return Unsupported(m, "int 21h AX=57" + HexByte(function) + "h");
    OpenFile* file = FileOf(m, Reg16(m, UC_X86_REG_BX));
    if (!file)
        return;
    if (file->kind != OPEN_FILE) {
        if (function == 0) {
            SetReg16(m, UC_X86_REG_CX, 0);
            SetReg16(m, UC_X86_REG_DX, 0);
        }
        return Succeed(m);
    }
    if (function == 0) {
        struct stat info;
        fstat(file->fd, &info);
        DosStamp stamp = StampFromLocalTime(info.st_mtime);
        SetReg16(m, UC_X86_REG_CX, stamp.time);
        SetReg16(m, UC_X86_REG_DX, stamp.date);
        return Succeed(m);
    }
    MachineStamp stamp = {Reg16(m, UC_X86_REG_CX), Reg16(m, UC_X86_REG_DX)};
    m->disk.stamps[file->hostPath] = stamp;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = StampToLocalTime({stamp.time, stamp.date});
    times[0].tv_nsec = times[1].tv_nsec = 0;
    futimens(file->fd, times);
    Succeed(m);
}

// ---- public ----

static Drive* DriveOf(Machine* m, char letter) {
    int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    return drive >= 0 && drive < DRIVES ? &m->disk.drives[drive] : nullptr;
}

void MachineMapDrive(Machine* m, char letter, const std::string& folder, uint64_t freeBytes) {
    Drive* d = DriveOf(m, letter);
    if (!d)
        return;
    *d = Drive();
    d->mapped = true;
    d->folder = folder;
    MachineSetFreeSpace(m, letter, freeBytes);
}

void MachineSetFreeSpace(Machine* m, char letter, uint64_t bytes) {
    DosDiskFree free = DosDiskFreeOf(bytes);
    MachineSetFreeClusters(m, letter, free.availableClusters, 65535, free.bytesPerSector,
                           free.sectorsPerCluster);
}

void MachineSetFreeClusters(Machine* m, char letter, uint16_t availableClusters,
                            uint16_t totalClusters, uint16_t bytesPerSector,
                            uint16_t sectorsPerCluster) {
    Drive* d = DriveOf(m, letter);
    if (!d)
        return;
    d->availableClusters = availableClusters;
    d->totalClusters = totalClusters;
    d->bytesPerSector = bytesPerSector;
    d->sectorsPerCluster = sectorsPerCluster;
}

void MachineSetCritical(Machine* m, char letter, MachineCritical mode, int times) {
    if (Drive* d = DriveOf(m, letter)) {
        d->critical = mode;
        d->criticalLeft = times;
    }
}

void MachineLimitWrites(Machine* m, char letter, uint64_t bytes) {
    if (Drive* d = DriveOf(m, letter)) {
        d->limited = true;
        d->bytesLeft = bytes;
    }
}

void MachineFailWrites(Machine* m, char letter, uint64_t bytes) {
    if (Drive* d = DriveOf(m, letter)) {
        d->failWrites = true;
        d->writesBeforeFault = bytes;
    }
}

void MachineFailReads(Machine* m, char letter, uint64_t offset) {
    if (Drive* d = DriveOf(m, letter)) {
        d->failReads = true;
        d->readFaultAt = offset;
    }
}

uint64_t MachineCriticalErrors(const Machine* m, char letter) {
    int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    return drive >= 0 && drive < DRIVES ? m->disk.drives[drive].criticalErrors : 0;
}

void MachineDenyCreate(Machine* m, char letter, bool deny) {
    if (Drive* d = DriveOf(m, letter))
        d->denyCreate = deny;
}

void MachineSetCurrentDrive(Machine* m, char letter) {
    if (DriveOf(m, letter))
        m->disk.currentDrive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
}

void MachineSetCurrentDir(Machine* m, char letter, const std::string& dir) {
    Drive* d = DriveOf(m, letter);
    if (!d)
        return;
    bool bad = false;
    std::string joined;
    for (const std::string& level : SplitLevels(dir, &bad))
        joined += (joined.empty() ? "" : "\\") + Canonical(level);
    d->currentDir = joined;
}

std::string MachineHostPath(const Machine* m, const std::string& dosPath) {
    DosPath path;
    return ResolvePath(m, dosPath, &path) ? "" : path.host;
}

bool MachineStampOf(const Machine* m, const std::string& dosPath, MachineStamp* stamp) {
    auto found = m->disk.stamps.find(MachineHostPath(m, dosPath));
    if (found == m->disk.stamps.end())
        return false;
    *stamp = found->second;
    return true;
}
