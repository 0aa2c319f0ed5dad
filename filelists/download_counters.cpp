#include "filelists/download_counters.h"

#include <limits>
#include <set>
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
using platform::Handle;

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

// The list of a directory of the sent list, named below what the directory
// resolved to; false for a directory that does not exist, or that DOS
// could not name.
bool ListNameOf(Env& env, const std::string& directory, std::string* listName) {
  std::string host;
  if (env.HostPath(directory, &host) != platform::kOk) return false;
  *listName = host + "/" + kListName;
  return true;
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
Handle OpenLockedList(Env& env, const std::string& list) {
  for (int attempt = 1;; ++attempt) {
    Handle handle = platform::kNoHandle;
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

using Step = ListJournal::Step;

// Whether `temporary` is a new list file that a stopped rewrite of the list
// at `target` left: a unique name beside it. Only such a file is deleted;
// whatever else a journal names is left alone.
bool IsLeftByRewrite(const std::string& target, const std::string& temporary) {
  return platform::DirectoryOfPath(temporary) == platform::DirectoryOfPath(target) &&
         platform::IsUniqueName(temporary.substr(temporary.find_last_of("\\/") + 1));
}

void DeleteLeftover(Env& env, const std::string& target, const std::string& temporary) {
  if (IsLeftByRewrite(target, temporary) && util::FileExists(env, temporary)) {
    CheckIo(env.Delete(temporary), temporary);
  }
}

// Copies a raised list that is whole in `temporary` over the list again,
// for a copy that a stopped update began; `journal` (when it is the one
// that noted the copy) notes the raise before the new file goes.
void CopyAgain(Env& env, ListJournal* journal, const std::string& key, const std::string& target,
               const std::string& temporary) {
  const Handle list = OpenLockedList(env, target);
  const DosError copied = platform::CopyFileOver(env, temporary, list);
  if (copied != platform::kOk) {
    env.Close(list);
    platform::RuntimeError(copied, target);
  }
  if (journal != nullptr) journal->Note(key, Step::kRaised);
  CheckIo(env.Close(list), target);
  DeleteLeftover(env, target, temporary);
}


// Settles what an earlier update noted of the list; true when its raise is
// in place (now). A replace noted is done when its new file is gone (it
// became the list); when that file is still there the replace never
// happened: that is noted before the file goes, so that a later run never
// takes its absence for a replace. A copy noted is done again from its new
// file, which goes only after the raise is noted.
bool RaiseIsInPlace(Env& env, ListJournal& journal, const std::string& key,
                    const std::string& target) {
  std::string temporary;
  switch (journal.NotedStep(key, &temporary)) {
    case Step::kRaised:
      return true;
    case Step::kReplacing:
      if (!util::FileExists(env, temporary)) return true;
      journal.Note(key, Step::kUndone, temporary);
      DeleteLeftover(env, target, temporary);
      return false;
    case Step::kCopying:
      if (util::FileExists(env, temporary)) CopyAgain(env, &journal, key, target, temporary);
      return true;
    case Step::kUndone:
      DeleteLeftover(env, target, temporary);
      return false;
    case Step::kNothing:
      return false;
  }
  return false;
}

// Puts the raised list in place: in one step by a replace, or, for a list
// with several names, by copying it over the list in place, so that every
// name sees the new counters. Either way the journal notes the new file
// first, and the raise once it is in place.
void PutInPlace(Env& env, platform::FileReplacement& rewritten, Handle list,
                ListJournal* journal, const std::string& key, const std::string& listName) {
  uint32_t links = 1;
  CheckIo(env.LinkCount(list, &links), listName);
  if (links > 1) {
    std::string temporary;
    CheckIo(rewritten.FinishInPlace(list,
                                    [&](const std::string& t) {
                                      temporary = t;
                                      if (journal != nullptr) journal->Note(key, Step::kCopying, t);
                                    }),
            listName);
    if (journal != nullptr) journal->Note(key, Step::kRaised);
    CheckIo(env.Delete(temporary), temporary);
    return;
  }
  const auto noteReplacing = [&](const std::string& temporary) {
    journal->Note(key, Step::kReplacing, temporary);
  };
  CheckIo(journal != nullptr ? rewritten.Finish(noteReplacing) : rewritten.Finish(), listName);
  if (journal != nullptr) journal->Note(key, Step::kRaised);
}

// Writes the raised list to a new file beside it, checks every write,
// forces it to disk and only then puts it in the list's place, all under
// the list's lock. On any failure the list stays as it was, the
// half-written file goes, and the run stops by the run-time error rule,
// naming the list. A list that is a symbolic link is rewritten where the
// link leads, and the link stays.
void RewriteList(Env& env, const DirectoryGroup& group, CounterSummary& summary,
                 ListJournal* journal, const std::string& batch) {
  // The directory is resolved once and its files are named below what it
  // resolved to: where its name differs in case from the sent list's, every
  // operation would otherwise search the directories above it again. One
  // that does not exist, or that DOS could not name, has no list.
  const std::string named = group.directory + kListName;
  std::string listName;
  if (!ListNameOf(env, group.directory, &listName)) {
    summary.listsNotFound.push_back(named);
    return;
  }
  std::string target;
  const DosError found = env.RewriteTarget(listName, &target);
  if (found == platform::kFileNotFound || found == platform::kPathNotFound) {
    summary.listsNotFound.push_back(named);
    return;
  }
  CheckIo(found, listName);
  // A list can come again in a later batch: the key names both.
  const std::string key = batch + " " + listName;
  if (journal != nullptr && RaiseIsInPlace(env, *journal, key, target)) return;
  if (!ListToRewrite(env, target)) {
    summary.listsNotFound.push_back(named);
    return;
  }
  const Handle handle = OpenLockedList(env, target);
  platform::TextReader list(env);
  list.Adopt(handle);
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
  PutInPlace(env, rewritten, handle, journal, key, listName);
  // Closing lets the next run in.
  CheckIo(list.Close(), listName);
  ++summary.lists;
}

}  // namespace

std::string ListOfKey(const std::string& key) { return key.substr(key.find(' ') + 1); }

std::vector<std::string> ListsOfSentList(Env& env, const std::string& sentListName) {
  std::vector<std::string> lists;
  platform::TextReader sentList(env);
  CheckIo(sentList.Open(sentListName), sentListName);
  std::set<std::string> seen;
  for (std::vector<DirectoryGroup> groups; !(groups = ReadBatch(sentList)).empty();) {
    for (const DirectoryGroup& group : groups) {
      std::string listName;
      if (ListNameOf(env, group.directory, &listName) && util::FileExists(env, listName) &&
          seen.insert(listName).second) {
        lists.push_back(listName);
      }
    }
  }
  return lists;
}

void CompleteInterruptedCopy(Env& env, const std::string& key, const std::string& temporary) {
  std::string target;
  if (!util::FileExists(env, temporary) ||
      env.RewriteTarget(ListOfKey(key), &target) != platform::kOk ||
      !IsLeftByRewrite(target, temporary)) {
    return;
  }
  CopyAgain(env, nullptr, key, target, temporary);
}

CounterSummary UpdateDownloadCounters(Env& env, const std::string& sentListName,
                                      ListJournal* journal) {
  CounterSummary summary;
  if (!util::FileExists(env, sentListName)) return summary;
  platform::TextReader sentList(env);
  CheckIo(sentList.OpenWorkFile(sentListName), sentListName);
  for (int batch = 1;; ++batch) {
    const std::vector<DirectoryGroup> groups = ReadBatch(sentList);
    if (groups.empty()) break;
    for (const DirectoryGroup& group : groups) {
      RewriteList(env, group, summary, journal, std::to_string(batch));
    }
  }
  CheckIo(sentList.Close(), sentListName);
  CheckIo(env.Delete(sentListName), sentListName);
  return summary;
}

}  // namespace qv::filelists
