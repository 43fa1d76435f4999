// stamp.cpp - conversions between host times and DOS stamps.

#include "tools/mkinst/stamp.h"

#include <cstdio>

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
    struct tm local = {};
    if (!localtime_r(&when, &local))
        return Pack(FIRST_YEAR, 1, 1, 0, 0, 0);
    int year = local.tm_year + 1900;
    if (year < FIRST_YEAR)
        return Pack(FIRST_YEAR, 1, 1, 0, 0, 0);
    if (year > LAST_YEAR)
        return Pack(LAST_YEAR, 12, 31, 23, 59, 58);
    // A leap second (60) would overflow the five bits of halved seconds.
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

time_t StampToTime(DosStamp stamp) {
    struct tm local = {};
    local.tm_year = FIRST_YEAR + (stamp.date >> 9) - 1900;
    local.tm_mon = (stamp.date >> 5 & 15) - 1;
    local.tm_mday = stamp.date & 31;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = stamp.time >> 5 & 63;
    local.tm_sec = (stamp.time & 31) * 2;
    local.tm_isdst = -1; // let the zone rules decide, as the stamp was taken in local time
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
