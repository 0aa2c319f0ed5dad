#include "logscan/log_fields.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace qv::logscan {

std::string_view CharsFromTo(std::string_view line, int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, static_cast<int>(line.size()));
  if (first > last) return {};
  return line.substr(static_cast<size_t>(first - 1),
                     static_cast<size_t>(last - first + 1));
}

std::string_view CharsToEnd(std::string_view line, int first) {
  return CharsFromTo(line, first, static_cast<int>(line.size()));
}

int PosOf(std::string_view marker, std::string_view line) {
  const size_t at = line.find(marker);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// 1-based place of the last c, 0 when none; on a piece of a line, without
// copying it: it runs on every sent file's line.
int LastPosOf(char c, std::string_view line) {
  const size_t at = line.rfind(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

namespace {

// The date text as a stamp reads it: "Thu 14 Apr 94" loses its weekday;
// "14 Apr 94" stands.
std::string StampDay(const std::string& date) {
  std::string day = util::TrimBoth(date);
  if (day.size() != 9) day = CharsToEnd(day, 5);
  return day;
}

// Texts that mark a "Sent" line as mail or control traffic rather than a
// requested file.
constexpr std::array<std::string_view, 11> kNotRequestedFiles = {
    ".PKT", ".SU", ".MO", ".TU", ".WE", ".TH",
    ".FR",  ".SA", ".NO", ".TIC", ".REQ"};

}  // namespace

std::string LogTimeText(std::string_view line) {
  std::string time(CharsFromTo(line, 3, 10));
  if (!time.empty() && time[0] == ' ') time[0] = '0';
  return time;
}

std::string_view SentListEntry(std::string_view line) {
  size_t colon = line.find(':');
  for (int n = 1; n < 3 && colon != std::string_view::npos; ++n) colon = line.find(':', colon + 1);
  const size_t third = colon == std::string_view::npos ? line.size() : colon + 1;
  return CharsToEnd(line, static_cast<int>(third) - 1);
}

util::PackedStamp LogLineStamp(const std::string& date,
                               const std::string& time) {
  const std::string day = StampDay(date);
  std::string clock = time;
  if (clock.size() >= 6 && clock[5] == ':') {
    clock = std::string(CharsFromTo(clock, 1, 5)) + "." + std::string(CharsFromTo(clock, 7, 8));
  }
  return util::StampFromLogText(day + "  " + clock);
}

int LogTimeSecond(const std::string& time) {
  return util::TextToInt(util::Chars(time, 7, 2));
}

// A day of nine characters holds every place the date half of the stamp
// is read from; the time half is any 16 bits, and the stamps of one date
// half follow each other without a wrap, signed or not.
bool DateStampRange(const std::string& date, util::PackedStamp* first,
                    util::PackedStamp* last) {
  const std::string day = StampDay(date);
  if (day.size() != 9) return false;
  const uint32_t half = static_cast<uint32_t>(util::StampFromLogText(day + "  00:00.00")) &
                        0xFFFF0000u;
  *first = static_cast<util::PackedStamp>(half);
  *last = static_cast<util::PackedStamp>(half | 0xFFFFu);
  return true;
}

bool IsTimeLine(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == 0 || colon == 4;
}

// Each of those texts begins with a ".": one walk over the dots of the
// line rather than a search of the whole line for each.
bool IsSentFileLine(std::string_view line) {
  if (!Contains(line, "Sent")) return false;
  for (size_t dot = line.find('.'); dot != std::string_view::npos; dot = line.find('.', dot + 1)) {
    const std::string_view rest = line.substr(dot);
    if (std::any_of(kNotRequestedFiles.begin(), kNotRequestedFiles.end(),
                    [rest](std::string_view marker) { return rest.starts_with(marker); })) {
      return false;
    }
  }
  return true;
}

}  // namespace qv::logscan
