// The installation run on the host build: destination forms, the walk, config.ini, the
// sound setup and every failure that stops the run.

#include <gtest/gtest.h>

#include "harness.h"
#include "installer/archive.h"
#include "installer/run.h"

namespace {

struct DestinationCase {
    const char* typed;
    const char* destination; // null: refused
};

TEST(InstallDestination, AddsSeparatorsAndRefusesUnusablePaths) {
    const DestinationCase cases[] = {
        {"GAMES\\DM", "\\GAMES\\DM\\"},
        {"\\GAMES\\DM", "\\GAMES\\DM\\"},
        {"\\GAMES\\DM\\", "\\GAMES\\DM\\"},
        {"", "\\"},
        {"\\", "\\"},
        {"DM", "\\DM\\"},
        {"GAMES\\DUNMERE.V1", "\\GAMES\\DUNMERE.V1\\"},
        {"C:\\GAMES", nullptr},
        {"GAMES\\TOOLONGNAME", nullptr},
        {"GAMES\\A.BCDE", nullptr},
        {"GAMES\\\\DM", nullptr},
        {"GAMES\\..\\DM", nullptr},
        {"GAMES\\CON", nullptr},
        {"NUL.TXT", nullptr},
        {"GAMES DM", nullptr},
        {"GAMES\\D*M", nullptr},
    };
    for (const auto& c : cases) {
        char destination[DESTINATION_BYTES];
        uint8_t fault = InstallDestination(c.typed, destination);
        if (c.destination) {
            EXPECT_EQ(fault, PATH_OK) << c.typed;
            EXPECT_STREQ(destination, c.destination) << c.typed;
        } else {
            EXPECT_NE(fault, PATH_OK) << c.typed;
        }
    }
    // 77 characters become 79 with both separators; one more is too long.
    std::string longest;
    for (int i = 0; i < 8; i++)
        longest += (i ? "\\" : "") + std::string(8, 'A');
    longest += "\\AAAAA";
    ASSERT_EQ(longest.size(), 77u);
    char destination[DESTINATION_BYTES];
    EXPECT_EQ(InstallDestination(longest.c_str(), destination), PATH_OK);
    EXPECT_EQ(InstallDestination((longest + "\\B").c_str(), destination), PATH_TOO_LONG);
}

} // namespace
