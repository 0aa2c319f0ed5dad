// Raising the download counters of the files.bbs lists.
#pragma once

#include "platform/env.h"

namespace qv::filelists {

// Reads "QVN.DAT", raises the counter of every sent file in its
// directory's files.bbs, deletes "QVN.DAT".
void UpdateDownloadCounters(platform::Env& env);

}  // namespace qv::filelists
