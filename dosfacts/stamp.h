// stamp.h - DOS file dates and times (the words of int 21h 5700h/5701h and of the archive)
// and host times.
//
// A DOS stamp counts wall-clock time in two-second steps from 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58, with no zone. DOS itself keeps local time, so the emulated DOS (the
// host back-end, the DOS machine) reads and writes host file times as local time; mkinst
// reads and writes them as UTC, so an installer does not depend on the zone it was packed
// in, and extract gives back the packed times. Host times outside that span are clamped to
// its ends, and odd seconds round down, so every stamp this module makes is one DOS accepts.
#ifndef DUNMERE_DOSFACTS_STAMP_H
#define DUNMERE_DOSFACTS_STAMP_H

#include <cstdint>
#include <ctime>
#include <string>

struct DosStamp {
    uint16_t time; // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
    uint16_t date; // bits 15-9 year - 1980, 8-5 month, 4-0 day
};

// The stamp of a host time, read as UTC.
DosStamp StampFromTime(time_t when);

// The host time of a stamp, read as UTC. Fields out of range are normalised the way timegm
// does it (month 13 is January of the next year).
time_t StampToTime(DosStamp stamp);

// The same with the host time read as local time, as DOS keeps it.
DosStamp StampFromLocalTime(time_t when);
time_t StampToLocalTime(DosStamp stamp);

// "@SECONDS" (since 1970), "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (a "T"
// may stand for the blank), all UTC. False for anything else.
bool StampParseTime(const std::string& text, time_t* when);

// "YYYY-MM-DD" and "HH:MM:SS" of a stamp, its fields printed as they are.
std::string StampDateText(DosStamp stamp);
std::string StampTimeText(DosStamp stamp);

#endif
