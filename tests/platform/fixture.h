// fixture.h - a fresh host back-end with drive C: mapped to an empty temporary folder.
#ifndef DUNMERE_TESTS_PLATFORM_FIXTURE_H
#define DUNMERE_TESTS_PLATFORM_FIXTURE_H

#include "platform/host/host.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class HostDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostReset();
        root = MakeTempFolder("dm-platform");
        ASSERT_NE(root, "");
        HostMapDrive(3, root, 1000, 512, 8);
    }
    void TearDown() override {
        HostReset();
        RemoveFolder(root);
    }

    // Host files under the C: folder; names as FAT keeps them (upper case).
    void WriteHostFile(const std::string& relative, const std::string& bytes) {
        WriteFile(root + "/" + relative, bytes);
    }
    std::string ReadHostFile(const std::string& relative) {
        return ReadFile(root + "/" + relative);
    }
    void MakeHostDir(const std::string& relative) {
        std::filesystem::create_directories(root + "/" + relative);
    }

    std::string root;
};

#endif
