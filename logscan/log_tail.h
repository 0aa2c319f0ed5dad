// The last time line of the work copy, for the resume point: the next scan
// passes over the lines up to it by their place in the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "logscan/resume_stamp.h"
#include "logscan/scan_loop.h"
#include "platform/env.h"

namespace qv::logscan {

// How much of the end of the copy is read: a log ends in time lines, and
// the count of one second's lines stays within 16 bits (a time line and its
// line end take 2 bytes at the least).
inline constexpr uint32_t kTailBytes = 64 * 1024;
static_assert(kTailBytes / 2 + 1 <= UINT16_MAX);

// The last time line of the last kTailBytes of the work copy, split by the
// log's line rules (the first piece dropped when the tail begins inside the
// file: it may be the end of a line). Its date is that of the last "----"
// line before it (read with `dateText`); when the tail holds none,
// `scanDate`, the date the scan ended with (empty: not known). Its count
// is that of the time lines of the tail with its stamp and seconds, from
// the first "----" line of the tail on. None when the tail holds no time
// line, or its date is not known, or its seconds are not 0-59. A copy too
// large for the file positions of the Env (above 4 GiB) has none either.
// A failure to read ends the run by the run-time error rule.
std::optional<LastLogLine> FindLastLogLine(platform::Env& env, const std::string& workFile,
                                           DateExtractor dateText, const std::string& scanDate);

}  // namespace qv::logscan
