// The download counter of a files.bbs line (the text between the line's
// first "[" and the next "]") and the test of which lines to raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::filelists {

// The line with its counter raised by one. A two-character field goes by
// the list's own rule: "[07]" to "[08]", "[99]" to "[100]", a non-number
// such as "[x5]" to "[01]". A field of one or of three to nine digits is
// the number plus one with at least two digits ("[7]" to "[08]", "[100]"
// to "[101]"). Any other line (no "[", no "]" behind it, an empty field,
// a longer text or one that is not a number) comes back unchanged.
std::string RaiseCounter(const std::string& line);
// The counter field of a line without its brackets ("07" of "[07]"); empty
// for a line without one.
std::string CounterOf(const std::string& line);

// A name of the sent list and how many times in a row it was sent: a file
// that many systems request comes up many times, and each sending raises
// its counter once.
struct SentName {
  std::string name;
  uint32_t times = 1;
};

// Whether any of a set of names occurs in a line, at a cost that grows with
// the line and the number of different name lengths, not with the number
// of names: one pass of a rolling hash over the line per length, and an
// exact comparison where a hash matches. Empty names occur nowhere.
class NameSet {
 public:
  explicit NameSet(const std::vector<SentName>& names);
  bool AnyOccursIn(std::string_view line) const;

 private:
  struct SameLength {
    size_t length = 0;
    uint64_t leavingFactor = 1;  // the hash weight of a window's first byte
    std::vector<uint64_t> filter;  // one bit per hash slot
    int slotShift = 0;
    std::vector<std::pair<uint64_t, std::string>> names;  // sorted by hash
  };
  bool Holds(const SameLength& group, uint64_t hash, std::string_view window) const;

  std::vector<SameLength> byLength_;
};

// The line after one raise per sending of each name, in order, while the
// name occurs in the line as it stands at that point (case-sensitive
// substring test; an empty name occurs nowhere). `set` holds the same
// names; a line that none of them matches as it stands is returned at
// once, since without a match the line never changes.
std::string RaiseMatches(const std::string& line, const std::vector<SentName>& names,
                         const NameSet& set);

}  // namespace qv::filelists
