// The mailer log scanners. Each reads the log named by MailerLogPath and
// writes the report text "QVNLOG.$$$" and the sent list "QVN.DAT".
#pragma once

#include "config/run_state.h"

namespace qv::logscan {

void ScanFrontDoorLog(report::RunState& run);
void ScanInterMailLog(report::RunState& run);

}  // namespace qv::logscan
