#include "filelists/download_counters.h"

#include <limits>
#include <unordered_map>
#include <vector>

#include "filelists/counter_field.h"
#include "platform/dos_path.h"
#include "platform/replace_file.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/text.h"

namespace qv::filelists {

using platform::CheckIo;
using platform::DosError;
using platform::Env;

namespace {

constexpr const char* kListName = "files.bbs";

// How much of the sent list is grouped at a time, so that a huge list does
// not fill memory; a directory named in several batches is rewritten once
// per batch, which gives the same lines. Every entry counts, repeated or
// not: the journal of a stopped run names its lists by batch.
constexpr size_t kBatchBytes = 4 << 20;
// What one entry costs besides its text.
constexpr size_t kEntryOverhead = 64;

// The names sent from one directory, in list order, a name sent several
// times in a row once with its count. The same directory in any letter
// case is one group.
struct DirectoryGroup {
  std::string directory;
  std::vector<SentName> names;

  void Add(std::string_view name) {
    if (!names.empty() && names.back().name == name &&
        names.back().times < std::numeric_limits<uint32_t>::max()) {
      ++names.back().times;
    } else {
      names.push_back(SentName{std::string(name)});
    }
  }
};

// Reads the next batch of the sent list into groups, in the order their
// directories first appear. Empty when the list is at its end. Files sent
// one after the other often share a directory: its group is then known
// without a lookup.
std::vector<DirectoryGroup> ReadBatch(platform::TextReader& sentList) {
  std::vector<DirectoryGroup> groups;
  std::unordered_map<std::string, size_t> groupOf;
  size_t bytes = 0;
  size_t last = 0;
  std::string line;
  bool atEnd = false;
  while (bytes < kBatchBytes) {
    CheckIo(sentList.ReadLine(&line, &atEnd));
    if (atEnd) break;
    bytes += line.size() + kEntryOverhead;
    const std::string_view directory = util::DirPart(line);
    if (groups.empty() || !platform::EqualIgnoringCase(directory, groups[last].directory)) {
      const std::string named(directory);
      auto [entry, added] = groupOf.try_emplace(util::UpperCase(named), groups.size());
      if (added) groups.push_back(DirectoryGroup{named, {}});
      last = entry->second;
    }
    groups[last].Add(util::NamePart(line));
  }
  return groups;
}

// Whether the list is there to be rewritten. A read-only list is one the
// sysop wants left alone: replacing it would both change it and drop its
// protection, so the run stops (5) before anything is written.
bool ListToRewrite(Env& env, const std::string& listName) {
  platform::FindState found;
  if (env.FindFirst(listName, platform::kAttrAny, &found) != platform::kOk) {
    return false;
  }
  if ((found.entry.attr & platform::kAttrReadOnly) != 0) {
    platform::RuntimeError(platform::kAccessDenied, listName);
  }
  return true;
}

// The list open for reading and writing and locked whole, so that two runs
// never rewrite it at once: each read-modify-replace holds the lock from
// before its read until after its replace. A run that finds the lock held
// waits, bounded as the message bases wait; when it gets the lock on a list
// that the holder has replaced meanwhile, it lets go and opens the new one,
// so it always reads what the previous run left.
platform::Handle OpenLockedList(Env& env, const std::string& list) {
  for (int attempt = 1;; ++attempt) {
    platform::Handle handle = platform::kNoHandle;
    CheckIo(env.Open(list, platform::kOpenReadWrite, &handle), list);
    DosError code = platform::GrantedWithoutSharing(env.Lock(handle, 0, platform::kWholeFile));
    bool current = false;
    if (code == platform::kOk) code = env.IsSameFile(handle, list, &current);
    if (code == platform::kOk && current) return handle;
    env.Close(handle);
    if (code != platform::kOk && code != platform::kLockViolation) {
      platform::RuntimeError(code, list);
    }
    if (attempt == platform::kLockTries) platform::RuntimeError(platform::kLockViolation, list);
    if (code == platform::kLockViolation) env.Pause(platform::kLockPauseMilliseconds);
  }
}

// Writes the raised list to a new file beside it, checks every write,
// forces it to disk and only then puts it in the list's place in one step,
// all under the list's lock. On any failure the list stays as it was, the
// half-written file goes, and the run stops by the run-time error rule,
// naming the list. A list that is a symbolic link is rewritten where the
// link leads, and the link stays.
void RewriteList(Env& env, const DirectoryGroup& group, CounterSummary& summary,
                 ListJournal* journal, const std::string& batch) {
  // The directory is resolved once and its files are named below what it
  // resolved to: where its name differs in case from the sent list's, every
  // operation would otherwise search the directories above it again. One
  // that does not exist, or that DOS could not name, has no list.
  std::string directory;
  if (env.HostPath(group.directory, &directory) != platform::kOk) {
    ++summary.listsNotFound;
    return;
  }
  const std::string listName = directory + "/" + kListName;
  // A list can come again in a later batch: the key names both.
  const std::string key = batch + " " + listName;
  if (journal != nullptr && journal->IsRaised(key, listName)) return;
  std::string target;
  const DosError found = env.RewriteTarget(listName, &target);
  if (found == platform::kFileNotFound || found == platform::kPathNotFound) {
    ++summary.listsNotFound;
    return;
  }
  CheckIo(found, listName);
  if (!ListToRewrite(env, target)) {
    ++summary.listsNotFound;
    return;
  }
  platform::TextReader list(env);
  list.Adopt(OpenLockedList(env, target));
  // On a failure the replacement is abandoned as it goes out of scope,
  // before the list is closed.
  platform::FileReplacement rewritten(env, target);
  CheckIo(rewritten.Begin(), listName);
  const NameSet nameSet(group.names);
  std::string line;
  bool atEnd = false;
  for (;;) {
    // Lines are kept whole, however long.
    CheckIo(list.ReadLine(&line, &atEnd, 0), listName);
    if (atEnd) break;
    std::string raised = RaiseMatches(line, group.names, nameSet);
    if (raised != line) ++summary.raised;
    raised += "\r\n";
    CheckIo(rewritten.Write(raised), listName);
  }
  const auto noteReplacing = [&](const std::string& temporary) {
    journal->Replacing(key, temporary);
  };
  CheckIo(journal != nullptr ? rewritten.Finish(noteReplacing) : rewritten.Finish(), listName);
  if (journal != nullptr) journal->Raised(key);
  // Closing lets the next run in.
  CheckIo(list.Close(), listName);
  ++summary.lists;
}

}  // namespace

CounterSummary UpdateDownloadCounters(Env& env, const std::string& sentListName,
                                      ListJournal* journal) {
  CounterSummary summary;
  if (!util::FileExists(env, sentListName)) return summary;
  platform::TextReader sentList(env);
  CheckIo(sentList.Open(sentListName));
  for (int batch = 1;; ++batch) {
    const std::vector<DirectoryGroup> groups = ReadBatch(sentList);
    if (groups.empty()) break;
    for (const DirectoryGroup& group : groups) {
      RewriteList(env, group, summary, journal, std::to_string(batch));
    }
  }
  CheckIo(sentList.Close());
  CheckIo(env.Delete(sentListName));
  return summary;
}

}  // namespace qv::filelists
