#include "msgbase/support.h"

#include <algorithm>
#include <cstring>

#include "util/record_bytes.h"

namespace qv::msgbase {

namespace {

std::string TwoDigits(int value) {
  return util::PadLeftTo(std::to_string(value % 100), '0', 2);
}

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

// Leading blanks skipped, then decimal digits only, up to 65535; else 0.
uint16_t WordOfAddress(const std::string& text) {
  uint16_t word = 0;
  return util::ParseDecimalWord(util::TrimLeft(text), &word) ? word : 0;
}

// A decimal number of 0 to 65535, blanks around it allowed.
bool AddressWord(const std::string& text, uint16_t* word) {
  return util::ParseDecimalWord(util::TrimBoth(text), word);
}

}  // namespace

std::string AddressToText(const NetAddress& address) {
  std::string text = std::to_string(address.zone);
  text += ':';
  text += std::to_string(address.net);
  text += '/';
  text += std::to_string(address.node);
  if (address.point != 0) {
    text += '.';
    text += std::to_string(address.point);
  }
  return text;
}

void PutAddress(uint8_t* at, const NetAddress& address) {
  util::PutWord(at, address.zone);
  util::PutWord(at + 2, address.net);
  util::PutWord(at + 4, address.node);
  util::PutWord(at + 6, address.point);
}

NetAddress GetAddress(const uint8_t* at) {
  return NetAddress{util::GetWord(at), util::GetWord(at + 2),
                    util::GetWord(at + 4), util::GetWord(at + 6)};
}

NetAddress ParseNodeAddress(const std::string& text) {
  std::string s = util::TrimBoth(text);
  int colon = static_cast<int>(s.find(':') + 1);  // npos + 1 == 0
  int slash = static_cast<int>(s.find('/') + 1);
  std::string node = util::Chars(s, slash + 1, static_cast<int>(s.size()) - slash);
  NetAddress address;
  address.zone = WordOfAddress(util::Chars(s, 1, colon - 1));
  address.net = WordOfAddress(util::Chars(s, colon + 1, slash - colon - 1));
  size_t dot = node.find('.');
  address.node = WordOfAddress(node.substr(0, dot));
  if (dot != std::string::npos) {
    address.point = WordOfAddress(node.substr(dot + 1));
  }
  return address;
}

NetAddress NetAddressFromText(const std::string& text,
                              const NetAddress& defaultAddress, bool* ok) {
  std::string t = util::TrimBoth(util::UpperCase(text));
  t = t.substr(0, t.find('@'));
  NetAddress address = defaultAddress;
  bool good = true;
  size_t at = t.find(':');
  if (at != std::string::npos) {
    good = AddressWord(t.substr(0, at), &address.zone) && good;
    t = t.substr(at + 1);
  }
  at = t.find('/');
  if (at != std::string::npos) {
    good = AddressWord(t.substr(0, at), &address.net) && good;
    t = t.substr(at + 1);
  }
  address.point = 0;
  at = t.find('.');
  if (at != std::string::npos) {
    if (!AddressWord(t.substr(at + 1), &address.point)) address.point = 0;
    t = t.substr(0, at);
  }
  t = util::TrimBoth(t);
  if (!t.empty()) good = AddressWord(t, &address.node) && good;
  if (ok) *ok = good;
  return address;
}

std::string PackedToDateText(int32_t stamp) {
  DateTimeRecord dt = util::UnpackStamp(stamp);
  return TwoDigits(dt.month) + "-" + TwoDigits(dt.day) + "-" +
         TwoDigits(dt.year);
}

std::string PackedToTimeText(int32_t stamp) {
  DateTimeRecord dt = util::UnpackStamp(stamp);
  return TwoDigits(dt.hour) + ":" + TwoDigits(dt.minute) + ":" +
         TwoDigits(dt.second);
}

DateTimeRecord DateTimeOfTexts(const std::string& date, const std::string& time) {
  auto field = [](const std::string& text, int from) {
    return static_cast<uint16_t>(util::TextToInt(util::TrimmedRight(util::Chars(text, from, 2))));
  };
  DateTimeRecord record;
  record.year = util::FullYear(util::TextToInt(util::TrimmedRight(util::Chars(date, 7, 2))));
  record.month = field(date, 1);
  record.day = field(date, 4);
  record.hour = field(time, 1);
  record.minute = field(time, 4);
  return record;
}

std::string WordOfText(const std::string& text, int n) {
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWordSeparator(text[i])) ++i;
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && !IsWordSeparator(text[i])) ++i;
    if (++count == n) {
      std::string word = text.substr(start, i - start);
      return start > 0 && text[start - 1] == ';' ? ";" + word : word;
    }
  }
  return {};
}

// Every token is looked for in the upper-cased mask as given, never in
// the result being filled, and its value overwrites the result in place
// (never past the mask's end).
std::string FormatDateMask(const DateTimeRecord& date,
                           const std::string& mask) {
  std::string result = mask.substr(0, 15);
  std::string upper = util::UpperCase(result);
  bool fullYear = upper.find("YYYY") != std::string::npos;
  std::string year = util::PadLeftTo(std::to_string(date.year), '0', 4);
  if (!fullYear) year = TwoDigits(date.year);
  std::string hour = std::to_string(date.hour % 100);
  if (hour.size() < 2) hour = " " + hour;
  const std::pair<const char*, std::string> tokens[] = {
      {"DD", TwoDigits(date.day)},     {"YY", year},
      {"MM", TwoDigits(date.month)},   {"HH", hour},
      {"SS", TwoDigits(date.second)},  {"II", TwoDigits(date.minute)},
      {"NNN", util::MonthAbbrev(date.month)}};
  for (const auto& [token, value] : tokens) {
    size_t at = upper.find(token);
    if (at == std::string::npos) continue;
    size_t n = std::min(value.size(), result.size() - at);
    result.replace(at, n, value, 0, n);
  }
  return result;
}

std::string TextFromFixed(const uint8_t* field, size_t size) {
  const void* nul = std::memchr(field, 0, size);
  size_t length = nul ? static_cast<const uint8_t*>(nul) - field : size;
  return std::string(reinterpret_cast<const char*>(field), length);
}

void TextToFixed(const std::string& text, size_t size, uint8_t* field) {
  if (size == 0) return;
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

}  // namespace qv::msgbase
