// The frame both log scanners run in: the work files, the copy of the
// mailer log, the resume stamp, the skipping of old lines, the closing
// steps and the path taken when the log is missing.
//
// The log belongs to the mailer, which may be writing it during the run, so
// the scan keeps a private copy ("FFTMP.$$$"). The log is read once, a
// block at a time; each block is written to the copy and then scanned from
// the same memory, so the scan sees exactly the bytes the copy holds, also
// while the mailer appends to the log. The resume stamp file holds the time
// the previous scan finished and the last time line of the log it copied;
// the lines after that line are reported. A stamp file of the stamp alone
// (written by older programs or for a chosen start date) reports the lines
// stamped at or after it.
#pragma once

#include <string>

#include "config/run_state.h"
#include "config/work_files.h"
#include "console/console.h"
#include "logscan/log_lines.h"
#include "logscan/log_scan.h"
#include "logscan/resume_point.h"
#include "logscan/scan_loop.h"
#include "platform/env.h"

namespace qv::logscan {

using config::kReportName;
using config::kSentListName;
using config::kWorkCopyName;

// The configuration file's path with the extension of its last component
// replaced by "DAT", or "DAT" appended when it has none: C:\CFG\QV.CFG
// keeps its stamp in C:\CFG\QV.DAT. A dot in a directory name does not
// count, and neither does the leading dot of a hidden name. A configuration
// file whose extension is DAT keeps its stamp in its name + ".DAT".
std::string ResumeStampName(const std::string& configFileName);

// Copies the source byte for byte (read-only, deny-none, so a log the
// mailer holds open is copied too), as the scan frame does while it scans.
// 0 when copied, 1 when the source is not present; every other failure, a
// full disk included, ends the run by the run-time error rule.
int CopyToWorkFile(platform::Env& env, const std::string& source,
                   const std::string& workFile);

// The point of the resume stamp file (DecodeResumePoint); false when there
// is none. A file shorter than one stamp ends the run with the
// read-past-end error (100).
bool ReadResumePoint(platform::Env& env, const std::string& name, ResumePoint* point);
// Writes the stamp file whole or not at all: a new file beside it is
// written, forced to disk and put in its place in one step, so a failure
// (run-time error rule) leaves the previous point as it was.
void WriteResumePoint(platform::Env& env, const std::string& name, const ResumePoint& point);

struct ScanFormat {
  DateExtractor dateText;
  // Whether a first run (no resume stamp file) scans the whole log; if not
  // it only records the stamp.
  bool scanWithoutStamp;
  ScanSummary (*mainLoop)(LogLines& lines, ScanState& state,
                          const ScanTargets& targets);
};

// One scan from the work files to the new resume point, from the point of
// the stamp file or from the run's chosen start date. A missing log:
// "Error accessing Log file" on row 10, the new work files deleted, the
// stamp untouched, exit code 2. A failure ends the run as if the copy had
// been made whole before the scan began: a failure of the copy comes
// first, with no dot drawn, and whatever else fails finds the copy whole.
ScanSummary RunScanFrame(config::RunState& run, console::Console& console,
                         const ScanFormat& format, const BeforeStampMoves& beforeStampMoves);

}  // namespace qv::logscan
