#include <optional>
#include <string>
#include <utility>

#include "logscan/log_lines.h"
#include "logscan/log_scan.h"
#include "logscan/log_tail.h"
#include "logscan/scanners.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace qv::logscan {

namespace {

using platform::DosError;
using platform::Env;
using platform::Handle;

// The log and its work copy. Each block read from the log is written to the
// copy before anyone sees it. A failure of either ends the run, naming the
// file, and is remembered: the scan tells a failure of the copy apart.
class WorkCopy : public BlockSource {
 public:
  explicit WorkCopy(Env& env) : env_(env) {}
  ~WorkCopy() override {
    if (in_ != platform::kNoHandle) env_.Close(in_);
    if (out_ != platform::kNoHandle) env_.Close(out_);
  }
  WorkCopy(const WorkCopy&) = delete;
  WorkCopy& operator=(const WorkCopy&) = delete;

  // False when the log is not present.
  bool Open(const std::string& source, const std::string& workFile) {
    if (!util::FileExists(env_, source)) return false;
    source_ = source;
    workFile_ = workFile;
    Check(env_.CreateWorkFile(workFile, &out_), workFile_);
    Check(env_.Open(source, platform::kOpenRead, &in_), source_);
    return true;
  }

  size_t ReadBlock(char* buffer, size_t capacity) override {
    uint32_t got = 0;
    Check(env_.Read(in_, buffer, static_cast<uint32_t>(capacity), &got), source_);
    return got;
  }

  // A short write is a full disk: a cut copy would let the new stamp pass
  // over lines that were never read, so it ends the run.
  void KeepBlock(const char* bytes, size_t size) override {
    uint32_t written = 0;
    Check(env_.Write(out_, bytes, static_cast<uint32_t>(size), &written), workFile_);
  }

  void Close() {
    Check(env_.Close(std::exchange(in_, platform::kNoHandle)), source_);
    Check(env_.Close(std::exchange(out_, platform::kNoHandle)), workFile_);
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
  Handle in_ = platform::kNoHandle;
  Handle out_ = platform::kNoHandle;
  std::string source_;
  std::string workFile_;
  bool failed_ = false;
};

// After a failure of the scan: the copy is finished first, so that a
// failure of the copy ends the run instead, as it would have before the
// scan began; then nothing would have been shown either.
void FinishCopyAfterFailure(WorkCopy& copy, LogLines& lines, LineCount& count,
                            ScanProgress& progress) {
  if (!copy.failed()) {
    try {
      lines.ReadToEnd();
      copy.Close();
      count.Flush();
      return;
    } catch (const platform::RunEnd&) {
    }
  }
  progress.Withdraw();
}

}  // namespace

std::optional<ScanResult> ScanLog(Env& env, const Scanner& scanner, const std::string& log,
                                  const std::string& workCopy, const SavedPoint& savedPoint,
                                  RequestSink& requests, ScanProgress& progress) {
  WorkCopy copy(env);
  if (!copy.Open(log, workCopy)) return std::nullopt;
  LogLines lines(copy);
  LineCount count(progress);
  ScanResult result;
  ScanState state;
  ScanOutput out{requests, count, result};
  try {
    const std::optional<ResumePoint> from = savedPoint();
    if (from) SkipOldLines(lines, scanner.dateText, *from, state);
    if (from || scanner.scanWithoutStamp) scanner.mainLoop(lines, state, out);
    // The copy is whole (a first run that scans nothing copies all the
    // same) before anything can pass over its lines.
    lines.ReadToEnd();
    copy.Close();
  } catch (const platform::RunEnd&) {
    FinishCopyAfterFailure(copy, lines, count, progress);
    throw;
  }
  count.Flush();
  // The next scan goes on after the last time line of the copy.
  result.last = FindLastLogLine(env, workCopy, scanner.dateText, state.currentDate);
  return result;
}

}  // namespace qv::logscan
