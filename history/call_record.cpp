/*
 * Turns one request of a mailer's log into the call record the history stores, and decides which
 * requested names the files sent answer. CallOfRequest parses date and time into one local record
 * first, so a request it refuses leaves the caller's record untouched. It then splits the address
 * from the system's name, converts the texts to UTF-8 and hands the filled record to MarkMetNames.
 * The helpers keep no state between calls.
 */
#include <cctype>
#include <cstdlib>

#include "history/history_db.h"
#include "platform/dos_path.h"
#include "util/cp437.h"
#include "util/dates.h"
#include "util/text.h"

namespace qv::history {

namespace {

// Only blanks separate words, and a run of them yields no empty word, so a day padded as " 1 Dec
// 26" still gives three.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    const size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end;
  }
  return words;
}

bool AllDigits(const std::string& text) {
  // Without this the loop would accept an empty text as a number.
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int MonthOf(const std::string& word) {
  for (int month = 1; month <= 12; ++month) {
    if (util::UpperCase(word) == util::UpperCase(util::MonthAbbrev(month))) return month;
  }
  // 0 is no month; ParseLogDate refuses it.
  return 0;
}

// "Mon 21 Dec 26" or "21 Dec 26" (a year of two digits by the system's
// rule, or of four).
bool ParseLogDate(const std::string& date, util::DateTimeRecord* out) {
  std::vector<std::string> words = Words(date);
  // Four words mean a leading weekday, which is dropped without being checked.
  if (words.size() == 4) words.erase(words.begin());
  if (words.size() != 3 || !AllDigits(words[0]) || !AllDigits(words[2])) return false;
  const int day = std::atoi(words[0].c_str());
  const int month = MonthOf(words[1]);
  const int year = std::atoi(words[2].c_str());
  out->year = words[2].size() == 2 ? util::FullYear(year) : static_cast<uint16_t>(year);
  out->month = static_cast<uint16_t>(month);
  out->day = static_cast<uint16_t>(day);
  // Converting to a day number and back exposes a day the month lacks: 30 Feb does not come back
  // as 30 Feb.
  const util::DateTimeRecord back =
      util::DateFromDayNumber(util::DayNumberFromDate(out->year, month, day));
  return month != 0 && words[2].size() <= 4 && back.day == day && back.month == month;
}

// "HH:MM:SS".
bool ParseLogTime(const std::string& time, util::DateTimeRecord* out) {
  // The fixed width makes the hour's leading zero compulsory: "9:05:06" is refused.
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
  const std::string parts[] = {time.substr(0, 2), time.substr(3, 2), time.substr(6, 2)};
  for (const std::string& part : parts) {
    if (!AllDigits(part)) return false;
  }
  out->hour = static_cast<uint16_t>(std::atoi(parts[0].c_str()));
  out->minute = static_cast<uint16_t>(std::atoi(parts[1].c_str()));
  out->second = static_cast<uint16_t>(std::atoi(parts[2].c_str()));
  return out->hour < 24 && out->minute < 60 && out->second < 60;
}

// A FidoNet address such as 2:250/1.3 or 1:234/567@fidonet.
bool IsAddress(const std::string& word) {
  const size_t colon = word.find(':');
  const size_t slash = word.find('/');
  return colon != std::string::npos && slash != std::string::npos && colon > 0 &&
         slash > colon + 1 && slash + 1 < word.size() &&
         std::isdigit(static_cast<unsigned char>(word[slash + 1]));
}

// A name a mailer may answer with files of other names (FILES).
bool MayBeMagicName(const std::string& name) {
  return name.find_first_of("*?.") == std::string::npos;
}

bool Answers(const std::string& requested, const std::string& sentName) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  const std::string file = sentName.substr(sentName.find_last_of("\\/:") + 1);
  std::string pattern = requested;
  if (pattern.find('.') == std::string::npos) pattern += ".*";
  return platform::MatchesDosPattern(file, pattern);
}

}  // namespace

bool CallOfRequest(const logscan::RequestRecord& request, CallRecord* call) {
  util::DateTimeRecord at;
  if (!ParseLogDate(request.date, &at) || !ParseLogTime(request.time, &at)) return false;
  // 24 Dec 2026 09:05:06 becomes 20261224090506; the ull factor keeps the product in 64 bits, as
  // it does not fit 32.
  call->at = ((at.year * 100ull + at.month) * 100 + at.day) * 1000000 +
             (at.hour * 100 + at.minute) * 100 + at.second;
  const std::string system = util::TrimBoth(request.system);
  const size_t blank = system.find(' ');
  const std::string first = system.substr(0, blank);
  call->address = IsAddress(first) ? util::DosTextToUtf8(first) : std::string();
  const std::string name = blank == std::string::npos ? "" : system.substr(blank);
  // "2:250/1 Some BBS" gives that address and "Some BBS"; when the first word is no address, the
  // whole text is the name.
  call->system = util::DosTextToUtf8(call->address.empty() ? system : util::TrimBoth(name));
  call->sysop = util::DosTextToUtf8(util::TrimBoth(request.sysop));
  call->requested.clear();
  for (const std::string& name : request.requested) {
    call->requested.push_back({util::DosTextToUtf8(name), false});
  }
  call->sent.clear();
  for (const logscan::SentFile& file : request.sent) {
    call->sent.push_back({util::DosTextToUtf8(file.name), util::DosTextToUtf8(file.entry)});
  }
  // Needs both lists filled and every met still false, since it only ever sets the flag.
  MarkMetNames(call);
  return true;
}

void MarkMetNames(CallRecord* call) {
  bool unclaimedFile = false;
  for (const logscan::SentFile& file : call->sent) {
    bool claimed = false;
    for (CallRecord::Name& name : call->requested) {
      // No break here: one file may answer several requested names.
      if (Answers(name.name, file.name)) claimed = name.met = true;
    }
    unclaimedFile = unclaimedFile || !claimed;
  }
  // Waits for the first pass to end, as any file may turn out unclaimed. With FILES and QV*.ZIP
  // requested, QV1.ZIP and LIST.TXT sent, LIST.TXT is unclaimed and so FILES is met. One such file
  // meets every plain name still open.
  for (CallRecord::Name& name : call->requested) {
    if (!name.met && unclaimedFile && MayBeMagicName(name.name)) name.met = true;
  }
}

}  // namespace qv::history
