// The mailer log scanners. Each reads the log named by MailerLogPath and
// writes the report text "QVNLOG.$$$" and the sent list "QVN.DAT".
#pragma once

#include "config/run_state.h"
#include "console/console.h"

namespace qv::logscan {

void ScanFrontDoorLog(config::RunState& run, console::Console& console);
void ScanInterMailLog(config::RunState& run, console::Console& console);

}  // namespace qv::logscan
