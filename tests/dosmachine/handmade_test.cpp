// Hand-assembled programs for what the project's toolchain never produces: relocations,
// exact memory requests, int 24h handlers that return to DOS, exec from bare code, and
// programs that hang or use services the machine does not have.

#include "tests/dosmachine/fixture.h"

#include "dosfacts/psp.h"

#include <map>
#include <algorithm>

namespace {

// Just enough of an assembler: bytes, 16-bit words and labels patched at the end.
struct Asm {
    std::vector<uint8_t> code;
    std::map<std::string, uint16_t> labels;
    std::vector<std::pair<size_t, std::string>> uses;
    std::vector<std::pair<size_t, std::string>> jumps; // 8-bit displacements

    Asm& b(std::initializer_list<uint8_t> bytes) {
        code.insert(code.end(), bytes);
        return *this;
    }
    Asm& b(const std::vector<uint8_t>& bytes) {
        code.insert(code.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Asm& w(uint16_t value) {
        return b({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    Asm& ref(const std::string& label) {
        uses.push_back({code.size(), label});
        return w(0);
    }
    Asm& rel(const std::string& label) {
        jumps.push_back({code.size(), label});
        return b({0});
    }
    Asm& at(const std::string& label) {
        labels[label] = static_cast<uint16_t>(code.size());
        return *this;
    }
    Asm& text(const std::string& s) {
        code.insert(code.end(), s.begin(), s.end());
        return b({0});
    }
    Asm& align(size_t n) {
        while (code.size() % n)
            code.push_back(0x90);
        return *this;
    }
    std::vector<uint8_t> done() {
        for (const auto& use : uses) {
            code[use.first] = static_cast<uint8_t>(labels.at(use.second));
            code[use.first + 1] = static_cast<uint8_t>(labels.at(use.second) >> 8);
        }
        for (const auto& jump : jumps)
            code[jump.first] = static_cast<uint8_t>(labels.at(jump.second) - jump.first - 1);
        return code;
    }
};

const uint8_t PUSH_CS = 0x0E, POP_DS = 0x1F;

std::string HexByte(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::vector<uint8_t> Exit(uint8_t code) {
    return {0xB8, code, 0x4C, 0xCD, 0x21}; // mov ax, 4Cxxh; int 21h
}

class MachineHandmadeTest : public MachineTest {
  protected:
    MachineResult RunExe(const HandExe& exe, const std::string& name = "PROG.EXE") {
        WriteBytes(cFolder + "/" + name, BuildExe(exe));
        return MachineRun(machine, "C:\\" + name);
    }
    uint16_t Word(uint16_t segment, uint16_t offset) {
        std::vector<uint8_t> bytes = MachineReadMemory(machine, segment, offset, 2);
        return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }
    std::string Strings(uint16_t segment, uint16_t offset, size_t bytes) {
        std::vector<uint8_t> raw = MachineReadMemory(machine, segment, offset, bytes);
        return std::string(raw.begin(), raw.end());
    }
    // A machine of its own for each case of a table, with drive C: as before.
    void FreshMachine() {
        MachineFree(machine);
        machine = MachineCreate();
        MachineMapDrive(machine, 'C', cFolder);
    }
    struct CpuExit {
        MachineCpu cpu;
        int exitCode;
    };
    // Runs the code afresh on each processor; it must end with that processor's exit code.
    void ExpectExitCodes(const std::vector<uint8_t>& code, std::initializer_list<CpuExit> cases) {
        for (const CpuExit& c : cases) {
            FreshMachine();
            MachineSetCpu(machine, c.cpu);
            MachineResult result = RunExe({code, {}, 0x20, 0x20});
            ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
            EXPECT_EQ(result.exitCode, c.exitCode) << "cpu " << c.cpu;
        }
    }
    void SetUp() override {
        MachineTest::SetUp();
        cFolder = Drive('C');
    }
    std::string cFolder;
};

TEST_F(MachineHandmadeTest, RelocatedProgramWritesToTheConsoleAndEndsWithItsCode) {
    Asm a;
    a.b({0xB8}).w(2); // mov ax, 2: the data's paragraph, relocated by the load segment
    a.b({0x8E, 0xD8, 0xB4, 0x40, 0xBB}).w(1).b({0xB9}).w(5).b({0xBA}).w(0).b({0xCD, 0x21});
    a.b(Exit(42)).align(32).text("hello");
    HandExe exe;
    exe.code = a.done();
    exe.relocations = {{1, 0}};
    MachineResult result = RunExe(exe);
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 42);
    EXPECT_EQ(MachineConsole(machine), "hello");
    EXPECT_EQ(MachineRowText(machine, 0).substr(0, 6), "hello ");
    EXPECT_EQ(MachineCursorColumn(machine), 5);
}

// A program that waits in DOS's console-input status: DOS finds Ctrl-C there, and the
// break flag that its own int 1Bh handler sets on Ctrl-Break; either one writes "^C" and
// ends the program through DOS's int 23h handler.
TEST_F(MachineHandmadeTest, DosEndsAProgramOnCtrlCAndCtrlBreakWithCaretC) {
    const struct {
        const char* script;
        int type, code;
        const char* console;
    } cases[] = {
        {"key Ctrl-C", 1, 0, "^C\r\n"},
        {"key Ctrl-Break", 1, 0, "^C\r\n"},
        {"key a", 0, 5, ""},
    };
    Asm a;
    a.at("poll").b({0xB4, 0x0B, 0xCD, 0x21, 0x08, 0xC0, 0x74}).rel("poll").b(Exit(5));
    WriteBytes(cFolder + "/POLL.EXE", BuildExe({a.done(), {}, 0x20, 0x20}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Machine* m = MachineCreate();
        MachineMapDrive(m, 'C', cFolder);
        ASSERT_TRUE(MachineLoadKeyScript(m, c.script, nullptr));
        MachineResult result = MachineRun(m, "C:\\POLL.EXE");
        ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
        EXPECT_EQ(result.terminationType, c.type);
        EXPECT_EQ(result.exitCode, c.code);
        EXPECT_EQ(MachineConsole(m), c.console);
        EXPECT_EQ(MachineReadMemory(m, 0, 0x471, 1)[0],
                  std::string(c.script) == "key Ctrl-Break" ? 0x80 : 0);
        MachineFree(m);
    }
}

TEST_F(MachineHandmadeTest, PspHoldsMemoryTopTailAndEnvironmentWithProgramPath) {
    MachineSetEnv(machine, "PATH", "C:\\BIN;D:\\");
    WriteBytes(cFolder + "/TAIL.EXE", BuildExe({Exit(0), {}, 0x20, 0x20}));
    MachineResult result = MachineRun(machine, "c:\\tail.exe", " one two");
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    const MachineProgram& program = MachinePrograms(machine).at(0);
    EXPECT_EQ(program.path, "C:\\TAIL.EXE");
    EXPECT_EQ(Word(program.psp, PSP_EXIT_CALL), 0x20CD);
    EXPECT_EQ(Word(program.psp, PSP_MEMORY_TOP), program.psp + program.paragraphs);
    EXPECT_EQ(Strings(program.psp, PSP_COMMAND_TAIL, 10), std::string("\x08 one two\r", 10));
    uint16_t env = Word(program.psp, PSP_ENVIRONMENT);
    std::string expected("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\BIN;D:\\\0\0\x01\0C:\\TAIL.EXE\0", 52);
    EXPECT_EQ(Strings(env, 0, expected.size()), expected);
}

// Image of one paragraph, asking for at least 100h and at most 800h paragraphs more.
TEST_F(MachineHandmadeTest, MemoryRequestIsHonouredAgainstConventionalMemory) {
    HandExe exe = {Exit(0), {}, 0x100, 0x800};
    const uint16_t need = PSP_PARAGRAPHS + 1 + 0x100, want = PSP_PARAGRAPHS + 1 + 0x800;
    ASSERT_EQ(RunExe(exe).end, MACHINE_EXITED);
    uint16_t psp = MachinePrograms(machine).at(0).psp;
    EXPECT_EQ(MachinePrograms(machine).at(0).paragraphs, want);
    const struct {
        uint16_t free;  // paragraphs from the PSP to the top of memory
        int paragraphs; // what the program gets; -1: it cannot be loaded
    } cases[] = {{0x500, 0x500}, {need, need}, {need - 1, -1}};
    for (const auto& c : cases) {
        FreshMachine();
        MachineSetMemory(machine, static_cast<uint32_t>(psp + c.free) * 16);
        MachineResult result = MachineRun(machine, "C:\\PROG.EXE");
        const MachineProgram& program = MachinePrograms(machine).at(0);
        if (c.paragraphs < 0) {
            EXPECT_EQ(result.end, MACHINE_STOPPED);
            EXPECT_NE(result.stopReason.find("DOS error 8"), std::string::npos)
                << result.stopReason;
            EXPECT_EQ(program.error, 8);
            continue;
        }
        ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
        EXPECT_EQ(program.psp, psp);
        EXPECT_EQ(program.paragraphs, c.paragraphs);
        EXPECT_EQ(Word(psp, PSP_MEMORY_TOP), psp + c.paragraphs);
    }
}

TEST_F(MachineHandmadeTest, UnknownServicesStopTheRunAndNameThemselves) {
    const struct {
        std::vector<uint8_t> code;
        const char* reason;
    } cases[] = {
        {{0xB4, 0x2A, 0xCD, 0x21}, "unsupported: int 21h AH=2Ah"},
        {{0xB4, 0x00, 0xCD, 0x1A}, "unsupported: int 1Ah"},
        {{0xB4, 0x00, 0xCD, 0x10}, "unsupported: int 10h AH=00h"},
        {{0xE4, 0x60}, "unsupported: in port 8-bit 0x0060"},
    };
    for (const auto& c : cases) {
        FreshMachine();
        std::vector<uint8_t> code = c.code;
        code.insert(code.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});
        MachineResult result = RunExe({code, {}, 0x20, 0x20});
        EXPECT_EQ(result.end, MACHINE_STOPPED);
        EXPECT_EQ(result.stopReason.rfind(c.reason, 0), 0u) << result.stopReason;
    }
}

// The classic test of the processor: FLAGS bits 12-15 read back after clearing them and
// after setting IOPL and NT. The program ends with the first read's bits in the low nibble
// of its exit code and the second's in the high one.
TEST_F(MachineHandmadeTest, EachProcessorShowsFlagsBits12To15AsItsRealModeDoes) {
    const std::vector<uint8_t> code = {
        0x9C, 0x58, 0x25, 0xFF, 0x0F, 0x50, 0x9D, // pushf; pop ax; and ax, 0FFFh; push; popf
        0x9C, 0x5A, 0x89, 0xD0,                   // pushf; pop dx; mov ax, dx
        0x0D, 0x00, 0x70, 0x50, 0x9D,             // or ax, 7000h; push ax; popf
        0x9C, 0x5B,                               // pushf; pop bx
        0x88, 0xF4, 0xB1, 0x04, 0xD2, 0xEC,       // mov ah, dh; mov cl, 4; shr ah, cl
        0x80, 0xE7, 0xF0, 0x08, 0xFC,             // and bh, 0F0h; or ah, bh
        0x88, 0xE0, 0xB4, 0x4C, 0xCD, 0x21};      // mov al, ah; mov ah, 4Ch; int 21h
    ExpectExitCodes(code,
                    {
                        {MACHINE_CPU_8086, 0xFF},    // always set
                        {MACHINE_CPU_286, 0x00},     // never set in real mode
                        {MACHINE_CPU_386, 0x70},     // IOPL and NT as written; bit 15 always clear
                        {MACHINE_CPU_386_V86, 0x00}, // a monitor that keeps IOPL and NT to itself
                    });
}

// The machine status word's protection bit, the program's exit code: on only in virtual
// 8086 mode, where a 386 may show FLAGS as a 286 does.
TEST_F(MachineHandmadeTest, SmswShowsProtectionOnlyInVirtual8086Mode) {
    const std::vector<uint8_t> code = {0x0F, 0x01, 0xE6,        // smsw si
                                       0x89, 0xF0, 0x24, 0x01,  // mov ax, si; and al, 1
                                       0xB4, 0x4C, 0xCD, 0x21}; // mov ah, 4Ch; int 21h
    ExpectExitCodes(code, {{MACHINE_CPU_286, 0}, {MACHINE_CPU_386, 0}, {MACHINE_CPU_386_V86, 1}});
}

// An interrupt into the program's own handler pushes FLAGS as PUSHF does. The handler
// hands the pushed word back in AX; the program ends with its bits 12-15.
TEST_F(MachineHandmadeTest, AnInterruptPushesFlagsAsTheProcessorDoes) {
    const std::vector<uint8_t> code = {
        0xEB,    0x06,                            // jmp over the handler
        0x89,    0xE5,   0x8B, 0x46, 0x04, 0xCF,  // handler: mov bp, sp; mov ax, [bp+4]; iret
        PUSH_CS, POP_DS, 0xBA, 0x02, 0x00,        // DS:DX = the handler
        0xB8,    0x60,   0x25, 0xCD, 0x21,        // int 21h 2560h: int 60h goes to it
        0xCD,    0x60,                            // int 60h
        0xB1,    0x04,   0xD2, 0xEC,              // mov cl, 4; shr ah, cl
        0x88,    0xE0,   0xB4, 0x4C, 0xCD, 0x21}; // mov al, ah; mov ah, 4Ch; int 21h
    ExpectExitCodes(code,
                    {{MACHINE_CPU_8086, 0x0F}, {MACHINE_CPU_286, 0x00}, {MACHINE_CPU_386, 0x00}});
}

// Each instruction is followed by the end of the program: a processor that has it ends
// normally, one that lacks it stops there and names it.
TEST_F(MachineHandmadeTest, OlderProcessorsStopAtTheFirstInstructionTheyLack) {
    const struct {
        std::vector<uint8_t> instruction;
        bool on8086, on286;
    } cases[] = {
        {{0x2E, 0x90}, true, true},              // cs nop
        {{0x8E, 0xC0}, true, true},              // mov es, ax
        {{0x68, 0x34, 0x12, 0x58}, false, true}, // push 1234h; pop ax
        {{0xC1, 0xE0, 0x02}, false, true},       // shl ax, 2
        {{0x0F, 0x01, 0xE0}, false, true},       // smsw ax
        {{0x66, 0x31, 0xC0}, false, false},      // xor eax, eax
        {{0x67, 0x8B, 0x00}, false, false},      // mov ax, [eax]
        {{0x0F, 0xB6, 0xC0}, false, false},      // movzx ax, al
        {{0x8E, 0xE0}, false, false},            // mov fs, ax
    };
    const struct {
        MachineCpu cpu;
        const char* name;
    } cpus[] = {{MACHINE_CPU_8086, "8086"}, {MACHINE_CPU_286, "286"}, {MACHINE_CPU_386, "386"}};
    for (const auto& c : cases) {
        for (const auto& cpu : cpus) {
            FreshMachine();
            MachineSetCpu(machine, cpu.cpu);
            std::vector<uint8_t> code = {0x90}; // the instruction stands at offset 1
            code.insert(code.end(), c.instruction.begin(), c.instruction.end());
            std::vector<uint8_t> end = Exit(0);
            code.insert(code.end(), end.begin(), end.end());
            MachineResult result = RunExe({code, {}, 0x20, 0x20});
            bool runs =
                cpu.cpu == MACHINE_CPU_386 || (cpu.cpu == MACHINE_CPU_286 ? c.on286 : c.on8086);
            std::string bytes = HexByte(c.instruction[0]) + " " + HexByte(c.instruction[1]);
            SCOPED_TRACE(std::string(cpu.name) + ": " + bytes);
            if (runs) {
                EXPECT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
                continue;
            }
            EXPECT_EQ(result.end, MACHINE_STOPPED);
            std::string psp =
                Hex4(static_cast<uint16_t>(MachinePrograms(machine).front().psp + PSP_PARAGRAPHS));
            EXPECT_EQ(result.stopReason.rfind(
                          "the " + std::string(cpu.name) + " has no instruction " + bytes, 0),
                      0u)
                << result.stopReason;
            EXPECT_NE(result.stopReason.find(" at " + psp + ":0001"), std::string::npos)
                << result.stopReason;
        }
    }
}

TEST_F(MachineHandmadeTest, HungProgramStopsAtTheStepLimit) {
    MachineSetStepLimit(machine, 100000);
    MachineResult result = RunExe({{0xEB, 0xFE}, {}, 0x20, 0x20}); // jmp $
    EXPECT_EQ(result.end, MACHINE_STOPPED);
    EXPECT_NE(result.stopReason.find("step limit of 100000"), std::string::npos)
        << result.stopReason;
}

TEST_F(MachineHandmadeTest, InstructionCounterCountsEveryInstruction) {
    MachineCountInstructions(machine, true);
    MachineProfileAddresses(machine, true);
    // mov cx, 10; loop $; mov ax, 4C00h; int 21h: 1 + 10 + 1 + 1 instructions.
    std::vector<uint8_t> code = {0xB9, 10, 0, 0xE2, 0xFE};
    code.insert(code.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});
    ASSERT_EQ(RunExe({code, {}, 0x20, 0x20}).end, MACHINE_EXITED);
    EXPECT_EQ(MachineInstructions(machine), 13u);
    // The profile puts each count at its instruction's address in the loaded image.
    std::vector<uint64_t> byAddress = MachineAddressCounts(machine);
    uint32_t image =
        (static_cast<uint32_t>(MachinePrograms(machine).front().psp) + PSP_PARAGRAPHS) * 16;
    const uint64_t expected[] = {1, 0, 0, 10, 0, 1, 0, 0, 1};
    for (uint32_t i = 0; i < 9; i++)
        EXPECT_EQ(byAddress.at(image + i), expected[i]) << "offset " << i;
}

// A string instruction with a repeat prefix is one instruction per repetition, as a CPU
// executes it, whatever the element size; CX = 0 runs it once without a repetition.
TEST_F(MachineHandmadeTest, InstructionCounterCountsEachRepetition) {
    struct Case {
        const char* name;
        std::vector<uint8_t> op;
        uint16_t cx;
        uint64_t counted;
    };
    const Case cases[] = {
        {"rep movsb", {0xF3, 0xA4}, 300, 300},   {"rep movsw", {0xF3, 0xA5}, 300, 300},
        {"rep stosb", {0xF3, 0xAA}, 1000, 1000}, {"rep movsd", {0xF3, 0x66, 0xA5}, 50, 50},
        {"repe cmpsb", {0xF3, 0xA6}, 200, 200},  {"rep movsb, cx 0", {0xF3, 0xA4}, 0, 1}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MachineCountInstructions(machine, true);
        // push ds; pop es; mov si, 8000h; mov di, 4000h; mov cx, N; (op); mov ax, 4C00h;
        // int 21h. Both areas hold zeros, so the compare runs its full count.
        std::vector<uint8_t> code = {0x1E,
                                     0x07,
                                     0xBE,
                                     0x00,
                                     0x80,
                                     0xBF,
                                     0x00,
                                     0x40,
                                     0xB9,
                                     static_cast<uint8_t>(c.cx),
                                     static_cast<uint8_t>(c.cx >> 8)};
        code.insert(code.end(), c.op.begin(), c.op.end());
        code.insert(code.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});
        ASSERT_EQ(RunExe({code, {}, 0x1000, 0x1000}).end, MACHINE_EXITED) << c.name;
        EXPECT_EQ(MachineInstructions(machine), 7 + c.counted) << c.name;
        std::vector<uint64_t> forms = MachineFormCounts(machine);
        MachineForm form = MachineDecodeForm(c.op.data(), c.op.size());
        EXPECT_EQ(forms.at(MachineFormIndex(form)), c.counted) << c.name;
    }
}

// Installs an int 24h handler that records AX, DI and the fifteen words on its stack, then
// IRETs to DOS with the action byte; opens D:\X.TXT and ends with AL of the result when the
// open failed, 0 when it worked.
Asm CriticalProgram(uint8_t action) {
    Asm a;
    a.b({PUSH_CS, POP_DS, 0xBA}).ref("handler").b({0xB8, 0x24, 0x25, 0xCD, 0x21});
    a.b({0xBA}).ref("path").b({0xB8, 0x00, 0x3D, 0xCD, 0x21}).at("after");
    a.b({0x72}).rel("exit").b({0xB0, 0x00}).at("exit").b({0xB4, 0x4C, 0xCD, 0x21});
    a.at("handler").b({0x2E, 0xA3}).ref("save").b({0x2E, 0x89, 0x3E}).ref("di");
    a.b({0x89, 0xE5}); // mov bp, sp
    for (uint8_t i = 0; i < 15; i++)
        a.b({0x8B, 0x5E, static_cast<uint8_t>(i * 2), 0x2E, 0x89, 0x1E})
            .ref("frame" + std::to_string(i));
    a.b({0x2E, 0xA0}).ref("action").b({0xCF});
    a.at("action").b({action}).at("path").text("D:\\X.TXT").align(16);
    a.at("save").w(0).at("di").w(0);
    for (int i = 0; i < 15; i++)
        a.at("frame" + std::to_string(i)).w(0);
    a.done();
    return a;
}

TEST_F(MachineHandmadeTest, CriticalErrorCallsTheHandlerWithTheDosFrame) {
    Drive('D');
    MachineSetCritical(machine, 'D', MACHINE_CRITICAL_ALL);
    Asm program = CriticalProgram(3);
    MachineResult result = RunExe({program.code, {}, 0x20, 0x20});
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 83); // fail: a handle call fails with error 53h
    uint16_t psp = MachinePrograms(machine).at(0).psp;
    uint16_t cs = static_cast<uint16_t>(psp + 0x10);
    EXPECT_TRUE(MachineNotes(machine).empty());
    // AH: fail and retry allowed, directory area, a read; AL: drive D:
    EXPECT_EQ(Word(cs, program.labels["save"]), 0x1C03);
    EXPECT_EQ(Word(cs, program.labels["di"]), 0x0002); // drive not ready
    auto frame = [&](int i) { return Word(cs, program.labels["frame" + std::to_string(i)]); };
    EXPECT_EQ(frame(3), 0x3D00);                   // AX at the int 21h
    EXPECT_EQ(frame(6), program.labels["path"]);   // DX
    EXPECT_EQ(frame(10), cs);                      // DS
    EXPECT_EQ(frame(11), psp);                     // ES
    EXPECT_EQ(frame(12), program.labels["after"]); // IP behind the int 21h
    EXPECT_EQ(frame(13), cs);                      // CS
}

TEST_F(MachineHandmadeTest, CriticalErrorHandlerActionsRetryAndAbort) {
    std::string d = Drive('D');
    WriteBytes(d + "/X.TXT", {'x'});
    MachineSetCritical(machine, 'D', MACHINE_CRITICAL_ALL, 1); // recovers after one error
    MachineResult retried = RunExe({CriticalProgram(1).code, {}, 0x20, 0x20});
    ASSERT_EQ(retried.end, MACHINE_EXITED) << retried.stopReason;
    EXPECT_EQ(retried.exitCode, 0);

    MachineFree(machine);
    machine = MachineCreate();
    MachineMapDrive(machine, 'C', cFolder);
    MachineMapDrive(machine, 'D', d);
    MachineSetCritical(machine, 'D', MACHINE_CRITICAL_ALL);
    MachineResult aborted = RunExe({CriticalProgram(2).code, {}, 0x20, 0x20});
    ASSERT_EQ(aborted.end, MACHINE_EXITED) << aborted.stopReason;
    EXPECT_EQ(aborted.terminationType, 2);
    EXPECT_EQ(MachinePrograms(machine).at(0).returnCode, 0x0200);
}

// The parent keeps SI, DI, BP and DS across the exec and ends with the child's exit code
// as int 21h 4Dh reports it (E2h if a register changed, the DOS error if the exec failed).
TEST_F(MachineHandmadeTest, ExecRunsTheChildAndPreservesTheParent) {
    WriteBytes(cFolder + "/KID.EXE", BuildExe({Exit(7), {}, 0x20, 0x20}));
    Asm a;
    a.b({PUSH_CS, POP_DS, 0x8C, 0xC8, 0x8E, 0xC0}); // ds = es = cs
    a.b({0xA3}).ref("tailseg").b({0xA3}).ref("fcb1seg").b({0xA3}).ref("fcb2seg");
    a.b({0xBE}).w(0x1234).b({0xBF}).w(0x5678).b({0xBD}).w(0x9ABC);
    a.b({0xBB}).ref("block").b({0xBA}).ref("kid").b({0xB8, 0x00, 0x4B, 0xCD, 0x21});
    a.b({0x72}).rel("failed");
    a.b({0x81, 0xFE}).w(0x1234).b({0x75}).rel("bad").b({0x81, 0xFF}).w(0x5678).b({0x75}).rel("bad");
    a.b({0x81, 0xFD}).w(0x9ABC).b({0x75}).rel("bad");
    a.b({0x8C, 0xD8, 0x8C, 0xCB, 0x39, 0xD8, 0x75}).rel("bad"); // ds == cs?
    a.b({0xB4, 0x4D, 0xCD, 0x21, 0xEB}).rel("failed");          // ax = return code
    a.at("bad").b({0xB0, 0xE2}).at("failed").b({0xB4, 0x4C, 0xCD, 0x21});
    a.at("block").w(0).ref("tail").at("tailseg").w(0).ref("tail").at("fcb1seg").w(0);
    a.ref("tail").at("fcb2seg").w(0);
    a.at("tail").b({3, ' ', 'a', 'b', 0x0D}).at("kid").text("C:\\KID.EXE");
    MachineResult result = RunExe({a.done(), {}, 0x20, 0x20});
    ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
    EXPECT_EQ(result.exitCode, 7);
    const std::vector<MachineProgram>& programs = MachinePrograms(machine);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[1].path, "C:\\KID.EXE");
    EXPECT_EQ(programs[1].tail, " ab");
    EXPECT_EQ(programs[1].returnCode, 7);
    EXPECT_EQ(Word(programs[1].psp, 0x16), programs[0].psp); // its parent
}

// DOS tells a program by its first two bytes, never by its name: without the MZ signature
// the file is a COM image, loaded at PSP:100h with every segment register at the PSP and the
// stack's first word, 0, at the top of the segment, so that a near return ends it through
// the PSP's int 20h. The image checks itself and returns (exit code 0), or ends with the
// number of the first thing it finds wrong.
std::vector<uint8_t> SelfCheckingCom() {
    Asm a;
    a.b({0x8C, 0xC8, 0x8C, 0xDB, 0x39, 0xD8, 0x75}).rel("seg"); // ax = cs, bx = ds: equal?
    a.b({0x8C, 0xC3, 0x39, 0xD8, 0x75}).rel("seg");             // es
    a.b({0x8C, 0xD3, 0x39, 0xD8, 0x75}).rel("seg");             // ss
    a.b({0x81, 0xFC}).w(0xFFFE).b({0x75}).rel("sp");            // cmp sp, FFFEh
    a.b({0x89, 0xE5, 0x83, 0x7E, 0x00, 0x00, 0x75}).rel("sp");  // mov bp, sp; cmp [bp], 0
    a.b({0xE8}).w(0); // call $+3: pushes where the image runs
    uint16_t back = static_cast<uint16_t>(0x100 + a.code.size());
    a.b({0x58, 0x3D}).w(back);       // pop ax; cmp ax, the offset at 100h
    a.b({0x75}).rel("ip").b({0xC3}); // ret
    a.at("seg").b(Exit(1)).at("sp").b(Exit(2)).at("ip").b(Exit(3));
    return a.done();
}

TEST_F(MachineHandmadeTest, AFileWithoutTheMzSignatureRunsAsACOMImageWhateverItsName) {
    std::vector<uint8_t> cut = {'M', 'Z', 0x10, 0};
    std::vector<uint8_t> big = SelfCheckingCom();
    big.resize(0x10000 - 0x100 - 1, 0x90);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* stop; // the machine's reason for stopping; null: the program ran
    } cases[] = {
        {"PROG.EXE", SelfCheckingCom(), nullptr},
        {"PROG.COM", SelfCheckingCom(), nullptr},
        {"CUT.EXE", cut, "DOS error 11"}, // an MZ header cut short is no program
        {"BIG.EXE", big, "DOS error 8"},  // more than a segment holds behind the PSP
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine* m = MachineCreate();
        MachineMapDrive(m, 'C', cFolder);
        WriteBytes(cFolder + "/" + c.name, c.bytes);
        MachineResult result = MachineRun(m, std::string("C:\\") + c.name);
        if (c.stop) {
            EXPECT_NE(result.end, MACHINE_EXITED);
            EXPECT_NE(result.stopReason.find(c.stop), std::string::npos) << result.stopReason;
        } else {
            ASSERT_EQ(result.end, MACHINE_EXITED) << result.stopReason;
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.terminationType, 0);
        }
        MachineFree(m);
    }
}

} // namespace
