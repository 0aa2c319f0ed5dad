// What a history file holds, read with SQLite directly (not through the
// history's own code), for the tests that record into one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

// Each call recorded, oldest first, as one line:
// "20261221094711 2:280/1234|The Example BBS|John Doe|FILES+,NODELIST.Z*+|ALLFILES.ZIP=C:\..."
// (a requested name with + when it was met, - when not). Empty when the file
// cannot be read.
std::vector<std::string> RecordedCalls(const std::string& path);

// Copies what the write-ahead log holds into the file itself and empties
// the log, so that the file alone is the whole history.
void CheckpointHistory(const std::string& path);

// The one number a query gives; -1 when it fails.
int64_t HistoryNumber(const std::string& path, const std::string& sql);

// A second process with a write transaction open on a history (made when
// missing), as another program recording into it; it holds it until
// Release or until it goes. Every step is a message over a pipe.
class HistoryWriterInChild {
 public:
  explicit HistoryWriterInChild(const std::string& path);
  ~HistoryWriterInChild() { Release(); }
  HistoryWriterInChild(const HistoryWriterInChild&) = delete;
  HistoryWriterInChild& operator=(const HistoryWriterInChild&) = delete;

  bool holding() const { return holding_; }
  // The child rolls back and ends.
  void Release();

 private:
  pid_t pid_ = -1;
  int command_ = -1;
  bool holding_ = false;
};

}  // namespace qv::test
