// fixture.h - what the DOS machine's tests share: a fresh machine and scratch drive folders
// per test, the built test programs, and a tiny MZ writer for hand-assembled programs.
#ifndef DUNMERE_TESTS_DOSMACHINE_FIXTURE_H
#define DUNMERE_TESTS_DOSMACHINE_FIXTURE_H

#include "dosfacts/mz.h"
#include "tests/common/files.h"
#include "tools/dosmachine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = MakeTempFolder("dosmachine");
        machine = MachineCreate();
    }
    void TearDown() override {
        MachineFree(machine);
        RemoveFolder(root);
    }

    // A fresh host folder mapped as the drive.
    std::string Drive(char letter, uint64_t freeBytes = 100000000) {
        std::string folder = root + "/" + letter;
        std::filesystem::create_directories(folder);
        MachineMapDrive(machine, letter, folder, freeBytes);
        return folder;
    }

    // Copies a built test program into a folder.
    void Install(const std::string& exe, const std::string& folder) {
        std::filesystem::copy_file(std::string(DM_PROGS_DIR) + "/" + exe, folder + "/" + exe,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Installs a built test program on a fresh C:, the current drive, and runs it there;
    // *folder is left naming C:'s host folder, where the program's output lies.
    MachineResult RunOnC(const std::string& exe, std::string* folder) {
        *folder = Drive('C');
        Install(exe, *folder);
        MachineSetCurrentDrive(machine, 'C');
        return MachineRun(machine, "C:\\" + exe);
    }

    std::string root;
    Machine* machine = nullptr;
};

// A hand-made MZ file: a 64-byte header, the code as the load image, the stack in the
// extra memory behind it (SS = first paragraph behind the image, SP = 0x100).
struct HandExe {
    std::vector<uint8_t> code;
    std::vector<std::pair<uint16_t, uint16_t>> relocations; // (offset, segment)
    uint16_t minAlloc = 0x20;
    uint16_t maxAlloc = 0x20;
};

inline std::vector<uint8_t> BuildExe(const HandExe& exe) {
    const uint16_t headerParagraphs = 4;
    std::vector<uint8_t> file(headerParagraphs * 16 + exe.code.size(), 0);
    std::copy(exe.code.begin(), exe.code.end(), file.begin() + headerParagraphs * 16);
    MzHeader header = {};
    MzSetFileBytes(&header, static_cast<uint32_t>(file.size()));
    header.relocations = static_cast<uint16_t>(exe.relocations.size());
    header.headerParagraphs = headerParagraphs;
    header.minExtra = exe.minAlloc;
    header.maxExtra = exe.maxAlloc;
    header.ss = static_cast<uint16_t>((exe.code.size() + 15) / 16);
    header.sp = 0x100;
    header.relocationTable = MZ_HEADER_BYTES;
    MzFormat(header, file.data());
    for (size_t i = 0; i < exe.relocations.size(); i++) {
        size_t at = MZ_HEADER_BYTES + i * MZ_RELOCATION_BYTES;
        file[at] = static_cast<uint8_t>(exe.relocations[i].first);
        file[at + 1] = static_cast<uint8_t>(exe.relocations[i].first >> 8);
        file[at + 2] = static_cast<uint8_t>(exe.relocations[i].second);
        file[at + 3] = static_cast<uint8_t>(exe.relocations[i].second >> 8);
    }
    return file;
}

#endif
