#include "logscan/scan_frame.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/replace_file.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "logscan/log_lines.h"
#include "logscan/log_tail.h"
#include "util/text.h"

namespace qv::logscan {

using platform::CheckIo;
using platform::DosError;
using platform::Env;
using platform::Handle;

namespace {

// A raw handle closed on every way out; Close reports the error of an
// orderly close, the destructor ignores it (the run is ending anyway).
class ScopedHandle {
 public:
  explicit ScopedHandle(Env& env) : env_(env) {}
  ~ScopedHandle() {
    if (handle_ != platform::kNoHandle) env_.Close(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Handle* Receive() { return &handle_; }
  Handle get() const { return handle_; }
  DosError Close() {
    const DosError code = env_.Close(handle_);
    handle_ = platform::kNoHandle;
    return code;
  }

 private:
  Env& env_;
  Handle handle_ = platform::kNoHandle;
};

// The log and its work copy. Each block read from the log is written to the
// copy before anyone sees it. A failure of either ends the run, naming the
// file.
class WorkCopy : public BlockSource {
 public:
  explicit WorkCopy(Env& env) : env_(env), in_(env), out_(env) {}

  // False when the log is not present.
  bool Open(const std::string& source, const std::string& workFile) {
    if (!util::FileExists(env_, source)) return false;
    source_ = source;
    workFile_ = workFile;
    Check(env_.CreateWorkFile(workFile, out_.Receive()), workFile_);
    Check(env_.Open(source, platform::kOpenRead, in_.Receive()), source_);
    return true;
  }

  size_t ReadBlock(char* buffer, size_t capacity) override {
    uint32_t got = 0;
    Check(env_.Read(in_.get(), buffer, static_cast<uint32_t>(capacity), &got), source_);
    return got;
  }

  // A short write is a full disk: a cut copy would let the new stamp pass
  // over lines that were never read, so it ends the run.
  void KeepBlock(const char* bytes, size_t size) override {
    uint32_t written = 0;
    Check(env_.Write(out_.get(), bytes, static_cast<uint32_t>(size), &written), workFile_);
  }

  void Close() {
    Check(in_.Close(), source_);
    Check(out_.Close(), workFile_);
  }

  // Whether reading, writing or closing the log or the copy ended the run.
  bool failed() const { return failed_; }

 private:
  void Check(DosError code, const std::string& file) {
    if (code == platform::kOk) return;
    failed_ = true;
    platform::RuntimeError(code, file);
  }

  Env& env_;
  ScopedHandle in_;
  ScopedHandle out_;
  std::string source_;
  std::string workFile_;
  bool failed_ = false;
};

// A work file being written; a write error ends the run.
class WriterSink : public TextSink {
 public:
  WriterSink(platform::TextWriter& writer, std::string name)
      : writer_(writer), name_(std::move(name)) {}
  void WriteLine(std::string_view text) override {
    CheckIo(writer_.WriteLine(text), name_);
  }
  void WriteLines(std::string_view lines) override { CheckIo(writer_.Write(lines), name_); }

 private:
  platform::TextWriter& writer_;
  std::string name_;
};

[[noreturn]] void EndForMissingLog(config::RunState& run,
                                   console::Console& console,
                                   platform::TextWriter& sentList,
                                   platform::TextWriter& reportText) {
  console.WriteCentred(10, console.roles().label, console.roles().background,
                       "Error accessing Log file");
  if (sentList.IsOpen()) {
    CheckIo(sentList.Close(), kSentListName);
    CheckIo(run.env.Delete(kSentListName), kSentListName);
  }
  if (reportText.IsOpen()) {
    CheckIo(reportText.Close(), kReportName);
    CheckIo(run.env.Delete(kReportName), kReportName);
  }
  console.RestoreCursor();
  platform::EndRun(2);
}

// After a failure of the scan: the copy is finished first, so that a
// failure of the copy ends the run instead, as it would have before the
// scan began. Then no dot would have been drawn either.
void FinishCopyAfterFailure(WorkCopy& copy, LogLines& lines, ProgressDots& dots) {
  if (!copy.failed()) {
    try {
      lines.ReadToEnd();
      copy.Close();
    } catch (const platform::RunEnd&) {
      dots.Withdraw();
      throw;
    }
    return;
  }
  dots.Withdraw();
}

// Where the scan starts: the run's chosen start date, read as an old stamp
// file of that time would be, or the stamp file's point.
bool ReadSavedPoint(config::RunState& run, const std::string& stampName, ResumePoint* saved) {
  if (!run.since) return ReadResumePoint(run.env, stampName, saved);
  *saved = ResumePoint{*run.since, std::nullopt};
  return true;
}

}  // namespace

std::string ResumeStampName(const std::string& configFileName) {
  const size_t separator = configFileName.find_last_of("\\/:");
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = configFileName.rfind('.');
  if (dot != std::string::npos && dot > nameStart) {
    const std::string stamp = configFileName.substr(0, dot) + ".DAT";
    // A configuration file that is itself a .DAT file must not be
    // overwritten by the stamp.
    if (util::UpperCase(stamp) != util::UpperCase(configFileName)) return stamp;
  }
  return configFileName + ".DAT";
}

int CopyToWorkFile(Env& env, const std::string& source,
                   const std::string& workFile) {
  WorkCopy copy(env);
  if (!copy.Open(source, workFile)) return 1;
  LogLines(copy).ReadToEnd();
  copy.Close();
  return 0;
}

bool ReadResumePoint(Env& env, const std::string& name, ResumePoint* point) {
  if (!util::FileExists(env, name)) return false;
  ScopedHandle file(env);
  CheckIo(env.Open(name, platform::kOpenRead, file.Receive()), name);
  std::array<char, kResumePointSize> bytes{};
  uint32_t got = 0;
  CheckIo(env.Read(file.get(), bytes.data(), kResumePointSize, &got), name);
  if (got < kStampSize) platform::RuntimeError(platform::kReadPastEnd, name);
  CheckIo(file.Close(), name);
  *point = DecodeResumePoint({bytes.data(), got});
  return true;
}

void WriteResumePoint(Env& env, const std::string& name, const ResumePoint& point) {
  platform::FileReplacement file(env, name);
  DosError code = file.Begin();
  if (code == platform::kOk) code = file.Write(EncodeResumePoint(point));
  if (code == platform::kOk) code = file.Finish();
  // The old point stays; the half-made one is gone.
  if (code != platform::kOk) platform::RuntimeError(code, name);
}

ScanSummary RunScanFrame(config::RunState& run, console::Console& console,
                         const ScanFormat& format, const BeforeStampMoves& beforeStampMoves) {
  Env& env = run.env;
  const config::ConfigRecord& config = run.config;
  const bool keepSentList = config.UpdateFilesBbs == 1;
  const bool writeReport = config.SendReport == 1;
  console.HideCursor();

  platform::TextWriter sentList(env);
  platform::TextWriter reportText(env);
  if (keepSentList) CheckIo(sentList.CreateWorkFile(kSentListName), kSentListName);
  if (writeReport) CheckIo(reportText.CreateWorkFile(kReportName), kReportName);
  WorkCopy copy(env);
  if (!copy.Open(config.MailerLogPath, kWorkCopyName)) {
    EndForMissingLog(run, console, sentList, reportText);
  }
  LogLines lines(copy);
  WriterSink sentSink(sentList, kSentListName);
  WriterSink reportSink(reportText, kReportName);
  ProgressDots dots(console);
  const ScanTargets targets{writeReport ? &reportSink : nullptr,
                            keepSentList ? &sentSink : nullptr, &dots};
  const std::string stampName = ResumeStampName(run.configFileName);
  ScanSummary summary;
  ScanState state;
  try {
    ResumePoint saved;
    const bool hasStamp = ReadSavedPoint(run, stampName, &saved);
    if (hasStamp) SkipOldLines(lines, format.dateText, saved, state);
    if (hasStamp || format.scanWithoutStamp) {
      summary = format.mainLoop(lines, state, targets);
    }
    // The copy is whole (a first run that scans nothing copies all the
    // same) before the stamp can pass over its lines.
    lines.ReadToEnd();
    copy.Close();
  } catch (const platform::RunEnd&) {
    FinishCopyAfterFailure(copy, lines, dots);
    throw;
  }
  // The copy is whole: the next scan goes on after its last time line.
  ResumePoint point;
  point.last = FindLastLogLine(env, kWorkCopyName, format.dateText, state.currentDate);

  // Both work files must be on disk before the new stamp passes over their
  // lines: a full disk found only at a close, or a crash, would lose that
  // period's counters or report.
  if (writeReport) CheckIo(reportText.Commit(), kReportName);
  if (writeReport) CheckIo(reportText.Close(), kReportName);
  if (keepSentList) CheckIo(sentList.Commit(), kSentListName);
  point.stamp = util::PackedNow(env);
  if (beforeStampMoves) beforeStampMoves(point);
  WriteResumePoint(env, stampName, point);
  CheckIo(env.Delete(kWorkCopyName), kWorkCopyName);
  if (keepSentList) CheckIo(sentList.Close(), kSentListName);
  return summary;
}

}  // namespace qv::logscan
