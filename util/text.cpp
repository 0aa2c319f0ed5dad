#include "util/text.h"

#include <cstddef>

namespace qv::util {

namespace {

constexpr char kBlank = ' ';
constexpr char kDirSeparator = '\\';

}  // namespace

std::string FitText(std::string_view text, int width, char fill) {
  // Has to come before the casts: a negative width would turn into a huge size_t and resize would
  // ask for that many characters.
  if (width <= 0) return {};
  std::string fitted(text.substr(0, static_cast<size_t>(width)));
  fitted.resize(static_cast<size_t>(width), fill);
  return fitted;
}

std::string PadLeftTo(const std::string& text, char fill, int width) {
  if (width <= 0) return {};
  size_t w = static_cast<size_t>(width);
  if (text.size() >= w) return text.substr(0, w);
  return std::string(w - text.size(), fill) + text;
}

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    // Bytes from 128 up are negative where char is signed and above 'z' where it is not, so they
    // fall outside the range either way.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view TrimmedRight(std::string_view text) {
  const size_t last = text.find_last_not_of(kBlank);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string TrimRight(const std::string& text) { return std::string(TrimmedRight(text)); }

std::string_view TrimmedLeft(std::string_view text, char c) {
  const size_t first = text.find_first_not_of(c);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string TrimLeft(const std::string& text) { return std::string(TrimmedLeft(text)); }

std::string TrimBoth(const std::string& text) {
  return std::string(TrimmedRight(TrimmedLeft(text)));
}

std::string Chars(const std::string& text, int from, int count) {
  // A from of 0 must stop here, since from - 1 would become the largest size_t and substr would
  // throw. A count past the end needs no test because substr clips it.
  if (count < 1 || from < 1 || static_cast<size_t>(from) > text.size()) {
    return {};
  }
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count));
}

// Accepts blanks, an optional sign and at least one digit, nothing else.
// The magnitude is capped while it is read, so any number of digits is safe.
int16_t TextToInt(std::string_view text) {
  size_t i = text.find_first_not_of(kBlank);
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  const int32_t limit = negative ? 32768 : 32767;
  int32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) return 0;
  }
  return static_cast<int16_t>(negative ? -magnitude : magnitude);
}

bool ParseDecimalWord(std::string_view text, uint16_t* value) {
  // Five digits make at most 99999, which fits number, so the range test can wait until after the
  // loop. The caller's value is written only on success.
  if (text.empty() || text.size() > 5) return false;
  uint32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number > 0xFFFF) return false;
  *value = static_cast<uint16_t>(number);
  return true;
}

std::string IntToText(int32_t value) { return std::to_string(value); }

std::string Counted(uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool FileExists(platform::Env& env, const std::string& name) {
  // The search needs somewhere to put its entry, but only the result code is used; for a wildcard
  // one match is enough.
  platform::FindState state;
  return env.FindFirst(name, platform::kAttrAny, &state) == platform::kOk;
}

std::string_view DirPart(std::string_view path) {
  const size_t separator = path.rfind(kDirSeparator);
  return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string_view NamePart(std::string_view path) {
  const size_t separator = path.rfind(kDirSeparator);
  // When the path ends in a backslash, separator + 1 equals its length, which substr accepts and
  // answers with an empty name.
  return TrimmedRight(TrimmedLeft(
      separator == std::string_view::npos ? path : path.substr(separator + 1)));
}

std::string WithBackslash(const std::string& text) {
  return text.empty() || text.back() == kDirSeparator ? text : text + kDirSeparator;
}

}  // namespace qv::util
