// web.cpp - mkinst web: the installer on a page, in DOSBox compiled to WebAssembly.
//
// The site is the page (index.html, dunmere.js, dunmere.css), the js-dos player with the
// DOSBox back-end, and installer.jsdos, the bundle that js-dos mounts: a zip holding the
// DOSBox configuration, folder c/ for drive C: and folder d/ with the installer for the
// CD-ROM D:. Every file comes from this site's folder, so it runs offline from any static
// server. The page and the player are copied from an assets folder laid out as the site is.
//
// The start-up batch runs D:\INSTALL.EXE, prints its exit status on a line the page reads
// ("INSTALL.EXE ended with exit status N."), and after a complete installation names the
// game's folder and offers to start DM.EXE there with a key press.

#include "tools/mkinst/web.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "installer/archive.h"
#include "tools/mkinst/commands.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/stub.h"
#include "tools/mkinst/walk.h"
#include "tools/mkinst/zip.h"

#ifndef MKINST_WEB_ASSETS
#define MKINST_WEB_ASSETS ""
#endif

namespace {

// The files copied from the assets folder, as the site has them.
const char* const SITE_FILES[] = {
    "index.html",
    "dunmere.js",
    "dunmere.css",
    "js-dos/js-dos.js",
    "js-dos/js-dos.css",
    "js-dos/emulators/emulators.js",
    "js-dos/emulators/wdosbox.js",
    "js-dos/emulators/wdosbox.wasm",
    "js-dos/emulators/wlibzip.js",
    "js-dos/emulators/wlibzip.wasm",
};
const char* const SITE_FOLDERS[] = {"js-dos", "js-dos/emulators"};
const char* const BUNDLE_NAME = "installer.jsdos";
const char* const INSTALLED_ASSETS = "/../share/dunmere/web";

// An empty folder does not survive js-dos's unpacking of the bundle: drive C: gets a
// placeholder that the batch deletes before anything runs.
const char* const PLACEHOLDER = "EMPTY.TMP";
// Laid out by the page (dunmere.js) when it keeps an installed game: the batch then skips the
// installer and offers the game.
const char* const KEPT_BATCH = "KEPT.BAT";

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string text(path, static_cast<size_t>(length));
    return text.substr(0, text.rfind('/'));
}

// --assets, else the installed folder, else the build tree's.
std::string FindAssets(const std::string& chosen) {
    if (!chosen.empty())
        return chosen;
    std::vector<std::string> candidates;
    std::string folder = ExecutableFolder();
    if (!folder.empty())
        candidates.push_back(folder + INSTALLED_ASSETS);
    if (MKINST_WEB_ASSETS[0])
        candidates.push_back(MKINST_WEB_ASSETS);
    std::string looked;
    for (const std::string& candidate : candidates) {
        if (IsFile(candidate + "/index.html"))
            return candidate;
        looked += "\n  " + candidate;
    }
    Fail(STATUS_IO, "no page and player to copy; looked in:" + looked +
                        "\nbuild after 'npm ci --prefix web' in the source tree, or give "
                        "--assets DIR");
}

// Refused outright, --force or not: a file that is no installer by the rule list, verify
// and extract go by, and what no player could install from: a program DOS would load
// wrongly, an archive with nothing in it.
void CheckInstaller(const std::string& path, const std::vector<uint8_t>& bytes) {
    WalkRequireInstaller(bytes, path);
    std::string problem = StubProblem(bytes.data(), bytes.size());
    if (!problem.empty())
        Fail(STATUS_FAULT, path + ": not an installer: " + problem);
    if (bytes.size() == PAYLOAD_OFFSET)
        Fail(STATUS_FAULT, path + ": not an installer: it holds no archive behind byte 65536");
}

// The check is verify's own, which names every fault on standard error as it finds it.
void CheckArchive(const WebOptions& options) {
    if (CommandVerify(options.installer, true) == STATUS_OK)
        return;
    if (!options.force)
        Fail(STATUS_FAULT,
             options.installer + " is damaged (above): no site written; --force writes it anyway");
    std::fprintf(stderr, "mkinst: warning: %s is damaged; its site is written as --force asks\n",
                 options.installer.c_str());
}

// Batch lines that leave the exit status of the program before them in DMRC, in decimal.
// DOSBox's shell has no %ERRORLEVEL%, and its AUTOEXEC.BAT takes only a few kilobytes, too
// few for one "if errorlevel" line per status: the digits are found one after the other,
// each threshold made of the digits found so far. DOSBox reads a threshold modulo 256, so
// the ones above 255 (260 and up, 256 to 259) must not be tried at all.
void AddStatusLines(std::vector<std::string>* lines) {
    lines->push_back("set DMH=0");
    lines->push_back("if errorlevel 100 set DMH=1");
    lines->push_back("if errorlevel 200 set DMH=2");
    lines->push_back("set DMT=0");
    for (int digit = 1; digit <= 9; digit++) {
        std::string guard = digit >= 6 ? "if not \"%DMH%\"==\"2\" " : "";
        lines->push_back(guard + "if errorlevel %DMH%" + std::to_string(digit) +
                         "0 set DMT=" + std::to_string(digit));
    }
    lines->push_back("set DMU=0");
    for (int digit = 1; digit <= 9; digit++) {
        std::string guard = digit >= 6 ? "if not \"%DMH%%DMT%\"==\"25\" " : "";
        lines->push_back(guard + "if errorlevel %DMH%%DMT%" + std::to_string(digit) +
                         " set DMU=" + std::to_string(digit));
    }
    lines->push_back("set DMRC=%DMH%%DMT%%DMU%");
    lines->push_back("if \"%DMH%\"==\"0\" set DMRC=%DMT%%DMU%");
    lines->push_back("if \"%DMRC%\"==\"0%DMU%\" set DMRC=%DMU%");
    lines->push_back("set DMH=");
    lines->push_back("set DMT=");
    lines->push_back("set DMU=");
}

// After a complete installation the installer leaves the game's folder current, wherever
// the player put it: the batch prints that folder (CD alone does) for the page and offers
// the game from there. A page that kept an installed game from an earlier visit lays out
// D:\KEPT.BAT, which makes the game's folder current, instead of running the installer.
std::string DosboxConf() {
    std::vector<std::string> lines = {
        "[sdl]",
        "autolock=false",
        "[cpu]",
        "core=auto",
        "cycles=max",
        "[autoexec]",
        "@echo off",
        "mount c c",
        "mount d d -t cdrom",
        std::string("del C:\\") + PLACEHOLDER,
        std::string("if exist D:\\") + KEPT_BATCH + " goto kept",
        "d:",
        "INSTALL.EXE",
    };
    AddStatusLines(&lines);
    std::vector<std::string> after = {
        "echo INSTALL.EXE ended with exit status %DMRC%.",
        "if not \"%DMRC%\"==\"0\" goto end",
        "goto offer",
        ":kept",
        std::string("call D:\\") + KEPT_BATCH,
        ":offer",
        // A program DOS could not load leaves ERRORLEVEL at 0 as well, and D:\ current.
        "if not exist DM.EXE goto none",
        "echo Dunmere is installed in",
        "cd",
        "echo Press any key to start Dunmere.",
        "pause >nul",
        "echo Starting Dunmere ...",
        "set DMRC=",
        "DM.EXE",
        "echo Dunmere has ended.",
        "goto end",
        ":none",
        "echo No DM.EXE in the current directory: nothing to start.",
        ":end",
        "set DMRC=",
    };
    lines.insert(lines.end(), after.begin(), after.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    OutputFile out;
    OutputOpen(&out, path);
    OutputWrite(&out, bytes.data(), bytes.size());
    OutputCommit(&out);
}

void MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        FailIo("cannot create the folder", path);
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        Fail(STATUS_IO, "cannot create the folder " + path + ": something else has its name");
}

// The js-dos bundle: the start-up configuration, an empty drive C: and the installer as
// D:\INSTALL.EXE on a CD-ROM.
std::vector<uint8_t> WebBundle(const std::vector<uint8_t>& installer, DosStamp stamp) {
    std::string conf = DosboxConf();
    ZipArchive zip;
    ZipAddFolder(&zip, ".jsdos/", stamp);
    ZipAddFile(&zip, ".jsdos/dosbox.conf", reinterpret_cast<const uint8_t*>(conf.data()),
               conf.size(), stamp);
    ZipAddFolder(&zip, "c/", stamp);
    ZipAddFile(&zip, std::string("c/") + PLACEHOLDER, nullptr, 0, stamp);
    ZipAddFolder(&zip, "d/", stamp);
    ZipAddFile(&zip, "d/INSTALL.EXE", installer.data(), installer.size(), stamp);
    return ZipFinish(&zip);
}

} // namespace

int CommandWeb(const WebOptions& options) {
    std::vector<uint8_t> installer = FileRead(options.installer);
    CheckInstaller(options.installer, installer);
    CheckArchive(options);
    struct stat info;
    time_t when = stat(options.installer.c_str(), &info) == 0 ? info.st_mtime : 0;
    std::vector<uint8_t> bundle = WebBundle(installer, StampFromTime(when));

    // Everything is read before the first file is written.
    std::string assets = FindAssets(options.assets);
    std::vector<std::vector<uint8_t>> files;
    for (const char* name : SITE_FILES) {
        std::string path = assets + "/" + name;
        if (!IsFile(path))
            Fail(STATUS_IO, "the assets folder " + assets + " lacks " + name);
        files.push_back(FileRead(path));
    }

    MakeFolder(options.output);
    for (const char* folder : SITE_FOLDERS)
        MakeFolder(options.output + "/" + folder);
    uint64_t total = bundle.size();
    for (size_t i = 0; i < files.size(); i++) {
        WriteFile(options.output + "/" + SITE_FILES[i], files[i]);
        total += files[i].size();
    }
    WriteFile(options.output + "/" + BUNDLE_NAME, bundle);
    std::printf("%s: %zu files, %llu bytes (the bundle %zu)\n", options.output.c_str(),
                files.size() + 1, static_cast<unsigned long long>(total), bundle.size());
    std::printf("try it: python3 -m http.server --bind 127.0.0.1 8000 --directory %s\n"
                "        then open http://127.0.0.1:8000/\n",
                options.output.c_str());
    return STATUS_OK;
}
