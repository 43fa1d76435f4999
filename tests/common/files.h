// files.h - host files and folders for the tests: whole-file reads and writes, scratch
// folders, modification times.
//
// Callers may rely on: reads of a missing file give empty contents; writes make the
// parent folders first and replace what was there; scratch folders are new, empty, under
// the system's temporary folder, and RemoveFolder takes them away whole, quietly.
#ifndef DUNMERE_TESTS_COMMON_FILES_H
#define DUNMERE_TESTS_COMMON_FILES_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
// False when the file could not be written whole.
bool WriteFile(const std::string& path, const std::string& data);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A new empty folder whose name starts with the prefix; "" when none could be made.
std::string MakeTempFolder(const std::string& prefix = "dm-test");
void RemoveFolder(const std::string& folder);

// The local time as the host keeps it (mktime, daylight saving as the zone has it).
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
// A time given in UTC, the zone mkinst reads file times in and writes stamps from.
time_t UtcTime(int year, int month, int day, int hour, int minute, int second);
// Sets a file's or folder's modification (and access) time. False on failure.
bool SetModifiedTime(const std::string& path, time_t when);

#endif
