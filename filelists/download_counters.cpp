#include "filelists/download_counters.h"

namespace qv::filelists {

// The counter update comes with the log analysis.
void UpdateDownloadCounters(report::RunState&) {}

}  // namespace qv::filelists
