// zip.cpp - stored zip entries, the central directory and its end record.
//
// Format notes: every number is little-endian. A local header is followed by its name and
// the data; the central directory repeats each header with the offset of its local header,
// and the end record says where the directory starts. Version 20 ("needed to extract") is
// what stored entries and folders ask for; external attribute 0x10 marks a folder for DOS.

#include "tools/mkinst/zip.h"

#include "base/crc32.h"
#include "tools/mkinst/failure.h"

namespace {

const uint32_t LOCAL_SIGNATURE = 0x04034b50;
const uint32_t CENTRAL_SIGNATURE = 0x02014b50;
const uint32_t END_SIGNATURE = 0x06054b50;
const uint16_t VERSION_NEEDED = 20;
const uint16_t FLAG_UTF8 = 0x0800;
const uint32_t DOS_FOLDER = 0x10;
const uint64_t ZIP_LIMIT = 0xFFFFFFFFull;
const uint32_t ENTRY_LIMIT = 0xFFFF;
const size_t LOCAL_HEADER_BYTES = 30;
const size_t CENTRAL_HEADER_BYTES = 46;
const size_t END_RECORD_BYTES = 22;

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

uint16_t NameFlags(const std::string& name) {
    for (unsigned char c : name)
        if (c >= 0x80)
            return FLAG_UTF8;
    return 0;
}

void AddEntry(ZipArchive* zip, const std::string& name, const uint8_t* data, size_t size,
              DosStamp stamp, uint32_t attributes) {
    uint64_t after = zip->bytes.size() + LOCAL_HEADER_BYTES + name.size() + uint64_t{size} +
                     zip->directory.size() + CENTRAL_HEADER_BYTES + name.size() + END_RECORD_BYTES;
    if (after > ZIP_LIMIT || zip->entries == ENTRY_LIMIT || name.size() > 0xFFFF)
        Fail(STATUS_FAULT,
             "the bundle would be too large for a zip archive without zip64 (" + name + ")");
    uint32_t crc = CRC32_START;
    for (size_t done = 0; done < size;) {
        uint32_t piece = static_cast<uint32_t>(size - done > 0x40000000 ? 0x40000000 : size - done);
        crc = Crc32Update(crc, data + done, piece);
        done += piece;
    }
    uint32_t offset = static_cast<uint32_t>(zip->bytes.size());
    uint16_t flags = NameFlags(name);

    std::vector<uint8_t>* local = &zip->bytes;
    Put32(local, LOCAL_SIGNATURE);
    Put16(local, VERSION_NEEDED);
    Put16(local, flags);
    Put16(local, 0); // stored
    Put16(local, stamp.time);
    Put16(local, stamp.date);
    Put32(local, crc);
    Put32(local, static_cast<uint32_t>(size)); // packed
    Put32(local, static_cast<uint32_t>(size)); // unpacked
    Put16(local, static_cast<uint32_t>(name.size()));
    Put16(local, 0); // no extra field
    local->insert(local->end(), name.begin(), name.end());
    if (size > 0)
        local->insert(local->end(), data, data + size);

    std::vector<uint8_t>* central = &zip->directory;
    Put32(central, CENTRAL_SIGNATURE);
    Put16(central, VERSION_NEEDED); // made by: MS-DOS, version 2.0
    Put16(central, VERSION_NEEDED);
    Put16(central, flags);
    Put16(central, 0);
    Put16(central, stamp.time);
    Put16(central, stamp.date);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(size));
    Put32(central, static_cast<uint32_t>(size));
    Put16(central, static_cast<uint32_t>(name.size()));
    Put16(central, 0); // extra field
    Put16(central, 0); // comment
    Put16(central, 0); // first disk
    Put16(central, 0); // internal attributes
    Put32(central, attributes);
    Put32(central, offset);
    central->insert(central->end(), name.begin(), name.end());
    zip->entries++;
}

} // namespace

void ZipAddFolder(ZipArchive* zip, const std::string& name, DosStamp stamp) {
    AddEntry(zip, name, nullptr, 0, stamp, DOS_FOLDER);
}

void ZipAddFile(ZipArchive* zip, const std::string& name, const uint8_t* data, size_t size,
                DosStamp stamp) {
    AddEntry(zip, name, data, size, stamp, 0);
}

std::vector<uint8_t> ZipFinish(ZipArchive* zip) {
    std::vector<uint8_t> out;
    out.swap(zip->bytes);
    uint32_t start = static_cast<uint32_t>(out.size());
    out.insert(out.end(), zip->directory.begin(), zip->directory.end());
    Put32(&out, END_SIGNATURE);
    Put16(&out, 0); // this disk
    Put16(&out, 0); // the directory's disk
    Put16(&out, zip->entries);
    Put16(&out, zip->entries);
    Put32(&out, static_cast<uint32_t>(zip->directory.size()));
    Put32(&out, start);
    Put16(&out, 0); // no comment
    zip->directory.clear();
    zip->entries = 0;
    return out;
}
