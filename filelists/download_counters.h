// Raising the download counters of the files.bbs lists.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace qv::filelists {

// What one update did: list lines whose counter went up, lists rewritten,
// and directories of the sent list without a files.bbs (or missing).
struct CounterSummary {
  uint32_t raised = 0;
  uint32_t lists = 0;
  uint32_t listsNotFound = 0;
};

// Reads "QVN.DAT", raises the counter of every sent file in its
// directory's files.bbs, deletes "QVN.DAT". No sent list: nothing done.
CounterSummary UpdateDownloadCounters(platform::Env& env);

}  // namespace qv::filelists
