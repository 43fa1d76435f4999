// zip.h - a zip archive of stored entries, built in memory.
//
// Enough of the zip format for a js-dos bundle: files kept as they are (method 0) and
// folder entries, each with a DOS stamp and its CRC-32, then the central directory and its
// end record. No compression, no zip64: ZipAddFile fails (Failure, STATUS_FAULT) once a
// member or the archive would pass 4 GiB - 1 bytes or the archive 65535 entries, so every
// archive it finishes is one any unzip reads. Names go in as given ('/' between levels, a
// folder's name ends in '/'), marked as UTF-8 only when they hold non-ASCII bytes.
#ifndef DUNMERE_TOOLS_MKINST_ZIP_H
#define DUNMERE_TOOLS_MKINST_ZIP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dosfacts/stamp.h"

struct ZipArchive {
    std::vector<uint8_t> bytes;     // local headers and data so far
    std::vector<uint8_t> directory; // central directory records so far
    uint32_t entries = 0;
};

void ZipAddFolder(ZipArchive* zip, const std::string& name, DosStamp stamp);
void ZipAddFile(ZipArchive* zip, const std::string& name, const uint8_t* data, size_t size,
                DosStamp stamp);

// The whole archive; the ZipArchive is spent afterwards.
std::vector<uint8_t> ZipFinish(ZipArchive* zip);

#endif
