#include "tests/dosmachine/twin.h"

#include "platform/host/host.h"
#include "platform/platform.h"

#include <cstdio>
#include <set>

namespace {

std::string RowChars(const std::vector<uint8_t>& video, int row) {
    std::string chars;
    for (int column = 0; column < 80; column++)
        chars += MachineCharUtf8(video[static_cast<size_t>(row * 160 + column * 2)]);
    return chars;
}

WaitView HostView(const std::string& waitedFor, const std::string& letters) {
    WaitView view;
    view.waitedFor = waitedFor;
    view.video.assign(HostVideo(), HostVideo() + MACHINE_VIDEO_BYTES);
    view.cursorColumn = HostCursorColumn();
    view.cursorRow = HostCursorRow();
    view.currentDrive = PlatformGetDrive();
    for (char letter : letters)
        view.dirs[letter] = HostCurrentDir(letter - 'A' + 1);
    return view;
}

} // namespace

void MachinePushScript(Machine* machine, const std::vector<ScriptStep>& steps) {
    for (const ScriptStep& step : steps) {
        if (!step.waitFor.empty())
            MachinePushWait(machine, step.waitFor);
        MachinePushKey(machine, step.key);
    }
}

std::vector<WaitView> MachineViews(const Machine* machine, const std::string& letters) {
    std::vector<WaitView> views;
    for (const MachineSnapshot& shot : MachineWaits(machine)) {
        WaitView view;
        view.waitedFor = shot.waitedFor;
        view.video.assign(shot.video, shot.video + MACHINE_VIDEO_BYTES);
        view.cursorColumn = shot.cursorColumn;
        view.cursorRow = shot.cursorRow;
        view.currentDrive = shot.currentDrive;
        for (char letter : letters)
            view.dirs[letter] = shot.currentDirs[static_cast<size_t>(letter - 'A')];
        views.push_back(view);
    }
    return views;
}

HostOutcome HostPlayScript(const std::vector<ScriptStep>& steps, const std::string& programPath,
                           const std::string& letters) {
    HostOutcome outcome;
    // The host back-end asks only when its queue is empty, as the machine's script does:
    // a wait is looked at each time the program looks for a key.
    HostPlayScript(KeyScriptOf(steps), [&](const KeyScriptStep& step) {
        outcome.views.push_back(HostView(step.text, letters));
    });
    std::string path = programPath;
    outcome.status = HostRun([&path]() {
        char* argv[2] = {path.data(), nullptr};
        return ProgramMain(1, argv);
    });
    outcome.stopReason = HostStopReason();
    outcome.console = HostConsole();
    HostOnKeyNeeded(nullptr);
    HostReset();
    return outcome;
}

std::string ScreenDiff(const std::vector<uint8_t>& host, const std::vector<uint8_t>& machine) {
    const int MOST_CELLS_LISTED = 40;
    std::string diff;
    std::set<int> rows;
    int cells = 0;
    for (size_t at = 0; at + 1 < host.size() && at + 1 < machine.size(); at += 2) {
        if (host[at] == machine[at] && host[at + 1] == machine[at + 1])
            continue;
        int row = static_cast<int>(at / 160);
        int column = static_cast<int>(at % 160 / 2);
        rows.insert(row);
        if (++cells > MOST_CELLS_LISTED)
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "  (%2d,%2d) host %02X/%02X machine %02X/%02X\n", column,
                      row, host[at], host[at + 1], machine[at], machine[at + 1]);
        diff += line;
    }
    if (cells > MOST_CELLS_LISTED)
        diff += "  ... " + std::to_string(cells - MOST_CELLS_LISTED) + " more cells\n";
    for (int row : rows) {
        char label[16];
        std::snprintf(label, sizeof label, "  row %2d ", row);
        diff += label + std::string("host    |") + RowChars(host, row) + "|\n";
        diff += label + std::string("machine |") + RowChars(machine, row) + "|\n";
    }
    return diff;
}
