// The mailer log scanners. Each reads the log named by MailerLogPath and
// writes the report text "QVNLOG.$$$" and the sent list "QVN.DAT".
#pragma once

#include <cstdint>

#include "config/run_state.h"
#include "console/console.h"

namespace qv::logscan {

// What a scan found since the resume stamp: its request blocks, and the
// files it wrote to the sent list (none when the list is not kept).
struct ScanSummary {
  uint32_t requests = 0;
  uint32_t sentFiles = 0;
};

ScanSummary ScanFrontDoorLog(config::RunState& run, console::Console& console);
ScanSummary ScanInterMailLog(config::RunState& run, console::Console& console);

}  // namespace qv::logscan
