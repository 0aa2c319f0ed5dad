// Raising the download counters of the files.bbs lists.
#pragma once

#include "config/run_state.h"

namespace qv::filelists {

// Reads "QVN.DAT", raises the counter of every sent file in its
// directory's files.bbs, deletes "QVN.DAT".
void UpdateDownloadCounters(report::RunState& run);

}  // namespace qv::filelists
