#include "logscan/log_tail.h"

#include <algorithm>
#include <vector>

#include "logscan/log_fields.h"
#include "logscan/log_lines.h"
#include "platform/run_end.h"
#include "platform/text_file.h"

namespace qv::logscan {

namespace {

using platform::CheckIo;

// The lines of the last kTailBytes of the file; none when the file is too
// large for a file position.
std::optional<std::vector<std::string>> ReadTailLines(platform::Env& env,
                                                      const std::string& workFile) {
  platform::Handle handle = platform::kNoHandle;
  CheckIo(env.OpenWorkFile(workFile, &handle), workFile);
  platform::TextReader reader(env);
  reader.Adopt(handle);
  uint32_t size = 0;
  const platform::DosError sizeCode = env.FileSize(handle, &size);
  if (sizeCode == platform::kAccessDenied) return std::nullopt;  // beyond 4 GiB
  CheckIo(sizeCode, workFile);
  const uint32_t start = size - std::min(size, kTailBytes);
  CheckIo(env.Seek(handle, start, platform::SeekFrom::kStart, nullptr), workFile);
  std::vector<std::string> lines;
  std::string line;
  bool atEnd = false;
  for (;;) {
    CheckIo(reader.ReadLine(&line, &atEnd, kLogLineLength), workFile);
    if (atEnd) break;
    lines.push_back(line);
  }
  CheckIo(reader.Close(), workFile);
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  return lines;
}

// A time line of the tail, as the skipping compares it.
struct TimeLine {
  util::PackedStamp stamp;
  int second;
  bool operator==(const TimeLine&) const = default;
};

}  // namespace

std::optional<LastLogLine> FindLastLogLine(platform::Env& env, const std::string& workFile,
                                           DateExtractor dateText, const std::string& scanDate) {
  const std::optional<std::vector<std::string>> lines = ReadTailLines(env, workFile);
  if (!lines) return std::nullopt;
  // The time lines from the first date line on; before it, under the date
  // the scan ended with, which is theirs only when no date line follows.
  std::vector<TimeLine> timeLines;
  std::string date = scanDate;
  bool dated = false;
  for (const std::string& line : *lines) {
    if (Contains(line, "----")) {
      if (!dated) timeLines.clear();
      dated = true;
      date = dateText(line);
    }
    if (!IsTimeLine(line)) continue;
    const std::string time = LogTimeText(line);
    timeLines.push_back({LogLineStamp(date, time), LogTimeSecond(time)});
  }
  if (timeLines.empty() || (!dated && scanDate.empty())) return std::nullopt;
  const TimeLine last = timeLines.back();
  if (last.second < 0 || last.second > 59) return std::nullopt;
  return LastLogLine{last.stamp, static_cast<uint16_t>(last.second),
                     static_cast<uint16_t>(std::count(timeLines.begin(), timeLines.end(), last))};
}

}  // namespace qv::logscan
