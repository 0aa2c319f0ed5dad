/*
 * Carries file operations to the platform environment, with retries where another program may hold
 * the file, and lays a single-window buffer over one file for small reads and writes. The lower
 * layer returns result codes and notes failures by file name; the buffered layer returns false and
 * keeps the code as its last error. Buffered bytes go into a window of the file held in memory and
 * reach the file when the window moves, at Flush or at Close. Discard gives up whatever is still
 * waiting in it. The buffered layer also tracks the system's file position, so neighbouring
 * transfers need no seek between them.
 */
#include "msgbase/file_access.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "msgbase/message_area.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::DosError;
using platform::kOk;
using platform::SeekFrom;

namespace {

constexpr uint32_t kZeroBlock = 8000;

}  // namespace

template <typename Try>
uint16_t FileAccess::RetryWhileDenied(const std::string& name, Try tryOnce) {
  // Starting from the denied code lets the loop make its first try. Success or any other failure
  // ends it at once, and only the final code is noted, so a denial that a later try overcomes
  // leaves no trace.
  DosError code = platform::kAccessDenied;
  for (uint16_t tries = kRetryCount;
       tries > 0 && code == platform::kAccessDenied; --tries) {
    code = tryOnce();
  }
  return Noted(code, name);
}

uint16_t FileAccess::Noted(uint16_t code, const std::string& name) {
  // A success does not clear the noted failure; it stays until the next one replaces it.
  if (code != kOk) lastFailure_ = FileFailure{name, code};
  return code;
}

void FileAccess::Assign(SharedFile& file, const std::string& name) {
  file.name = name;
}

uint16_t FileAccess::OpenExisting(SharedFile& file, uint8_t mode) {
  // The open below overwrites the handle, so one still held is closed first or it would be lost.
  if (file.IsOpen()) CloseFile(file);
  return RetryWhileDenied(
      file.name, [&] { return env_.Open(file.name, mode, &file.handle); });
}

uint16_t FileAccess::Create(SharedFile& file) {
  if (file.IsOpen()) CloseFile(file);
  return Noted(env_.Create(file.name, &file.handle), file.name);
}

uint16_t FileAccess::Read(SharedFile& file, void* buffer, uint32_t count,
                          uint32_t* done) {
  *done = 0;
  if (!file.IsOpen()) return platform::kFileNotOpen;
  return RetryWhileDenied(file.name, [&] {
    return env_.Read(file.handle, buffer, count, done);
  });
}

uint16_t FileAccess::Write(SharedFile& file, const void* buffer,
                           uint32_t count) {
  if (!file.IsOpen()) return platform::kFileNotOpen;
  return RetryWhileDenied(file.name, [&] {
    uint32_t written = 0;
    DosError code = env_.Write(file.handle, buffer, count, &written);
    // A short write without an error code is turned into a failure here. As it is not a denial, it
    // also ends the retries, and the part already written is not written twice.
    if (code == kOk && written < count) code = platform::kDiskWriteError;
    return code;
  });
}

uint16_t FileAccess::Seek(SharedFile& file, uint64_t offset) {
  if (!file.IsOpen()) return platform::kFileNotOpen;
  uint32_t position = 0;
  return env_.Seek(file.handle, static_cast<int64_t>(offset), SeekFrom::kStart,
                   &position);
}

uint16_t FileAccess::Size(SharedFile& file, uint32_t* bytes) {
  *bytes = 0;
  if (!file.IsOpen()) return platform::kFileNotOpen;
  return env_.FileSize(file.handle, bytes);
}

uint16_t FileAccess::Truncate(SharedFile& file) {
  if (!file.IsOpen()) return platform::kFileNotOpen;
  return env_.Truncate(file.handle);
}

// Truncate takes no length and cuts at the file position, so the seek must come first, and a
// failed seek must prevent the cut.
uint16_t FileAccess::CutAt(SharedFile& file, uint64_t offset) {
  const uint16_t code = Seek(file, offset);
  return code == kOk ? Truncate(file) : code;
}

uint16_t FileAccess::LockRegionRetry(SharedFile& file, uint32_t offset,
                                     uint32_t length) {
  DosError code = platform::kLockViolation;
  for (uint16_t tries = kRetryCount;
       tries > 0 && code == platform::kLockViolation; --tries) {
    code = LockRegion(file, offset, length);
    // Unlike the denied retries, this loop waits between tries, to give the holder of the region
    // time to release it.
    if (code == platform::kLockViolation) env_.Pause(kLockRetryDelay);
  }
  return Noted(code, file.name);
}

uint16_t FileAccess::LockRegion(SharedFile& file, uint32_t offset,
                                uint32_t length) {
  return platform::GrantedWithoutSharing(env_.Lock(file.handle, offset, length));
}

uint16_t FileAccess::UnlockRegion(SharedFile& file, uint32_t offset,
                                  uint32_t length) {
  return platform::GrantedWithoutSharing(env_.Unlock(file.handle, offset, length));
}

void FileAccess::CommitHandle(SharedFile& file) {
  if (file.IsOpen()) env_.Commit(file.handle);
}

uint16_t FileAccess::CloseFile(SharedFile& file) {
  if (!file.IsOpen()) return platform::kFileNotOpen;
  DosError code = env_.Close(file.handle);
  // The handle is forgotten even when the close fails, so IsOpen turns false and the same handle
  // is never closed twice.
  file.handle = platform::kNoHandle;
  return code;
}

// Any failure of the search counts as absent, not only a missing file.
bool FileAccess::FilePresent(const std::string& name) {
  platform::FindState state;
  return env_.FindFirst(name,
                        platform::kAttrReadOnly | platform::kAttrHidden |
                            platform::kAttrArchive,
                        &state) == kOk;
}

int32_t FileAccess::FileSizeByName(const std::string& name) {
  platform::FindState state;
  if (env_.FindFirst(name, platform::kAttrAny, &state) != kOk) return -1;
  return static_cast<int32_t>(state.entry.size);
}

// Each step runs only while no step has failed. Unlike the steps, closing
// is never skipped: a failure in the middle must not leave the file open.
uint16_t FileAccess::ReadFileAt(const std::string& name, void* buffer,
                                uint32_t count, uint32_t offset) {
  if (!FilePresent(name)) return kNoFileToRead;
  SharedFile file;
  Assign(file, name);
  DosError code = OpenExisting(file, platform::kOpenRead);
  if (code != kOk) return code;
  code = Seek(file, offset);
  uint32_t done = 0;
  if (code == kOk) code = Read(file, buffer, count, &done);
  DosError closed = CloseFile(file);
  return code != kOk ? code : closed;
}

uint16_t FileAccess::ReadFileStart(const std::string& name, void* buffer,
                                   uint32_t count) {
  return ReadFileAt(name, buffer, count, 0);
}

uint16_t FileAccess::WriteFileAt(const std::string& name, const void* buffer,
                                 uint32_t count, uint32_t offset) {
  SharedFile file;
  DosError code = OpenOrCreate(file, name);
  if (code != kOk) return code;
  code = Seek(file, offset);
  // A count of 0 still creates a missing file, but issues no write.
  if (code == kOk && count > 0) code = Write(file, buffer, count);
  DosError closed = CloseFile(file);
  return code != kOk ? code : closed;
}

uint16_t FileAccess::WriteFileStart(const std::string& name, const void* buffer,
                                    uint32_t count) {
  return WriteFileAt(name, buffer, count, 0);
}

// Appends zeros from the present end up to the wanted size; a file already that long is left as it
// is. From 3000 to 20000 bytes the blocks are 8000, 8000 and 1000.
uint16_t FileAccess::ExtendFileTo(const std::string& name, uint32_t size) {
  std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[kZeroBlock]());
  if (!zeros) return kNoMemory;
  SharedFile file;
  DosError code = OpenOrCreate(file, name);
  if (code != kOk) return code;
  uint32_t position = 0;
  code = env_.Seek(file.handle, 0, SeekFrom::kEnd, &position);
  while (code == kOk && position < size) {
    uint32_t block = std::min(kZeroBlock, size - position);
    code = Write(file, zeros.get(), block);
    position += block;
  }
  DosError closed = CloseFile(file);
  return code != kOk ? code : closed;
}

// Opens the existing file for writing or, when none is present, creates
// it. The create refuses a file that appeared in between rather than
// truncating it.
DosError FileAccess::OpenOrCreate(SharedFile& file, const std::string& name) {
  Assign(file, name);
  if (FilePresent(name)) return OpenExisting(file, platform::kOpenReadWrite);
  return Noted(env_.CreateNew(name, &file.handle), name);
}

// --- BufferedFile

BufferedFile::BufferedFile(FileAccess& files, uint16_t bufferSize)
    : files_(files), buffer_(std::max<uint16_t>(bufferSize, 1)) {}

BufferedFile::~BufferedFile() {
  // Close leaves the file open when its flush fails; Discard then releases the handle and drops
  // the unwritten bytes.
  if (open_ && !Close()) Discard();
}

bool BufferedFile::Open(const std::string& name, uint8_t mode) {
  // A second open is refused rather than closing the first file, whose window may hold unwritten
  // bytes.
  if (open_) return Fail(platform::kAccessDenied);
  platform::Env& env = files_.env();
  files_.Assign(file_, name);
  DosError code = files_.FilePresent(name) ? env.Open(name, mode, &file_.handle)
                                           : env.CreateNew(name, &file_.handle);
  return Opened(files_.Noted(code, name));
}

bool BufferedFile::OpenExisting(const std::string& name, uint8_t mode) {
  if (open_) return Fail(platform::kAccessDenied);
  files_.Assign(file_, name);
  return Opened(files_.Noted(files_.env().Open(name, mode, &file_.handle), name));
}

bool BufferedFile::OpenUnique(const std::string& directory) {
  if (open_) return Fail(platform::kAccessDenied);
  const std::string named = util::WithBackslash(directory);
  // The environment fills in both the name and the handle, so the file is already held when its
  // name becomes known. A failure has no file name yet and is noted under the directory.
  return Opened(files_.Noted(files_.env().CreateUnique(named, &file_.name, &file_.handle), named));
}

// Every way of opening ends here, so no window, position or dirty mark of an earlier file survives
// into the new one. A system position of -1 means unknown and forces a seek before the next
// transfer.
bool BufferedFile::Opened(uint16_t code) {
  open_ = code == kOk;
  if (!open_) file_.handle = platform::kNoHandle;
  position_ = 0;
  windowStart_ = kNoWindow;
  fill_ = 0;
  windowAtEnd_ = false;
  dirty_ = false;
  systemPosition_ = open_ ? 0 : -1;
  return open_ || Fail(code);
}

bool BufferedFile::Close() {
  if (!open_) return Fail(platform::kFileNotOpen);
  // When the flush fails the file stays open with its window still dirty, so the caller can try
  // again or call Discard.
  if (!Flush()) return false;
  DosError code = files_.CloseFile(file_);
  open_ = false;
  windowStart_ = kNoWindow;
  fill_ = 0;
  return code == kOk || Fail(code);
}

// Bytes flushed earlier remain in the file; only the window's unwritten ones are lost. It may be
// called on a closed file.
void BufferedFile::Discard() {
  if (open_) files_.CloseFile(file_);
  open_ = false;
  dirty_ = false;
  windowStart_ = kNoWindow;
  fill_ = 0;
}

// Moving outside the window loads the new one at once, so a seek can fail on writing back the old
// bytes. The position changes only on success.
bool BufferedFile::Seek(int32_t position) {
  if (!open_) return Fail(platform::kFileNotOpen);
  if (!InWindow(position) && !AtAppendPoint(position) &&
      !LoadWindow(position)) {
    return false;
  }
  position_ = position;
  return true;
}

// Reaching the end of the file is no failure: the result is true and done is smaller than count.
bool BufferedFile::Read(void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  if (!open_) return Fail(platform::kFileNotOpen);
  auto* out = static_cast<uint8_t*>(buffer);
  while (*done < count) {
    if (!InWindow(position_)) {
      if (AtAppendPoint(position_)) break;  // the window reaches the end
      if (!LoadWindow(position_)) return false;
      if (fill_ == 0) break;  // at or past the end of the file
    }
    uint32_t offset = position_ - windowStart_;
    uint32_t n = std::min<uint32_t>(count - *done, fill_ - offset);
    std::memcpy(out + *done, buffer_.data() + offset, n);
    *done += n;
    position_ += n;
  }
  return true;
}

// A window that is not full always reaches the end of the file (it was
// read as far as the file went, or grown by appending), so a write may
// fill it up to its capacity.
bool BufferedFile::Write(const void* buffer, uint16_t count) {
  if (!open_) return Fail(platform::kFileNotOpen);
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t written = 0;
  while (written < count) {
    if (!InWindow(position_) && !AtAppendPoint(position_) &&
        !LoadWindow(position_)) {
      return false;
    }
    uint32_t offset = position_ - windowStart_;
    // The copy stops at the window's capacity, not at its fill. With a capacity of 512 and 510
    // bytes held, appending 5 puts 2 into this window; the next round loads a window at 512 for
    // the other 3.
    uint32_t n = std::min<uint32_t>(count - written, buffer_.size() - offset);
    std::memcpy(buffer_.data() + offset, in + written, n);
    // Overwriting inside the window leaves the fill alone; only bytes behind it make it grow.
    fill_ = std::max(fill_, offset + n);
    dirty_ = true;
    position_ += n;
    written += n;
  }
  return true;
}

bool BufferedFile::Flush() {
  if (!open_) return Fail(platform::kFileNotOpen);
  if (!dirty_) return true;
  if (!SeekSystem(windowStart_)) return false;
  // The whole window is written, not just the changed bytes. On failure it stays dirty, and the
  // system position becomes unknown because part of it may have been written.
  if (DosError code = files_.Write(file_, buffer_.data(), fill_)) {
    systemPosition_ = -1;
    return Fail(code);
  }
  systemPosition_ = windowStart_ + static_cast<int32_t>(fill_);
  dirty_ = false;
  return true;
}

int32_t BufferedFile::Size() {
  if (!open_) return 0;
  uint32_t size = 0;
  files_.env().FileSize(file_.handle, &size);
  int32_t known = static_cast<int32_t>(size);
  // Appended bytes still in the window are not in the system's size yet. A file of 100 bytes with
  // a dirty window of 120 from offset 0 counts as 120, while a dirty window in the middle changes
  // nothing.
  if (dirty_) known = std::max<int32_t>(known, windowStart_ + fill_);
  return known;
}

bool BufferedFile::InWindow(int32_t p) const {
  return windowStart_ != kNoWindow && p >= windowStart_ &&
         p < windowStart_ + static_cast<int32_t>(fill_);
}

// Just behind the bytes of a window that has room: appending there extends
// the window instead of writing it out.
bool BufferedFile::AtAppendPoint(int32_t p) const {
  return windowStart_ != kNoWindow &&
         p == windowStart_ + static_cast<int32_t>(fill_) &&
         fill_ < buffer_.size();
}

// Writes a dirty window back and reads the one that starts at p.
// Appending goes on from a full window at the end of the file into an
// empty one, without reading.
bool BufferedFile::LoadWindow(int32_t p) {
  // This must be worked out before the window's start and fill are reset below.
  bool nothingBehind =
      windowAtEnd_ && p == windowStart_ + static_cast<int32_t>(fill_);
  if (dirty_ && !Flush()) return false;
  if (p < 0) return Fail(platform::kReadPastEnd);
  // The old window is given up before the read reuses its buffer, so a failed read cannot leave
  // half-replaced bytes passing for valid ones.
  windowStart_ = kNoWindow;
  fill_ = 0;
  if (!nothingBehind) {
    if (!SeekSystem(p)) return false;
    uint32_t got = 0;
    if (DosError code = files_.Read(file_, buffer_.data(), buffer_.size(), &got)) {
      systemPosition_ = -1;
      return Fail(code);
    }
    systemPosition_ = p + static_cast<int32_t>(got);
    fill_ = got;
  }
  windowStart_ = p;
  // A short read shows that the file ends here. A file of exactly 512 bytes fills a 512-byte
  // window and does not show it; the next load, at 512, reads 0 bytes and does.
  windowAtEnd_ = fill_ < buffer_.size();
  return true;
}

// Moves the system's file position unless it is known to be there already.
bool BufferedFile::SeekSystem(int32_t p) {
  if (systemPosition_ == p) return true;
  // Marked unknown first, so that a failed seek does not leave the old position believed.
  systemPosition_ = -1;
  DosError code = files_.Seek(file_, static_cast<uint32_t>(p));
  if (code != kOk) return Fail(code);
  systemPosition_ = p;
  return true;
}

// Returns false so that callers can record the code and leave in one statement. Later successes do
// not reset the code, so it has meaning only after a call that failed.
bool BufferedFile::Fail(uint16_t code) {
  lastError_ = code;
  return false;
}

}  // namespace qv::msgbase
