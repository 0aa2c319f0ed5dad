#include "filelists/counter_field.h"

#include <algorithm>
#include <cstdint>

#include "util/text.h"

namespace qv::filelists {

namespace {

// Digits a counter may have before it is left alone as some other text.
constexpr size_t kMaxCounterDigits = 9;

// The rolling hash of name-length windows (wrapping arithmetic) and the
// mixer that spreads it over the filter's slots.
constexpr uint64_t kHashBase = 0x100000001B3ULL;
constexpr uint64_t kSlotMixer = 0x9E3779B97F4A7C15ULL;

uint64_t HashOf(std::string_view text) {
  uint64_t hash = 0;
  for (char c : text) hash = hash * kHashBase + static_cast<uint8_t>(c);
  return hash;
}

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

// Where the counter field of a line lies: the places of its "[" and "]";
// false when it has none.
bool FindCounter(const std::string& line, size_t* open, size_t* close) {
  *open = line.find('[');
  if (*open == std::string::npos) return false;
  *close = line.find(']', *open + 1);
  return *close != std::string::npos;
}

}  // namespace

std::string CounterOf(const std::string& line) {
  size_t open = 0, close = 0;
  return FindCounter(line, &open, &close) ? line.substr(open + 1, close - open - 1) : "";
}

std::string RaiseCounter(const std::string& line) {
  size_t open = 0, close = 0;
  if (!FindCounter(line, &open, &close)) return line;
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

NameSet::NameSet(const std::vector<SentName>& names) {
  for (const SentName& sent : names) {
    const std::string& name = sent.name;
    if (name.empty()) continue;
    auto group = std::find_if(byLength_.begin(), byLength_.end(),
                              [&name](const SameLength& g) { return g.length == name.size(); });
    if (group == byLength_.end()) {
      byLength_.push_back(SameLength{});
      group = byLength_.end() - 1;
      group->length = name.size();
      for (size_t i = 1; i < name.size(); ++i) group->leavingFactor *= kHashBase;
    }
    group->names.emplace_back(HashOf(name), name);
  }
  for (SameLength& group : byLength_) {
    std::sort(group.names.begin(), group.names.end());
    // At least 64 slots per name, so that few windows get past the filter.
    int bits = 12;
    while ((size_t{1} << bits) < group.names.size() * 64) ++bits;
    group.slotShift = 64 - bits;
    group.filter.assign((size_t{1} << bits) / 64, 0);
    for (const auto& [hash, name] : group.names) {
      const uint64_t slot = (hash * kSlotMixer) >> group.slotShift;
      group.filter[slot / 64] |= uint64_t{1} << (slot % 64);
    }
  }
}

// Behind the filter: whether a name with this hash is the window itself.
bool NameSet::Holds(const SameLength& group, uint64_t hash, std::string_view window) const {
  auto it = std::lower_bound(group.names.begin(), group.names.end(),
                             std::make_pair(hash, std::string()));
  for (; it != group.names.end() && it->first == hash; ++it) {
    if (it->second == window) return true;
  }
  return false;
}

bool NameSet::AnyOccursIn(std::string_view line) const {
  for (const SameLength& group : byLength_) {
    if (line.size() < group.length) continue;
    const uint64_t* filter = group.filter.data();
    uint64_t hash = HashOf(line.substr(0, group.length));
    for (size_t at = 0;; ++at) {
      const uint64_t slot = (hash * kSlotMixer) >> group.slotShift;
      if ((filter[slot / 64] >> (slot % 64) & 1) != 0 &&
          Holds(group, hash, line.substr(at, group.length))) {
        return true;
      }
      if (at + group.length == line.size()) break;
      hash = (hash - static_cast<uint8_t>(line[at]) * group.leavingFactor) * kHashBase +
             static_cast<uint8_t>(line[at + group.length]);
    }
  }
  return false;
}

// A sending whose name no longer occurs leaves the line as it is, and so
// does every later sending of that name.
std::string RaiseMatches(const std::string& line, const std::vector<SentName>& names,
                         const NameSet& set) {
  if (!set.AnyOccursIn(line)) return line;
  std::string raised = line;
  for (const SentName& sent : names) {
    for (uint32_t i = 0; i < sent.times && Occurs(sent.name, raised); ++i) {
      raised = RaiseCounter(raised);
    }
  }
  return raised;
}

}  // namespace qv::filelists
