// screen.cpp - the text screen as Unicode: code page 437 and the screen dumps that tests
// and the command line compare.

#include "tools/dosmachine/internal.h"

#include <cstdio>

#include "tools/cp437/cp437.h"

std::string MachineCharUtf8(uint8_t character) {
    return Cp437Utf8Of(Cp437Unicode(character));
}

bool ScreenTextFromUtf8(const std::string& text, std::string* cp437) {
    uint32_t missing = 0;
    return Cp437FromUtf8(text, cp437, &missing);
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
