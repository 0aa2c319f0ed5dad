#include "platform/replace_file.h"

#include <utility>

#include "platform/dos_path.h"

namespace qv::platform {

FileReplacement::FileReplacement(Env& env, std::string target)
    : env_(env), target_(std::move(target)), writer_(env) {}

FileReplacement::~FileReplacement() { Abandon(); }

DosError FileReplacement::Begin() {
  // A repeated Begin would otherwise overwrite temporary_ and leave the earlier file behind.
  Abandon();
  Handle handle = kNoHandle;
  const DosError e = env_.CreateUnique(DirectoryOfPath(target_), &temporary_, &handle);
  if (e == kOk) writer_.Adopt(handle);
  return e;
}

DosError FileReplacement::Write(std::string_view bytes) { return writer_.Write(bytes); }

// The new file whole on disk and closed; abandoned on failure.
DosError FileReplacement::CloseWhole() {
  if (!writer_.IsOpen()) return kFileNotOpen;
  DosError e = writer_.Flush();
  if (e == kOk) e = env_.CopyOwnerAndMode(writer_.handle(), target_);
  if (e == kOk) e = writer_.Commit();
  if (e == kOk) e = writer_.Close();
  if (e != kOk) Abandon();
  return e;
}

// From the moment a journal hears of the new file, it is the journal's:
// whatever fails after (the note itself included, whose record may be on
// disk already) leaves it where it is, so that the next run can tell what
// happened.
DosError FileReplacement::Finish(
    const std::function<void(const std::string& temporary)>& beforeReplace) {
  if (DosError e = CloseWhole()) return e;
  const std::string temporary = beforeReplace ? std::exchange(temporary_, {}) : temporary_;
  if (beforeReplace) beforeReplace(temporary);
  const DosError e = env_.Replace(temporary, target_);
  if (e == kOk) temporary_.clear();
  Abandon();
  return e;
}

DosError FileReplacement::FinishInPlace(
    Handle target, const std::function<void(const std::string& temporary)>& beforeCopy) {
  if (DosError e = CloseWhole()) return e;
  const std::string copied = std::exchange(temporary_, {});
  beforeCopy(copied);
  return CopyFileOver(env_, copied, target);
}

void FileReplacement::Abandon() {
  writer_.Discard();
  if (!temporary_.empty()) env_.Delete(temporary_);
  temporary_.clear();
}

DosError CopyFileOver(Env& env, const std::string& from, Handle target) {
  Handle source = kNoHandle;
  DosError e = env.Open(from, kOpenRead, &source);
  if (e == kOk) e = env.Seek(target, 0, SeekFrom::kStart, nullptr);
  char buffer[8192];
  for (uint32_t got = sizeof buffer; e == kOk && got > 0;) {
    e = env.Read(source, buffer, sizeof buffer, &got);
    uint32_t written = 0;
    if (e == kOk && got > 0) e = env.Write(target, buffer, got, &written);
  }
  if (e == kOk) e = env.Truncate(target);
  if (e == kOk) e = env.Commit(target);
  if (source != kNoHandle) {
    const DosError closed = env.Close(source);
    if (e == kOk) e = closed;
  }
  return e;
}

}  // namespace qv::platform
