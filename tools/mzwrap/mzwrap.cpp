// mzwrap - turns the linker's flat real-mode image into an MZ executable.
//
// The image starts with the layout record that platform/dos/dos.ld writes: "DMLY", then
// 16-bit words for the entry offset, the paragraph where the data segment starts, the bytes
// of initialised data, the end of .bss, the top of the stack and the smallest heap. From
// those the header gets a load image that is the program alone, no relocations (the
// start-up code sets its segments itself), and a memory request that covers the stack and
// at least the smallest heap and at most the rest of the 64 KiB data segment, so a child
// program still finds the rest of conventional memory.
//
// Usage: mzwrap IMAGE.BIN OUT.EXE     Exit status 0, or 1 with a message on standard error.

#include "dosfacts/mz.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const unsigned HEADER_BYTES = 32;         // the fixed part and room for an empty relocation table
const unsigned MAX_PROGRAM_BYTES = 65536; // the payload archive starts here

unsigned Word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

unsigned Paragraphs(unsigned bytes) {
    return (bytes + 15) / 16;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mzwrap IMAGE.BIN OUT.EXE\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "mzwrap: cannot read %s\n", argv[1]);
        return 1;
    }
    if (image.size() < 16 || std::memcmp(image.data(), "DMLY", 4) != 0) {
        std::fprintf(stderr, "mzwrap: %s does not start with the layout record\n", argv[1]);
        return 1;
    }
    unsigned entry = Word(image, 4);
    unsigned dataPara = Word(image, 6);
    unsigned dataEnd = Word(image, 8);
    unsigned bssEnd = Word(image, 10);
    unsigned stackTop = Word(image, 12);
    unsigned heapMin = Word(image, 14);
    size_t loadBytes = size_t(dataPara) * 16 + dataEnd;
    if (image.size() > loadBytes || stackTop < bssEnd || bssEnd < dataEnd) {
        std::fprintf(stderr, "mzwrap: %s: layout record does not match the image\n", argv[1]);
        return 1;
    }
    image.resize(loadBytes, 0);
    size_t total = HEADER_BYTES + image.size();
    if (total > MAX_PROGRAM_BYTES) {
        std::fprintf(stderr, "mzwrap: program is %zu bytes, more than %u\n", total,
                     MAX_PROGRAM_BYTES);
        return 1;
    }
    if (uint32_t(stackTop) + heapMin > 0x10000) {
        std::fprintf(stderr, "mzwrap: data, stack and heap do not fit one segment\n");
        return 1;
    }
    unsigned minAlloc = Paragraphs(stackTop + heapMin - dataEnd);
    unsigned maxAlloc = Paragraphs(0x10000 - dataEnd);

    MzHeader mz = {};
    MzSetFileBytes(&mz, static_cast<uint32_t>(total));
    mz.relocations = 0;
    mz.headerParagraphs = HEADER_BYTES / 16;
    mz.minExtra = static_cast<uint16_t>(minAlloc);
    mz.maxExtra = static_cast<uint16_t>(maxAlloc);
    mz.ss = static_cast<uint16_t>(dataPara); // relative to the load segment
    mz.sp = static_cast<uint16_t>(stackTop);
    mz.ip = static_cast<uint16_t>(entry);
    mz.cs = 0;
    mz.relocationTable = MZ_HEADER_BYTES; // empty
    std::vector<uint8_t> header(HEADER_BYTES, 0);
    MzFormat(mz, header.data());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(image.data()), image.size());
    out.close();
    if (!out) {
        std::fprintf(stderr, "mzwrap: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes, memory request %u to %u paragraphs beyond the image\n", argv[2],
                total, minAlloc, maxAlloc);
    return 0;
}
