// raw.h - the unbuffered handle layer each back-end provides to the shared stream code.
//
// Not for use outside platform/. Results are 0 or a DOS error code.
#ifndef DUNMERE_PLATFORM_RAW_H
#define DUNMERE_PLATFORM_RAW_H

#include <stdint.h>

enum { RAW_READ = 0, RAW_WRITE = 1 };

int RawOpen(const char* path, int16_t* handle); // existing file, read-only
int RawCreate(const char* path,
              int16_t* handle); // create or cut to length 0, write-only
int RawRead(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
int RawWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);
int RawSeek(int16_t handle, uint32_t offset);
int RawClose(int16_t handle);
// Sets the file's last-write time and date (DOS words), then closes it: the close's result.
int RawStampClose(int16_t handle, uint16_t time, uint16_t date);
[[noreturn]] void RawExit(int status);

#define RAW_STDOUT 1

#endif
