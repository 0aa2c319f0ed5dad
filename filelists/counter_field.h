// The download counter of a files.bbs line: the text between the line's
// first "[" and the next "]".
#pragma once

#include <string>
#include <vector>

namespace qv::filelists {

// The line with its counter raised by one. A two-character field goes by
// the list's own rule: "[07]" to "[08]", "[99]" to "[100]", a non-number
// such as "[x5]" to "[01]". A field of one or of three to nine digits is
// the number plus one with at least two digits ("[7]" to "[08]", "[100]"
// to "[101]"). Any other line (no "[", no "]" behind it, an empty field,
// a longer text or one that is not a number) comes back unchanged.
std::string RaiseCounter(const std::string& line);

// The line after one raise per name, in order, for every name that occurs
// in the line as it stands at that point (case-sensitive substring test;
// an empty name occurs nowhere). `distinct` holds the same names without
// repeats and makes the common case, a line that none of them matches,
// one test per name.
std::string RaiseMatches(const std::string& line,
                         const std::vector<std::string>& names,
                         const std::vector<std::string>& distinct);

}  // namespace qv::filelists
