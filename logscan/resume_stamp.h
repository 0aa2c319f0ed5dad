// The resume stamp file: where the previous scan of the mailer log ended.
// It lives next to the configuration file; the scan starts from what it
// holds, and the run writes it when the scan's period is in its journal.
//
// A typed file of 4-byte records. The first is the packed stamp of the
// scan's end, the only record older readers of the file use. The next
// three hold the last time line of the log the scan copied, so that the
// next scan tells the lines it has seen by their place in the log: their
// times cannot, for the mailer may log lines in the same second before and
// after a copy, and a clock that was wrong puts the scan's end anywhere.
//
//   offset  size
//    0      4     stamp of the scan's end (packed, little-endian)
//    4      4     marker 'Q' 'V' 'L' 1
//    8      4     packed stamp of the last time line
//   12      2     its seconds, 0-59
//   14      2     how many time lines of the copy have its date and time
//                 (itself included, so at least 1)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "util/dates.h"

namespace qv::logscan {

inline constexpr size_t kStampSize = 4;
inline constexpr size_t kMarkerOffset = 4;
inline constexpr size_t kLastStampOffset = 8;
inline constexpr size_t kLastSecondOffset = 12;
inline constexpr size_t kLastCountOffset = 14;
inline constexpr size_t kResumePointSize = 16;
inline constexpr std::array<uint8_t, 4> kLastLineMarker = {'Q', 'V', 'L', 1};

// The last time line of a log: its stamp (LogLineStamp of its date and
// time) and seconds tell it apart from the lines before it, the count from
// the lines of the same second.
struct LastLogLine {
  util::PackedStamp stamp = 0;
  uint16_t second = 0;  // 0-59
  uint16_t count = 1;   // at least 1
  bool operator==(const LastLogLine&) const = default;
};

struct ResumePoint {
  util::PackedStamp stamp = 0;      // the scan's end
  std::optional<LastLogLine> last;  // none: the stamp alone counts
  bool operator==(const ResumePoint&) const = default;
};

// A point before every line of any log, for a scan of the whole log (an
// import of its past): the skipping ends at the first date line, and the
// main loop starts with the line after it. No stamp file holds it.
inline constexpr ResumePoint kBeforeEveryLine{INT32_MIN, std::nullopt};

// The file's bytes: 4 without a last line, 16 with one.
std::string EncodeResumePoint(const ResumePoint& point);
// The point the bytes of a file hold; at least kStampSize of them. An
// extension cut short, with another marker, or with a second above 59 or a
// count of 0 is not the last line of a scan: the stamp alone is read.
ResumePoint DecodeResumePoint(std::string_view bytes);

// The configuration file's path with the extension of its last component
// replaced by "DAT", or "DAT" appended when it has none: C:\CFG\QV.CFG
// keeps its stamp in C:\CFG\QV.DAT. A dot in a directory name does not
// count, and neither does the leading dot of a hidden name. A configuration
// file whose extension is DAT keeps its stamp in its name + ".DAT".
std::string ResumeStampName(const std::string& configFileName);

// The point of the resume stamp file (DecodeResumePoint); false when there
// is none. A file shorter than one stamp ends the run with the
// read-past-end error (100).
bool ReadResumePoint(platform::Env& env, const std::string& name, ResumePoint* point);
// Writes the stamp file whole or not at all: a new file beside it is
// written, forced to disk and put in its place in one step, so a failure
// (run-time error rule) leaves the previous point as it was.
void WriteResumePoint(platform::Env& env, const std::string& name, const ResumePoint& point);

}  // namespace qv::logscan
