// game.cpp - game folders and packed installers for the tests.

#include "tests/common/game.h"

#include "tests/common/files.h"

#include "installer/integrity.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>

std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

time_t GameFileModified(int index) {
    return UtcTime(1995, 6, 15, 13, 45, 30) + 60 * static_cast<time_t>(index);
}

bool WriteGame(const std::string& folder, const std::vector<GameFile>& files) {
    int index = 0;
    bool good = true;
    for (const GameFile& file : files) {
        std::string path = folder + "/" + file.path;
        time_t when = file.when != 0 ? file.when : GameFileModified(index);
        good = WriteFile(path, file.data) && SetModifiedTime(path, when) && good;
        index++;
    }
    return good;
}

int PackGame(const std::string& folder, const std::string& out, const std::string& options,
             bool keepOutput) {
    std::string command = std::string(MKINST_PATH) + " pack '" + folder + "' -o '" + out +
                          "' --stub '" + STUB_PATH + "' " + options;
    if (!keepOutput)
        command += " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunMkinst(const std::string& arguments) {
    std::string command = std::string(MKINST_PATH) + " " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DropIntegrityRecord(std::string& installer) {
    IntegrityHead head;
    if (installer.size() < 65536 ||
        IntegrityParseHead(
            reinterpret_cast<const uint8_t*>(installer.data()) + INTEGRITY_HEAD_OFFSET, &head) !=
            INTEGRITY_SOUND)
        return;
    std::fill(installer.begin() + IntegrityTableOffset(&head), installer.begin() + 65536, '\0');
}
