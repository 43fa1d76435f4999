// stamp.cpp - conversions between host times and DOS stamps.

#include "dosfacts/stamp.h"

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

// The stamp of broken-down time fields (null: the earliest stamp).
DosStamp FromFields(const struct tm* fields) {
    if (!fields)
        return Pack(FIRST_YEAR, 1, 1, 0, 0, 0);
    int year = fields->tm_year + 1900;
    if (year < FIRST_YEAR)
        return Pack(FIRST_YEAR, 1, 1, 0, 0, 0);
    if (year > LAST_YEAR)
        return Pack(LAST_YEAR, 12, 31, 23, 59, 58);
    // A leap second (60) would overflow the five bits of halved seconds.
    int second = fields->tm_sec > 59 ? 59 : fields->tm_sec;
    return Pack(year, fields->tm_mon + 1, fields->tm_mday, fields->tm_hour, fields->tm_min, second);
}

struct tm Fields(DosStamp stamp) {
    struct tm fields = {};
    fields.tm_year = FIRST_YEAR + (stamp.date >> 9) - 1900;
    fields.tm_mon = (stamp.date >> 5 & 15) - 1;
    fields.tm_mday = stamp.date & 31;
    fields.tm_hour = stamp.time >> 11;
    fields.tm_min = stamp.time >> 5 & 63;
    fields.tm_sec = (stamp.time & 31) * 2;
    return fields;
}

} // namespace

DosStamp StampFromTime(time_t when) {
    struct tm utc = {};
    return FromFields(gmtime_r(&when, &utc));
}

time_t StampToTime(DosStamp stamp) {
    struct tm utc = Fields(stamp);
    return timegm(&utc);
}

DosStamp StampFromLocalTime(time_t when) {
    struct tm local = {};
    return FromFields(localtime_r(&when, &local));
}

time_t StampToLocalTime(DosStamp stamp) {
    struct tm local = Fields(stamp);
    local.tm_isdst = -1; // let the zone rules decide, as DOS took the stamp in local time
    return mktime(&local);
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
