// fixture.cpp - helpers of the mkinst tests.

#include "tests/mkinst/fixture.h"

#include "tests/codec/codec_support.h"

#include "dosfacts/mz.h"
#include "installer/archive.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

uint32_t Next(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

} // namespace

std::vector<uint8_t> TextBytes(size_t size, unsigned seed) {
    const char* const words[] = {"the ", "dragon ", "sleeps ", "under ", "Dunmere ", "hill, ",
                                 "and ", "a ",      "torch ",  "burns ", "low.\r\n", "gold "};
    uint32_t state = seed * 2654435761u + 1;
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        const char* word = words[Next(&state) % 12];
        bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
    }
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> NoiseBytes(size_t size, unsigned seed) {
    uint32_t state = seed * 2246822519u + 7;
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(Next(&state) >> 11);
    return bytes;
}

std::vector<uint8_t> StubBytes(bool earlier) {
    std::vector<uint8_t> stub(512, 0);
    MzHeader header = {};
    MzSetFileBytes(&header, 512); // one page, the last page full
    header.headerParagraphs = 2;  // 32 bytes of header
    header.ip = 24;               // behind the records
    MzFormat(header, stub.data());
    const char layout[] = "DMLY";
    std::copy(layout, layout + 4, stub.begin() + 32);
    if (!earlier) {
        const uint8_t reads[] = {'D', 'M', 'I', 'R', 6, 0, 3, 0};
        std::copy(reads, reads + sizeof reads, stub.begin() + 48);
    }
    stub[56] = 0xCD; // int 20h: the program ends at once
    stub[57] = 0x20;
    return stub;
}

std::vector<RawEntry> ReadEntries(const std::vector<uint8_t>& installer) {
    std::vector<RawEntry> entries;
    size_t at = 65536;
    while (at + 40 <= installer.size()) {
        RawEntry entry;
        entry.offset = at;
        entry.header.assign(installer.begin() + at, installer.begin() + at + 40);
        const uint8_t* h = entry.header.data();
        size_t nul = 0;
        while (nul < 32 && h[nul] != 0)
            nul++;
        entry.name.assign(reinterpret_cast<const char*>(h), nul);
        entry.time = static_cast<uint16_t>(h[32] | h[33] << 8);
        entry.date = static_cast<uint16_t>(h[34] | h[35] << 8);
        entry.size = h[36] | h[37] << 8 | h[38] << 16 | static_cast<uint32_t>(h[39]) << 24;
        size_t dataBytes =
            entry.name.size() && entry.name[0] == ARCHIVE_DIRECTORY_PREFIX ? 0 : entry.size;
        at += 40;
        size_t end = std::min(installer.size(), at + dataBytes);
        entry.data.assign(installer.begin() + at, installer.begin() + end);
        at = end;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<uint8_t> StormExplode(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(StormExplode(stream, &out)) << "StormLib refused the stream";
    return out;
}

void MkinstTest::SetUp() {
    root = MakeTempFolder("mkinst_test");
    ASSERT_NE(root, "");
    game = root + "/game";
    stub = root + "/stub.exe";
    std::filesystem::create_directory(game);
    ASSERT_TRUE(WriteBytes(stub, StubBytes()));
}

void MkinstTest::TearDown() {
    RemoveFolder(root);
}

void MkinstTest::AddFile(const std::string& relative, const std::vector<uint8_t>& bytes,
                         time_t when) {
    std::string path = game + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteBytes(path, bytes));
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void MkinstTest::AddFolder(const std::string& relative) {
    std::filesystem::create_directories(game + "/" + relative);
}

RunResult MkinstTest::Run(const std::string& arguments) {
    std::string out = root + "/stdout.txt";
    std::string err = root + "/stderr.txt";
    std::string command =
        std::string(MKINST_PATH) + " " + arguments + " >'" + out + "' 2>'" + err + "' </dev/null";
    int status = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
}

RunResult MkinstTest::RunMeasured(const std::string& arguments, long* peakKib) {
    std::string out = root + "/stdout.txt";
    std::string err = root + "/stderr.txt";
    std::string command = "exec " + std::string(MKINST_PATH) + " " + arguments + " >'" + out +
                          "' 2>'" + err + "' </dev/null";
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    *peakKib = usage.ru_maxrss;
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
}

RunResult MkinstTest::Pack(const std::string& options, const std::string& out) {
    return Run("pack '" + game + "' -o '" + Path(out) + "' --stub '" + stub + "' " + options);
}
