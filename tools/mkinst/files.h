// files.h - whole-file reads and all-or-nothing writes on the host.
//
// An OutputFile collects its bytes in a temporary file beside the target and takes the
// target's name only at OutputCommit, so a failure part-way leaves the old target, or none,
// never a half-written one. OutputOpen refuses a target that is there and is no regular file
// (a symbolic link, a folder, a device). Every function throws Failure (STATUS_IO) on an error.
#ifndef DUNMERE_TOOLS_MKINST_FILES_H
#define DUNMERE_TOOLS_MKINST_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> FileRead(const std::string& path);

struct OutputFile {
    std::string path;     // the name it gets at commit
    std::string tempPath; // where the bytes go until then
    int fd = -1;
    uint64_t written = 0;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // removes the temporary file unless committed
};

void OutputOpen(OutputFile* out, const std::string& path);
void OutputWrite(OutputFile* out, const void* data, size_t size);
// Writes over bytes written before (offset + size at most out->written).
void OutputWriteAt(OutputFile* out, uint64_t offset, const void* data, size_t size);
void OutputCommit(OutputFile* out);

#endif
