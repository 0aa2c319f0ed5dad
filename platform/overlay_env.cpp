#include "platform/overlay_env.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/dos_path.h"
#include "platform/posix_env.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

// Whether the target has anything at the host path (a dangling link too).
bool OnTarget(const std::string& key) {
  std::error_code error;
  return fs::exists(fs::symlink_status(key, error));
}

bool IsDirectory(const std::string& key) {
  std::error_code error;
  return fs::is_directory(key, error);
}

std::string NameOfKey(const std::string& key) { return key.substr(key.find_last_of('/') + 1); }

}  // namespace

std::vector<OverlayChange> OverlayEnv::Changes() const {
  std::vector<OverlayChange> changes;
  for (const auto& [key, entry] : entries_) {
    OverlayChange change{key, OnTarget(key), entry.kind != Entry::kDeleted,
                         entry.kind == Entry::kDirectory, ""};
    if (entry.kind == Entry::kFile) change.bytes = entry.file->bytes;
    if (change.existed || change.exists) changes.push_back(std::move(change));
  }
  return changes;
}

// The key of a file: its directory's key and the name the target finds in
// it without case; in a directory made in memory every name is in lower
// case, as the names made there are.
DosError OverlayEnv::FileKey(const std::string& path, std::string* key) {
  if (!IsValidDosPath(path)) return kPathNotFound;
  const std::string dir = DirectoryOfPath(path);
  std::string name = path.substr(dir.size());
  if (name.empty() || name == "." || name == "..") return DirectoryKey(path, key);
  std::string parent, host;
  if (DosError e = DirectoryKey(dir, &parent)) return e;
  const DosError found = target_.HostPath(path, &host);
  if (found == kOk) {
    name = NameOfKey(host);
  } else if (found == kPathNotFound && StateOf(parent) == State::kMemoryDirectory) {
    name = LowerCase(name);
  } else {
    return found;
  }
  *key = JoinHost(parent, name);
  return kOk;
}

// The key of a directory: the target's full path, or one made in memory;
// 3 for anything else.
DosError OverlayEnv::DirectoryKey(const std::string& dir, std::string* key) {
  DosError e = target_.FullPath(dir, key);
  if (e == kFileNotFound || e == kPathNotFound) e = MemoryDirectoryKey(dir, key);
  if (e != kOk) return e;
  const State state = StateOf(*key);
  return state == State::kMemoryDirectory || state == State::kTargetDirectory ? kOk : kPathNotFound;
}

// A directory the target does not have, found by its parent and its name.
// "." and ".." are not followed below a directory made in memory.
DosError OverlayEnv::MemoryDirectoryKey(std::string dir, std::string* key) {
  while (!dir.empty() && IsSeparator(dir.back())) dir.pop_back();
  const std::string name = dir.substr(DirectoryOfPath(dir).size());
  if (name.empty() || name == "." || name == "..") return kPathNotFound;
  return FileKey(dir, key);
}

OverlayEnv::State OverlayEnv::StateOf(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it != entries_.end()) {
    switch (it->second.kind) {
      case Entry::kFile:
        return State::kMemoryFile;
      case Entry::kDirectory:
        return State::kMemoryDirectory;
      case Entry::kDeleted:
        return State::kGone;
    }
  }
  if (!OnTarget(key)) return State::kGone;
  return IsDirectory(key) ? State::kTargetDirectory : State::kTargetFile;
}

// The names the overlay holds in a directory that match the pattern: its
// files, and its directories when asked for.
std::vector<std::string> OverlayEnv::MemoryNames(const std::string& dirKey,
                                                 const std::string& pattern,
                                                 bool directories) const {
  const std::string prefix = JoinHost(dirKey, "");
  std::vector<std::string> names;
  for (auto it = entries_.lower_bound(prefix);
       it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const std::string name = it->first.substr(prefix.size());
    const Entry::Kind kind = it->second.kind;
    if (name.find('/') == std::string::npos && MatchesDosPattern(name, pattern) &&
        (kind == Entry::kFile || (directories && kind == Entry::kDirectory))) {
      names.push_back(name);
    }
  }
  return names;
}

// A new entry at key: an empty file, or a directory.
std::shared_ptr<OverlayEnv::MemoryFile> OverlayEnv::Made(const std::string& key, Entry::Kind kind) {
  auto file = std::make_shared<MemoryFile>();
  file->modified = std::time(nullptr);
  entries_[key] = Entry{kind, file};
  return file;
}

// A memory copy of the target's file at key, read through a handle that
// reads it there, else opened by `path`. Every handle that read it from
// the target reads the copy from now on, where it was; the copy is not
// yet the file at key.
DosError OverlayEnv::CopyFromTarget(const std::string& key, const std::string& path,
                                    std::shared_ptr<MemoryFile>* copy) {
  Handle source = kNoHandle;
  uint32_t sourcePosition = 0;
  for (auto& [h, open] : files_) {
    if (open.file != nullptr || open.key != key) continue;
    if (DosError e = target_.Seek(open.target, 0, SeekFrom::kCurrent, &open.position)) return e;
    source = open.target;
    sourcePosition = open.position;
  }
  const bool opened = source == kNoHandle;
  if (opened) {
    if (DosError e = target_.Open(path, kOpenRead, &source)) return e;
  }
  auto file = std::make_shared<MemoryFile>();
  uint32_t size = 0, got = 0;
  DosError e = target_.FileSize(source, &size);
  if (e == kOk) e = target_.LinkCount(source, &file->links);
  if (e == kOk) e = target_.Seek(source, 0, SeekFrom::kStart, nullptr);
  file->bytes.resize(size);
  if (e == kOk) e = target_.Read(source, file->bytes.data(), size, &got);
  file->bytes.resize(got);
  file->modified = std::time(nullptr);
  if (opened) {
    target_.Close(source);
  } else if (e != kOk) {
    target_.Seek(source, sourcePosition, SeekFrom::kStart, nullptr);
  }
  if (e != kOk) return e;
  for (auto& [h, open] : files_) {
    if (open.file != nullptr || open.key != key) continue;
    target_.Close(std::exchange(open.target, kNoHandle));
    open.file = file;
  }
  *copy = file;
  return kOk;
}

// The handles that read the target's file at key, which is about to be
// replaced or deleted, keep reading it as it was, as the handles of a
// removed file do.
DosError OverlayEnv::DetachReaders(const std::string& key) {
  for (const auto& [h, open] : files_) {
    if (open.file == nullptr && open.key == key) {
      std::shared_ptr<MemoryFile> copy;
      return CopyFromTarget(key, "", &copy);
    }
  }
  return kOk;
}

// The file at key to be written, made when missing, copied from the
// target at its first change. `trusted`: only a file the target trusts.
DosError OverlayEnv::FileToWrite(const std::string& key, const std::string& path, bool trusted,
                                 std::shared_ptr<MemoryFile>* file) {
  switch (StateOf(key)) {
    case State::kGone:
      *file = Made(key);
      return kOk;
    case State::kMemoryFile:
      *file = entries_[key].file;
      return kOk;
    case State::kTargetFile:
      if (trusted) {
        if (DosError e = target_.CheckTrusted(path)) return e;
      }
      if (DosError e = CopyFromTarget(key, path, file)) return e;
      entries_[key] = Entry{Entry::kFile, *file};
      return kOk;
    default:
      return kAccessDenied;
  }
}

// A handle that reads the target's file is about to change it.
DosError OverlayEnv::Changed(OpenFile& open) {
  if (open.file != nullptr) return kOk;
  std::shared_ptr<MemoryFile> copy;
  if (DosError e = CopyFromTarget(open.key, "", &copy)) return e;
  entries_[open.key] = Entry{Entry::kFile, copy};
  return kOk;
}

// Puts the file at keyFrom at keyTo, whatever keyTo held. Only files move.
DosError OverlayEnv::Move(const std::string& keyFrom, const std::string& from,
                          const std::string& keyTo) {
  const State moved = StateOf(keyFrom);
  if (moved == State::kGone) return kFileNotFound;
  // Directories are not moved.
  if (moved != State::kMemoryFile && moved != State::kTargetFile) return kAccessDenied;
  if (keyFrom == keyTo) return kOk;
  std::shared_ptr<MemoryFile> file;
  if (moved == State::kMemoryFile) {
    file = entries_[keyFrom].file;
  } else if (DosError e = CopyFromTarget(keyFrom, from, &file)) {
    return e;
  }
  if (DosError e = DetachReaders(keyTo)) return e;
  entries_[keyTo] = Entry{Entry::kFile, file};
  entries_[keyFrom] = Entry{};
  file->modified = std::time(nullptr);
  return kOk;
}

DosError OverlayEnv::Adopt(OpenFile open, Handle* h) {
  *h = nextHandle_++;
  files_.emplace(*h, std::move(open));
  return kOk;
}

OverlayEnv::OpenFile* OverlayEnv::Find(Handle h) {
  const auto it = files_.find(h);
  return it == files_.end() ? nullptr : &it->second;
}

DosError OverlayEnv::Open(const std::string& path, uint8_t mode, Handle* h) {
  *h = kNoHandle;
  const uint8_t access = mode & 0x07;
  if (access > 2) return kAccessDenied;
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  OpenFile open(key, nullptr, access != 1, access != 0);
  switch (StateOf(key)) {
    case State::kGone:
      return kFileNotFound;
    case State::kMemoryDirectory:
      return kAccessDenied;
    case State::kMemoryFile:
      open.file = entries_[key].file;
      return Adopt(std::move(open), h);
    default:
      // Read as well, for the copy that the first write makes.
      if (DosError e = target_.Open(path, access == 1 ? uint8_t(mode + 1) : mode, &open.target)) {
        return e;
      }
      return Adopt(std::move(open), h);
  }
}

DosError OverlayEnv::Create(const std::string& path, Handle* h) {
  return CreateOrCut(path, false, h);
}

DosError OverlayEnv::CreateOrCut(const std::string& path, bool trusted, Handle* h) {
  *h = kNoHandle;
  std::string key;
  std::shared_ptr<MemoryFile> file;
  if (DosError e = FileKey(path, &key)) return e;
  if (DosError e = FileToWrite(key, path, trusted, &file)) return e;
  file->bytes.clear();
  return Adopt(OpenFile(key, file), h);
}

DosError OverlayEnv::CreateNew(const std::string& path, Handle* h) {
  *h = kNoHandle;
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  if (StateOf(key) != State::kGone) return kAccessDenied;
  return Adopt(OpenFile(key, Made(key)), h);
}

DosError OverlayEnv::CreateUnique(const std::string& dir, std::string* path, Handle* h,
                                  const UniqueNameNote& beforeCreate) {
  *h = kNoHandle;
  std::string dirKey;
  if (DosError e = DirectoryKey(dir, &dirKey)) return e;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[9];
    std::snprintf(name, sizeof name, "%08u", unsigned(random_() % 100000000u));
    const std::string key = JoinHost(dirKey, name);
    if (StateOf(key) != State::kGone) continue;
    const std::string named = WithSeparator(dir) + name;
    if (beforeCreate) beforeCreate(named);
    *path = named;
    return Adopt(OpenFile(key, Made(key)), h);
  }
  return kAccessDenied;
}

DosError OverlayEnv::OpenAppend(const std::string& path, Handle* h) {
  *h = kNoHandle;
  std::string key;
  std::shared_ptr<MemoryFile> file;
  if (DosError e = FileKey(path, &key)) return e;
  if (DosError e = FileToWrite(key, path, true, &file)) return e;
  return Adopt(OpenFile(key, file, false, true, true), h);
}

DosError OverlayEnv::CreateWorkFile(const std::string& path, Handle* h) {
  return CreateOrCut(path, true, h);
}

// A work file on the target is opened there, which changes nothing.
DosError OverlayEnv::OpenWorkFile(const std::string& path, Handle* h) {
  *h = kNoHandle;
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  OpenFile open(key, nullptr);
  switch (StateOf(key)) {
    case State::kGone:
      return kFileNotFound;
    case State::kMemoryDirectory:
      return kAccessDenied;
    case State::kMemoryFile:
      open.file = entries_[key].file;
      return Adopt(std::move(open), h);
    default:
      if (DosError e = target_.OpenWorkFile(path, &open.target)) return e;
      return Adopt(std::move(open), h);
  }
}

// A file made in memory is this process's own.
DosError OverlayEnv::CheckTrusted(const std::string& path) {
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  switch (StateOf(key)) {
    case State::kGone:
    case State::kMemoryFile:
      return kOk;
    case State::kMemoryDirectory:
      return kAccessDenied;
    default:
      return target_.CheckTrusted(path);
  }
}

DosError OverlayEnv::Read(Handle h, void* buf, uint32_t n, uint32_t* got) {
  *got = 0;
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (!open->readable) return kAccessDenied;
  if (open->file == nullptr) return target_.Read(open->target, buf, n, got);
  const std::string& bytes = open->file->bytes;
  if (open->position >= bytes.size()) return kOk;
  *got = uint32_t(std::min<size_t>(n, bytes.size() - open->position));
  std::memcpy(buf, bytes.data() + open->position, *got);
  open->position += *got;
  return kOk;
}

// A file holds at most 4 GiB - 1 bytes, as a DOS position reaches: what
// would go beyond is not written, as on a full disk.
DosError OverlayEnv::Write(Handle h, const void* buf, uint32_t n, uint32_t* written) {
  *written = 0;
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (!open->writable) return kAccessDenied;
  if (DosError e = Changed(*open)) return e;
  std::string& bytes = open->file->bytes;
  if (open->append) open->position = uint32_t(bytes.size());
  const uint32_t count = std::min(n, UINT32_MAX - open->position);
  if (count == 0) return n == 0 ? kOk : kDiskWriteError;
  if (bytes.size() < size_t(open->position) + count) bytes.resize(size_t(open->position) + count);
  std::memcpy(bytes.data() + open->position, buf, count);
  open->position += count;
  open->file->modified = std::time(nullptr);
  *written = count;
  return count == n ? kOk : kDiskWriteError;
}

DosError OverlayEnv::Seek(Handle h, int64_t offset, SeekFrom from, uint32_t* position) {
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (open->file == nullptr) return target_.Seek(open->target, offset, from, position);
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) base = open->position;
  if (from == SeekFrom::kEnd) base = int64_t(open->file->bytes.size());
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > int64_t(UINT32_MAX)) {
    return kAccessDenied;
  }
  open->position = uint32_t(target);
  if (position != nullptr) *position = open->position;
  return kOk;
}

DosError OverlayEnv::Truncate(Handle h) {
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (!open->writable) return kAccessDenied;
  if (DosError e = Changed(*open)) return e;
  open->file->bytes.resize(open->position);
  open->file->modified = std::time(nullptr);
  return kOk;
}

DosError OverlayEnv::FileSize(Handle h, uint32_t* size) {
  *size = 0;
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (open->file == nullptr) return target_.FileSize(open->target, size);
  *size = uint32_t(open->file->bytes.size());
  return kOk;
}

DosError OverlayEnv::LinkCount(Handle h, uint32_t* links) {
  *links = 0;
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (open->file == nullptr) return target_.LinkCount(open->target, links);
  *links = open->file->links;
  return kOk;
}

DosError OverlayEnv::Close(Handle h) {
  const auto it = files_.find(h);
  if (it == files_.end()) return kInvalidHandle;
  const Handle target = it->second.target;
  files_.erase(it);
  return target == kNoHandle ? kOk : target_.Close(target);
}

// Nothing reaches the disk, so nothing is forced there.
DosError OverlayEnv::Commit(Handle h) { return Find(h) == nullptr ? kInvalidHandle : kOk; }

// As open-file-description locks: a region of one file that another handle
// holds conflicts unless both handles only read.
bool OverlayEnv::LockConflicts(Handle h, const OpenFile& open, const Region& region) const {
  for (const auto& [other, held] : files_) {
    const bool sameFile = open.file != nullptr ? held.file == open.file
                                               : held.file == nullptr && held.key == open.key;
    if (other == h || !sameFile || (!open.writable && !held.writable)) continue;
    for (const Region& r : held.locks) {
      if (r.start < region.end && region.start < r.end) return true;
    }
  }
  return false;
}

DosError OverlayEnv::Lock(Handle h, uint32_t offset, uint32_t length) {
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (length == 0) return kOk;
  const Region region{offset, uint64_t(offset) + length};
  if (LockConflicts(h, *open, region)) return kLockViolation;
  open->locks.push_back(region);
  return kOk;
}

// Releases the region wherever the handle holds it, splitting a larger
// lock around it.
DosError OverlayEnv::Unlock(Handle h, uint32_t offset, uint32_t length) {
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  if (length == 0) return kOk;
  const Region freed{offset, uint64_t(offset) + length};
  std::vector<Region> kept;
  for (const Region& r : open->locks) {
    if (r.end <= freed.start || freed.end <= r.start) {
      kept.push_back(r);
      continue;
    }
    if (r.start < freed.start) kept.push_back({r.start, freed.start});
    if (freed.end < r.end) kept.push_back({freed.end, r.end});
  }
  open->locks = std::move(kept);
  return kOk;
}

DosError OverlayEnv::Rename(const std::string& from, const std::string& to) {
  std::string keyFrom, keyTo;
  if (DosError e = FileKey(from, &keyFrom)) return e;
  if (DosError e = FileKey(to, &keyTo)) return e;
  if (StateOf(keyFrom) == State::kGone) return kFileNotFound;
  if (StateOf(keyTo) != State::kGone) return kAccessDenied;
  return Move(keyFrom, from, keyTo);
}

// The new name is the last component in lower case, not looked up.
DosError OverlayEnv::RenameToFreeName(const std::string& from, const std::string& to) {
  if (!IsValidDosPath(to)) return kPathNotFound;
  const std::string dir = DirectoryOfPath(to);
  std::string keyFrom, dirKey;
  if (DosError e = FileKey(from, &keyFrom)) return e;
  if (DosError e = DirectoryKey(dir, &dirKey)) return e;
  const std::string keyTo = JoinHost(dirKey, LowerCase(to.substr(dir.size())));
  if (StateOf(keyFrom) == State::kGone) return kFileNotFound;
  if (StateOf(keyTo) != State::kGone) return kAccessDenied;
  return Move(keyFrom, from, keyTo);
}

DosError OverlayEnv::Replace(const std::string& from, const std::string& to) {
  std::string keyFrom, keyTo;
  if (DosError e = FileKey(from, &keyFrom)) return e;
  if (DosError e = FileKey(to, &keyTo)) return e;
  const State replaced = StateOf(keyTo);
  if (replaced == State::kMemoryDirectory || replaced == State::kTargetDirectory) {
    return kAccessDenied;
  }
  return Move(keyFrom, from, keyTo);
}

DosError OverlayEnv::RewriteTarget(const std::string& path, std::string* host) {
  return PathOfEntry(path, &Env::RewriteTarget, host);
}

// An entry in memory is named by its key; one on the target as the target's
// `resolve` names it.
DosError OverlayEnv::PathOfEntry(const std::string& path, Resolver resolve, std::string* host) {
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  switch (StateOf(key)) {
    case State::kGone:
      return kFileNotFound;
    case State::kMemoryFile:
    case State::kMemoryDirectory:
      *host = key;
      return kOk;
    default:
      return (target_.*resolve)(path, host);
  }
}

// A memory file has no owner or mode of its own.
DosError OverlayEnv::CopyOwnerAndMode(Handle h, const std::string&) {
  return Find(h) == nullptr ? kInvalidHandle : kOk;
}

DosError OverlayEnv::IsSameFile(Handle h, const std::string& path, bool* same) {
  *same = false;
  OpenFile* open = Find(h);
  if (open == nullptr) return kInvalidHandle;
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  switch (StateOf(key)) {
    case State::kMemoryFile:
      *same = entries_[key].file == open->file;
      return kOk;
    case State::kTargetFile:
    case State::kTargetDirectory:
      if (open->file == nullptr) return target_.IsSameFile(open->target, path, same);
      return kOk;
    default:
      return kOk;
  }
}

DosError OverlayEnv::Delete(const std::string& path) {
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  switch (StateOf(key)) {
    case State::kGone:
      return kFileNotFound;
    case State::kMemoryDirectory:
    case State::kTargetDirectory:
      return kAccessDenied;
    default:
      if (DosError e = DetachReaders(key)) return e;
      entries_[key] = Entry{};
      return kOk;
  }
}

DosError OverlayEnv::MakeDirectory(const std::string& path) {
  std::string key;
  if (DosError e = FileKey(path, &key)) return e;
  if (StateOf(key) != State::kGone) return kAccessDenied;
  Made(key, Entry::kDirectory);
  return kOk;
}

// The target's names (when the directory is there) and the overlay's, in
// one sorted list; FindNext then looks at each as the overlay has it.
DosError OverlayEnv::FindFirst(const std::string& pattern, uint8_t attrMask, FindState* state) {
  const std::string dir = DirectoryOfPath(pattern);
  std::string dirKey;
  if (DosError e = DirectoryKey(dir, &dirKey)) return e;
  *state = FindState{};
  state->hostDir = dirKey;
  state->pattern = pattern.substr(dir.size());
  state->attrMask = attrMask;
  state->names = MemoryNames(dirKey, state->pattern, true);
  if (StateOf(dirKey) == State::kTargetDirectory) {
    FindState onTarget;
    DosError e = target_.FindFirst(pattern, kAttrAny, &onTarget);
    for (; e == kOk; e = target_.FindNext(&onTarget)) state->names.push_back(onTarget.entry.name);
    if (e != kNoMoreFiles && e != kFileNotFound) return e;
  }
  std::sort(state->names.begin(), state->names.end());
  state->names.erase(std::unique(state->names.begin(), state->names.end()), state->names.end());
  const DosError e = FindNext(state);
  return e == kNoMoreFiles ? kFileNotFound : e;
}

// A name the overlay holds nothing for is described by the target: its
// FindNext looks at names[nextIndex] in hostDir afresh (env.h), so a
// search state of that one name has it describe that one entry.
DosError OverlayEnv::FindNext(FindState* state) {
  while (state->nextIndex < state->names.size()) {
    const std::string& name = state->names[state->nextIndex++];
    const auto it = entries_.find(JoinHost(state->hostDir, name));
    if (it != entries_.end()) {
      if (DescribeMemory(name, it->second, &state->entry) &&
          AdmittedByMask(state->entry.attr, state->attrMask)) {
        return kOk;
      }
      continue;
    }
    FindState one;
    one.hostDir = state->hostDir;
    one.attrMask = state->attrMask;
    one.names = {name};
    const DosError e = target_.FindNext(&one);
    if (e == kOk) {
      state->entry = one.entry;
      return kOk;
    }
    if (e != kNoMoreFiles) return e;
  }
  return kNoMoreFiles;
}

// An entry the overlay holds as a search finds it; false for a deleted
// one. Memory files are never read-only.
bool OverlayEnv::DescribeMemory(const std::string& name, const Entry& entry,
                                FoundEntry* found) const {
  if (entry.kind == Entry::kDeleted) return false;
  const bool directory = entry.kind == Entry::kDirectory;
  found->name = name;
  found->attr = directory ? kAttrDirectory : kAttrArchive;
  if (name[0] == '.') found->attr |= kAttrHidden;
  found->size = directory ? 0 : uint32_t(entry.file->bytes.size());
  found->packedTime = PackedFileTime(entry.file->modified);
  return true;
}

DosError OverlayEnv::ListFiles(const std::string& pattern, std::vector<std::string>* names) {
  const std::string dir = DirectoryOfPath(pattern);
  std::string dirKey;
  if (DosError e = DirectoryKey(dir, &dirKey)) return e;
  names->clear();
  if (StateOf(dirKey) == State::kTargetDirectory) {
    std::vector<std::string> onTarget;
    if (DosError e = target_.ListFiles(pattern, &onTarget)) return e;
    for (std::string& name : onTarget) {
      if (entries_.count(JoinHost(dirKey, name)) == 0) names->push_back(std::move(name));
    }
  }
  for (std::string& name : MemoryNames(dirKey, pattern.substr(dir.size()), false)) {
    names->push_back(std::move(name));
  }
  return kOk;
}

// A path below a directory made in memory has the overlay's host path.
DosError OverlayEnv::HostPath(const std::string& path, std::string* host) {
  const DosError e = target_.HostPath(path, host);
  return e == kPathNotFound ? FileKey(path, host) : e;
}

DosError OverlayEnv::FullPath(const std::string& path, std::string* host) {
  return PathOfEntry(path, &Env::FullPath, host);
}

}  // namespace qv::platform
