// fixture.h - game folders, installers and runs of the real mkinst command for its tests.
//
// Each test gets a fresh temporary folder. Game files are written with chosen modification
// times; the installer is read back with a walk of its own, independent of the
// tool's, so the tests check the bytes the tool wrote, not its view of them.
#ifndef DUNMERE_TESTS_MKINST_FIXTURE_H
#define DUNMERE_TESTS_MKINST_FIXTURE_H

#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// One entry as found in the file: its raw 40 header bytes, where it sits, and its data.
struct RawEntry {
    size_t offset;
    std::vector<uint8_t> header;
    std::string name; // up to the NUL, as stored
    uint16_t time;
    uint16_t date;
    uint32_t size;
    std::vector<uint8_t> data;
};

// Bytes that implode well, and bytes that it cannot shrink; both repeatable from the seed.
std::vector<uint8_t> TextBytes(size_t size, unsigned seed);
std::vector<uint8_t> NoiseBytes(size_t size, unsigned seed);

// The DOS program used as stub: an MZ header that says the program is 512 bytes long. Its
// code starts with the layout record and, unless earlier is set, behind it the record that
// says the program reads integrity records of versions 1 and 2 with the flags 1 and 2; an
// earlier program has no such record and reads version 1 only.
std::vector<uint8_t> StubBytes(bool earlier = false);

std::vector<RawEntry> ReadEntries(const std::vector<uint8_t>& installer);

// StormLib's decoder (an independent implementation of the format) over one stream.
std::vector<uint8_t> StormExplode(const std::vector<uint8_t>& stream);

class MkinstTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return root + "/" + relative; }
    // A file under the game folder, its folders made as needed, with its modification time.
    void AddFile(const std::string& relative, const std::vector<uint8_t>& bytes,
                 time_t when = 946729815); // 2000-01-01 around noon, UTC
    void AddFolder(const std::string& relative);

    // Runs mkinst with the words given (already quoted for the shell where needed).
    RunResult Run(const std::string& arguments);
    // The same, also giving the peak resident memory of the run in KiB.
    RunResult RunMeasured(const std::string& arguments, long* peakKib);
    // Packs the game folder into installer with the stub, plus the options given.
    RunResult Pack(const std::string& options = "", const std::string& out = "out.exe");

    std::string root; // the test's temporary folder
    std::string game; // root/game
    std::string stub; // root/stub.exe
};

#endif
