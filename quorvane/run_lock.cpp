/*
 * Lets one run at a time past a lock file by an exclusive lock on the whole of it. Take opens or
 * makes the file, tries the lock until it is granted or the tries run out, and then writes its
 * process id for those still waiting; the destructor closes the handle.
 */
#include "quorvane/run_lock.h"

#include "logscan/resume_stamp.h"
#include "platform/run_end.h"

namespace qv::quorvane {

namespace {

using platform::CheckIo;

}  // namespace

std::string ConfigLockName(const std::string& configFileName) {
  const std::string stamp = logscan::ResumeStampName(configFileName);
  // Swaps the last three characters, so the stamp name must end in a three-letter extension.
  return stamp.substr(0, stamp.size() - 3) + "LCK";
}

RunLock::~RunLock() {
  if (handle_ != platform::kNoHandle) env_.Close(handle_);
}

// Opened as it is, so that the holder's id stays readable to the runs
// that wait; made when missing.
void RunLock::OpenFile() {
  platform::DosError code = env_.OpenWorkFile(file_, &handle_);
  if (code == platform::kFileNotFound) code = env_.CreateWorkFile(file_, &handle_);
  CheckIo(code, file_);
}

bool RunLock::Take(std::string* holder) {
  OpenFile();
  for (int attempt = 1;; ++attempt) {
    const platform::DosError code =
        platform::GrantedWithoutSharing(env_.Lock(handle_, 0, platform::kWholeFile));
    if (code == platform::kOk) {
      NoteHolder();
      return true;
    }
    if (code != platform::kLockViolation) platform::RuntimeError(code, file_);
    // Tested before the pause, so 600 tries make 599 pauses, 59.9 s.
    if (attempt == kRunLockTries) {
      *holder = HolderOf();
      return false;
    }
    env_.Pause(kRunLockPause);
  }
}

std::string RunLock::HolderOf() {
  char text[32] = {};
  uint32_t got = 0;
  if (env_.Seek(handle_, 0, platform::SeekFrom::kStart, nullptr) != platform::kOk ||
      env_.Read(handle_, text, sizeof text - 1, &got) != platform::kOk) {
    return {};
  }
  std::string id(text, got);
  // Without a non-digit, npos keeps the whole text; an empty file gives an empty id.
  id = id.substr(0, id.find_first_not_of("0123456789"));
  return id;
}

// The holder's process id, for the runs that wait.
void RunLock::NoteHolder() {
  const std::string id = std::to_string(platform::ProcessId()) + "\r\n";
  uint32_t written = 0;
  platform::DosError code = env_.Seek(handle_, 0, platform::SeekFrom::kStart, nullptr);
  // Cuts at the position just sought, so nothing of an earlier, longer id stays behind.
  if (code == platform::kOk) code = env_.Truncate(handle_);
  if (code == platform::kOk) {
    code = env_.Write(handle_, id.data(), static_cast<uint32_t>(id.size()), &written);
  }
  CheckIo(code, file_);
}

}  // namespace qv::quorvane
