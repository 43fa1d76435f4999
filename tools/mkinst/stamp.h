// stamp.h - DOS file dates and times as the archive keeps them, and host times.
//
// A DOS stamp counts local wall-clock time in two-second steps from 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58. Host times outside that span are clamped to its ends, and odd seconds
// round down, so every stamp this module makes is one DOS accepts.
#ifndef DUNMERE_TOOLS_MKINST_STAMP_H
#define DUNMERE_TOOLS_MKINST_STAMP_H

#include <cstdint>
#include <ctime>
#include <string>

struct DosStamp {
    uint16_t time; // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
    uint16_t date; // bits 15-9 year - 1980, 8-5 month, 4-0 day
};

// The stamp of a host time, read as local time.
DosStamp StampFromTime(time_t when);

// The host time of a stamp, read as local time. Fields out of range are normalised the way
// mktime does it (month 13 is January of the next year).
time_t StampToTime(DosStamp stamp);

// "YYYY-MM-DD" and "HH:MM:SS" of a stamp, its fields printed as they are.
std::string StampDateText(DosStamp stamp);
std::string StampTimeText(DosStamp stamp);

#endif
