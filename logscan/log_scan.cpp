#include "logscan/log_scan.h"

namespace qv::logscan {

// The scanners come with the log analysis; until then a run scans nothing.
void ScanFrontDoorLog(report::RunState&) {}
void ScanInterMailLog(report::RunState&) {}

}  // namespace qv::logscan
