// The line-by-line part of a log scan: skipping what earlier runs covered
// and the two scanners' main loops. They read LogLines and write to
// TextSinks, so that they run the same on the work copy and on a text in
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "logscan/log_lines.h"
#include "logscan/log_scan.h"
#include "util/dates.h"

namespace qv::logscan {

// What the log scan knows at the line it is reading; kept for the whole
// scan, never reset between requests.
struct ScanState {
  std::string currentDate;  // as the log's date line gives it
  std::string currentTime;  // "HH:MM:SS"
  util::PackedStamp currentStamp = 0;
  std::string systemName;
  std::string sysopName;
};

// Where the lines of a work file go.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // The text and CR LF.
  virtual void WriteLine(std::string_view text) = 0;
  // Lines that end in CR LF already, at once.
  virtual void WriteLines(std::string_view lines) = 0;
};

// One dot on row 7 per line the main loop handles: the even columns 10-80
// on the first pass, the odd columns 11-79 on the next, and so on, the row
// blanked from column 12 on between passes. The dots are drawn into the
// screen as they come; the display is asked every kShowEvery lines to show
// them, at its own rate.
class ProgressDots {
 public:
  explicit ProgressDots(console::Console& console);

  // Inline: every line of the log takes a step.
  void Step() {
    DrawDot();
    if (++unshown_ >= kShowEvery) Show();
  }
  void Advance(uint64_t lines);
  // Puts row 7 back as it was before the first dot, for a run that ends
  // where no dot would have been drawn yet.
  void Withdraw();

 private:
  static constexpr int kRow = 7;
  static constexpr int kLastColumn = 80;
  static constexpr uint64_t kShowEvery = 1024;
  void DrawDot() {
    console_.screen().At(column_, kRow) = console::Cell{'.', 0x0F};
    column_ += 2;
    if (column_ > kLastColumn) NextPass();
  }
  void NextPass();
  void Show();

  console::Console& console_;
  uint64_t unshown_ = 0;  // lines since the display was last asked
  int column_ = 10;
  bool oddPass_ = false;
  std::array<console::Cell, console::kScreenColumns> rowBefore_;
};

// Most names a report block lists per table; further names are left out of
// the report (their files still reach the sent list).
inline constexpr size_t kMaxBlockNames = 50;
// Width of a name in the report.
inline constexpr int kNameWidth = 13;

// The names of one request block, each fitted to kNameWidth, and its
// report text being put together, written with one call. A main loop keeps
// one for all its requests, so that its room is made once.
struct RequestBlock {
  std::vector<std::string> requested;
  std::vector<std::string> sent;
  std::string text;  // lines ending in CR LF

  void Clear() {
    requested.clear();
    sent.clear();
    text.clear();
  }
  void AddRequested(std::string_view name);
  void AddSent(std::string_view name);
  // A line of the report text made of the pieces.
  void AddLine(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) text += piece;
    text += "\r\n";
  }
};

// What a main loop writes to. A null sink is a work file the configuration
// does not ask for.
struct ScanTargets {
  TextSink* report = nullptr;    // "QVNLOG.$$$"
  TextSink* sentList = nullptr;  // "QVN.DAT"
  ProgressDots* dots = nullptr;
};

// How a scanner reads a sent-file line: the file's name for the report,
// its entry for the sent list.
struct SentFields {
  std::string_view (*name)(std::string_view line);
  std::string_view (*entry)(std::string_view line);
};

// The sent run of a request block: `line`, then every line after it up to
// and including the first for which `goesOn` is false (or the end of the
// log). Each that names a sent file goes into the block and, with its
// entry, into the sent list; the line that ends the run is not looked at
// again by the main loop.
void TakeSentRun(LogLines& lines, std::string_view line, const SentFields& fields,
                 bool (*goesOn)(std::string_view line), RequestBlock& block,
                 const ScanTargets& targets, ScanSummary& summary);

// The two tables of a block and its end, after the lines the block's text
// holds, written with them: "Requested: " and its names, `gap` (the two
// logs' reports differ in its blanks), "Sent: " and its names, " ", the
// block end line. A name line is 5 blanks and the name.
void WriteBlockTables(TextSink& report, RequestBlock& block, const char* gap);

// The next watched line (LogLines::Watch) into *line and its markers into
// *found; the lines read past only advance the dots. False at the end of
// the log.
inline bool NextWatchedLine(LogLines& lines, ProgressDots& dots, std::string_view* line,
                            uint32_t* found) {
  uint64_t passed = 0;
  const bool watched = lines.NextWatchedLine(line, found, &passed);
  dots.Advance(passed);
  return watched;
}

// Whether the line begins with "+" and holds none of the markers that tell
// of the mailer's own doings: a line that names the calling system.
inline bool IsSystemLine(std::string_view line, bool mailerDoing) {
  return !line.empty() && line[0] == '+' && !mailerDoing;
}

using DateExtractor = std::string_view (*)(std::string_view line);

// Reads past the lines an earlier scan covered: up to the first "----"
// line, then up to and including the time line that ends the skipping.
// With the last line of the earlier copy, that is the line itself (the
// `count`-th time line equal to it in stamp and seconds; the lower ones
// are passed over), or the first later one, which tells of a log that is
// not the one read before. With the stamp alone, it is the first time line
// whose stamp is not older than the stamp. Sets the date, time and stamp
// of `state`.
void SkipOldLines(LogLines& lines, DateExtractor dateText,
                  const ResumePoint& saved, ScanState& state);

// The main loops over the remaining lines.
ScanSummary RunFrontDoorLoop(LogLines& lines, ScanState& state,
                             const ScanTargets& targets);
ScanSummary RunInterMailLoop(LogLines& lines, ScanState& state,
                             const ScanTargets& targets);

}  // namespace qv::logscan
