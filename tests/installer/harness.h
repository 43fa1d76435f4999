// harness.h - runs the installer's host build with scripted keys and drives in folders.
#ifndef DUNMERE_TESTS_INSTALLER_HARNESS_H
#define DUNMERE_TESTS_INSTALLER_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/game.h"
#include "tests/common/script.h"

#include <gtest/gtest.h>

// One screen as it stood when a key was read.
struct Screen {
    std::vector<uint8_t> cells; // 4000 bytes
    uint16_t key;               // the key about to be taken
    int cursorColumn, cursorRow;
    std::string Row(int row) const; // the 80 characters of a row
    uint8_t Attr(int column, int row) const;
    bool Shows(const std::string& text) const;
};

// Maps drive (1 = A:) to a new folder with the given free bytes (512-byte sectors, one
// sector per cluster where it fits; otherwise bigger clusters).
std::string MapDriveWithFree(int drive, uint32_t freeBytes);

struct RunResult {
    int status;
    std::string console;
    std::vector<Screen> screens; // one per key read
    std::vector<uint8_t> finalCells;
};

// Keys typed at once during the unpacking are taken by the abort check, as keys typed ahead
// are on a real machine.
// Runs ProgramMain with argv[0] = programPath and the script.
RunResult RunScript(const std::vector<ScriptStep>& steps,
                    const std::string& programPath = "D:\\INSTALL.EXE");
RunResult RunInstaller(const std::vector<uint16_t>& keys,
                       const std::string& programPath = "D:\\INSTALL.EXE");

// The drives of an installation: C: the destination (100 MiB free, current), D: a folder
// that holds the installer, the sound setup succeeding; game, a scratch folder for the game
// a test packs into source + "/INSTALL.EXE". All of it goes at the end.
class InstallDrives : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;
    // Main menu, the first drive (C:), the path as offered, then the steps given.
    RunResult Install(std::vector<ScriptStep> more = {{"Install Complete!", KEY_ENTER}});
    std::string Installed(const std::string& relative) { return target + "/GAMES/DM/" + relative; }
    std::string target, source, game;
};

// Text of a line as the key strings and menu text tests look for.
std::vector<uint16_t> TypeText(const std::string& text);

#endif

// DOS stamp words of the local time WriteGame gives file number index (no time of its own).
uint16_t GameFileTime(int index);
uint16_t GameFileDate(int index);
