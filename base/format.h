// format.h - formatted output into a buffer, for the few formats the installer uses.
//
// Conversions: %s (null prints as empty), %c, %d, %u, %x, %X, and with the size letter l
// (%ld, %lu, %lx) a 32-bit argument: callers pass int32_t or uint32_t there, never long.
// Flags "-" and "0" and a decimal field width are understood; %% prints a percent sign.
// The output is always NUL-terminated and cut to size - 1 characters; the result is the
// number of characters stored. An unknown conversion is copied as it stands.
#ifndef DUNMERE_BASE_FORMAT_H
#define DUNMERE_BASE_FORMAT_H

#include <stdarg.h>
#include <stdint.h>

int FormatString(char* out, uint16_t size, const char* format, ...);
int FormatV(char* out, uint16_t size, const char* format, va_list args);

#endif
