/*
 * Converts a resume point to the bytes of its record and back, purely in memory. The encoder picks
 * the 4- or 16-byte form by whether there is a last line; the decoder pads or cuts its input to 16
 * bytes, reads the stamp and then tries the rest. A doubtful extension costs only the last line,
 * not the stamp.
 */
#include "logscan/resume_point.h"

#include <algorithm>

#include "util/record_bytes.h"

namespace qv::logscan {

namespace {

std::optional<LastLogLine> DecodeLastLine(const uint8_t* bytes) {
  if (!std::equal(kLastLineMarker.begin(), kLastLineMarker.end(), bytes + kMarkerOffset)) {
    return std::nullopt;
  }
  LastLogLine last;
  last.stamp = static_cast<util::PackedStamp>(util::GetLong(bytes + kLastStampOffset));
  last.second = util::GetWord(bytes + kLastSecondOffset);
  last.count = util::GetWord(bytes + kLastCountOffset);
  // A count of 0 could not be matched by a reader that counts equal lines from 1.
  if (last.second > 59 || last.count == 0) return std::nullopt;
  return last;
}

}  // namespace

std::string EncodeResumePoint(const ResumePoint& point) {
  std::array<uint8_t, kResumePointSize> bytes{};
  util::PutLong(bytes.data(), static_cast<uint32_t>(point.stamp));
  if (!point.last) return std::string(bytes.begin(), bytes.begin() + kStampSize);
  std::copy(kLastLineMarker.begin(), kLastLineMarker.end(), bytes.begin() + kMarkerOffset);
  util::PutLong(bytes.data() + kLastStampOffset, static_cast<uint32_t>(point.last->stamp));
  util::PutWord(bytes.data() + kLastSecondOffset, point.last->second);
  util::PutWord(bytes.data() + kLastCountOffset, point.last->count);
  return std::string(bytes.begin(), bytes.end());
}

ResumePoint DecodeResumePoint(std::string_view bytes) {
  std::array<uint8_t, kResumePointSize> record{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), kResumePointSize), record.begin());
  ResumePoint point;
  point.stamp = static_cast<util::PackedStamp>(util::GetLong(record.data()));
  // Tests the input's size, since the padded record always has 16 bytes: 15 bytes yield the stamp
  // alone.
  if (bytes.size() >= kResumePointSize) point.last = DecodeLastLine(record.data());
  return point;
}

}  // namespace qv::logscan
