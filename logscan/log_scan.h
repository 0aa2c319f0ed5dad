// The mailer log scanners. Each reads the log named by MailerLogPath and
// writes the report text "QVNLOG.$$$" and the sent list "QVN.DAT".
#pragma once

#include <cstdint>
#include <functional>

#include "config/run_state.h"
#include "console/console.h"
#include "logscan/resume_point.h"

namespace qv::logscan {

// What a scan found since the resume stamp: its request blocks, and the
// files it wrote to the sent list (none when the list is not kept).
struct ScanSummary {
  uint32_t requests = 0;
  uint32_t sentFiles = 0;
};

// Called once the period's work files are on disk, just before the resume
// stamp file moves on to the given point: the run's chance to keep the
// period as pending work (it may end the run, which leaves the stamp file
// as it was).
using BeforeStampMoves = std::function<void(const ResumePoint& newPoint)>;

ScanSummary ScanFrontDoorLog(config::RunState& run, console::Console& console,
                             const BeforeStampMoves& beforeStampMoves = {});
ScanSummary ScanInterMailLog(config::RunState& run, console::Console& console,
                             const BeforeStampMoves& beforeStampMoves = {});

}  // namespace qv::logscan
