#include "platform/replace_file.h"

#include <algorithm>
#include <utility>

#include "platform/dos_path.h"

namespace qv::platform {

namespace {

constexpr size_t kBlockSize = 32768;

}  // namespace

FileReplacement::FileReplacement(Env& env, std::string target)
    : env_(env), target_(std::move(target)) {}

FileReplacement::~FileReplacement() { Abandon(); }

DosError FileReplacement::Begin() {
  Abandon();
  return env_.CreateUnique(DirectoryOfPath(target_), &temporary_, &handle_);
}

DosError FileReplacement::Write(std::string_view bytes) {
  if (handle_ == kNoHandle) return kFileNotOpen;
  buffer_.append(bytes);
  return buffer_.size() >= kBlockSize ? Flush() : kOk;
}

DosError FileReplacement::Flush() {
  size_t done = 0;
  DosError e = kOk;
  while (e == kOk && done < buffer_.size()) {
    const uint32_t n = uint32_t(std::min(buffer_.size() - done, kBlockSize));
    uint32_t written = 0;
    e = env_.Write(handle_, buffer_.data() + done, n, &written);
    done += written;
    if (e == kOk && written < n) e = kDiskWriteError;
  }
  buffer_.erase(0, done);
  return e;
}

DosError FileReplacement::Finish(
    const std::function<void(const std::string& temporary)>& beforeReplace) {
  if (handle_ == kNoHandle) return kFileNotOpen;
  DosError e = Flush();
  if (e == kOk) e = env_.CopyOwnerAndMode(handle_, target_);
  if (e == kOk) e = env_.Commit(handle_);
  const DosError closed = env_.Close(handle_);
  handle_ = kNoHandle;
  if (e == kOk) e = closed;
  if (e != kOk) {
    Abandon();
    return e;
  }
  if (beforeReplace) beforeReplace(temporary_);
  e = env_.Replace(temporary_, target_);
  // Replaced, or left for the journal that noted it: not ours to delete.
  if (e == kOk || beforeReplace) temporary_.clear();
  Abandon();
  return e;
}

void FileReplacement::Abandon() {
  if (handle_ != kNoHandle) env_.Close(handle_);
  handle_ = kNoHandle;
  buffer_.clear();
  if (!temporary_.empty()) env_.Delete(temporary_);
  temporary_.clear();
}

}  // namespace qv::platform
