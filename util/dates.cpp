#include "util/dates.h"

#include <algorithm>
#include <cstdio>

#include "util/text.h"

namespace qv::util {

namespace {

constexpr uint32_t kFirstDayNumber = 1721120;

// Only the first letter is raised; the full-name tests are exact, so "jun"
// gives 7 and "MAY" gives 5. A first letter that starts no month name gives
// month 0, which no real date has.
uint16_t MonthFromText(const std::string& month) {
  if (month.empty()) return 0;
  switch (UpperLetter(month[0])) {
    case 'A': return month == "Apr" ? 4 : 8;
    case 'D': return 12;
    case 'F': return 2;
    case 'J': return month == "Jan" ? 1 : month == "Jun" ? 6 : 7;
    case 'M': return month == "Mar" ? 3 : 5;
    case 'N': return 11;
    case 'O': return 10;
    case 'S': return 9;
    default: return 0;
  }
}

}  // namespace

std::string MonthAbbrev(int month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "???";
}

uint16_t FullYear(int twoDigits) {
  return static_cast<uint16_t>(twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits);
}

PackedStamp PackStamp(const DateTimeRecord& dt) {
  const uint16_t date = static_cast<uint16_t>((dt.year - 1980) * 512 + dt.month * 32 + dt.day);
  const uint16_t time = static_cast<uint16_t>(dt.hour * 2048 + dt.minute * 32 + dt.second / 2);
  return static_cast<PackedStamp>(static_cast<uint32_t>(date) << 16 | time);
}

DateTimeRecord UnpackStamp(PackedStamp stamp) {
  const uint32_t bits = static_cast<uint32_t>(stamp);
  DateTimeRecord dt;
  dt.year = static_cast<uint16_t>(1980 + (bits >> 25));
  dt.month = static_cast<uint16_t>(bits >> 21 & 0x0F);
  dt.day = static_cast<uint16_t>(bits >> 16 & 0x1F);
  dt.hour = static_cast<uint16_t>(bits >> 11 & 0x1F);
  dt.minute = static_cast<uint16_t>(bits >> 5 & 0x3F);
  dt.second = static_cast<uint16_t>((bits & 0x1F) * 2);
  return dt;
}

std::string StampText(PackedStamp stamp) {
  const DateTimeRecord dt = UnpackStamp(stamp);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", unsigned(dt.year),
                unsigned(dt.month), unsigned(dt.day), unsigned(dt.hour), unsigned(dt.minute));
  return text;
}

bool ParseStampText(const std::string& text, PackedStamp* stamp) {
  static const char kShape[] = "9999-99-99 99:99";
  if (text.size() != 10 && text.size() != 16) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '9' ? !digit : text[i] != kShape[i]) return false;
  }
  const auto number = [&](size_t at, size_t digits) {
    return static_cast<uint16_t>(std::stoi(text.substr(at, digits)));
  };
  DateTimeRecord dt;
  dt.year = number(0, 4);
  dt.month = number(5, 2);
  dt.day = number(8, 2);
  if (text.size() == 16) {
    dt.hour = number(11, 2);
    dt.minute = number(14, 2);
  }
  // A day that exists comes back from its day number unchanged.
  const DateTimeRecord back = DateFromDayNumber(DayNumberFromDate(dt.year, dt.month, dt.day));
  if (dt.year < 1980 || dt.year > 2107 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
      back.month != dt.month || back.day != dt.day || dt.hour > 23 || dt.minute > 59) {
    return false;
  }
  *stamp = PackStamp(dt);
  return true;
}

PackedStamp PackedNow(platform::Env& env) {
  const platform::LocalTime now = env.Now();
  DateTimeRecord dt;
  dt.year = now.year;
  dt.month = now.month;
  dt.day = now.day;
  dt.hour = now.hour;
  dt.minute = now.minute;
  dt.second = now.second;
  return PackStamp(dt);
}

// Only the digit and month positions are read; the separators may be
// anything. Negative or garbled fields still pack (with the wrapping sums).
PackedStamp StampFromLogText(const std::string& text) {
  DateTimeRecord dt;
  dt.hour = static_cast<uint16_t>(TextToInt(Chars(text, 12, 2)));
  dt.minute = static_cast<uint16_t>(TextToInt(Chars(text, 15, 2)));
  dt.second = static_cast<uint16_t>(TextToInt(Chars(text, 18, 2)));
  dt.day = static_cast<uint16_t>(TextToInt(Chars(text, 1, 2)));
  dt.year = FullYear(TextToInt(Chars(text, 8, 2)));
  dt.month = MonthFromText(Chars(text, 4, 3));
  return PackStamp(dt);
}

uint32_t DayNumberFromDate(uint32_t year, uint32_t month, uint32_t day) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  month -= 3;
  uint32_t hundreds = year / 100;
  uint32_t rest = year % 100;
  return (146097 * hundreds) / 4 + (1461 * rest) / 4 + (153 * month + 2) / 5 +
         day + 1721119;
}

// The inverse of DayNumberFromDate, step by step in 64 bits.
DateTimeRecord DateFromDayNumber(uint32_t dayNumber) {
  uint64_t j = std::max(dayNumber, kFirstDayNumber) - uint64_t{1721119};
  uint64_t hundreds = (4 * j - 1) / 146097;
  uint64_t d = (4 * j - 1 - 146097 * hundreds) / 4;
  uint64_t rest = (4 * d + 3) / 1461;
  d = (4 * d + 3 - 1461 * rest + 4) / 4;
  uint64_t month = (5 * d - 3) / 153;
  d = (5 * d - 3 - 153 * month + 5) / 5;
  uint64_t year = 100 * hundreds + rest;
  if (month < 10) {
    month += 3;
  } else {
    month -= 9;
    year += 1;
  }
  DateTimeRecord date;
  date.year = uint16_t(year);
  date.month = uint16_t(month);
  date.day = uint16_t(d);
  return date;
}

char UpperLetter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 'a' + 'A');
  switch (byte) {
    case 129: return static_cast<char>(154);  // ü Ü
    case 130: return static_cast<char>(144);  // é É
    case 132: return static_cast<char>(142);  // ä Ä
    case 134: return static_cast<char>(143);  // å Å
    case 135: return static_cast<char>(128);  // ç Ç
    case 145: return static_cast<char>(146);  // æ Æ
    case 148: return static_cast<char>(153);  // ö Ö
    case 155: return static_cast<char>(157);  // ¢ ¥ (ø Ø on other code pages)
    case 164: return static_cast<char>(165);  // ñ Ñ
    default: return c;
  }
}

}  // namespace qv::util
