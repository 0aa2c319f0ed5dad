// The program log: the file the configuration's ProgramLogPath names, in
// the style of the mailer logs next to it. Each run adds
//
//   ----------  Thu 24 Dec 26, Quorvane 3.0.0
//   + 10:15:02  what was done
//   ! 10:15:03  what failed
//
// The file is only ever appended to, never cut or rewritten, so logrotate
// may move it away between runs. Every line is one write at the end of the
// file (Env::OpenAppend), so two runs at once never mix inside a line.
#pragma once

#include <string>

#include "platform/env.h"

namespace qv::quorvane {

// "----------  Thu 24 Dec 26, Quorvane 3.0.0"
std::string LogSeparatorLine(const platform::LocalTime& now, const std::string& version);
// "+ 10:15:02  text" with mark '+' or '!'.
std::string LogEntryLine(char mark, const platform::LocalTime& now, const std::string& text);

// One run's handle on the program log. Owns the open file: not copied.
class ProgramLog {
 public:
  explicit ProgramLog(platform::Env& env) : env_(env) {}
  ~ProgramLog() { Close(); }
  ProgramLog(const ProgramLog&) = delete;
  ProgramLog& operator=(const ProgramLog&) = delete;

  // Opens the log (DOS path rules, created when missing). 0, or the DOS
  // error; the log stays closed.
  platform::DosError Open(const std::string& path);
  // The run's separator line; 0, or the error of the write, as Add.
  platform::DosError Separator(const std::string& version);
  bool IsOpen() const { return handle_ != platform::kNoHandle; }

  // One '+' or '!' line stamped with the clock of now. 0, or the DOS error
  // of the write, which closes the log: nothing more is written this run.
  // With the log closed: 0, nothing written.
  platform::DosError Add(char mark, const std::string& text);

  // 0, or the error of closing (the log is closed all the same).
  platform::DosError Close();

 private:
  platform::DosError Append(const std::string& line);

  platform::Env& env_;
  platform::Handle handle_ = platform::kNoHandle;
};

}  // namespace qv::quorvane
