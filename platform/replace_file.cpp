#include "platform/replace_file.h"

#include <utility>

#include "platform/dos_path.h"

namespace qv::platform {

FileReplacement::FileReplacement(Env& env, std::string target)
    : env_(env), target_(std::move(target)), writer_(env) {}

FileReplacement::~FileReplacement() { Abandon(); }

DosError FileReplacement::Begin() {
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

DosError FileReplacement::Finish(
    const std::function<void(const std::string& temporary)>& beforeReplace) {
  if (DosError e = CloseWhole()) return e;
  if (beforeReplace) beforeReplace(temporary_);
  const DosError e = env_.Replace(temporary_, target_);
  // Replaced, or left for the journal that noted it: not ours to delete.
  if (e == kOk || beforeReplace) temporary_.clear();
  Abandon();
  return e;
}

DosError FileReplacement::FinishInPlace(
    Handle target, const std::function<void(const std::string& temporary)>& beforeCopy) {
  if (DosError e = CloseWhole()) return e;
  beforeCopy(temporary_);
  const std::string copied = temporary_;
  temporary_.clear();  // the caller's from now on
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
