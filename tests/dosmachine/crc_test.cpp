// The DOS program's own CRC-32 body, run on the machine and held against zlib's crc32:
// lengths around its 16-byte passes and 4-byte steps, pieces that split them, alignments.

#include "tests/dosmachine/fixture.h"

#include <zlib.h>

#include <cstdio>
#include <random>

TEST_F(MachineTest, Crc32MatchesZlibOnTheMachine) {
    struct Case {
        size_t length;
        unsigned piece;
    } cases[] = {{0, 1},      {1, 1},     {9, 9},         {15, 16},     {16, 16},
                 {17, 16},    {31, 7},    {33, 3},        {1000, 1000}, {1000, 13},
                 {4099, 333}, {32768, 1}, {32768, 32768}, {32767, 4096}};
    std::mt19937 random(1221);
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.length);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        std::string folder = root + "/" + std::to_string(c.length) + "-" + std::to_string(c.piece);
        ASSERT_TRUE(WriteBytes(folder + "/DATA.BIN", data));
        ASSERT_TRUE(WriteFile(folder + "/CRC.ARG", std::to_string(c.piece) + " 1"));
        Install("CRC.EXE", folder);
        Machine* run = MachineCreate();
        MachineMapDrive(run, 'C', folder);
        MachineSetCurrentDrive(run, 'C');
        MachineResult result = MachineRun(run, "C:\\CRC.EXE");
        std::string console = MachineConsole(run);
        MachineFree(run);
        ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
        unsigned long got = 0;
        ASSERT_EQ(std::sscanf(console.c_str(), "crc %lx", &got), 1) << console;
        EXPECT_EQ(got, crc32(0, data.data(), static_cast<uInt>(data.size())))
            << "length " << c.length << " piece " << c.piece;
    }
}
