// host_programs.cpp - the host back-end's program execution: what a run of a program
// returns, as the test says, and the names the program asked for.

#include "platform/host/internal.h"

namespace {

struct ProgramState {
    int32_t programResult = -1;
    std::function<void(const std::string&, const std::string&)> programHook;
    std::vector<std::string> programsRun;
};

ProgramState& State() {
    static ProgramState state;
    return state;
}

} // namespace

void HostResetPrograms() {
    State() = ProgramState();
}

int32_t PlatformRunProgram(const char* name) {
    ProgramState& s = State();
    s.programsRun.push_back(name ? name : "");
    if (s.programHook) {
        char dir[80];
        if (PlatformGetCurrentDir(0, dir, sizeof dir) != 0)
            dir[0] = 0;
        s.programHook(name ? name : "", dir);
    }
    return s.programResult;
}

void HostSetProgramResult(
    int32_t result, std::function<void(const std::string& name, const std::string& dir)> hook) {
    State().programResult = result;
    State().programHook = std::move(hook);
}

std::vector<std::string> HostProgramsRun() {
    return State().programsRun;
}
