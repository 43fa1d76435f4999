// errors.h - DOS's error codes by name: what int 21h returns in AX with carry set, and what
// the platform's functions return (platform.h).
//
// Freestanding (only <stdint.h>), so that the DOS program can name them as well as the host
// back-end, the DOS machine and the tests. Values are DOS's own and never change.
#ifndef DUNMERE_DOSFACTS_ERRORS_H
#define DUNMERE_DOSFACTS_ERRORS_H

#include <stdint.h>

enum DosError : uint16_t {
    DOS_OK = 0x00,
    DOS_INVALID_FUNCTION = 0x01,
    DOS_FILE_NOT_FOUND = 0x02,
    DOS_PATH_NOT_FOUND = 0x03,
    DOS_TOO_MANY_FILES = 0x04,
    DOS_ACCESS_DENIED = 0x05,
    DOS_INVALID_HANDLE = 0x06,
    DOS_ARENA_DAMAGED = 0x07, // the memory control blocks are destroyed
    DOS_NO_MEMORY = 0x08,
    DOS_INVALID_BLOCK = 0x09, // a memory block address DOS did not give out
    DOS_BAD_ENVIRONMENT = 0x0A,
    DOS_BAD_FORMAT = 0x0B, // not a program DOS can load
    DOS_INVALID_ACCESS = 0x0C,
    DOS_INVALID_DATA = 0x0D,
    DOS_INVALID_DRIVE = 0x0F,
    DOS_REMOVE_CURRENT_DIR = 0x10,
    DOS_NOT_SAME_DEVICE = 0x11,
    DOS_NO_MORE_FILES = 0x12,
    DOS_SEEK_ERROR = 0x19,
    DOS_FAIL_ON_CRITICAL = 0x53, // a handle call failed by the int 24h handler's choice
};

// The codes an int 24h handler finds in the low byte of DI.
enum DosCriticalError : uint8_t {
    DOS_CRITICAL_WRITE_PROTECTED = 0x00,
    DOS_CRITICAL_UNKNOWN_UNIT = 0x01,
    DOS_CRITICAL_NOT_READY = 0x02,
    DOS_CRITICAL_WRITE_FAULT = 0x0A,
    DOS_CRITICAL_READ_FAULT = 0x0B,
};

#endif
