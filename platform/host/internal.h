// internal.h - what the host back-end's files share; not for use outside platform/host.
#ifndef DUNMERE_PLATFORM_HOST_INTERNAL_H
#define DUNMERE_PLATFORM_HOST_INTERNAL_H

#include "platform/host/host.h"
#include "platform/platform.h"

#include <cstddef>
#include <string>

// Ends the run: throws HostStop with the reason (host.cpp).
[[noreturn]] void HostStopRun(const std::string& why);

// Bytes written to standard output (host.cpp keeps the console).
void HostConsoleAppend(const void* bytes, size_t count);

// Each file's record back to its start state; HostReset calls them all.
void HostResetFiles();    // host_files.cpp: closes every handle first
void HostResetVideo();    // host_video.cpp
void HostResetKeyboard(); // host_keyboard.cpp
void HostResetPrograms(); // host_programs.cpp

#endif
