// Raising the download counters of the files.bbs lists.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace qv::filelists {

// What one update did: list lines whose counter went up, lists rewritten,
// and directories of the sent list without a files.bbs (or missing).
struct CounterSummary {
  uint32_t raised = 0;
  uint32_t lists = 0;
  uint32_t listsNotFound = 0;
};

// The journal of an update, so that an update stopped in the middle and
// run again over the same sent list raises each list exactly once. A list
// is named by its key: the rewrite's place in the update and the list's
// path.
class ListJournal {
 public:
  virtual ~ListJournal() = default;
  // Whether an earlier update already put this raise in place; `list` is
  // the list's path, beside which a stopped rewrite left its new file.
  virtual bool IsRaised(const std::string& key, const std::string& list) = 0;
  // The raised list is whole on disk as `temporary`, about to replace the
  // list; if it never does, `temporary` stays behind.
  virtual void Replacing(const std::string& key, const std::string& temporary) = 0;
  virtual void Raised(const std::string& key) = 0;
};

// Reads the sent list (a line per file sent, its DOS path), raises the
// counter of every sent file in its directory's files.bbs, deletes the
// sent list. No sent list: nothing done. With a journal, lists it calls
// raised are left alone.
CounterSummary UpdateDownloadCounters(platform::Env& env, const std::string& sentListName,
                                      ListJournal* journal = nullptr);

}  // namespace qv::filelists
