// An Env with a settable clock and a directory search that answers from a
// list of names; every other operation fails with 5.
#pragma once

#include <set>
#include <string>

#include "platform/env.h"

namespace qv::test {

// Tests fill in `clock` and `names` first, pass the object as an Env, and afterwards read
// `lastPattern` and `lastMask` to see what was asked. Every method is marked override, so a
// signature changed in Env stops this class from compiling until it is changed here as well.
class FakeEnv : public platform::Env {
 public:
  // Stands still until a test sets it again, so two calls of Now in a row give the same time.
  platform::LocalTime clock;
  // Letter case and wildcards are not interpreted: "*.CFG" is found only if that very text is in
  // the set.
  std::set<std::string> names;  // what FindFirst finds, exact text
  std::string lastPattern;
  // Recorded for the test to check; it does not filter what is found.
  uint8_t lastMask = 0;

  platform::DosError FindFirst(const std::string& pattern, uint8_t attrMask,
                               platform::FindState* state) override {
    // Both arguments are noted before the lookup, so a search that finds nothing can be checked
    // too. In that case `state` is left as it was.
    lastPattern = pattern;
    lastMask = attrMask;
    if (names.count(pattern) == 0) return platform::kFileNotFound;
    state->entry.name = pattern;
    return platform::kOk;
  }
  // A search thus yields one entry at most.
  platform::DosError FindNext(platform::FindState*) override {
    return platform::kNoMoreFiles;
  }
  platform::LocalTime Now() override { return clock; }
  // Returns at once and does not advance `clock`.
  void Pause(uint32_t) override {}

  // Like the other refusals, this leaves its output arguments unwritten, so a caller must look at
  // the result before using the handle.
  platform::DosError Open(const std::string&, uint8_t, platform::Handle*) override { return kNo; }
  platform::DosError Create(const std::string&, platform::Handle*) override { return kNo; }
  platform::DosError CreateNew(const std::string&, platform::Handle*) override { return kNo; }
  platform::DosError CreateUnique(const std::string&, std::string*, platform::Handle*,
                                  const platform::UniqueNameNote& = {}) override {
    return kNo;
  }
  platform::DosError CreateWorkFile(const std::string&, platform::Handle*) override { return kNo; }
  platform::DosError OpenWorkFile(const std::string&, platform::Handle*) override { return kNo; }
  platform::DosError CheckTrusted(const std::string&) override { return kNo; }
  platform::DosError OpenAppend(const std::string&, platform::Handle*) override { return kNo; }
  platform::DosError Read(platform::Handle, void*, uint32_t, uint32_t*) override { return kNo; }
  platform::DosError Write(platform::Handle, const void*, uint32_t, uint32_t*) override {
    return kNo;
  }
  platform::DosError Seek(platform::Handle, int64_t, platform::SeekFrom, uint32_t*) override {
    return kNo;
  }
  platform::DosError Truncate(platform::Handle) override { return kNo; }
  platform::DosError FileSize(platform::Handle, uint32_t*) override { return kNo; }
  platform::DosError LinkCount(platform::Handle, uint32_t*) override { return kNo; }
  platform::DosError Close(platform::Handle) override { return kNo; }
  platform::DosError Commit(platform::Handle) override { return kNo; }
  platform::DosError Lock(platform::Handle, uint32_t, uint32_t) override { return kNo; }
  platform::DosError Unlock(platform::Handle, uint32_t, uint32_t) override { return kNo; }
  platform::DosError Rename(const std::string&, const std::string&) override { return kNo; }
  platform::DosError RenameToFreeName(const std::string&, const std::string&) override {
    return kNo;
  }
  platform::DosError Replace(const std::string&, const std::string&) override { return kNo; }
  platform::DosError RewriteTarget(const std::string&, std::string*) override { return kNo; }
  platform::DosError CopyOwnerAndMode(platform::Handle, const std::string&) override {
    return kNo;
  }
  platform::DosError IsSameFile(platform::Handle, const std::string&, bool*) override {
    return kNo;
  }
  platform::DosError Delete(const std::string&) override { return kNo; }
  platform::DosError MakeDirectory(const std::string&) override { return kNo; }
  platform::DosError HostPath(const std::string&, std::string*) override { return kNo; }
  platform::DosError FullPath(const std::string&, std::string*) override { return kNo; }

 private:
  // The methods above can use this name because member function bodies are compiled as if they
  // stood after the whole class.
  static constexpr platform::DosError kNo = platform::kAccessDenied;
};

}  // namespace qv::test
