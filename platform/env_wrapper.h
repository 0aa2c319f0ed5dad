// An Env that forwards every call to another Env: the base of an Env that
// changes a few of them (the run's noting of unique files, the tests'
// faults).
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace qv::platform {

// Passes each call with its arguments to one target Env and hands back the result, keeping no
// handles, positions or locks of its own. A derived class overrides the calls it changes, and the
// rest go straight through. Calls the target makes on itself do not come back here, so an override
// sees only what callers ask of the wrapper. A virtual method added to Env needs a forwarder here,
// or calls to it stop short of the target.
class EnvWrapper : public Env {
 public:
  // Only the reference is kept, so the target must outlive the wrapper.
  explicit EnvWrapper(Env& target) : target_(target) {}
  // Calls made through this reference skip the overrides of a derived class.
  Env& target() { return target_; }

  DosError Open(const std::string& path, uint8_t mode, Handle* h) override {
    return target_.Open(path, mode, h);
  }
  DosError Create(const std::string& path, Handle* h) override { return target_.Create(path, h); }
  DosError CreateNew(const std::string& path, Handle* h) override {
    return target_.CreateNew(path, h);
  }
  // The default is repeated because C++ takes default arguments from the static type of the call,
  // not from the override that runs. An empty note is passed on like any other.
  DosError CreateUnique(const std::string& dir, std::string* path, Handle* h,
                        const UniqueNameNote& beforeCreate = {}) override {
    return target_.CreateUnique(dir, path, h, beforeCreate);
  }
  DosError CreateWorkFile(const std::string& path, Handle* h) override {
    return target_.CreateWorkFile(path, h);
  }
  DosError OpenWorkFile(const std::string& path, Handle* h) override {
    return target_.OpenWorkFile(path, h);
  }
  DosError CheckTrusted(const std::string& path) override { return target_.CheckTrusted(path); }
  DosError OpenAppend(const std::string& path, Handle* h) override {
    return target_.OpenAppend(path, h);
  }
  DosError Read(Handle h, void* buf, uint32_t n, uint32_t* got) override {
    return target_.Read(h, buf, n, got);
  }
  // A failure can come with a partial count: an OverlayEnv target at position 4294967290, asked
  // for 10 bytes, writes 5 and returns kDiskWriteError with 5 in `written`.
  DosError Write(Handle h, const void* buf, uint32_t n, uint32_t* written) override {
    return target_.Write(h, buf, n, written);
  }
  // `position` may be null, as OverlayEnv passes it, so an override must check before reading it.
  DosError Seek(Handle h, int64_t offset, SeekFrom from, uint32_t* position) override {
    return target_.Seek(h, offset, from, position);
  }
  DosError Truncate(Handle h) override { return target_.Truncate(h); }
  DosError FileSize(Handle h, uint32_t* size) override { return target_.FileSize(h, size); }
  DosError LinkCount(Handle h, uint32_t* links) override { return target_.LinkCount(h, links); }
  DosError Close(Handle h) override { return target_.Close(h); }
  DosError Commit(Handle h) override { return target_.Commit(h); }
  DosError Lock(Handle h, uint32_t offset, uint32_t length) override {
    return target_.Lock(h, offset, length);
  }
  DosError Unlock(Handle h, uint32_t offset, uint32_t length) override {
    return target_.Unlock(h, offset, length);
  }
  DosError Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  DosError RenameToFreeName(const std::string& from, const std::string& to) override {
    return target_.RenameToFreeName(from, to);
  }
  DosError Replace(const std::string& from, const std::string& to) override {
    return target_.Replace(from, to);
  }
  DosError RewriteTarget(const std::string& path, std::string* host) override {
    return target_.RewriteTarget(path, host);
  }
  DosError CopyOwnerAndMode(Handle h, const std::string& path) override {
    return target_.CopyOwnerAndMode(h, path);
  }
  DosError IsSameFile(Handle h, const std::string& path, bool* same) override {
    return target_.IsSameFile(h, path, same);
  }
  DosError Delete(const std::string& path) override { return target_.Delete(path); }
  DosError MakeDirectory(const std::string& path) override { return target_.MakeDirectory(path); }
  DosError FindFirst(const std::string& pattern, uint8_t attrMask, FindState* state) override {
    return target_.FindFirst(pattern, attrMask, state);
  }
  // With an OverlayEnv target, FindFirst fetches its first entry through the target's own
  // FindNext, so an override here sees only the later ones.
  DosError FindNext(FindState* state) override { return target_.FindNext(state); }
  DosError ListFiles(const std::string& pattern, std::vector<std::string>* names) override {
    return target_.ListFiles(pattern, names);
  }
  DosError HostPath(const std::string& path, std::string* host) override {
    return target_.HostPath(path, host);
  }
  DosError FullPath(const std::string& path, std::string* host) override {
    return target_.FullPath(path, host);
  }
  FailureExplained ExplainFailure(const std::string& path, DosError code) override {
    return target_.ExplainFailure(path, code);
  }
  LocalTime Now() override { return target_.Now(); }
  void Pause(uint32_t milliseconds) override { target_.Pause(milliseconds); }

 private:
  Env& target_;
};

}  // namespace qv::platform
