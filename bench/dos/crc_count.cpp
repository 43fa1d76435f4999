// crc_count - exact x86 instruction counts of the DOS program's CRC-32, per byte.
//
// CRC.EXE (the DOS machine tests' program) takes the CRC-32 of 32 KiB of data a given number
// of times. This program runs it on the DOS machine with instruction counting, once with no
// rounds and once with several, so that the difference is the CRC alone, and prints it per
// byte for the piece sizes the installer feeds: the decoder's input reads and the 16 KiB
// blocks of a stored copy. The counts are exact and the same on every run.

#include "tests/common/files.h"
#include "tools/dosmachine/machine.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

const unsigned DATA_BYTES = 32768;
const unsigned ROUNDS = 16;

bool Count(const std::string& folder, unsigned piece, unsigned rounds, uint64_t* instructions) {
    WriteFile(folder + "/CRC.ARG", std::to_string(piece) + " " + std::to_string(rounds));
    Machine* machine = MachineCreate();
    MachineMapDrive(machine, 'C', folder);
    MachineSetCurrentDrive(machine, 'C');
    MachineCountInstructions(machine, true);
    MachineSetStepLimit(machine, 1ull << 40);
    MachineResult result = MachineRun(machine, "C:\\CRC.EXE");
    *instructions = MachineInstructions(machine);
    bool ok = result.end == MACHINE_EXITED && result.exitCode == 0;
    if (!ok)
        std::fprintf(stderr, "crc_count: CRC.EXE failed: %s%s\n", result.stopReason.c_str(),
                     MachineConsole(machine).c_str());
    MachineFree(machine);
    return ok;
}

} // namespace

int main() {
    std::string folder = MakeTempFolder("dmcrc");
    if (folder.empty())
        return 1;
    fs::copy_file(CRC_EXE_PATH, folder + "/CRC.EXE");
    std::mt19937 random(32768);
    std::string data(DATA_BYTES, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    WriteFile(folder + "/DATA.BIN", data);

    std::printf("%-10s %13s %9s\n", "piece", "instructions", "per byte");
    int status = 0;
    for (unsigned piece : {512u, 2048u, 16384u}) {
        uint64_t none = 0, some = 0;
        if (!Count(folder, piece, 0, &none) || !Count(folder, piece, ROUNDS, &some)) {
            status = 1;
            break;
        }
        uint64_t net = some - none;
        std::printf("%-10u %13llu %9.3f\n", piece, static_cast<unsigned long long>(net),
                    static_cast<double>(net) / (double(DATA_BYTES) * ROUNDS));
    }
    RemoveFolder(folder);
    return status;
}
