// Where the previous scan of the mailer log ended: the record of the
// resume stamp file.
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

// The file's bytes: 4 without a last line, 16 with one.
std::string EncodeResumePoint(const ResumePoint& point);
// The point the bytes of a file hold; at least kStampSize of them. An
// extension cut short, with another marker, or with a second above 59 or a
// count of 0 is not the last line of a scan: the stamp alone is read.
ResumePoint DecodeResumePoint(std::string_view bytes);

}  // namespace qv::logscan
