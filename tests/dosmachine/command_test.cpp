// Tests of the dosmachine command line: options and their messages, programs found on the
// current drive, and runs in a terminal (a pseudo-terminal that script(1) provides); and of
// hostrun's, which takes its options the same way.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/wait.h>

#include "tests/common/files.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class DosmachineCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        root = MakeTempFolder("dm-command");
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(
            WriteBytes(root + "/C/KEYS.EXE", ReadBytes(std::string(DM_PROGS_DIR) + "/KEYS.EXE")));
        ASSERT_TRUE(WriteFile(root + "/esc.txt", "key Esc\n"));
    }
    void TearDown() override { RemoveFolder(root); }

    Outcome Run(const std::string& arguments, const char* tool = DM_DOSMACHINE_PATH) {
        std::string command = std::string(tool) + " " + arguments + " >'" + root + "/out' 2>'" +
                              root + "/err' </dev/null";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(root + "/out"),
                ReadFile(root + "/err")};
    }

    // Runs in a terminal of the given size. The keys are typed once the program has the
    // terminal (it takes it raw before it switches to the alternate screen), and the typing
    // end stays open until the program has ended: script(1) passes the end of its input on.
    Outcome RunInTerminal(const std::string& arguments, int columns, int rows,
                          const std::string& keys) {
        std::string inner = "stty cols " + std::to_string(columns) + " rows " +
                            std::to_string(rows) + "; " + DM_DOSMACHINE_PATH + " " + arguments +
                            "; echo \\$? >'" + root + "/status'";
        std::string command = "script -qfc \"" + inner + "\" /dev/null >'" + root + "/out' 2>&1";
        FILE* typing = popen(command.c_str(), "w");
        if (typing == nullptr)
            return {-1, "", "cannot start script(1)"};
        if (!keys.empty() && WaitFor("/out", "\x1b[?1049h")) {
            std::fputs(keys.c_str(), typing);
            std::fflush(typing);
        }
        bool ended = WaitFor("/status", "\n");
        pclose(typing);
        std::string status = ReadFile(root + "/status");
        return {ended ? std::atoi(status.c_str()) : -1, ReadFile(root + "/out"), ""};
    }

    // Polls a file of the run until it holds the text; false if it never does.
    bool WaitFor(const std::string& name, const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile(root + name).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << name << " never showed what the run waits for";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string root;
};

TEST_F(DosmachineCommand, BadCommandLinesNameTheOptionAndTheReason) {
    struct Case {
        std::string arguments;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"--count maybe KEYS.EXE", "--count takes on or off, not 'maybe'"},
        {"--memory much KEYS.EXE", "--memory takes a number of bytes"},
        {"--cpu 486 KEYS.EXE", "--cpu takes 8086, 286, 386 or 386-v86, not '486'"},
        {"--video hercules KEYS.EXE", "--video takes vga, vga-50, vga-mono, ega, cga or mda"},
        {"--frob KEYS.EXE", "unknown option --frob"},
        {"--keys", "--keys needs a value"},
        {"--drive C=" + root + "/C", "no program given"},
        {"--drive C=" + root + "/C C:\\\\NONE.EXE", "no such file on drive C:"},
        {"--drive C=" + root + "/C NONE.EXE", "no NONE.EXE on drive C: (" + root + "/C)"},
        {"--drive C=" + root + "/C E:\\\\KEYS.EXE", "drive E: is not mapped"},
        {"--drive C=" + root + "/C --keys " + root + "/none.txt KEYS.EXE",
         "--keys " + root + "/none.txt: cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("dosmachine: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    }
}

// The twins read --drive through one parser: the same text, the same verdict.
TEST_F(DosmachineCommand, BothToolsTakeTheSameDriveOptions) {
    struct Case {
        std::string drive;
        std::string said; // behind "--drive DRIVE: ", or "" when the option is taken
    };
    std::string c = "C=" + root + "/C";
    const std::vector<Case> cases = {
        {"C=" + root + "/nowhere",
         "cannot use the folder " + root + "/nowhere: No such file or directory"},
        {"C=" + root + "/esc.txt", "cannot use " + root + "/esc.txt: it is not a folder"},
        {"1=" + root + "/C", "takes L=DIR, a drive letter and a host folder"},
        {c + ",fre=5", "unknown drive option 'fre=5' (free=BYTES, clusters=N"},
        {c + ",free=lots", "free= takes a number of bytes, not 'lots'"},
        {c + ",failread=-1", "failread= takes a number of bytes, not '-1'"},
        {c + ",sectors=65536,clusters=1,bytes=512", "sectors= takes a number from 0 to 65535"},
        {c + ",clusters=1", "clusters=, bytes= and sectors= go together"},
        {c + ",free=5,clusters=1,bytes=512,sectors=1", "free= or clusters="},
        {c + ",free=50000000,full=30000,failwrite=100,failread=70000,critical-free,nocreate", ""},
        {c + ",clusters=3,bytes=512,sectors=8,critical", ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.drive);
        Outcome machine = Run("--drive " + t.drive + " --keys " + root + "/esc.txt KEYS.EXE");
        Outcome host =
            Run("--screens " + root + "/s.json --keys " + root + "/esc.txt --drive " + t.drive,
                DM_HOSTRUN_PATH);
        if (t.said.empty()) {
            EXPECT_EQ(machine.err.find("--drive"), std::string::npos) << machine.err;
            EXPECT_EQ(host.status, 0) << host.err;
            continue;
        }
        std::string said = "--drive " + t.drive + ": " + t.said;
        EXPECT_EQ(machine.status, 2);
        EXPECT_EQ(machine.err.rfind("dosmachine: " + said, 0), 0u) << machine.err;
        EXPECT_EQ(host.status, 2);
        EXPECT_EQ(host.err.rfind("hostrun: " + said, 0), 0u) << host.err;
    }
}

// --current too: one parser, the same verdict from both.
TEST_F(DosmachineCommand, BothToolsTakeTheSameCurrentDrive) {
    const struct {
        std::string current;
        bool taken;
    } cases[] = {{"C", true},     {"c:", true}, {"CX", false},
                 {"C:\\", false}, {"1", false}, {"::", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        std::string options =
            " --drive C=" + root + "/C --current '" + c.current + "' --keys " + root + "/esc.txt";
        Outcome machine = Run(options + " KEYS.EXE");
        Outcome host = Run("--screens " + root + "/s.json" + options, DM_HOSTRUN_PATH);
        if (c.taken) {
            EXPECT_EQ(machine.status, 0) << machine.err;
            EXPECT_EQ(host.status, 0) << host.err;
            continue;
        }
        std::string said = "--current takes a drive letter, not '" + c.current + "'";
        EXPECT_EQ(machine.status, 2);
        EXPECT_EQ(machine.err.rfind("dosmachine: " + said, 0), 0u) << machine.err;
        EXPECT_EQ(host.status, 2);
        EXPECT_EQ(host.err.rfind("hostrun: " + said, 0), 0u) << host.err;
    }
}

TEST_F(DosmachineCommand, HelpAndVersion) {
    for (const char* arguments : {"--help", "-h"}) {
        Outcome help = Run(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: dosmachine ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--drive"), std::string::npos);
    }
    Outcome version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("dosmachine (Dunmere installer tools) ", 0), 0u) << version.out;
}

TEST_F(DosmachineCommand, ABareProgramNameIsFoundOnTheCurrentDrive) {
    // The options end at the program: what follows is its command tail, dashes and all.
    for (const char* program : {"KEYS.EXE", "keys.exe", "\\\\KEYS.EXE", "C:\\\\KEYS.EXE"}) {
        SCOPED_TRACE(program);
        Outcome outcome =
            Run("--drive C=" + root + "/C --keys " + root + "/esc.txt " + program + " --drive X");
        EXPECT_EQ(outcome.status, 0) << outcome.err; // no key but ESC typed
        EXPECT_EQ(outcome.out, "keys\r\nbye\r\n");
    }
}

TEST_F(DosmachineCommand, WithoutATerminalOrAScriptTheStopSaysWhy) {
    Outcome outcome = Run("--drive C=" + root + "/C KEYS.EXE");
    EXPECT_EQ(outcome.status, 125);
    EXPECT_NE(outcome.err.find("no terminal to type it and no --keys SCRIPT"), std::string::npos)
        << outcome.err;
}

TEST_F(DosmachineCommand, ATerminalSmallerThan80By25IsRefusedWithItsSize) {
    Outcome outcome = RunInTerminal("--drive C=" + root + "/C KEYS.EXE", 70, 20, "");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.out.find("the terminal is 70 x 20; the DOS screen needs 80 x 25"),
              std::string::npos)
        << outcome.out;
}

TEST_F(DosmachineCommand, ARunInATerminalEndsWithTheScreenDosLeaves) {
    // The installer writes its banner before the menus and again on the cleared screen at
    // the end; the terminal must show the end as DOS shows it, the banner once.
    std::string demo = std::string(DM_DEMO_DIR);
    Outcome outcome = RunInTerminal("--drive C=" + root + "/C,free=50000000 --drive D=" + demo +
                                        " --current D INSTALL.EXE",
                                    100, 30, "\x1b");
    EXPECT_EQ(outcome.status, 3) << outcome.out; // left without installing
    size_t left = outcome.out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.substr(left + 8), "Dunmere Installation Program  Version 1.00\r\n"
                                            "Type 'DM' at the command line to play\r\n");
}

TEST_F(DosmachineCommand, TheProcessorAndTheDisplayAreTheOnesNamed) {
    const struct {
        std::string options;
        int status;
        std::string out;
    } cases[] = {
        {"--cpu 286", 4, "This installer needs a 386 or later.\r\n"},
        {"--cpu 8086 --video ega", 4, "This installer needs a 386 or later.\r\n"},
        {"--video ega", 5, "This installer needs a colour VGA in 80 x 25 text mode.\r\n"},
        {"--cpu 386 --video vga --keys " + root + "/esc.txt", 3,
         "Dunmere Installation Program  Version 1.00\r\n"
         "Dunmere Installation Program  Version 1.00\r\n"
         "Type 'DM' at the command line to play\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Outcome outcome = Run(c.options + " --drive C=" + root + "/C --drive D=" + DM_DEMO_DIR +
                              " --current D INSTALL.EXE");
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
    }
}

TEST_F(DosmachineCommand, HostrunNamesTheOptionAndTheReasonToo) {
    struct Case {
        std::string arguments;
        int status;
        std::string said; // on standard error, or standard output for status 0
    };
    const std::vector<Case> cases = {
        {"--help", 0, "usage: hostrun --screens FILE"},
        {"--version", 0, "hostrun (Dunmere installer tools) "},
        {"", 2, "hostrun: --screens is required"},
        {"--screens", 2, "hostrun: --screens needs a value"},
        {"--screens s.json --frob", 2, "hostrun: unknown option --frob"},
        {"--screens s.json --keys " + root + "/none.txt", 2,
         "--keys " + root + "/none.txt: cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome outcome = Run(c.arguments, DM_HOSTRUN_PATH);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE((c.status == 0 ? outcome.out : outcome.err).find(c.said), std::string::npos)
            << outcome.out << outcome.err;
    }
}

} // namespace
