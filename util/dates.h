// Packed date-time stamps of the log analysis.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace qv::util {

// DOS file-time layout: bits 31-25 year - 1980, 24-21 month, 20-16 day,
// 15-11 hour, 10-5 minute, 4-0 second div 2. Ordered as a signed value.
using PackedStamp = int32_t;

struct DateTimeRecord {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "Jan" ... "Dec" for 1-12, "???" for any other number.
std::string MonthAbbrev(int month);

// Two-digit years: 80-99 are 1980-1999, everything below 80 is 2000-2079,
// so that dates written after 1999 still sort after older ones.
uint16_t FullYear(int twoDigits);

// Packs with 16-bit sums that wrap and are not masked, so a year before
// 1980 wraps into the year field (1900 gives 48).
PackedStamp PackStamp(const DateTimeRecord& dt);
// The fields of a stamp: the year in full (1980-2107), the second even.
DateTimeRecord UnpackStamp(PackedStamp stamp);
PackedStamp PackedNow(platform::Env& env);
// "2026-12-24 09:05": a stamp as the programs' messages show it.
std::string StampText(PackedStamp stamp);
// The stamp of "YYYY-MM-DD" (its midnight) or "YYYY-MM-DD HH:MM", a date
// of 1980-2107 that exists; false for any other text.
bool ParseStampText(const std::string& text, PackedStamp* stamp);
// The forms ParseStampText takes, for a message that refuses a text.
inline constexpr const char* kStampTextForms = "(YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")";

// The Julian day number of a Gregorian date (1970-01-01 gives 2440588).
uint32_t DayNumberFromDate(uint32_t year, uint32_t month, uint32_t day);
// The date of a day number from 1721120 on (time fields 0).
DateTimeRecord DateFromDayNumber(uint32_t dayNumber);

// Reads "DD Mon YY  HH:MM:SS" (19 characters, positions fixed; the
// separators are not looked at, missing characters of a shorter text count
// as absent). Two-digit years 80-99 are 1980-1999 and 00-79 are 2000-2079.
// The month goes by the first letter raised, then exact tests for "Apr",
// "Jan", "Jun", "Mar"; a first letter that starts no month gives month 0.
PackedStamp StampFromLogText(const std::string& text);
// a-z raised, and nine letters of code page 437.
char UpperLetter(char c);

}  // namespace qv::util
