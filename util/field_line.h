// A line of fields as the work files keep them: the fields separated by a
// tab, each able to hold any byte. The separator, the line ends and the
// escape itself are written as %XX.
#pragma once

#include <string>
#include <vector>

namespace qv::util {

std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string> SplitFields(const std::string& line);

}  // namespace qv::util
