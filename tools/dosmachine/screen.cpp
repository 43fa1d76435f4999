// screen.cpp - the text screen as Unicode: the screen dumps that tests and the command line
// compare.

#include "tools/dosmachine/internal.h"

#include "dosfacts/cp437.h"

#include <cstdio>

std::string MachineCharUtf8(uint8_t character) {
    return Cp437Utf8Of(Cp437Unicode(character));
}

std::string MachineScreenDump(const uint8_t* video, bool withAttributes) {
    std::string dump;
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++)
            dump += MachineCharUtf8(video[row * 160 + column * 2]);
        dump += '\n';
    }
    if (!withAttributes)
        return dump;
    dump += '\n';
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", video[row * 160 + column * 2 + 1]);
            dump += hex;
        }
        dump += '\n';
    }
    return dump;
}
