// tree.cpp - walking and judging the game folder.

#include "tools/mkinst/tree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <map>
#include <sys/stat.h>

#include "installer/archive.h"
#include "base/text.h"
#include "dosfacts/cp437.h"
#include "tools/mkinst/failure.h"

namespace {

struct Child {
    std::string name;
    std::string upper;
    struct stat info;
};

struct Scan {
    const TreeRules* rules;
    std::vector<TreeItem> items;
    std::vector<std::string> faults;
};

std::string Upper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        c = TextUpperChar(c);
    return upper;
}

bool MatchesGlob(const std::vector<std::string>& globs, const std::string& slashed) {
    for (const std::string& glob : globs)
        if (fnmatch(glob.c_str(), slashed.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

// The host name in code page 437; false, with the fault noted, when it has no such form.
bool DosName(Scan* scan, const std::string& display, const std::string& name,
             std::string* dosName) {
    uint32_t missing = 0;
    if (Cp437FromUtf8(name, dosName, &missing))
        return true;
    if (missing == 0)
        scan->faults.push_back(display + ": the name is not UTF-8");
    else
        scan->faults.push_back(display + ": '" + Cp437Utf8Of(missing) +
                               "' has no place in code page 437, the characters DOS shows");
    return false;
}

std::vector<Child> ListChildren(const std::string& hostDir) {
    DIR* dir = opendir(hostDir.c_str());
    if (!dir)
        FailIo("cannot read the folder", hostDir);
    std::vector<Child> children;
    errno = 0;
    while (struct dirent* found = readdir(dir)) {
        std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        Child child;
        child.name = name;
        child.upper = Upper(name);
        if (lstat((hostDir + "/" + name).c_str(), &child.info) != 0) {
            closedir(dir);
            FailIo("cannot look at", hostDir + "/" + name);
        }
        children.push_back(child);
    }
    int error = errno;
    closedir(dir);
    if (error != 0) {
        errno = error;
        FailIo("cannot read the folder", hostDir);
    }
    // Equal upper-case names are a fault reported later; the host name keeps their order
    // fixed meanwhile.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
    });
    return children;
}

// The prefix a name gets in the archive counts towards its 30 characters. False when the
// name is refused.
bool JudgeName(Scan* scan, TreeItem* item) {
    uint8_t fault = ArchiveCheckPath(item->path.c_str(), 1);
    if (fault != PATH_OK) {
        scan->faults.push_back(item->display + ": " + ArchiveFaultText(fault));
        return false;
    }
    size_t length = item->path.size();
    size_t limit = PAYLOAD_NAME_MAX - 1;
    if (!item->directory && item->storage != TREE_STORED && length == PAYLOAD_NAME_MAX) {
        // Without a prefix it still fits, so it can travel only imploded.
        item->storage = TREE_IMPLODED;
        return true;
    }
    if (length <= limit)
        return true;
    scan->faults.push_back(item->display + ": the name is " + std::to_string(length) +
                           " characters long, with its kind prefix more than " +
                           std::to_string(PAYLOAD_NAME_MAX));
    return false;
}

TreeItem MakeItem(const Scan& scan, const std::string& path, const std::string& display,
                  const std::string& hostPath, const struct stat& info) {
    TreeItem item;
    item.path = path;
    item.display = display;
    item.hostPath = hostPath;
    item.directory = S_ISDIR(info.st_mode);
    item.size = item.directory ? 0 : static_cast<uint64_t>(info.st_size);
    time_t when = info.st_mtime;
    if (scan.rules->clampStamps && when > scan.rules->latest)
        when = scan.rules->latest;
    item.stamp = StampFromTime(when);
    item.storage = TREE_CHOOSE;
    // The reader takes a leading "$" or "*" for a kind prefix; only behind "*" is it safe.
    if (!item.directory &&
        (path[0] == ARCHIVE_DIRECTORY_PREFIX || path[0] == ARCHIVE_STORED_PREFIX ||
         MatchesGlob(scan.rules->storeGlobs, display)))
        item.storage = TREE_STORED;
    return item;
}

void ScanFolder(Scan* scan, const std::string& hostDir, const std::string& prefix,
                const std::string& displayPrefix) {
    std::vector<Child> children = ListChildren(hostDir);
    std::vector<std::pair<const Child*, std::string>> folders;
    for (const Child& child : children) {
        std::string display = displayPrefix + child.name;
        if (TreeIsExcluded(scan->rules->excludeGlobs, display, child.name))
            continue;
        std::string dosName;
        if (!DosName(scan, display, child.name, &dosName))
            continue;
        std::string path = prefix + dosName;
        std::string hostPath = hostDir + "/" + child.name;
        if (S_ISDIR(child.info.st_mode)) {
            folders.push_back({&child, dosName});
            continue;
        }
        if (S_ISLNK(child.info.st_mode)) {
            scan->faults.push_back(display + ": is a symbolic link");
            continue;
        }
        if (!S_ISREG(child.info.st_mode)) {
            scan->faults.push_back(display + ": is not a regular file or folder");
            continue;
        }
        if (static_cast<uint64_t>(child.info.st_size) > UINT32_MAX) {
            scan->faults.push_back(display + ": is larger than 4 GiB");
            continue;
        }
        TreeItem item = MakeItem(*scan, path, display, hostPath, child.info);
        JudgeName(scan, &item);
        scan->items.push_back(item);
    }
    for (const auto& [folder, dosName] : folders) {
        std::string path = prefix + dosName;
        std::string display = displayPrefix + folder->name;
        TreeItem item = MakeItem(*scan, path, display, hostDir + "/" + folder->name, folder->info);
        bool named = JudgeName(scan, &item);
        scan->items.push_back(item);
        // Everything inside a refused folder carries the same fault; one report is enough.
        if (named)
            ScanFolder(scan, item.hostPath, path + "\\", display + "/");
    }
}

void FindEqualNames(Scan* scan) {
    std::map<std::string, const TreeItem*> seen;
    for (const TreeItem& item : scan->items) {
        auto inserted = seen.emplace(Upper(item.path), &item);
        if (!inserted.second)
            scan->faults.push_back(item.display + ": has the same name as " +
                                   inserted.first->second->display + " once upper-cased");
    }
}

} // namespace

bool TreeIsExcluded(const std::vector<std::string>& excludeGlobs, const std::string& display,
                    const std::string& name) {
    for (const std::string& glob : excludeGlobs) {
        if (fnmatch(glob.c_str(), display.c_str(), FNM_CASEFOLD) == 0)
            return true;
        if (glob.find('/') == std::string::npos &&
            fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

std::vector<TreeItem> TreeScan(const std::string& root, const TreeRules& rules) {
    struct stat info;
    if (stat(root.c_str(), &info) != 0)
        FailIo("cannot open the game folder", root);
    if (!S_ISDIR(info.st_mode))
        Fail(STATUS_FAULT, root + ": is not a folder");
    Scan scan;
    scan.rules = &rules;
    ScanFolder(&scan, root, "", "");
    FindEqualNames(&scan);
    if (!scan.faults.empty()) {
        std::string message;
        for (const std::string& fault : scan.faults)
            message += (message.empty() ? "" : "\n") + fault;
        Fail(STATUS_FAULT, message);
    }
    return scan.items;
}
