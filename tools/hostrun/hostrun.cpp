// hostrun - runs the host build of the installer on chosen drives and keys, and writes down
// every screen it showed.
//
// This is the expected side of the DOSBox comparison: the very code of INSTALL.EXE, on the
// host back-end, given the same free-space figures and the same keystrokes that the real
// program gets in DOSBox. A key is handed over only when the program looks for one, so a
// screen is taken each time the program is about to take a key (screen n is what the user
// saw before key n), and once more when the program has ended.
//
// The key script is the DOS machine's (dosfacts/keyscript.h): a "wait TEXT" line holds the
// keys behind it back until the screen shows TEXT, and takes a screen at that moment.
// Without it a key typed during the unpacking would be eaten by the abort check at once,
// where a user (or DOSBox) types it only after seeing a screen.
//
// Usage (hostrun --help says more):
//   hostrun --screens FILE [--drive L=DIR[,OPTION]...]... [--current C]
//           [--path C:\INSTALL.EXE] [--keys SCRIPT] [--program-result N]
//
// --drive takes the DOS machine's drive options (tools/cli/drive.h): the free space as
// bytes or as the three values of int 21h function 36h, a disk that fills up or fails, a
// medium that cannot be read from a byte on, critical errors. SCRIPT is a key script file:
// "key NAME|CHAR|0xCODE", "type TEXT" and "wait TEXT" lines, "#" for comments.
//
// FILE is JSON: {"status": N, "stopped": "why or empty", "console": "...", "screens":
// [{"key": N or "wait": "TEXT", "cursor": [column, row], "cells": "8000 hex digits"}, ...],
// "final": {...}}, one screen per key and per wait, in the order of the script. Console bytes above
// 0x7F appear as \u00XX. Exit status 0 when FILE was written, 2 on a bad command line, 1 when FILE
// cannot be written.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "tools/cli/cli.h"
#include "tools/cli/drive.h"
#include "platform/platform.h"

namespace {

bool ParseNumber(const std::string& text, long low, long high, long* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

// "" when the drive option was taken, otherwise what is wrong with it.
std::string MapDrive(const std::string& option) {
    CliDrive d;
    std::string problem;
    if (!CliParseDrive(option, &d, &problem))
        return problem;
    int drive = d.letter - 'A' + 1;
    HostDriveState states[] = {HOST_DRIVE_OK, HOST_DRIVE_CRITICAL_FREE_SPACE, HOST_DRIVE_CRITICAL};
    HostMapDrive(drive, d.folder, d.availableClusters, d.bytesPerSector, d.sectorsPerCluster,
                 states[d.critical]);
    if (d.full.on)
        HostLimitDriveBytes(drive, d.full.bytes);
    if (d.failWrite.on)
        HostFailDriveWrites(drive, d.failWrite.bytes);
    if (d.failRead.on)
        HostFailDriveReads(drive, d.failRead.bytes);
    HostDenyCreate(drive, d.denyCreate);
    return "";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

struct Shot {
    int key;          // -1 for the final screen and for a wait
    std::string wait; // the text waited for, or empty
    int column, row;
    std::string cells; // hex
};

Shot TakeShot(int key, const std::string& wait = std::string()) {
    static const char DIGITS[] = "0123456789abcdef";
    Shot shot{key, wait, HostCursorColumn(), HostCursorRow(), std::string()};
    const uint8_t* video = HostVideo();
    shot.cells.reserve(PLATFORM_VIDEO_BYTES * 2);
    for (unsigned i = 0; i < PLATFORM_VIDEO_BYTES; i++) {
        shot.cells += DIGITS[video[i] >> 4];
        shot.cells += DIGITS[video[i] & 15];
    }
    return shot;
}

std::string ShotJson(const Shot& shot) {
    std::ostringstream out;
    out << "{";
    if (shot.key >= 0)
        out << "\"key\": " << shot.key << ", ";
    if (!shot.wait.empty())
        out << "\"wait\": " << JsonString(shot.wait) << ", ";
    out << "\"cursor\": [" << shot.column << ", " << shot.row << "], \"cells\": \"" << shot.cells
        << "\"}";
    return out.str();
}

const char USAGE[] = "usage: hostrun --screens FILE [--drive L=DIR[,OPTION]...]... [--current C] "
                     "[--path C:\\INSTALL.EXE] [--keys SCRIPT] [--program-result N]\n";

const char HELP_HEAD[] =
    "\n"
    "Runs the host build of INSTALL.EXE on host folders as drives, feeds it keys, and writes\n"
    "every screen it showed to FILE as JSON (the expected side of the DOSBox tests).\n"
    "\n"
    "  --screens FILE       where the screens go (required)\n";

const char HELP[] =
    "  --current L          the current drive\n"
    "  --path PATH          the program's own path as DOS passes it (C:\\INSTALL.EXE)\n"
    "  --keys SCRIPT        a key script file, as dosmachine takes it (key, type, wait lines)\n"
    "  --program-result N   what running a child program returns\n"
    "  -h, --help           this help;  --version  the version\n"
    "\n"
    "Exit status: 0 when FILE was written, 1 when it could not be, 2 for a bad command line.\n";

int Usage(const std::string& why) {
    std::fprintf(stderr, "hostrun: %s\n(see hostrun --help)\n", why.c_str());
    return 2;
}

enum OptionIndex {
    OPT_SCREENS,
    OPT_DRIVE,
    OPT_CURRENT,
    OPT_PATH,
    OPT_KEYS,
    OPT_PROGRAM_RESULT,
    OPT_HELP,
    OPT_VERSION
};

const std::vector<CliOption> OPTIONS = {
    {"screens", 0, true}, {"drive", 0, true},          {"current", 0, true}, {"path", 0, true},
    {"keys", 0, true},    {"program-result", 0, true}, {"help", 'h', false}, {"version", 0, false}};

} // namespace

int main(int argc, char** argv) {
    HostReset();
    std::string screensFile;
    std::string programPath = "C:\\INSTALL.EXE";
    std::vector<KeyScriptStep> steps;
    CliParsed parsed;
    if (!CliParse(argc, argv, OPTIONS, false, &parsed))
        return Usage(parsed.error);
    if (CliHas(parsed, OPT_HELP)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP_HEAD, stdout);
        std::fputs(CLI_DRIVE_HELP, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (CliHas(parsed, OPT_VERSION)) {
        std::printf("%s\n", CliVersionLine("hostrun").c_str());
        return 0;
    }
    if (!parsed.operands.empty())
        return Usage("unexpected " + parsed.operands[0] + ": hostrun takes options only");
    for (const auto& [option, value] : parsed.given) {
        switch (option) {
        case OPT_SCREENS:
            screensFile = value;
            break;
        case OPT_DRIVE: {
            std::string problem = MapDrive(value);
            if (!problem.empty())
                return Usage("--drive " + value + ": " + problem);
            break;
        }
        case OPT_CURRENT: {
            char letter = 0;
            std::string problem;
            if (!CliParseCurrent(value, &letter, &problem))
                return Usage("--current " + problem);
            HostSetCurrentDrive(letter - 'A');
            break;
        }
        case OPT_PATH:
            programPath = value;
            break;
        case OPT_KEYS: {
            std::ifstream in(value, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            if (!in)
                return Usage("--keys " + value + ": cannot read the key script");
            if (!KeyScriptParse(text.str(), &steps, &error))
                return Usage("--keys " + value + ": " + error);
            break;
        }
        case OPT_PROGRAM_RESULT: {
            long result = 0;
            if (!ParseNumber(value, -1, 0xFFFF, &result))
                return Usage("--program-result takes a number from -1 to 65535, not '" + value +
                             "'");
            HostSetProgramResult(static_cast<int32_t>(result));
            break;
        }
        }
    }
    if (screensFile.empty())
        return Usage("--screens is required");

    std::vector<Shot> shots;
    // Passes the waits that the screen now fulfils, then hands over at most one key.
    HostPlayScript(
        steps, [&shots](const KeyScriptStep& step) { shots.push_back(TakeShot(-1, step.text)); });
    HostOnKeyRead([&shots](uint16_t key) { shots.push_back(TakeShot(key)); });
    int status = HostRun([&programPath]() {
        char* args[2] = {programPath.data(), nullptr};
        return ProgramMain(1, args);
    });
    Shot last = TakeShot(-1);

    std::ofstream out(screensFile, std::ios::binary);
    out << "{\"status\": " << status << ",\n";
    out << "\"stopped\": " << JsonString(status == -1000 ? HostStopReason() : "") << ",\n";
    out << "\"console\": " << JsonString(HostConsole()) << ",\n";
    out << "\"screens\": [";
    for (size_t i = 0; i < shots.size(); i++)
        out << (i ? ",\n" : "\n") << ShotJson(shots[i]);
    out << "],\n\"final\": " << ShotJson(last) << "}\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "hostrun: cannot write %s\n", screensFile.c_str());
        return 1;
    }
    return 0;
}
