// The line-by-line part of a log scan: skipping what earlier runs covered
// and the two scanners' main loops. They read lines from a LineSource and
// write to TextSinks, so that they run the same on the work copy and on a
// text in memory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "logscan/log_scan.h"
#include "util/dates.h"

namespace qv::logscan {

// Longest line a scanner sees; the rest of a longer line is dropped.
inline constexpr size_t kLogLineLength = 255;

// What the log scan knows at the line it is reading; kept for the whole
// scan, never reset between requests.
struct ScanState {
  std::string currentDate;  // as the log's date line gives it
  std::string currentTime;  // "HH:MM:SS"
  util::PackedStamp currentStamp = 0;
  std::string systemName;
  std::string sysopName;
  ScanSummary summary;
};

// The lines of a log, each cut to kLogLineLength characters.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool AtEnd() = 0;
  // The next line into *line; the empty text at the end.
  virtual void ReadLine(std::string* line) = 0;
};

// Where the lines of a work file go.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void WriteLine(const std::string& text) = 0;
};

// One dot on row 7 per line the main loop handles: the even columns 10-80
// on the first pass, the odd columns 11-79 on the next, and so on, the row
// blanked from column 12 on between passes.
class ProgressDots {
 public:
  explicit ProgressDots(console::Console& console) : console_(console) {}
  void Step();

 private:
  console::Console& console_;
  int column_ = 10;
  int pass_ = 2;
};

// Most names a report block lists per table; further names are left out of
// the report (their files still reach the sent list).
inline constexpr size_t kMaxBlockNames = 50;
// Width of a name in the report.
inline constexpr int kNameWidth = 13;

// The names of one request block, each fitted to kNameWidth.
struct RequestBlock {
  std::vector<std::string> requested;
  std::vector<std::string> sent;
  uint32_t sentFiles = 0;  // every AddSent, also those past kMaxBlockNames

  void AddRequested(const std::string& name);
  void AddSent(const std::string& name);
};

// Writes each name of a table as a report line: 5 blanks, then the name.
void WriteNameLines(TextSink& report, const std::vector<std::string>& names);

// Whether the line begins with "+" and holds none of `notSystem`: a "+"
// line that names the calling system rather than one of the mailer's own
// doings.
bool NamesCallingSystem(const std::string& line,
                        std::span<const std::string_view> notSystem);

// What a main loop writes to. A null sink is a work file the configuration
// does not ask for.
struct ScanTargets {
  TextSink* report = nullptr;    // "QVNLOG.$$$"
  TextSink* sentList = nullptr;  // "QVN.DAT"
  ProgressDots* dots = nullptr;
};

using DateExtractor = std::string (*)(const std::string& line);

// Reads past the lines logged before the saved stamp: up to the first
// "----" line, then up to and including the first time line whose stamp is
// not older than `saved`. Sets the date, time and stamp of `state`.
void SkipOldLines(LineSource& lines, DateExtractor dateText,
                  util::PackedStamp saved, ScanState& state);

// The main loops over the remaining lines.
void RunFrontDoorLoop(LineSource& lines, ScanState& state,
                      const ScanTargets& targets);
void RunInterMailLoop(LineSource& lines, ScanState& state,
                      const ScanTargets& targets);

}  // namespace qv::logscan
