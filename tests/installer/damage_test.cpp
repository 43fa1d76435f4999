// The integrity record's checks on the host build: an installer damaged after packing stops
// with the damage named before anything is configured, whatever part of it the damage hit.
// The DOS machine runs the damage that the DOS program's own CRC-32 and decoder bodies see
// (tests/dosmachine/install_test.cpp).
#include <gtest/gtest.h>

#include "harness.h"
#include "installer/run.h"
#include "platform/host/host.h"
#include "tests/common/damage.h"

#include <filesystem>
#include <functional>
#include <ostream>

namespace {

namespace fs = std::filesystem;

const std::string SOURCE_CONFIG = "; settings\r\n[game]\r\nlevel = 1\r\n";

// Entries run CONFIG.INI, NOISE.BIN (stored), notes.txt, README.TXT, DATA, DATA\STORY.TXT
// and last the directory SAVE (40 bytes, no data).
class DamagedInstaller : public InstallDrives {
  protected:
    void SetUp() override {
        InstallDrives::SetUp();
        ASSERT_TRUE(WriteGame(game, {{"CONFIG.INI", SOURCE_CONFIG},
                                     {"README.TXT", Text(5000)},
                                     {"NOISE.BIN", Noise(16385, 1)},
                                     {"notes.txt", "written in lower case\r\n"},
                                     {"DATA/STORY.TXT", Text(300000)}}));
        fs::create_directories(game + "/SAVE");
    }
    // Packs the game with its integrity record, then damages the installer's bytes.
    void PackDamaged(const std::function<void(std::string&)>& damage) {
        std::string path = source + "/INSTALL.EXE";
        ASSERT_EQ(PackGame(game, path), 0);
        std::string installer = ReadFile(path);
        damage(installer);
        ASSERT_TRUE(WriteFile(path, installer));
    }
};

struct DamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* shown;   // behind "The installer's data is damaged: "
    const char* gone;    // the damaged file or folder, which must not stay
    bool nothingWritten; // not even the destination directory
    friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
};

class Damage : public DamagedInstaller, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damage, StopsWithTheDamageNamedAndNothingConfigured) {
    const DamageCase& c = GetParam();
    PackDamaged(c.damage);
    RunResult run = Install({{"  Error !!!  ", KEY_ENTER}});
    EXPECT_EQ(run.status, INSTALL_FAILED);
    ASSERT_FALSE(run.screens.empty());
    const Screen& error = run.screens.back();
    EXPECT_TRUE(error.Shows(std::string("The installer's data is damaged: ") + c.shown));
    EXPECT_TRUE(error.Shows("Copy the installer again, or clean the CD,"));
    EXPECT_TRUE(HostProgramsRun().empty()); // no sound setup
    std::string config = Installed("CONFIG.INI");
    if (fs::exists(config)) {
        EXPECT_EQ(ReadFile(config), SOURCE_CONFIG);
    }
    EXPECT_NE(run.console.find("The installation did not complete."), std::string::npos)
        << run.console;
    EXPECT_TRUE(!c.gone || !fs::exists(Installed(c.gone))) << c.gone;
    EXPECT_TRUE(!c.nothingWritten || !fs::exists(target + "/GAMES"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Damage,
    ::testing::Values(
        DamageCase{"StoredEntryBit",
                   [](std::string& b) { b[EntryAt(b, "*NOISE.BIN") + 40 + 16000] ^= 0x01; },
                   "NOISE.BIN", "NOISE.BIN", false},
        DamageCase{"ImplodedStreamThatStillDecodes",
                   [](std::string& b) { FlipWhereItStillDecodes(b, "DATA\\STORY.TXT"); },
                   "DATA\\STORY.TXT", "DATA/STORY.TXT", false},
        // A small entry, whose data the stream's buffer holds behind its header: checked
        // as one with it.
        DamageCase{"SmallImplodedStreamThatStillDecodes",
                   [](std::string& b) { FlipWhereItStillDecodes(b, "notes.txt"); }, "NOTES.TXT",
                   "NOTES.TXT", false},
        DamageCase{"HeaderStamp", [](std::string& b) { b[EntryAt(b, "README.TXT") + 33] ^= 0x02; },
                   "README.TXT", "README.TXT", false},
        DamageCase{"DirectoryHeaderName",
                   [](std::string& b) { b[EntryAt(b, "$DATA") + 1] ^= 0x01; }, "EATA", "EATA",
                   false},
        DamageCase{"HeaderSizeBit",
                   [](std::string& b) { b[EntryAt(b, "README.TXT") + 38] ^= 0x01; }, "README.TXT",
                   "README.TXT", false},
        DamageCase{"CutAtAnEntryBoundary", [](std::string& b) { b.resize(b.size() - 40); },
                   "it ends early.", "SAVE", false},
        DamageCase{"BytesAddedAtTheEnd", [](std::string& b) { b += "1234567"; },
                   "it is longer than it should be.", nullptr, false},
        DamageCase{"RecordTable", [](std::string& b) { b[65536 - 36 - 7] ^= 0x40; },
                   "its check record.", nullptr, true},
        DamageCase{"RecordHead", [](std::string& b) { b[65536 - 36 + 20] ^= 0x01; },
                   "its check record.", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
