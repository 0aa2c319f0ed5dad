#include "logscan/block_feed.h"

#include <utility>

namespace qv::logscan {

// A CR ends a line unless an LF follows it; a CR that ends the block ends
// its line, and an LF that starts the next block then belongs to it.
void LogBlock::Classify(const WatchSet& set) {
  const size_t words = (size + 63) / 64;
  crs_.resize(words);
  ends.resize(words);
  watched.resize(words);
  ClassifyBytes(bytes.get(), size, set, crs_.data(), ends.data(), watched.data());
  // `ends` holds the LFs; word w + 1 is still untouched when word w is done.
  for (size_t word = 0; word < words; ++word) {
    const uint64_t nextLf = word + 1 < words ? ends[word + 1] : 0;
    ends[word] |= crs_[word] & ~((ends[word] >> 1) | (nextLf << 63));
  }
  if (skippedLf && words != 0) ends[0] &= ~uint64_t{1};
}

BlockFeed::BlockFeed(BlockSource& source, size_t blockSize)
    : source_(source), blockSize_(blockSize), free_(kBlocksAhead) {}

BlockFeed::~BlockFeed() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t BlockFeed::Watch(const WatchSet& set) {
  std::lock_guard lock(mutex_);
  watchSet_ = set;
  return ++watchGeneration_;
}

void BlockFeed::Start() {
  if (!thread_.joinable() && !sourceEnd_ && !failure_) thread_ = std::thread([this] { ReadAhead(); });
}

void BlockFeed::ReadInto(LogBlock& block, const WatchSet* set) {
  if (!block.bytes) block.bytes.reset(new char[blockSize_]);
  block.size = source_.ReadBlock(block.bytes.get(), blockSize_);
  if (block.size == 0) return;
  block.skippedLf = lastWasCr_ && block.bytes[0] == '\n';
  lastWasCr_ = block.bytes[block.size - 1] == '\r';
  if (set != nullptr) block.Classify(*set);
}

// The thread: a free buffer, filled outside the lock, handed over in order.
void BlockFeed::ReadAhead() {
  for (;;) {
    LogBlock block;
    WatchSet set("", "");
    bool classify = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
      if (stopping_) return;
      block = std::move(free_.back());
      free_.pop_back();
      classify = classifying_;
      set = watchSet_;
      block.watchGeneration = watchGeneration_;
    }
    try {
      ReadInto(block, classify ? &set : nullptr);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    std::lock_guard lock(mutex_);
    if (block.size == 0) {
      sourceEnd_ = true;
    } else {
      ready_.push_back(std::move(block));
    }
    changed_.notify_all();
    if (sourceEnd_) return;
  }
}

bool BlockFeed::Next(LogBlock& block) {
  {
    std::unique_lock lock(mutex_);
    Start();
    changed_.wait(lock, [&] { return !ready_.empty() || sourceEnd_ || failure_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    std::swap(block, ready_.front());
    free_.push_back(std::move(ready_.front()));
    ready_.pop_front();
  }
  changed_.notify_all();
  // Blocks read before the last Watch are classified again; only this
  // thread changes the watch set, so it is read without the lock.
  if (block.watchGeneration != watchGeneration_) {
    block.Classify(watchSet_);
    block.watchGeneration = watchGeneration_;
  }
  return true;
}

void BlockFeed::ReadToEnd() {
  std::unique_lock lock(mutex_);
  classifying_ = false;
  Start();
  for (;;) {
    changed_.wait(lock, [&] { return !ready_.empty() || sourceEnd_ || failure_; });
    while (!ready_.empty()) {
      free_.push_back(std::move(ready_.front()));
      ready_.pop_front();
    }
    changed_.notify_all();
    if (failure_) std::rethrow_exception(failure_);
    if (sourceEnd_) return;
  }
}

}  // namespace qv::logscan
