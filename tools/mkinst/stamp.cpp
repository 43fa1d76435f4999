// stamp.cpp - conversions between host times and DOS stamps.

#include "tools/mkinst/stamp.h"

#include <cstdio>
#include <cstdlib>

namespace {

const int FIRST_YEAR = 1980;
const int LAST_YEAR = 2107; // seven bits of years

DosStamp Pack(int year, int month, int day, int hour, int minute, int second) {
    DosStamp stamp;
    stamp.time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
    stamp.date = static_cast<uint16_t>((year - FIRST_YEAR) << 9 | month << 5 | day);
    return stamp;
}

} // namespace

DosStamp StampFromTime(time_t when) {
    struct tm utc = {};
    if (!gmtime_r(&when, &utc))
        return Pack(FIRST_YEAR, 1, 1, 0, 0, 0);
    int year = utc.tm_year + 1900;
    if (year < FIRST_YEAR)
        return Pack(FIRST_YEAR, 1, 1, 0, 0, 0);
    if (year > LAST_YEAR)
        return Pack(LAST_YEAR, 12, 31, 23, 59, 58);
    // A leap second (60) would overflow the five bits of halved seconds.
    int second = utc.tm_sec > 59 ? 59 : utc.tm_sec;
    return Pack(year, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, second);
}

time_t StampToTime(DosStamp stamp) {
    struct tm utc = {};
    utc.tm_year = FIRST_YEAR + (stamp.date >> 9) - 1900;
    utc.tm_mon = (stamp.date >> 5 & 15) - 1;
    utc.tm_mday = stamp.date & 31;
    utc.tm_hour = stamp.time >> 11;
    utc.tm_min = stamp.time >> 5 & 63;
    utc.tm_sec = (stamp.time & 31) * 2;
    return timegm(&utc);
}

std::string StampDateText(DosStamp stamp) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", FIRST_YEAR + (stamp.date >> 9),
                  stamp.date >> 5 & 15, stamp.date & 31);
    return text;
}

std::string StampTimeText(DosStamp stamp) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", stamp.time >> 11, stamp.time >> 5 & 63,
                  (stamp.time & 31) * 2);
    return text;
}

bool StampParseTime(const std::string& text, time_t* when) {
    if (text.size() > 1 && text[0] == '@') {
        std::string digits = text.substr(1);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12)
            return false;
        *when = static_cast<time_t>(std::strtoll(digits.c_str(), nullptr, 10));
        return true;
    }
    struct tm fields = {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = ' ';
    int used = 0;
    int got = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &year, &month, &day,
                          &used, &separator, &hour, &minute, &used, &second, &used);
    bool shape = (got == 3 || got == 6 || got == 7) && static_cast<size_t>(used) == text.size() &&
                 (got == 3 || separator == ' ' || separator == 'T');
    if (!shape || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59 || year < 1970)
        return false;
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    *when = timegm(&fields);
    return true;
}
