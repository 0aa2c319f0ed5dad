/*
 * Keeps the resume point in a file named after the configuration file. Reading fetches at most 16
 * bytes, closes the file and decodes them; writing encodes the whole record and passes it to a
 * replacement file. A missing file is an ordinary answer of false, while an I/O error goes to the
 * run-time error rule with the file's name.
 */
#include "logscan/resume_stamp.h"

#include <algorithm>

#include "platform/replace_file.h"
#include "platform/run_end.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::logscan {

namespace {

// Needs a pointer to the start of a full 16-byte record, since the offsets count the stamp before
// the marker.
std::optional<LastLogLine> DecodeLastLine(const uint8_t* bytes) {
  if (!std::equal(kLastLineMarker.begin(), kLastLineMarker.end(), bytes + kMarkerOffset)) {
    return std::nullopt;
  }
  LastLogLine last;
  last.stamp = static_cast<util::PackedStamp>(util::GetLong(bytes + kLastStampOffset));
  last.second = util::GetWord(bytes + kLastSecondOffset);
  last.count = util::GetWord(bytes + kLastCountOffset);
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
  // Zero padding keeps the fixed offsets readable for short input; bytes past the sixteenth are
  // ignored.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kResumePointSize), record.begin());
  ResumePoint point;
  point.stamp = static_cast<util::PackedStamp>(util::GetLong(record.data()));
  if (bytes.size() >= kResumePointSize) point.last = DecodeLastLine(record.data());
  return point;
}

std::string ResumeStampName(const std::string& configFileName) {
  const size_t separator = configFileName.find_last_of("\\/:");
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = configFileName.rfind('.');
  // In C:\CFG.D\QV the name starts at 9 and the dot is at 6, so the dot belongs to the directory;
  // in .CFG both are 0. Either way .DAT is appended.
  if (dot != std::string::npos && dot > nameStart) {
    const std::string stamp = configFileName.substr(0, dot) + ".DAT";
    // A configuration file that is itself a .DAT file must not be
    // overwritten by the stamp.
    if (util::UpperCase(stamp) != util::UpperCase(configFileName)) return stamp;
  }
  return configFileName + ".DAT";
}

bool ReadResumePoint(platform::Env& env, const std::string& name, ResumePoint* point) {
  if (!util::FileExists(env, name)) return false;
  platform::Handle file = platform::kNoHandle;
  platform::CheckIo(env.Open(name, platform::kOpenRead, &file), name);
  std::array<char, kResumePointSize> bytes{};
  uint32_t got = 0;
  platform::DosError code = env.Read(file, bytes.data(), kResumePointSize, &got);
  const platform::DosError closed = env.Close(file);
  // Checked only after the close, so that a failed read does not leave the handle open; when both
  // fail, the read's error is reported.
  platform::CheckIo(code != platform::kOk ? code : closed, name);
  // A file of 0 to 3 bytes stops here, before *point is written.
  if (got < kStampSize) platform::RuntimeError(platform::kReadPastEnd, name);
  *point = DecodeResumePoint({bytes.data(), got});
  return true;
}

void WriteResumePoint(platform::Env& env, const std::string& name, const ResumePoint& point) {
  platform::FileReplacement file(env, name);
  platform::DosError code = file.Begin();
  // Each step runs only if the one before it succeeded, so Finish is not reached with a record
  // that failed to write.
  if (code == platform::kOk) code = file.Write(EncodeResumePoint(point));
  if (code == platform::kOk) code = file.Finish();
  // The old point stays; the half-made one is gone.
  if (code != platform::kOk) platform::RuntimeError(code, name);
}

}  // namespace qv::logscan
