// fixture.h - a fresh host back-end with drive C: mapped to an empty temporary folder.
#ifndef DUNMERE_TESTS_PLATFORM_FIXTURE_H
#define DUNMERE_TESTS_PLATFORM_FIXTURE_H

#include "platform/host/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class HostDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostReset();
        char pattern[] = "/tmp/dm-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        HostMapDrive(3, root, 1000, 512, 8);
    }
    void TearDown() override {
        HostReset();
        std::filesystem::remove_all(root);
    }

    // Host files under the C: folder; names as FAT keeps them (upper case).
    void WriteHostFile(const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories(
            std::filesystem::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
    }
    std::string ReadHostFile(const std::string& relative) {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void MakeHostDir(const std::string& relative) {
        std::filesystem::create_directories(root + "/" + relative);
    }

    std::string root;
};

#endif
