// host.cpp - the host back-end: platform.h and raw.h on POSIX, driven by tests through
// host.h.
//
// Emulation choices a test may rely on beyond host.h:
// - Drives 1 to 26 map to host folders. A DOS path resolves against its drive ("X:" or the
//   current one), from the root ("\...") or from that drive's current directory; "." and
//   ".." are levels, names are upper-cased, and "/" counts as a separator as DOS allows.
//   An unmapped drive gives error 15 to every path and handle call.
// - A HOST_DRIVE_CRITICAL drive raises a critical error on every call that would touch the
//   disk: the hooked handler runs and its code becomes the call's error (the free-space
//   query keeps its result untouched instead). Without a handler DOS would stop and ask
//   the user, so the run stops with HostStop.
// - The free-space query reports total clusters equal to the available clusters.
// - Handles are 5 to 19 as under DOS with FILES=20; handle 1 is the captured console.
// - Freeing a block PlatformAlloc never gave out stops the run (HostStop).

#include "platform/host/host.h"

#include "platform/platform.h"
#include "platform/raw.h"

#include "dosfacts/errors.h"
#include "dosfacts/stamp.h"

#include <cstdlib>
#include <ctime>
#include <deque>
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

struct HostState {
    uint8_t video[PLATFORM_VIDEO_BYTES] = {};
    int cursorColumn = 0, cursorRow = 0;
    uint8_t consoleAttribute = 0x07;
    bool attributeDataNext = false; // the attribute controller's flip-flop
    uint8_t attributeIndex = 0;
    uint8_t attributeRegisters[0x20] = {};
    std::deque<uint16_t> keys;
    std::function<void(uint16_t)> keyHook;
    std::function<void()> keyFeeder;
    int idlePolls = 0;
    HostDrive drives[DRIVE_COUNT + 1];
    int currentDrive = 2; // 0 = A:
    std::map<int, HostHandle> handles;
    std::map<std::string, HostStamp> stamps;
    PlatformCriticalHandler criticalHandler = nullptr;
    size_t heapLimit = SIZE_MAX;
    size_t heapInUse = 0;
    std::map<void*, size_t> blocks;
    int32_t programResult = -1;
    std::function<void(const std::string&, const std::string&)> programHook;
    std::vector<std::string> programsRun;
    std::string console;
    std::string stopReason;

    HostState() { attributeRegisters[0x10] = 0x08; } // colour text mode with blinking on
};

HostState& State() {
    static HostState state;
    return state;
}

void Stop(const std::string& why) {
    throw HostStop{why};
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

// What DOS does when a call touches a drive that is not ready: asks the hooked handler,
// whose code becomes the result of the failed call.
int CriticalCheck(int drive) {
    HostState& s = State();
    if (s.drives[drive].state != HOST_DRIVE_CRITICAL)
        return 0;
    if (!s.criticalHandler)
        Stop("critical error on drive " + std::string(1, static_cast<char>('@' + drive)) +
             ": with no handler DOS would prompt");
    return s.criticalHandler();
}

// Resolve plus the critical-error check every disk-touching call makes.
int ResolveForDisk(const char* path, DosPath* out) {
    int err = Resolve(path, out);
    return err ? err : CriticalCheck(out->drive);
}

// ---- handles -----------------------------------------------------------------------------

int NewHandle(int fd, int drive, bool writer, const std::string& host, int16_t* handle) {
    HostState& s = State();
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

// ---- raw layer ---------------------------------------------------------------------------

int RawOpen(const char* path, int16_t* handle) {
    *handle = -1;
    DosPath p;
    if (int err = ResolveForDisk(path, &p))
        return err;
    std::string host = HostPathOf(p);
    if (!ParentExists(p))
        return DOS_PATH_NOT_FOUND;
    if (!Exists(host))
        return DOS_FILE_NOT_FOUND;
    if (IsDirectory(host))
        return DOS_ACCESS_DENIED;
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
        State().console.append(static_cast<const char*>(buffer), count);
        *done = count;
        return 0;
    }
    HostHandle* h = FindHandle(handle);
    if (!h)
        return DOS_INVALID_HANDLE;
    if (!h->writer)
        return DOS_ACCESS_DENIED;
    // A full disk is no error to DOS: the call succeeds with fewer bytes written.
    uint64_t& left = State().drives[h->drive].bytesLeft;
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
    if (d.state == HOST_DRIVE_CRITICAL) {
        CriticalCheck(number); // an old-style call: the registers stay as they were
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
    if (int err = ResolveForDisk(path, &p))
        return err;
    if (!ParentExists(p))
        return DOS_PATH_NOT_FOUND;
    std::string host = HostPathOf(p);
    if (!Exists(host))
        return DOS_FILE_NOT_FOUND;
    if (IsDirectory(host))
        return DOS_ACCESS_DENIED;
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

// ---- memory ------------------------------------------------------------------------------

void* PlatformAlloc(uint16_t size) {
    HostState& s = State();
    if (size > s.heapLimit - s.heapInUse)
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    s.blocks[block] = size;
    s.heapInUse += size;
    return block;
}

void PlatformFree(void* block) {
    if (!block)
        return;
    HostState& s = State();
    auto found = s.blocks.find(block);
    if (found == s.blocks.end())
        Stop("PlatformFree of a block PlatformAlloc never gave out");
    s.heapInUse -= found->second;
    s.blocks.erase(found);
    std::free(block);
}

// ---- keyboard, screen, ports -------------------------------------------------------------

// Break keys come from the queue like any other key; there is no DOS to take them from.
void PlatformTakeBreak(void) {}

int PlatformKeyWaiting(void) {
    HostState& s = State();
    if (s.keys.empty() && s.keyFeeder)
        s.keyFeeder();
    if (!s.keys.empty()) {
        s.idlePolls = 0;
        return 1;
    }
    if (++s.idlePolls >= HOST_IDLE_POLLS) {
        s.idlePolls = 0; // a later run starts a fresh count
        Stop("PlatformKeyWaiting polled " + std::to_string(HOST_IDLE_POLLS) +
             " times without a key");
    }
    return 0;
}

uint16_t PlatformReadKey(void) {
    HostState& s = State();
    if (s.keys.empty() && s.keyFeeder)
        s.keyFeeder();
    if (s.keys.empty())
        Stop("PlatformReadKey with no key left");
    uint16_t code = s.keys.front();
    if (s.keyHook)
        s.keyHook(code);
    s.keys.pop_front();
    s.idlePolls = 0;
    return code;
}

void PlatformVideoWrite(uint16_t offset, uint8_t character, uint8_t attribute) {
    if (offset >= PLATFORM_VIDEO_BYTES)
        return;
    State().video[offset] = character;
    if (offset + 1u < PLATFORM_VIDEO_BYTES)
        State().video[offset + 1] = attribute;
}

void PlatformSetCursor(uint16_t column, uint16_t row) {
    State().cursorColumn = column & 0xFF;
    State().cursorRow = row & 0xFF;
}

void PlatformClearScreen(void) {
    uint8_t attribute = State().consoleAttribute & 0x7F;
    for (uint16_t offset = 0; offset < PLATFORM_VIDEO_BYTES; offset += 2)
        PlatformVideoWrite(offset, ' ', attribute);
    PlatformSetCursor(0, 0);
}

// Only the VGA attribute controller is emulated: 3DAh resets its flip-flop, 3C0h takes an
// index and a value in turn, 3C1h reads the indexed register.
uint8_t PlatformPortIn(uint16_t port) {
    HostState& s = State();
    switch (port) {
    case 0x3DA:
        s.attributeDataNext = false;
        return 0;
    case 0x3C0:
        return s.attributeIndex;
    case 0x3C1:
        return s.attributeRegisters[s.attributeIndex & 0x1F];
    default:
        return 0xFF;
    }
}

void PlatformPortOut(uint16_t port, uint8_t value) {
    HostState& s = State();
    if (port != 0x3C0)
        return;
    if (s.attributeDataNext)
        s.attributeRegisters[s.attributeIndex & 0x1F] = value;
    else
        s.attributeIndex = value;
    s.attributeDataNext = !s.attributeDataNext;
}

// ---- programs ----------------------------------------------------------------------------

int32_t PlatformRunProgram(const char* name) {
    HostState& s = State();
    s.programsRun.push_back(name ? name : "");
    if (s.programHook) {
        char dir[80];
        if (PlatformGetCurrentDir(0, dir, sizeof dir) != 0)
            dir[0] = 0;
        s.programHook(name ? name : "", dir);
    }
    return s.programResult;
}

// ---- control API -------------------------------------------------------------------------

void HostReset() {
    StreamCloseAll(); // streams left open by an earlier run would hold pool records
    CloseAllHandles();
    HostState& s = State();
    for (auto& block : s.blocks)
        std::free(block.first);
    s = HostState();
}

const uint8_t* HostVideo() {
    return State().video;
}

static int CellOffset(int column, int row) {
    if (column < 0 || column >= 80 || row < 0 || row >= 25)
        return -1;
    return row * 160 + column * 2;
}

uint8_t HostCellChar(int column, int row) {
    int at = CellOffset(column, row);
    return at < 0 ? 0 : State().video[at];
}

uint8_t HostCellAttr(int column, int row) {
    int at = CellOffset(column, row);
    return at < 0 ? 0 : State().video[at + 1];
}

std::string HostRowText(int row) {
    std::string text;
    for (int column = 0; column < 80; column++)
        text += static_cast<char>(HostCellChar(column, row));
    return text;
}

int HostCursorColumn() {
    return State().cursorColumn;
}

int HostCursorRow() {
    return State().cursorRow;
}

void HostSetConsoleAttribute(uint8_t attribute) {
    State().consoleAttribute = attribute;
}

uint8_t HostAttributeModeRegister() {
    return State().attributeRegisters[0x10];
}

void HostPushKey(uint16_t code) {
    State().keys.push_back(code);
}

void HostPushKeys(const std::vector<uint16_t>& codes) {
    for (uint16_t code : codes)
        HostPushKey(code);
}

size_t HostKeysLeft() {
    return State().keys.size();
}

void HostOnKeyRead(std::function<void(uint16_t)> hook) {
    State().keyHook = std::move(hook);
}

void HostOnKeyNeeded(std::function<void()> feeder) {
    State().keyFeeder = std::move(feeder);
}

bool HostScreenShows(const std::string& text) {
    for (int row = 0; row < 25; row++)
        if (HostRowText(row).find(text) != std::string::npos)
            return true;
    return false;
}

void HostPlayScript(std::vector<KeyScriptStep> steps,
                    std::function<void(const KeyScriptStep&)> onWait) {
    size_t next = 0;
    HostOnKeyNeeded([steps = std::move(steps), onWait = std::move(onWait), next]() mutable {
        while (next < steps.size()) {
            const KeyScriptStep& step = steps[next];
            if (step.wait) {
                if (!HostScreenShows(step.screenText))
                    return;
                if (onWait)
                    onWait(step);
                next++;
                continue;
            }
            next++;
            HostPushKey(step.key);
            return;
        }
    });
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

void HostLimitHeap(size_t bytes) {
    State().heapLimit = bytes;
}

size_t HostHeapInUse() {
    return State().heapInUse;
}

void HostSetProgramResult(
    int32_t result, std::function<void(const std::string& name, const std::string& dir)> hook) {
    State().programResult = result;
    State().programHook = std::move(hook);
}

std::vector<std::string> HostProgramsRun() {
    return State().programsRun;
}

std::string HostConsole() {
    return State().console;
}

int HostRun(const std::function<int()>& entry) {
    State().stopReason.clear();
    try {
        return entry();
    } catch (const HostExit& exit) {
        return exit.status;
    } catch (const HostStop& stop) {
        State().stopReason = stop.why;
        return -1000;
    }
}

std::string HostStopReason() {
    return State().stopReason;
}
