// Raising the download counters of the files.bbs lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace qv::filelists {

// What one update did: list lines whose counter went up, lists rewritten,
// and the lists of the sent list's directories that are not there (the
// directory's DOS path as the sent list names it, with files.bbs).
struct CounterSummary {
  uint32_t raised = 0;
  uint32_t lists = 0;
  std::vector<std::string> listsNotFound;
};

// The journal of an update, so that an update stopped in the middle and
// run again over the same sent list raises each list exactly once, however
// often it is stopped. A list is named by its key: the rewrite's place in
// the update and the list's path.
class ListJournal {
 public:
  // What was last noted of a list: nothing yet; its raised text whole in
  // a new file, about to replace the list (kReplacing) or to be copied
  // over it in place (kCopying, for a list with several names); a noted
  // replace found not to have happened, its new file about to go
  // (kUndone); the raise in place (kRaised).
  enum class Step { kNothing, kReplacing, kCopying, kUndone, kRaised };

  virtual ~ListJournal() = default;
  // The last step noted of the list, and the new file noted with it.
  virtual Step NotedStep(const std::string& key, std::string* temporary) = 0;
  virtual void Note(const std::string& key, Step step, const std::string& temporary = {}) = 0;
};

// The list a journal's key names.
std::string ListOfKey(const std::string& key);

// The lists an update of the sent list would rewrite, each once, in the
// order they come, named as the journal's keys name them: each directory's
// files.bbs that is there. For a look at what a period still has to raise.
std::vector<std::string> ListsOfSentList(platform::Env& env, const std::string& sentListName);

// A list copied over in place by an update that stopped on the way is half
// written until the copy is done again from its new text. That is done
// before any update reads the list, whichever configuration's journal
// noted the copy (`key`, `temporary` as noted): the copy is made under the
// list's lock and the new file goes, which is what tells that journal's
// own run that the raise is in place.
void CompleteInterruptedCopy(platform::Env& env, const std::string& key,
                             const std::string& temporary);

// Reads the sent list (a line per file sent, its DOS path), raises the
// counter of every sent file in its directory's files.bbs, deletes the
// sent list. No sent list: nothing done. With a journal, lists it calls
// raised are left alone, and a raise it saw begun is finished or done
// again. A list with several names (hard links) is rewritten in place, so
// that every name shows the new counters.
CounterSummary UpdateDownloadCounters(platform::Env& env, const std::string& sentListName,
                                      ListJournal* journal = nullptr);

}  // namespace qv::filelists
