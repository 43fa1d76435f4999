// stub.cpp - checks of the MZ header in front of the archive.

#include "tools/mkinst/stub.h"

#include "installer/archive.h"

namespace {

const size_t MZ_HEADER_BYTES = 28; // the fixed part, up to the overlay number
const uint32_t PAGE_BYTES = 512;

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}

} // namespace

uint32_t StubLoadBytes(const uint8_t* bytes, size_t size) {
    if (size < MZ_HEADER_BYTES)
        return 0;
    // DOS takes either order of the two signature letters.
    bool mz = (bytes[0] == 'M' && bytes[1] == 'Z') || (bytes[0] == 'Z' && bytes[1] == 'M');
    if (!mz)
        return 0;
    uint32_t lastPage = Word(bytes + 2);
    uint32_t pages = Word(bytes + 4);
    if (pages == 0)
        return 0;
    // The last page holds lastPage bytes; 0 means it is full.
    return lastPage == 0 ? pages * PAGE_BYTES : (pages - 1) * PAGE_BYTES + lastPage;
}

std::string StubProblem(const uint8_t* bytes, size_t size) {
    uint32_t load = StubLoadBytes(bytes, size);
    if (load == 0)
        return "it does not start with an MZ header";
    if (Word(bytes + 8) * 16u > load)
        return "its MZ header is larger than the program it describes";
    if (load > PAYLOAD_OFFSET)
        return "its MZ header covers " + std::to_string(load) +
               " bytes, more than the 65536 in front of the archive";
    return "";
}
