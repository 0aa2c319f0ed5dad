// An Env that keeps every change in memory, for a run that must write
// nothing: it scans, rewrites and posts as a real run does, and the caller
// asks afterwards what it would have changed.
//
// Reads of a file not changed go to the target Env. The first change of a
// file (a write, a cut, a create over it, a rename, replace or delete)
// copies it into memory, or starts an empty one for a new name; from then
// on every handle of that name reads and writes the copy. Deleted names
// are gone, renamed and replaced files move, directories are made in
// memory, and directory searches merge the target's entries with the
// overlay's. Region locks are kept among the overlay's own handles:
// nothing is locked, written, created or removed on the target.
//
// Files are known by their full host path: the full path of the directory
// (the target's FullPath, or one made in memory) and the name the target's
// HostPath finds in it, so that every spelling of a path (case, "\" or
// "/", drive letter or host path) names one file. A name in the last
// component is not followed when it is a link: a file changed through one
// name is seen changed under that name only, both for a symbolic link and
// for a hard-linked file rewritten in place (its memory copy keeps the
// link count the target gave when it was copied).
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace qv::platform {

// What the overlay changed at one host path. The bytes before are those
// on the target.
struct OverlayChange {
  std::string hostPath;
  bool existed = false;    // something was there on the target
  bool exists = false;     // something is there now
  bool directory = false;  // a directory made in memory
  std::string bytes;       // the file's bytes now
  bool operator==(const OverlayChange&) const = default;
};

class OverlayEnv final : public Env {
 public:
  explicit OverlayEnv(Env& target) : target_(target) {}

  // Every path changed, by host path; a file made and deleted again in
  // memory is no change.
  std::vector<OverlayChange> Changes() const;

  DosError Open(const std::string& path, uint8_t mode, Handle* h) override;
  DosError Create(const std::string& path, Handle* h) override;
  DosError CreateNew(const std::string& path, Handle* h) override;
  DosError CreateUnique(const std::string& dir, std::string* path, Handle* h,
                        const UniqueNameNote& beforeCreate = {}) override;
  DosError OpenAppend(const std::string& path, Handle* h) override;
  DosError CreateWorkFile(const std::string& path, Handle* h) override;
  DosError OpenWorkFile(const std::string& path, Handle* h) override;
  DosError CheckTrusted(const std::string& path) override;
  DosError Read(Handle h, void* buf, uint32_t n, uint32_t* got) override;
  DosError Write(Handle h, const void* buf, uint32_t n, uint32_t* written) override;
  DosError Seek(Handle h, int64_t offset, SeekFrom from, uint32_t* position) override;
  DosError Truncate(Handle h) override;
  DosError FileSize(Handle h, uint32_t* size) override;
  DosError LinkCount(Handle h, uint32_t* links) override;
  DosError Close(Handle h) override;
  DosError Commit(Handle h) override;
  DosError Lock(Handle h, uint32_t offset, uint32_t length) override;
  DosError Unlock(Handle h, uint32_t offset, uint32_t length) override;
  DosError Rename(const std::string& from, const std::string& to) override;
  DosError RenameToFreeName(const std::string& from, const std::string& to) override;
  DosError Replace(const std::string& from, const std::string& to) override;
  DosError RewriteTarget(const std::string& path, std::string* host) override;
  DosError CopyOwnerAndMode(Handle h, const std::string& path) override;
  DosError IsSameFile(Handle h, const std::string& path, bool* same) override;
  DosError Delete(const std::string& path) override;
  DosError MakeDirectory(const std::string& path) override;
  DosError FindFirst(const std::string& pattern, uint8_t attrMask, FindState* state) override;
  DosError FindNext(FindState* state) override;
  DosError ListFiles(const std::string& pattern, std::vector<std::string>* names) override;
  DosError HostPath(const std::string& path, std::string* host) override;
  DosError FullPath(const std::string& path, std::string* host) override;
  // The disk's reason: a run that fails in memory fails on what the disk
  // holds.
  FailureExplained ExplainFailure(const std::string& path, DosError code) override {
    return target_.ExplainFailure(path, code);
  }
  LocalTime Now() override { return target_.Now(); }
  void Pause(uint32_t milliseconds) override { target_.Pause(milliseconds); }

 private:
  struct MemoryFile {
    std::string bytes;
    uint32_t links = 1;
    time_t modified = 0;
  };
  // What the overlay holds at a host path; a path it holds nothing for is
  // as the target has it.
  struct Entry {
    enum Kind { kFile, kDirectory, kDeleted } kind = kDeleted;
    std::shared_ptr<MemoryFile> file;  // for a directory, only its time
  };
  // What a host path names, as the overlay sees it.
  enum class State { kGone, kMemoryFile, kMemoryDirectory, kTargetFile, kTargetDirectory };
  struct Region {
    uint64_t start, end;
  };
  struct OpenFile {
    OpenFile(std::string k, std::shared_ptr<MemoryFile> f, bool r = true, bool w = true,
             bool a = false)
        : key(std::move(k)), file(std::move(f)), readable(r), writable(w), append(a) {}
    std::string key;
    std::shared_ptr<MemoryFile> file;  // null: read through `target`
    Handle target = kNoHandle;
    bool readable, writable, append;
    uint32_t position = 0;  // of a memory file
    std::vector<Region> locks;
  };

  DosError FileKey(const std::string& path, std::string* key);
  DosError DirectoryKey(const std::string& dir, std::string* key);
  DosError MemoryDirectoryKey(std::string dir, std::string* key);
  State StateOf(const std::string& key) const;
  std::vector<std::string> MemoryNames(const std::string& dirKey, const std::string& pattern,
                                       bool directories) const;
  std::shared_ptr<MemoryFile> Made(const std::string& key, Entry::Kind kind = Entry::kFile);
  DosError CopyFromTarget(const std::string& key, const std::string& path,
                          std::shared_ptr<MemoryFile>* copy);
  DosError DetachReaders(const std::string& key);
  DosError FileToWrite(const std::string& key, const std::string& path, bool trusted,
                       std::shared_ptr<MemoryFile>* file);
  using Resolver = DosError (Env::*)(const std::string& path, std::string* host);
  DosError PathOfEntry(const std::string& path, Resolver resolve, std::string* host);
  // Create, or CreateWorkFile when `trusted`: the file made or cut to empty.
  DosError CreateOrCut(const std::string& path, bool trusted, Handle* h);
  DosError Changed(OpenFile& open);
  DosError Move(const std::string& keyFrom, const std::string& from, const std::string& keyTo);
  DosError Adopt(OpenFile open, Handle* h);
  OpenFile* Find(Handle h);
  bool LockConflicts(Handle h, const OpenFile& open, const Region& region) const;
  bool DescribeMemory(const std::string& name, const Entry& entry, FoundEntry* found) const;

  Env& target_;
  std::map<std::string, Entry> entries_;
  std::map<Handle, OpenFile> files_;
  // Handles count up and are never reused, as the target's are.
  Handle nextHandle_ = 5;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace qv::platform
