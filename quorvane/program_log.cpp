/*
 * Builds the log's lines and appends them through one handle, which is also the open or closed
 * state. Separator, Add and Close return kOk without doing anything while it is kNoHandle, so
 * callers need not ask first. A failed write closes the log, so the caller hears of it once and
 * later calls stay quiet.
 */
#include "quorvane/program_log.h"

#include <cstdio>

#include "util/dates.h"

namespace qv::quorvane {

namespace {

using platform::DosError;

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The remainder keeps the text to two digits, which fits the buffer with its NUL; the year 2026
// gives "26".
std::string TwoDigits(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

}  // namespace

std::string LogSeparatorLine(const platform::LocalTime& now, const std::string& version) {
  const char* day = kDayNames[now.dayOfWeek % 7];
  const std::string month = util::MonthAbbrev(now.month);
  return "----------  " + std::string(day) + " " + TwoDigits(now.day) + " " + month + " " +
         TwoDigits(now.year) + ", Quorvane " + version;
}

std::string LogEntryLine(char mark, const platform::LocalTime& now, const std::string& text) {
  return std::string(1, mark) + " " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" +
         TwoDigits(now.second) + "  " + text;
}

DosError ProgramLog::Open(const std::string& path) {
  // An earlier file is closed first, or its handle would be overwritten and lost.
  Close();
  const DosError code = env_.OpenAppend(path, &handle_);
  if (code != platform::kOk) handle_ = platform::kNoHandle;
  return code;
}

DosError ProgramLog::Separator(const std::string& version) {
  if (!IsOpen()) return platform::kOk;
  return Append(LogSeparatorLine(env_.Now(), version));
}

DosError ProgramLog::Add(char mark, const std::string& text) {
  if (!IsOpen()) return platform::kOk;
  return Append(LogEntryLine(mark, env_.Now(), text));
}

DosError ProgramLog::Close() {
  if (!IsOpen()) return platform::kOk;
  const DosError code = env_.Close(handle_);
  // Reset even when closing failed, so that the destructor does not close the same handle again.
  handle_ = platform::kNoHandle;
  return code;
}

// The whole line and its CR LF in one write, so that it lands in one piece.
DosError ProgramLog::Append(const std::string& line) {
  const std::string bytes = line + "\r\n";
  uint32_t written = 0;
  DosError code = env_.Write(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
  // A write that stored fewer bytes without an error code counts as a failure too.
  if (code == platform::kOk && written != bytes.size()) code = platform::kDiskWriteError;
  if (code != platform::kOk) Close();
  return code;
}

}  // namespace qv::quorvane
