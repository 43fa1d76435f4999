// against.cpp - the unpacked archive against a folder, entry by entry.

#include "tools/mkinst/against.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "codec/explode.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/tree.h"
#include "tools/mkinst/walk.h"

namespace fs = std::filesystem;

namespace {

struct FolderItem {
    fs::path host;
    bool directory;
};

std::string DosForm(const std::string& relative) {
    std::string text = relative;
    for (char& c : text)
        if (c == '/')
            c = '\\';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The folder as pack would take it with the same exclude patterns: what they match, with
// everything inside, is not there.
std::map<std::string, FolderItem> FolderItems(const std::string& folder,
                                              const std::vector<std::string>& excludeGlobs) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        Fail(STATUS_IO, folder + ": not a folder that can be read");
    std::map<std::string, FolderItem> items;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = fs::relative(it->path(), folder).generic_string();
        if (TreeIsExcluded(excludeGlobs, relative, it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        items[DosForm(relative)] = {it->path(), it->is_directory()};
    }
    if (error)
        Fail(STATUS_IO, folder + ": cannot be read whole (" + error.message() + ")");
    return items;
}

struct Comparison {
    const std::string* installer;
    std::string folder;
    unsigned differences = 0;
};

void Differs(Comparison* c, const std::string& what) {
    std::fprintf(stderr, "mkinst: %s: %s\n", c->installer->c_str(), what.c_str());
    c->differences++;
}

// The bytes the entry installs, or false when they cannot be had whole.
bool Unpacked(const WalkEntry& entry, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (entry.available < entry.header.size)
        return false;
    if (entry.kind == ARCHIVE_STORED) {
        bytes->assign(entry.data, entry.data + entry.available);
        return true;
    }
    WalkSink sink = [bytes](const uint8_t* data, size_t count) {
        bytes->insert(bytes->end(), data, data + count);
    };
    return WalkExplode(entry.data, entry.available, sink, nullptr) == EXPLODE_OK;
}

void CompareEntry(Comparison* c, const WalkEntry& entry, std::map<std::string, FolderItem>* items) {
    auto found = items->find(entry.path);
    std::string where = c->folder + "/" + entry.path;
    if (found == items->end()) {
        Differs(c, std::string(entry.path) + ": not in " + c->folder);
        return;
    }
    FolderItem item = found->second;
    items->erase(found);
    bool directory = entry.kind == ARCHIVE_DIRECTORY;
    if (item.directory != directory) {
        Differs(c, std::string(entry.path) + ": a " + (directory ? "folder" : "file") +
                       " in the installer, a " + (item.directory ? "folder" : "file") + " in " +
                       c->folder);
        return;
    }
    if (directory)
        return;
    std::vector<uint8_t> packed;
    if (!Unpacked(entry, &packed)) {
        Differs(c, std::string(entry.path) + ": does not unpack cleanly (see mkinst verify)");
        return;
    }
    std::vector<uint8_t> there = FileRead(item.host.string());
    if (packed == there)
        return;
    size_t at = 0;
    while (at < packed.size() && at < there.size() && packed[at] == there[at])
        at++;
    Differs(c, std::string(entry.path) + ": differs from " + item.host.string() + " (" +
                   std::to_string(packed.size()) + " bytes unpacked, " +
                   std::to_string(there.size()) + " in the folder, first difference at byte " +
                   std::to_string(at) + ")");
}

} // namespace

unsigned AgainstFolder(const std::string& installer, const std::vector<uint8_t>& file,
                       const std::string& folder, const std::vector<std::string>& excludeGlobs) {
    Comparison c;
    c.installer = &installer;
    c.folder = folder;
    std::map<std::string, FolderItem> items = FolderItems(folder, excludeGlobs);
    Walk walk;
    WalkStart(&walk, file);
    WalkEntry entry;
    while (WalkNext(&walk, &entry) == WALK_ENTRY)
        CompareEntry(&c, entry, &items);
    for (const auto& item : items)
        Differs(&c, item.second.host.string() + ": not in the installer");
    return c.differences;
}
