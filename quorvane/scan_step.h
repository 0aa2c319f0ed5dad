// The run's scan of the mailer log, and the commit point of its period.
//
// The work files are made (the sent list when the counters are raised, the
// report text when a report is posted, the requests for the history when
// the run keeps one), the log is copied and scanned
// (logscan/), and each request goes into them. Then, in this order: both
// work files are forced to disk, the period begins (`beginPeriod`, the
// run's Periods::Begin: its files and journal), the resume stamp moves on (the scan's end and the
// last time line of the copy), the work copy goes. The stamp never passes
// over lines whose requests are not safe on disk, and once it has, the
// period is finished by this run or the next.
#pragma once

#include <functional>
#include <optional>

#include "config/run_state.h"
#include "console/console.h"
#include "logscan/log_scan.h"
#include "quorvane/run_notes.h"

namespace qv::quorvane {

// What the scan found; nothing when the configuration names a mailer that
// has no scanner (nothing is scanned then). A missing log: "Error
// accessing Log file" on row 10, the work files deleted, the stamp
// untouched, exit code 2. The scan starts from the run's chosen start date
// (RunState::since), else from the point of the resume stamp file, else
// as a first run; `from` is that point, for the period's record.
std::optional<logscan::ScanResult> ScanMailerLog(
    config::RunState& run, console::Console& console, RunNotes& notes,
    const std::function<void(const std::optional<logscan::ResumePoint>& from,
                             const logscan::ResumePoint& point,
                             const logscan::ScanResult& found)>& beginPeriod);

}  // namespace qv::quorvane
