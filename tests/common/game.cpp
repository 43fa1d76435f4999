// game.cpp - game folders and packed installers for the tests.

#include "tests/common/game.h"

#include "tests/common/files.h"

#include "installer/integrity.h"

#include <sys/wait.h>
#include <zlib.h>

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

std::string Text(size_t size) {
    std::string data;
    for (int i = 0; data.size() < size; i++)
        data += "Line " + std::to_string(i) + " of the story of Dunmere.\r\n";
    data.resize(size);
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
            INTEGRITY_VALID)
        return;
    if (IntegrityTableBehind(&head)) {
        installer.resize(IntegrityTableOffset(&head));
        std::fill(installer.begin() + INTEGRITY_HEAD_OFFSET, installer.begin() + 65536, '\0');
        return;
    }
    std::fill(installer.begin() + IntegrityTableOffset(&head), installer.begin() + 65536, '\0');
}

namespace {

uint32_t LongAt(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

void PutLongAt(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

uint32_t ZlibCrc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace

bool WriteEarlierRecord(std::string& installer, int width) {
    const size_t head = 65536 - 36;
    if (installer.size() < 65536 || installer.compare(head, 8, "DMCHECK\x1A") != 0)
        return false;
    if ((installer[head + 11] & 1) != 0) // version 2, the table behind the archive
        installer.resize(65536 + LongAt(installer, head + 20));
    else // the whole checks in front of the head make way for the narrower ones
        std::fill(installer.begin() + static_cast<long>(head - 4 * LongAt(installer, head + 16)),
                  installer.begin() + static_cast<long>(head), '\0');
    std::string crcs, table;
    uint32_t entries = 0;
    for (size_t at = 65536; at + 40 <= installer.size(); entries++) {
        size_t data = installer[at] == '$' ? 0 : LongAt(installer, at + 36);
        uint32_t crc = ZlibCrc(installer.substr(at, 40 + data));
        std::string whole(4, '\0');
        PutLongAt(whole, 0, crc);
        crcs += whole;
        table += whole.substr(0, static_cast<size_t>(width));
        at += 40 + data;
    }
    std::string record(36, '\0');
    record.replace(0, 8, "DMCHECK\x1A");
    record[8] = 1;
    record[10] = static_cast<char>(width);
    record.replace(12, 2, installer, head + 12, 2); // the longest path, as packed
    PutLongAt(record, 16, entries);
    PutLongAt(record, 20, static_cast<uint32_t>(installer.size() - 65536));
    record.replace(24, 4, installer, head + 24, 4); // the unpacked bytes, as packed
    PutLongAt(record, 28, ZlibCrc(crcs));
    PutLongAt(record, 32, ZlibCrc(table + record.substr(0, 32)));
    installer.replace(head - table.size(), table.size() + 36, table + record);
    return true;
}
