// CRC.EXE - the DOS program's CRC-32 on the machine. Reads DATA.BIN (at most 32 KiB) into
// memory and CRC.ARG, a line "PIECE REPEAT" (the runtime passes no command tail), then
// prints the CRC-32 of the data fed in pieces of PIECE bytes, as "crc XXXXXXXX". The CRC is
// taken REPEAT times over (0 = not at all), so that a host can count the instructions per
// byte by difference. Exit status 1 on a bad CRC.ARG or an unreadable file.

#include "base/crc32.h"
#include "base/format.h"
#include "platform/platform.h"

namespace {

uint8_t Data[32768];

// Reads a decimal number and the one separator behind it.
bool ParseNumber(const char** text, uint16_t* value) {
    uint32_t n = 0;
    const char* p = *text;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + uint32_t(*p - '0');
        if (n > 0xFFFF)
            return false;
    }
    *value = static_cast<uint16_t>(n);
    *text = *p ? p + 1 : p;
    return true;
}

uint16_t ReadFile(const char* path, void* buffer, uint16_t size) {
    Stream* in = StreamOpen(path, "rb");
    if (!in)
        return 0xFFFF;
    uint16_t length = StreamRead(buffer, 1, size, in);
    StreamClose(in);
    return length;
}

} // namespace

int ProgramMain(int, char**) {
    char arguments[32] = {};
    const char* at = arguments;
    uint16_t piece = 0, repeat = 0;
    if (ReadFile("CRC.ARG", arguments, sizeof arguments - 1) == 0xFFFF ||
        !ParseNumber(&at, &piece) || piece == 0 || !ParseNumber(&at, &repeat)) {
        PlatformConsoleLine("CRC.ARG must hold PIECE REPEAT");
        return 1;
    }
    uint16_t length = ReadFile("DATA.BIN", Data, sizeof Data);
    if (length == 0xFFFF) {
        PlatformConsoleLine("cannot read DATA.BIN");
        return 1;
    }
    uint32_t crc = CRC32_START;
    for (uint16_t round = 0; round < repeat; round++) {
        crc = CRC32_START;
        for (uint16_t at = 0; at < length; at += piece) {
            uint16_t n = length - at < piece ? length - at : piece;
            crc = Crc32Update(crc, Data + at, n);
        }
    }
    char line[32];
    FormatString(line, sizeof line, "crc %08lX", crc);
    PlatformConsoleLine(line);
    return 0;
}
