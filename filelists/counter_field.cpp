#include "filelists/counter_field.h"

#include <algorithm>
#include <cstdint>

#include "util/text.h"

namespace qv::filelists {

namespace {

// Digits a counter may have before it is left alone as some other text.
constexpr size_t kMaxCounterDigits = 9;

bool Occurs(const std::string& name, const std::string& line) {
  return !name.empty() && line.find(name) != std::string::npos;
}

// "[dd]": a leading "0" leaves one digit; a text that is not a number counts
// as 0; the result gets a "0" in front when it is 9 or less.
std::string RaiseTwoCharacters(const std::string& line, size_t first) {
  const std::string counter =
      line[first] == '0' ? line.substr(first + 1, 1) : line.substr(first, 2);
  const int raised = util::TextToInt(counter) + 1;
  std::string text = util::IntToText(static_cast<int16_t>(raised));
  if (raised <= 9) text = "0" + text;
  return line.substr(0, first) + text + line.substr(first + 2);
}

}  // namespace

std::string RaiseCounter(const std::string& line) {
  const size_t open = line.find('[');
  if (open == std::string::npos) return line;
  const size_t close = line.find(']', open + 1);
  if (close == std::string::npos) return line;
  const size_t first = open + 1;
  const size_t width = close - first;
  if (width == 2) return RaiseTwoCharacters(line, first);
  if (width == 0 || width > kMaxCounterDigits) return line;
  uint64_t value = 0;
  for (size_t i = first; i < close; ++i) {
    if (line[i] < '0' || line[i] > '9') return line;
    value = value * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  std::string text = std::to_string(value + 1);
  if (text.size() < 2) text = "0" + text;
  return line.substr(0, first) + text + line.substr(close);
}

std::string RaiseMatches(const std::string& line,
                         const std::vector<std::string>& names,
                         const std::vector<std::string>& distinct) {
  // Until a name matches, the line does not change, so a line that no
  // name matches as it stands is left as it is.
  if (std::none_of(distinct.begin(), distinct.end(),
                   [&line](const std::string& name) { return Occurs(name, line); })) {
    return line;
  }
  std::string raised = line;
  for (const std::string& name : names) {
    if (Occurs(name, raised)) raised = RaiseCounter(raised);
  }
  return raised;
}

}  // namespace qv::filelists
