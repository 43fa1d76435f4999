// files.cpp - host files and folders for the tests.

#include "tests/common/files.h"

#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& data) {
    fs::path parent = fs::path(path).parent_path();
    std::error_code ignored;
    if (!parent.empty())
        fs::create_directories(parent, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return out.good();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string MakeTempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty())
        fs::remove_all(folder, ignored);
}

static std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local = Fields(year, month, day, hour, minute, second);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm utc = Fields(year, month, day, hour, minute, second);
    return timegm(&utc);
}

bool SetModifiedTime(const std::string& path, time_t when) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_usec = times[1].tv_usec = 0;
    return utimes(path.c_str(), times) == 0;
}
