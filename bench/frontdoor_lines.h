// The lines of a FrontDoor log that the benchmarks' generated logs are
// made of: a clock time and the separator that starts a day.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace qv::bench {

// "HH:MM:SS" of the seconds since midnight.
inline std::string Clock(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// "----------  Mon 21 Dec 26, FrontDoor 2.12.SW".
inline std::string Separator(std::chrono::sys_days day) {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::chrono::year_month_day date(day);
  char text[80];
  std::snprintf(text, sizeof text, "----------  %s %02u %s %02d, FrontDoor 2.12.SW",
                kWeekdays[std::chrono::weekday(day).c_encoding()], unsigned(date.day()),
                kMonths[unsigned(date.month()) - 1], int(date.year()) % 100);
  return text;
}

}  // namespace qv::bench
