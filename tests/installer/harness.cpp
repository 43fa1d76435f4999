#include "harness.h"

#include "dosfacts/stamp.h"
#include "tests/common/files.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "installer/run.h"
#include "platform/host/host.h"
#include "platform/platform.h"

std::string Screen::Row(int row) const {
    std::string text;
    for (int column = 0; column < 80; column++)
        text += static_cast<char>(cells[row * 160 + column * 2]);
    return text;
}

uint8_t Screen::Attr(int column, int row) const {
    return cells[row * 160 + column * 2 + 1];
}

bool Screen::Shows(const std::string& text) const {
    for (int row = 0; row < 25; row++)
        if (Row(row).find(text) != std::string::npos)
            return true;
    return false;
}

std::string MapDriveWithFree(int drive, uint32_t freeBytes) {
    // An exact product of the three 16-bit values, as a real drive would report it.
    for (uint32_t bytes : {512u, 1000u}) {
        for (uint32_t sectors = 1; sectors <= 128; sectors *= 2) {
            uint32_t cluster = bytes * sectors;
            if (freeBytes % cluster == 0 && freeBytes / cluster <= 65535u) {
                std::string folder = MakeTempFolder();
                HostMapDrive(drive, folder, static_cast<uint16_t>(freeBytes / cluster),
                             static_cast<uint16_t>(bytes), static_cast<uint16_t>(sectors));
                return folder;
            }
        }
    }
    throw std::runtime_error("no exact cluster layout for " + std::to_string(freeBytes));
}

RunResult RunScript(const std::vector<ScriptStep>& steps, const std::string& programPath) {
    RunResult result;
    HostPlayScript(KeyScriptOf(steps));
    HostOnKeyRead([&result](uint16_t key) {
        Screen screen;
        screen.cells.assign(HostVideo(), HostVideo() + PLATFORM_VIDEO_BYTES);
        screen.key = key;
        screen.cursorColumn = HostCursorColumn();
        screen.cursorRow = HostCursorRow();
        result.screens.push_back(screen);
    });
    std::string path = programPath;
    result.status = HostRun([&path]() {
        char* argv[2] = {path.data(), nullptr};
        return ProgramMain(1, argv);
    });
    HostOnKeyRead(nullptr);
    HostOnKeyNeeded(nullptr);
    result.console = HostConsole();
    result.finalCells.assign(HostVideo(), HostVideo() + PLATFORM_VIDEO_BYTES);
    return result;
}

RunResult RunInstaller(const std::vector<uint16_t>& keys, const std::string& programPath) {
    std::vector<ScriptStep> steps;
    for (uint16_t key : keys)
        steps.push_back({"", key});
    return RunScript(steps, programPath);
}

void InstallDrives::SetUp() {
    HostReset();
    target = MapDriveWithFree(3, 104857600); // C:
    source = MakeTempFolder();
    HostMapDrive(4, source, 1000, 512, 1);
    HostSetCurrentDrive(3);
    game = MakeTempFolder();
    HostSetProgramResult(SOUND_SETUP_SUCCESS);
}

void InstallDrives::TearDown() {
    HostReset(); // a run that ended early leaves its blocks behind
    RemoveFolder(target);
    RemoveFolder(source);
    RemoveFolder(game);
}

RunResult InstallDrives::Install(std::vector<ScriptStep> more) {
    std::vector<ScriptStep> steps = {{"Main Menu", KEY_ENTER},
                                     {"Select Destination Drive", KEY_ENTER},
                                     {"Enter a drive path", KEY_ENTER}};
    steps.insert(steps.end(), more.begin(), more.end());
    return RunScript(steps);
}

std::vector<uint16_t> TypeText(const std::string& text) {
    std::vector<uint16_t> keys;
    for (char c : text)
        keys.push_back(static_cast<uint8_t>(c));
    return keys;
}

uint16_t GameFileTime(int index) {
    return StampFromTime(GameFileModified(index)).time;
}

uint16_t GameFileDate(int index) {
    return StampFromTime(GameFileModified(index)).date;
}
