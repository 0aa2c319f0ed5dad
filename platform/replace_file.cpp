/*
 * Collects new contents in a temporary file and then has Env put it in the target's place. Begin
 * must succeed before Write and Finish, which otherwise return kFileNotOpen; a non-empty
 * temporary_ marks a file Abandon must delete.
 */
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

DosError FileReplacement::Finish(
    const std::function<void(const std::string& temporary)>& beforeReplace) {
  if (!writer_.IsOpen()) return kFileNotOpen;
  DosError e = writer_.Flush();
  if (e == kOk) e = env_.CopyOwnerAndMode(writer_.handle(), target_);
  if (e == kOk) e = writer_.Commit();
  // Closed before the replace, so that an error from closing still leaves the target untouched.
  if (e == kOk) e = writer_.Close();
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
  writer_.Discard();
  if (!temporary_.empty()) env_.Delete(temporary_);
  temporary_.clear();
}

}  // namespace qv::platform
