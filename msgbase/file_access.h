// File access of the message bases, which other programs (tossers, the
// board itself, other machines of a network) use at the same time.
//
// Files are opened with deny-none sharing; the two transient errors of
// sharing are retried: access denied (5) up to kRetryCount times at once,
// lock violation (33) up to kRetryCount times with a pause of
// kLockRetryDelay ms after each (through Env::Pause, so tests need not
// wait). A lock request refused for lack of sharing support (1) counts as
// granted.
//
// Every position, count and size is in bytes: a format that keeps records
// multiplies by its record size itself. Every operation goes through the
// platform::Env given to the FileAccess; a format holds one FileAccess for
// its whole life. Nothing here throws: an operation that can fail gives
// its DOS error number (0 success), and the retrying ones also keep the
// failure with its file in LastFailure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_area.h"
#include "platform/env.h"

namespace qv::msgbase {

inline constexpr uint16_t kRetryCount = platform::kLockTries;
inline constexpr uint16_t kLockRetryDelay = platform::kLockPauseMilliseconds;

// A file of the message layer: the name bound to it and its handle while
// it is open.
struct SharedFile {
  std::string name;
  platform::Handle handle = platform::kNoHandle;
  bool IsOpen() const { return handle != platform::kNoHandle; }
};

class FileAccess {
 public:
  explicit FileAccess(platform::Env& env) : env_(env) {}
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  platform::Env& env() { return env_; }

  // The last failure of a retrying operation (OpenExisting, Read, Write,
  // LockRegionRetry), of Create, of a create by the name-based routines or
  // an open of a BufferedFile, or one the format noted, with the file it
  // was met on; kept until the next.
  const FileFailure& LastFailure() const { return lastFailure_; }
  // Notes the failure of a call that the format made on `name` itself;
  // gives the code back.
  uint16_t Noted(uint16_t code, const std::string& name);

  // Binds the name to the (closed) file.
  void Assign(SharedFile& file, const std::string& name);

  // --- Retrying operations. Read and Write, like Seek, Size, Truncate and
  // CutAt below, give 103 when the file is not open.

  // Opens the bound existing file, retried while the error is 5. The mode:
  // platform::kOpenRead (0x40) for reading, kOpenReadWrite (0x42) for
  // writing, or kOpenReadWriteDenyWrite (0x22; deny-write is not enforced
  // on Linux).
  uint16_t OpenExisting(SharedFile& file, uint8_t mode);
  // Reads up to count bytes at the file position, retried while the error
  // is 5; *done = bytes read (fewer at the end is no error).
  uint16_t Read(SharedFile& file, void* buffer, uint32_t count, uint32_t* done);
  // Writes count bytes at the file position, retried while the error is 5;
  // writing fewer is 101 (disk write error).
  uint16_t Write(SharedFile& file, const void* buffer, uint32_t count);
  // LockRegion retried while it gives 33, pausing kLockRetryDelay ms after
  // each 33; 0 or the last code.
  uint16_t LockRegionRetry(SharedFile& file, uint32_t offset, uint32_t length);

  // --- One try each.

  // A refusal for lack of sharing support (1) gives 0.
  uint16_t LockRegion(SharedFile& file, uint32_t offset, uint32_t length);
  uint16_t UnlockRegion(SharedFile& file, uint32_t offset, uint32_t length);
  // Forces the file's data and directory entry to disk; errors ignored.
  void CommitHandle(SharedFile& file);
  // Creates the bound file, or truncates it, open for reading and writing.
  uint16_t Create(SharedFile& file);
  // Moves the file position. 64 bits wide, so that an offset computed from
  // a damaged record number fails (past 4 GiB) instead of wrapping round
  // onto a real position.
  uint16_t Seek(SharedFile& file, uint64_t offset);
  uint16_t Size(SharedFile& file, uint32_t* bytes);
  // Cuts the file at the file position, or behind its first `offset` bytes.
  uint16_t Truncate(SharedFile& file);
  uint16_t CutAt(SharedFile& file, uint64_t offset);
  // Closes the handle; the file counts as closed afterwards even when the
  // system reported an error.
  uint16_t CloseFile(SharedFile& file);

  // --- Name-based routines.

  // A directory search for the name with read-only, hidden and archive
  // finds a file (directories never count).
  bool FilePresent(const std::string& name);
  // The size found by a directory search with every attribute; -1 when
  // nothing is found.
  int32_t FileSizeByName(const std::string& name);
  // count bytes of the named file at offset; 8888 when the file is not
  // present. Any failure skips the remaining steps; the file is closed all
  // the same.
  uint16_t ReadFileAt(const std::string& name, void* buffer, uint32_t count,
                      uint32_t offset);
  uint16_t ReadFileStart(const std::string& name, void* buffer,
                         uint32_t count);
  // Writes count bytes at offset, creating the file when it is missing.
  uint16_t WriteFileAt(const std::string& name, const void* buffer,
                       uint32_t count, uint32_t offset);
  // With count 0 it only makes sure that the file exists.
  uint16_t WriteFileStart(const std::string& name, const void* buffer,
                          uint32_t count);
  // Grows the named file (created when missing) with zero bytes, written
  // in 8000-byte blocks, to at least size bytes; a longer file is left as
  // it is.
  uint16_t ExtendFileTo(const std::string& name, uint32_t size);

 private:
  // Runs one try of an operation on the named file until it gives
  // something other than 5, at most kRetryCount times; gives the last code
  // and notes a failure.
  template <typename Try>
  uint16_t RetryWhileDenied(const std::string& name, Try tryOnce);
  // Binds the name and opens the file for writing, or creates it when none
  // is present.
  uint16_t OpenOrCreate(SharedFile& file, const std::string& name);

  platform::Env& env_;
  FileFailure lastFailure_;
};

// A random-access byte file with one write-back window of the size given
// at construction.
//
// Bytes written inside the file's existing part are changed in the window
// and written back when the position leaves it; bytes appended at the end
// stay in the window as well until it is full or the position moves out
// of it. A write the system refuses therefore surfaces at the latest from
// Flush or Close, which then fail and keep the window for another try.
class BufferedFile {
 public:
  BufferedFile(FileAccess& files, uint16_t bufferSize);
  // Destroy: closes the file; when the window cannot be written back the
  // handle is closed all the same and the unwritten bytes are lost.
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Opens the named file in the open mode (one try), or creates it when it
  // is not present. Position 0, no window. Only on a closed object.
  bool Open(const std::string& name, uint8_t mode);
  // Opens the named file only when it is there (one try; 2 when it is
  // not), without the directory search Open makes first.
  bool OpenExisting(const std::string& name, uint8_t mode);
  // Creates a new file with a unique name in the directory and opens it for
  // reading and writing; Name() gives its path. The file exists from the
  // moment its name is chosen, so no other writer can take the name.
  bool OpenUnique(const std::string& directory);
  // Writes a dirty window back and closes the file. When writing back
  // fails the file stays open and the result is false.
  bool Close();
  // Reads up to count bytes at the position; running into the end of the
  // file is no failure (*done tells how many bytes came).
  bool Read(void* buffer, uint16_t count, uint16_t* done);
  bool Write(const void* buffer, uint16_t count);
  bool Seek(int32_t position);
  // Writes a dirty window back; it stays dirty when that fails.
  bool Flush();
  // The size of the file including bytes still waiting in the window;
  // errors ignored.
  int32_t Size();
  // Closes the handle without writing the window back (the file is about
  // to be deleted, or its writing failed for good).
  void Discard();

  bool IsOpen() const { return open_; }
  int32_t Position() const { return position_; }
  const std::string& Name() const { return file_.name; }
  // The DOS code of the last failure of this object (0 before any).
  uint16_t LastError() const { return lastError_; }

 private:
  // The state of a file just opened (or not, by the code).
  bool Opened(uint16_t code);
  bool InWindow(int32_t p) const;
  bool AtAppendPoint(int32_t p) const;
  bool Fail(uint16_t code);
  bool LoadWindow(int32_t p);
  bool SeekSystem(int32_t p);

  FileAccess& files_;
  SharedFile file_;
  std::vector<uint8_t> buffer_;
  int32_t windowStart_ = kNoWindow;
  uint32_t fill_ = 0;
  bool windowAtEnd_ = false;    // no byte of the file lies behind the window
  int32_t systemPosition_ = -1;  // the handle's file position; -1 unknown
  bool dirty_ = false;
  bool open_ = false;
  int32_t position_ = 0;
  uint16_t lastError_ = 0;

  static constexpr int32_t kNoWindow = -10;
};

}  // namespace qv::msgbase
