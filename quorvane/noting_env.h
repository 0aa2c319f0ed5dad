// The run's Env: every call goes to the Env it wraps, and each unique file
// (Env::CreateUnique) made while a period's journal is open is noted in
// that journal before it exists. Every step that makes one (a new
// files.bbs or resume stamp, a Fido message before its rename, a JAM
// text that spills to disk) is covered without knowing of the journal,
// and a run killed between the making and the rename or deletion leaves
// nothing that the next run cannot find and remove.
#pragma once

#include <string>

#include "platform/env_wrapper.h"
#include "platform/run_end.h"
#include "quorvane/pending_work.h"

namespace qv::quorvane {

class NotingEnv : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;

  // The journal that hears of unique files from now on; null: none.
  void NoteInto(PeriodJournal* journal) { journal_ = journal; }

  // A journal that hears of unique files while the scope lasts.
  class Scope {
   public:
    Scope(NotingEnv& env, PeriodJournal& journal) : env_(env) { env_.NoteInto(&journal); }
    ~Scope() { env_.NoteInto(nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    NotingEnv& env_;
  };

  // A note that cannot be written is the failure of the create: the file
  // is not made, and its maker sees the journal's error code.
  platform::DosError CreateUnique(const std::string& dir, std::string* path,
                                  platform::Handle* h,
                                  const platform::UniqueNameNote& beforeCreate = {}) override {
    if (journal_ == nullptr) return EnvWrapper::CreateUnique(dir, path, h, beforeCreate);
    try {
      return EnvWrapper::CreateUnique(dir, path, h, [&](const std::string& name) {
        journal_->Temporary(name);
        if (beforeCreate) beforeCreate(name);
      });
    } catch (const platform::RunEnd& end) {
      *h = platform::kNoHandle;
      return static_cast<platform::DosError>(end.exitCode);
    }
  }

 private:
  PeriodJournal* journal_ = nullptr;
};

}  // namespace qv::quorvane
