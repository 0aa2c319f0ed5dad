// The scan of a mailer log: the log is copied to its work copy and, from
// the same bytes, the file requests logged after the point where the
// previous scan stopped are found and handed on, one record each. What the
// records become (the report text, the sent list) is the caller's; so are
// the resume stamp and the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logscan/resume_stamp.h"
#include "platform/env.h"

namespace qv::logscan {

// A file sent for a request: its name as the report shows it, and the
// sent list's entry (its path) by which the counter update finds it.
struct SentFile {
  std::string name;
  std::string entry;
};

// One file request of the log.
struct RequestRecord {
  std::string date;    // as the log's date line gives it ("Mon 21 Dec 26")
  std::string time;    // "HH:MM:SS" of its first request line
  std::string system;  // the calling system, as the log names it
  std::string sysop;   // its operator ("" where the log names none)
  std::vector<std::string> requested;  // the names requested, in order
  std::vector<SentFile> sent;          // the files sent for it, in order
};

// Where the requests go, in the order of the log. A failure ends the run
// (it throws).
class RequestSink {
 public:
  virtual ~RequestSink() = default;
  virtual void Add(const RequestRecord& request) = 0;
};

// How far a scan has come, for the screen: the lines it has handled, told
// now and then in one count.
class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  virtual void Lines(uint64_t count) = 0;
  // The scan ends as if it had not begun (its copy failed): what was shown
  // goes.
  virtual void Withdraw() = 0;
};

struct Scanner;  // one per log format (scanners.h)

// What a scan found: its requests and the files sent for them, and the
// last time line of the copy, from which the next scan goes on.
struct ScanResult {
  uint32_t requests = 0;
  uint32_t sentFiles = 0;
  std::optional<LastLogLine> last;
};

// Where a scan starts, asked once the copy is open: the point of the
// previous scan, or nothing for a first run. It may end the run.
using SavedPoint = std::function<std::optional<ResumePoint>()>;

// Copies the log (read-only, deny-none, so a log the mailer holds open is
// copied too) to `workCopy` and scans the same bytes, so that the scan
// sees exactly what the copy holds, also while the mailer appends. From
// the saved point (nothing: a first run, which the scanner either reads
// whole or passes over) every request goes to `requests`. Nothing when the
// log is not present (nothing is made then). When it returns the copy is
// whole and closed; the caller deletes it. A failure ends the run by the
// run-time error rule as if the copy had been made whole before the scan
// began: a failure of the copy comes first (the progress withdrawn), and
// whatever else fails finds the copy whole.
std::optional<ScanResult> ScanLog(platform::Env& env, const Scanner& scanner,
                                  const std::string& log, const std::string& workCopy,
                                  const SavedPoint& savedPoint, RequestSink& requests,
                                  ScanProgress& progress);

}  // namespace qv::logscan
