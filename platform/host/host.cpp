// host.cpp - the host back-end: platform.h and raw.h on POSIX, driven by tests through
// host.h. Each concern keeps its state in its own file: host_video.cpp, host_keyboard.cpp,
// host_files.cpp (drives, handles, stamps), host_programs.cpp; this file holds the run, the
// heap and the console.
//
// Emulation choices a test may rely on beyond host.h:
// - Drives 1 to 26 map to host folders. A DOS path resolves against its drive ("X:" or the
//   current one), from the root ("\...") or from that drive's current directory; "." and
//   ".." are levels, names are upper-cased, and "/" counts as a separator as DOS allows.
//   An unmapped drive gives error 15 to every path and handle call.
// - A HOST_DRIVE_CRITICAL drive raises a critical error on every call that would touch the
//   disk: the hooked handler runs and its code becomes the call's error (the free-space
//   query keeps its result untouched instead). Without a handler DOS would stop and ask
//   the user, so the run stops with HostStop. A HOST_DRIVE_CRITICAL_FREE_SPACE drive raises
//   it in the free-space query alone; a drive set to fail writes or reads
//   (HostFailDriveWrites, HostFailDriveReads) raises it in those calls.
// - The free-space query reports total clusters equal to the available clusters.
// - Handles are 5 to 19 as under DOS with FILES=20; handle 1 is the captured console.
// - Freeing a block PlatformAlloc never gave out stops the run (HostStop).

#include "platform/host/internal.h"

#include <cstdlib>
#include <map>

namespace {

// The run itself: the heap's blocks, the console and why the run stopped.
struct RunState {
    size_t heapLimit = SIZE_MAX;
    size_t heapInUse = 0;
    std::map<void*, size_t> blocks;
    std::string console;
    std::string stopReason;
};

RunState& State() {
    static RunState state;
    return state;
}

} // namespace

void HostStopRun(const std::string& why) {
    throw HostStop{why};
}

void HostConsoleAppend(const void* bytes, size_t count) {
    State().console.append(static_cast<const char*>(bytes), count);
}

// ---- memory ------------------------------------------------------------------------------

void* PlatformAlloc(uint16_t size) {
    RunState& s = State();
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
    RunState& s = State();
    auto found = s.blocks.find(block);
    if (found == s.blocks.end())
        HostStopRun("PlatformFree of a block PlatformAlloc never gave out");
    s.heapInUse -= found->second;
    s.blocks.erase(found);
    std::free(block);
}

// ---- control API -------------------------------------------------------------------------

void HostReset() {
    StreamCloseAll(); // streams left open by an earlier run would hold pool records
    HostResetFiles();
    HostResetVideo();
    HostResetKeyboard();
    HostResetPrograms();
    RunState& s = State();
    for (auto& block : s.blocks)
        std::free(block.first);
    s = RunState();
}

void HostLimitHeap(size_t bytes) {
    State().heapLimit = bytes;
}

size_t HostHeapInUse() {
    return State().heapInUse;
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
