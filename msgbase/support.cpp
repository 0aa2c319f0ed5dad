/*
 * Converts between the byte layouts of message records, the texts shown or typed for them, and the
 * structures between. PutAddress and GetAddress must agree on one field layout, and a text built
 * by AddressToText reads back to the same address through ParseNodeAddress under either rule. The
 * stamp functions unpack first and then print each part through TwoDigits, while DateTimeOfTexts
 * goes the other way from text. Fixed fields are bounded by the size the caller passes, so that
 * size must be the field's real one.
 */
#include "msgbase/support.h"

#include <algorithm>
#include <cstring>

#include "util/record_bytes.h"

namespace qv::msgbase {

namespace {

std::string TwoDigits(int value) {
  // The remainder drops the century, so a year of 1998 gives "98" and 2005 gives "05".
  return util::PadLeftTo(std::to_string(value % 100), '0', 2);
}

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

// A part of an address text: 1 to 5 digits of at most 65535 after the
// blanks the rule allows, else 0.
uint16_t AddressPart(std::string_view text, AddressRule rule) {
  text = util::TrimmedLeft(text);
  // The board's rule keeps trailing blanks, and they make the number unreadable: "250 " gives 0
  // there but 250 in a stored address.
  if (rule == AddressRule::kStoredAddress) text = util::TrimmedRight(text);
  uint16_t word = 0;
  return util::ParseDecimalWord(text, &word) ? word : 0;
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
  // The caller provides 8 writable bytes; the offsets must stay the same as in GetAddress.
  util::PutWord(at, address.zone);
  util::PutWord(at + 2, address.net);
  util::PutWord(at + 4, address.node);
  util::PutWord(at + 6, address.point);
}

NetAddress GetAddress(const uint8_t* at) {
  return NetAddress{util::GetWord(at), util::GetWord(at + 2),
                    util::GetWord(at + 4), util::GetWord(at + 6)};
}

NetAddress ParseNodeAddress(std::string_view text, AddressRule rule) {
  constexpr size_t npos = std::string_view::npos;
  const bool stored = rule == AddressRule::kStoredAddress;
  std::string_view s = util::TrimmedRight(util::TrimmedLeft(text));
  // Without an "@", find gives npos and substr keeps the whole text. Blanks left in front of a
  // removed "@" are trimmed later by AddressPart.
  if (stored) s = s.substr(0, s.find('@'));
  const size_t colon = s.find(':');
  // Without a zone the net starts at the first character, so "250/1" gives net 250 and node 1.
  const size_t netStart = colon == npos ? 0 : colon + 1;
  // Where the "/" is looked for, and without one the node: after the ":"
  // in a stored address, in the whole text in the board's (where a "/"
  // before the ":" leaves the net empty).
  const size_t from = stored ? netStart : 0;
  const size_t slash = s.find('/', from);
  NetAddress address;
  if (colon != npos) address.zone = AddressPart(s.substr(0, colon), rule);
  // A "/" before the ":" would make the unsigned length below wrap around. In "1/2:3" under the
  // board's rule slash is 1 and netStart is 4, so the net is skipped.
  if (slash != npos && slash >= netStart) {
    address.net = AddressPart(s.substr(netStart, slash - netStart), rule);
  }
  const std::string_view node = slash != npos ? s.substr(slash + 1) : s.substr(from);
  const size_t dot = node.find('.');
  // Only the first "." divides node from point: "1.2.3" gives node 1, and the point text "2.3" is
  // no number, so point 0.
  address.node = AddressPart(node.substr(0, dot), rule);
  if (dot != npos) address.point = AddressPart(node.substr(dot + 1), rule);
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
  // Positions count from 1, so month and day sit at 1 and 4 of "MM-DD-YY", as hour and minute do
  // in "HH:MM". Trimming on the right lets "5 " read as 5.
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
    // Counting starts at 1, so an n of 0 or less matches no word and the result is empty.
    if (++count == n) {
      std::string word = text.substr(start, i - start);
      // Only the character directly before the word counts: in "a;b c" word 2 is ";b", but in "a;
      // b" it is "b".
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
  // Upper-casing keeps the length, so a position found here is also valid in result.
  std::string upper = util::UpperCase(result);
  bool fullYear = upper.find("YYYY") != std::string::npos;
  std::string year = util::PadLeftTo(std::to_string(date.year), '0', 4);
  if (!fullYear) year = TwoDigits(date.year);
  std::string hour = std::to_string(date.hour % 100);
  // The hour is padded with a blank, unlike the other numbers: "HH:II" at 5:07 gives " 5:07".
  if (hour.size() < 2) hour = " " + hour;
  const std::pair<const char*, std::string> tokens[] = {
      {"DD", TwoDigits(date.day)},     {"YY", year},
      {"MM", TwoDigits(date.month)},   {"HH", hour},
      {"SS", TwoDigits(date.second)},  {"II", TwoDigits(date.minute)},
      {"NNN", util::MonthAbbrev(date.month)}};
  // Each token is filled once, at its first place in the mask; a second "DD" stays as text. "YY"
  // also finds the start of "YYYY", where the four-digit year then covers all four letters.
  for (const auto& [token, value] : tokens) {
    size_t at = upper.find(token);
    if (at == std::string::npos) continue;
    // Removing and inserting the same n characters keeps the result's length, so the positions in
    // upper stay right for later tokens.
    size_t n = std::min(value.size(), result.size() - at);
    result.replace(at, n, value, 0, n);
  }
  return result;
}

std::string TextFromFixed(const uint8_t* field, size_t size) {
  const void* nul = std::memchr(field, 0, size);
  // A field filled to its last byte has no NUL and gives all size bytes.
  size_t length = nul ? static_cast<const uint8_t*>(nul) - field : size;
  return std::string(reinterpret_cast<const char*>(field), length);
}

void TextToFixed(const std::string& text, size_t size, uint8_t* field) {
  // With size 0 the unsigned size - 1 below would wrap to a huge length.
  if (size == 0) return;
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

}  // namespace qv::msgbase
