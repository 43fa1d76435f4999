// drive.cpp - the --drive option the DOS machine and the host build share.

#include "tools/cli/drive.h"

#include "tools/cli/cli.h"

#include "dosfacts/diskfree.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

// Turns the text after a drive option into a CliDrive: a letter, the resolved host folder, the
// free-space figures and the faults to imitate. CliParseDrive checks the letter, takes the folder
// up to the first comma and hands the same stream to TakeParts for what follows. The helpers
// return an empty string on success and otherwise the message, which reaches the caller through
// *error. On failure the CliDrive may already be partly filled, so it counts only after a true
// result.
const char CLI_DRIVE_HELP[] =
    "  --drive L=DIR[,...]  map host folder DIR as drive L:; after it, separated by commas:\n"
    "                         free=BYTES     free space the drive reports (100000000)\n"
    "                         clusters=N,bytes=N,sectors=N\n"
    "                                        the free space as DOS reports it: available\n"
    "                                        clusters, bytes per sector, sectors per cluster\n"
    "                         full=BYTES     the disk is full after this many more bytes\n"
    "                         failwrite=N    after N more bytes every write fails with a\n"
    "                                        critical error (a failing disk)\n"
    "                         failread=N     a read of a file's bytes from offset N on fails\n"
    "                                        with a critical error (a scratched disc)\n"
    "                         critical       every call on the drive fails 'not ready'\n"
    "                         critical-free  only the free-space query fails so\n"
    "                         nocreate       creating files fails with 'access denied'\n";

namespace {

const char OPTION_LIST[] = "free=BYTES, clusters=N, bytes=N, sectors=N, full=BYTES, failwrite=N, "
                           "failread=N, critical, critical-free, nocreate";

struct Figure {
    const char* name; // with its "="
    bool sixteenBits; // a figure of the free-space query, else a byte count
};

// The rows must stay in the order of FigureIndex: TakeParts uses the row it finds as the index
// into given and values.
const Figure FIGURES[] = {{"free=", false},    {"clusters=", true}, {"bytes=", true},
                          {"sectors=", true},  {"full=", false},    {"failwrite=", false},
                          {"failread=", false}};
enum FigureIndex { FREE, CLUSTERS, BYTES, SECTORS, FULL, FAIL_WRITE, FAIL_READ, FIGURE_COUNT };

// A part shorter than the name simply compares unequal. "free=" alone matches with an empty value,
// which CliNumber then refuses.
bool Takes(const std::string& part, const char* name, std::string* value) {
    size_t length = std::strlen(name);
    if (part.compare(0, length, name) != 0)
        return false;
    *value = part.substr(length);
    return true;
}

// "" when the folder can be used, else why not; *real gets its absolute form.
std::string FolderProblem(const std::string& folder, std::string* real) {
    char resolved[PATH_MAX];
    struct stat info;
    // stat runs only if realpath succeeded, so errno belongs to whichever call failed.
    if (!realpath(folder.c_str(), resolved) || stat(resolved, &info) != 0)
        return "cannot use the folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "cannot use " + folder + ": it is not a folder";
    *real = resolved;
    return "";
}

// "" when the parts behind the folder were taken, else what is wrong.
std::string TakeParts(std::stringstream* parts, CliDrive* drive) {
    // Kept apart from the values so that "full=0" differs from no full= at all.
    bool given[FIGURE_COUNT] = {};
    uint64_t values[FIGURE_COUNT] = {};
    std::string part;
    // An empty part between two commas is refused as unknown, while a single comma at the very end
    // yields no part and passes.
    while (std::getline(*parts, part, ',')) {
        if (part == "critical" || part == "critical-free") {
            // Both words set the same field, so the later one wins.
            drive->critical = part == "critical" ? CLI_CRITICAL_ALL : CLI_CRITICAL_FREE_SPACE;
            continue;
        }
        if (part == "nocreate") {
            drive->denyCreate = true;
            continue;
        }
        int found = -1;
        std::string value;
        for (int i = 0; i < FIGURE_COUNT && found < 0; i++)
            if (Takes(part, FIGURES[i].name, &value))
                found = i;
        if (found < 0)
            return "unknown drive option '" + part + "' (" + OPTION_LIST + ")";
        unsigned long long number = 0;
        // The 0xFFFF limit keeps the casts to uint16_t below lossless: 65535 passes, 65536 is
        // refused. Byte counts are bounded only by what strtoull can hold.
        if (!CliNumber(value, FIGURES[found].sixteenBits ? 0xFFFF : ~0ull, &number))
            return std::string(FIGURES[found].name) +
                   (FIGURES[found].sixteenBits ? " takes a number from 0 to 65535"
                                               : " takes a number of bytes") +
                   ", not '" + value + "'";
        // A repeated figure replaces the earlier one.
        given[found] = true;
        values[found] = number;
    }
    // The flags add up as 0 or 1 each, so "clusters=5,bytes=512" gives 2 and is refused.
    int figures = given[CLUSTERS] + given[BYTES] + given[SECTORS];
    if (figures != 0 && figures != 3)
        return "clusters=, bytes= and sectors= go together";
    if (figures == 3 && given[FREE])
        return "free= or clusters=, bytes= and sectors=, not both";
    DosDiskFree free = DosDiskFreeOf(given[FREE] ? values[FREE] : CLI_DRIVE_FREE_BYTES);
    if (figures == 3)
        free = {static_cast<uint16_t>(values[CLUSTERS]), static_cast<uint16_t>(values[BYTES]),
                static_cast<uint16_t>(values[SECTORS])};
    drive->availableClusters = free.availableClusters;
    drive->bytesPerSector = free.bytesPerSector;
    drive->sectorsPerCluster = free.sectorsPerCluster;
    drive->full = {given[FULL], values[FULL]};
    drive->failWrite = {given[FAIL_WRITE], values[FAIL_WRITE]};
    drive->failRead = {given[FAIL_READ], values[FAIL_READ]};
    return "";
}

} // namespace

// "c" and "C:" both give 'C'; "C:\" is refused. *letter is written only on success.
bool CliParseCurrent(const std::string& text, char* letter, std::string* error) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])) ||
        (text.size() > 1 && text.substr(1) != ":")) {
        *error = "takes a drive letter, not '" + text + "'";
        return false;
    }
    *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return true;
}

bool CliParseDrive(const std::string& text, CliDrive* drive, std::string* error) {
    *drive = CliDrive();
    // "C=" is too short and stops here; "C=,full=1" passes and fails later, because realpath
    // refuses the empty folder.
    if (text.size() < 3 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        *error = "takes L=DIR, a drive letter and a host folder";
        return false;
    }
    drive->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    std::stringstream parts(text.substr(2));
    std::string folder;
    // The comma ends the folder, so a path containing one cannot be given.
    std::getline(parts, folder, ',');
    *error = FolderProblem(folder, &drive->folder);
    // The parts are read only once the folder is usable, so a folder problem is reported first.
    if (error->empty())
        *error = TakeParts(&parts, drive);
    return error->empty();
}
