#include "logscan/scan_frame.h"

#include <array>
#include <cstdint>

#include "platform/replace_file.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/record_bytes.h"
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

// The lines of the work copy; a read error ends the run.
class ReaderLines : public LineSource {
 public:
  explicit ReaderLines(platform::TextReader& reader) : reader_(reader) {}
  bool AtEnd() override { return reader_.AtEnd(); }
  void ReadLine(std::string* line) override {
    bool atEnd = false;
    CheckIo(reader_.ReadLine(line, &atEnd, kLogLineLength));
  }

 private:
  platform::TextReader& reader_;
};

// A work file being written; a write error ends the run.
class WriterSink : public TextSink {
 public:
  explicit WriterSink(platform::TextWriter& writer) : writer_(writer) {}
  void WriteLine(const std::string& text) override {
    CheckIo(writer_.WriteLine(text));
  }

 private:
  platform::TextWriter& writer_;
};

[[noreturn]] void EndForMissingLog(config::RunState& run,
                                   console::Console& console,
                                   platform::TextWriter& sentList,
                                   platform::TextWriter& reportText) {
  console.WriteCentred(10, console.roles().label, console.roles().background,
                       "Error accessing Log file");
  if (sentList.IsOpen()) {
    CheckIo(sentList.Close());
    CheckIo(run.env.Delete(kSentListName));
  }
  if (reportText.IsOpen()) {
    CheckIo(reportText.Close());
    CheckIo(run.env.Delete(kReportName));
  }
  console.RestoreCursor();
  platform::EndRun(2);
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
  if (!util::FileExists(env, source)) return 1;
  ScopedHandle out(env);
  CheckIo(env.CreateWorkFile(workFile, out.Receive()), workFile);
  ScopedHandle in(env);
  CheckIo(env.Open(source, platform::kOpenRead, in.Receive()));
  std::array<uint8_t, kCopyBufferSize> buffer;
  for (;;) {
    uint32_t got = 0;
    CheckIo(env.Read(in.get(), buffer.data(), kCopyBufferSize, &got));
    if (got == 0) break;
    // A short write is a full disk: a cut copy would let the new stamp
    // pass over lines that were never read, so it ends the run.
    uint32_t written = 0;
    CheckIo(env.Write(out.get(), buffer.data(), got, &written));
  }
  CheckIo(in.Close());
  CheckIo(out.Close());
  return 0;
}

bool ReadResumeStamp(Env& env, const std::string& name,
                     util::PackedStamp* stamp) {
  if (!util::FileExists(env, name)) return false;
  ScopedHandle file(env);
  CheckIo(env.Open(name, platform::kOpenRead, file.Receive()));
  std::array<uint8_t, kStampSize> bytes{};
  uint32_t got = 0;
  CheckIo(env.Read(file.get(), bytes.data(), kStampSize, &got));
  if (got < kStampSize) platform::RuntimeError(platform::kReadPastEnd);
  CheckIo(file.Close());
  *stamp = static_cast<util::PackedStamp>(util::GetLong(bytes.data()));
  return true;
}

void WriteResumeStamp(Env& env, const std::string& name,
                      util::PackedStamp stamp) {
  std::array<uint8_t, kStampSize> bytes{};
  util::PutLong(bytes.data(), static_cast<uint32_t>(stamp));
  platform::FileReplacement file(env, name);
  DosError code = file.Begin();
  if (code == platform::kOk)
    code = file.Write({reinterpret_cast<const char*>(bytes.data()), kStampSize});
  if (code == platform::kOk) code = file.Finish();
  // The old stamp stays; the half-made one is gone.
  if (code != platform::kOk) platform::RuntimeError(code, name);
}

ScanSummary RunScanFrame(config::RunState& run, console::Console& console,
                  const ScanFormat& format) {
  Env& env = run.env;
  const config::ConfigRecord& config = run.config;
  const bool keepSentList = config.UpdateFilesBbs == 1;
  const bool writeReport = config.SendReport == 1;
  console.HideCursor();

  platform::TextWriter sentList(env);
  platform::TextWriter reportText(env);
  if (keepSentList) CheckIo(sentList.CreateWorkFile(kSentListName), kSentListName);
  if (writeReport) CheckIo(reportText.CreateWorkFile(kReportName), kReportName);
  if (CopyToWorkFile(env, config.MailerLogPath, kWorkCopyName) == 1) {
    EndForMissingLog(run, console, sentList, reportText);
  }
  platform::TextReader copy(env);
  CheckIo(copy.Open(kWorkCopyName));

  ReaderLines lines(copy);
  WriterSink sentSink(sentList);
  WriterSink reportSink(reportText);
  ProgressDots dots(console);
  const ScanTargets targets{writeReport ? &reportSink : nullptr,
                            keepSentList ? &sentSink : nullptr, &dots};
  const std::string stampName = ResumeStampName(run.configFileName);
  util::PackedStamp saved = 0;
  const bool hasStamp = ReadResumeStamp(env, stampName, &saved);
  ScanState state;
  if (hasStamp) SkipOldLines(lines, format.dateText, saved, state);
  if (hasStamp || format.scanWithoutStamp) {
    format.mainLoop(lines, state, targets);
  }

  CheckIo(copy.Close());
  if (writeReport) CheckIo(reportText.Close());
  // The sent list must be on disk before the new stamp passes over its
  // lines: a full disk found only at its close would lose those counters.
  if (keepSentList) CheckIo(sentList.Flush());
  WriteResumeStamp(env, stampName, util::PackedNow(env));
  CheckIo(env.Delete(kWorkCopyName));
  if (keepSentList) CheckIo(sentList.Close());
  return state.summary;
}

}  // namespace qv::logscan
