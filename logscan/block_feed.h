// The blocks of a mailer log as LogLines takes them: read, and classified
// by the block pass, on a thread of their own a few blocks ahead of the
// scan, so that reading the log and writing its work copy (the source's
// doing) cost the scan no time of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "logscan/byte_classes.h"

namespace qv::logscan {

// Where the bytes of a log come from.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end. A failure ends the
  // run (it throws). Called from the feed's thread only.
  virtual size_t ReadBlock(char* buffer, size_t capacity) = 0;
};

// A block of the log and the classes of its bytes, per 64 bytes a word:
// bit i of `ends` where byte i ends a line (an LF, or a CR not followed by
// an LF; a CR that ends the block ends its line), of `watched` where a
// watched place begins.
struct LogBlock {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::vector<uint64_t> ends;
  std::vector<uint64_t> watched;
  // The block begins with the LF of a CR LF pair whose CR ended the block
  // before: that LF ends no line.
  bool skippedLf = false;
  // Which watch set the classes were made with (BlockFeed::Watch).
  uint64_t watchGeneration = 0;

  void Classify(const WatchSet& set);

 private:
  std::vector<uint64_t> crs_;  // the CRs, while `ends` is made
};

class BlockFeed {
 public:
  BlockFeed(BlockSource& source, size_t blockSize);
  // Stops the thread after the block it is reading.
  ~BlockFeed();
  BlockFeed(const BlockFeed&) = delete;
  BlockFeed& operator=(const BlockFeed&) = delete;

  // Blocks from now on are classified with `set`; the generation it gets.
  uint64_t Watch(const WatchSet& set);
  // The next block swapped into `block`, classified with the last watch
  // set; false at the end of the source. What the source threw is thrown
  // here, after the blocks read before it.
  bool Next(LogBlock& block);
  // Reads the rest of the source without classifying it; throws as Next.
  void ReadToEnd();

 private:
  static constexpr size_t kBlocksAhead = 4;
  void Start();
  void ReadAhead();
  void ReadInto(LogBlock& block, const WatchSet* set);

  BlockSource& source_;
  size_t blockSize_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the blocks read and not yet taken, in order; the
  // buffers free for the next ones; what ended the reading.
  std::deque<LogBlock> ready_;
  std::vector<LogBlock> free_;
  bool sourceEnd_ = false;
  std::exception_ptr failure_;
  bool stopping_ = false;
  bool classifying_ = true;
  WatchSet watchSet_{"", ""};
  uint64_t watchGeneration_ = 0;
  // The reading thread's own: whether the last block ended in a CR.
  bool lastWasCr_ = false;
};

}  // namespace qv::logscan
