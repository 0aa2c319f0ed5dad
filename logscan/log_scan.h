// The mailer log scanners. Each reads the log named by MailerLogPath and
// writes the report text "QVNLOG.$$$" and the sent list "QVN.DAT".
#pragma once

#include <cstdint>

#include "config/run_state.h"
#include "console/console.h"

namespace qv::logscan {

// What a scan found past the resume stamp: request blocks, and the files
// sent for them (all of them, also those a block's report leaves out).
struct ScanSummary {
  uint32_t requests = 0;
  uint32_t sentFiles = 0;
};

ScanSummary ScanFrontDoorLog(config::RunState& run, console::Console& console);
ScanSummary ScanInterMailLog(config::RunState& run, console::Console& console);

}  // namespace qv::logscan
