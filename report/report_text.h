// The report's text, all of its layout in one place: a block per request
// in the layout of the mailer's log, the tables of names, the line that
// ends a block, the subject, the tear and origin lines, and where the text
// is cut into the messages of a format that stores less than all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logscan/log_scan.h"
#include "platform/text_file.h"

namespace qv::report {

// The line that ends each block of the report text.
inline constexpr const char* kReportBlockEnd = "----------------------------------------";
inline constexpr const char* kReportSubject = "Quorvane Report";
inline constexpr const char* kTearLine = "--- Quorvane v. 3.0";
// Most names a block lists per table; further names are left out of the
// report (their files still reach the sent list).
inline constexpr size_t kMaxBlockNames = 50;
// Width of a name in the report.
inline constexpr int kNameWidth = 13;

// " * Origin: <BBS name> (<address>) ", the blank behind the parenthesis
// included.
std::string OriginLine(const std::string& bbsName, const std::string& address);

// The two logs' reports differ in the lines before the tables and in the
// blanks between them.
enum class ReportLayout { kFrontDoor, kInterMail };

// The block of one request, its lines ending in CR LF:
//   FrontDoor                    InterMail
//   <date>    <time>             <date>    <time>
//   <operator>   <system>        <operator>
//   "   "                        "   "
//                                <system>
//                                "   "
// then "Requested: ", a line "     <name>" per name (each fitted to 13),
// the gap (" ", "   "), "Sent: ", the sent names the same way, " ", and
// kReportBlockEnd. Appended to *text.
void AppendReportBlock(const logscan::RequestRecord& request, ReportLayout layout,
                       std::string* text);

// Writes each request's block to the report text file as the scan hands
// it on; a failed write ends the run by the run-time error rule, naming
// `fileName`.
class ReportWriter : public logscan::RequestSink {
 public:
  ReportWriter(platform::TextWriter& writer, std::string fileName, ReportLayout layout)
      : writer_(writer), fileName_(std::move(fileName)), layout_(layout) {}
  void Add(const logscan::RequestRecord& request) override;

 private:
  platform::TextWriter& writer_;
  std::string fileName_;
  ReportLayout layout_;
  std::string block_;  // kept for its room
};

// Where the report's lines are cut into messages of at most `budget`
// bytes (a line counts with its CR): between blocks (a block ends with
// kReportBlockEnd) unless one block alone is longer, then between its
// lines. Fed the report's lines in order, it keeps only the sizes of the
// lines of one block; Parts gives how many lines each message takes, at
// least one message (with no lines for an empty report).
class PartPlanner {
 public:
  explicit PartPlanner(uint64_t budget) : budget_(budget) {}
  void Add(const std::string& line);
  std::vector<size_t> Parts();

 private:
  void AddBlock();
  void NewPart();

  uint64_t budget_;
  std::vector<size_t> parts_ = {0};
  uint64_t used_ = 0;
  std::vector<uint64_t> block_;
};

// The subject of message i (1-based) of n.
std::string PartSubject(const std::string& subject, size_t i, size_t n);

}  // namespace qv::report
