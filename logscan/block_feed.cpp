#include "logscan/block_feed.h"

#include <algorithm>
#include <utility>

namespace qv::logscan {

// A CR ends a line unless an LF follows it; a CR that ends the block ends
// its line, and an LF that starts the next block then belongs to it.
void LogBlock::Classify(const LineWatch& watch) {
  const size_t words = (size + 63) / 64;
  crs_.resize(words);
  ends.resize(words);
  watched.resize(words);
  ClassifyBytes(bytes.get(), size, watch.places(), crs_.data(), ends.data(), watched.data());
  // `ends` holds the LFs; word w + 1 is still untouched when word w is done.
  for (size_t word = 0; word < words; ++word) {
    const uint64_t nextLf = word + 1 < words ? ends[word + 1] : 0;
    ends[word] |= crs_[word] & ~((ends[word] >> 1) | (nextLf << 63));
  }
  if (skippedLf && words != 0) ends[0] &= ~uint64_t{1};
  FindWatchedLines(watch);
}

// Only the lines that hold a watched place are looked at. The first piece
// of the block may continue a line of the block before, and the last may
// go on in the next: the scan looks at those lines itself. Counting the
// line ends takes a popcount per watched line: made with the processor's
// instruction where it has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("popcnt", "default")]]
#endif
void LogBlock::FindWatchedLines(const LineWatch& watch) {
  lines.clear();
  size_t lastEnd = kNoBit;
  lineEnds = CountSetBits(ends, 0, size, &lastEnd);
  afterLastEnd = lastEnd == kNoBit ? 0 : lastEnd + 1;
  const size_t firstEnd = NextSetBit(ends, 0);
  linesFrom = firstEnd == kNoBit ? size : firstEnd + 1;
  // Line ends counted up to `counted`.
  size_t counted = 0, number = 0;
  for (size_t at = NextSetBit(watched, linesFrom); at != kNoBit;) {
    const size_t end = NextSetBit(ends, at);
    if (end == kNoBit) break;
    const size_t start = LastSetBitBefore(ends, at) + 1;
    const std::string_view line(bytes.get() + start,
                                std::min(LineStop(start, end) - start, kLogLineLength));
    const uint32_t found = watch.Find(line, LineMarks(watched.data(), start, line.size()));
    if (found != 0) {
      size_t unused = 0;
      number += CountSetBits(ends, counted, start, &unused);
      counted = start;
      lines.push_back(WatchedLine{static_cast<uint32_t>(start), static_cast<uint32_t>(line.size()),
                                  static_cast<uint32_t>(end + 1), static_cast<uint32_t>(number),
                                  found});
    }
    at = NextSetBit(watched, end + 1);
  }
  if (watch.rules() != nullptr) DropOverwrittenLines(watch.rules()->reads);
}

// From the last line back, the parts that later lines set again before
// anything reads them: a line that sets only such parts is passed over. A
// line that reads (a request) is kept and starts afresh with its own
// parts. Nothing that reads can stand between a line passed over and the
// line that undoes it unseen: the lines a request reads past without
// looking at them come right after its own line, and the lines the scan
// reads itself (begun in an earlier block or going on into the next) stand
// at the block's edges.
void LogBlock::DropOverwrittenLines(uint32_t reads) {
  uint32_t overwritten = 0;
  size_t kept = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    const uint32_t does = lines[i].found;
    if ((does & reads) != 0) {
      overwritten = 0;
    } else if ((does & ~overwritten) == 0) {
      continue;
    }
    overwritten |= does & ~reads;
    lines[--kept] = lines[i];
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
}

BlockFeed::BlockFeed(BlockSource& source, size_t blockSize)
    : source_(source), blockSize_(blockSize), free_(kBlocksAhead) {}

BlockFeed::~BlockFeed() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  blockRead_.notify_all();
  blockKept_.notify_all();
  blockReady_.notify_all();
  if (reader_.joinable()) reader_.join();
  if (keeper_.joinable()) keeper_.join();
  for (std::thread& classifier : classifiers_) classifier.join();
}

uint64_t BlockFeed::Watch(const LineWatch& watch) {
  std::lock_guard lock(mutex_);
  watch_ = watch;
  return ++watchGeneration_;
}

void BlockFeed::Start() {
  if (reader_.joinable()) return;
  reader_ = std::thread([this] { ReadBlocks(); });
  keeper_ = std::thread([this] { KeepBlocks(); });
  for (size_t i = 0; i < kClassifiers; ++i) {
    classifiers_.emplace_back([this] { ClassifyBlocks(); });
  }
}

// A free buffer, filled outside the lock, handed on in order.
void BlockFeed::ReadBlocks() {
  for (;;) {
    LogBlock block;
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
      if (stopping_) return;
      block = std::move(free_.back());
      free_.pop_back();
    }
    try {
      if (!block.bytes) block.bytes.reset(new char[blockSize_]);
      block.size = source_.ReadBlock(block.bytes.get(), blockSize_);
    } catch (...) {
      std::lock_guard lock(mutex_);
      readFailure_ = std::current_exception();
      readEnd_ = true;
      blockRead_.notify_all();
      return;
    }
    if (block.size != 0) {
      block.skippedLf = lastWasCr_ && block.bytes[0] == '\n';
      lastWasCr_ = block.bytes[block.size - 1] == '\r';
    }
    std::lock_guard lock(mutex_);
    if (block.size == 0) {
      readEnd_ = true;
      blockRead_.notify_all();
      return;
    }
    block.sequence = blocksRead_++;
    read_.push_back(std::move(block));
    blockRead_.notify_one();
  }
}

// In order: a block that cannot be kept ends the feed before it, and the
// blocks read after it are dropped.
void BlockFeed::KeepBlocks() {
  for (;;) {
    LogBlock block;
    {
      std::unique_lock lock(mutex_);
      blockRead_.wait(lock, [&] { return stopping_ || !read_.empty() || readEnd_; });
      if (stopping_) return;
      if (read_.empty()) {
        failure_ = readFailure_;
        keptEnd_ = true;
        blockKept_.notify_all();
        return;
      }
      block = std::move(read_.front());
      read_.pop_front();
    }
    try {
      source_.KeepBlock(block.bytes.get(), block.size);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      keptEnd_ = true;
      blockKept_.notify_all();
      return;
    }
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(block));
    blockKept_.notify_one();
  }
}

void BlockFeed::ClassifyBlocks() {
  for (;;) {
    LogBlock block;
    LineWatch watch;
    bool classify = false;
    {
      std::unique_lock lock(mutex_);
      blockKept_.wait(lock, [&] { return stopping_ || !kept_.empty() || keptEnd_; });
      if (stopping_) return;
      if (kept_.empty()) {
        ++classifiersDone_;
        blockReady_.notify_one();
        return;
      }
      block = std::move(kept_.front());
      kept_.pop_front();
      classify = classifying_;
      watch = watch_;
      block.watchGeneration = watchGeneration_;
    }
    try {
      if (classify) block.Classify(watch);
    } catch (...) {
      block.failure = std::current_exception();  // no room: the scan's to throw
    }
    std::lock_guard lock(mutex_);
    const bool awaited = block.sequence == nextSequence_;
    auto place = std::find_if(ready_.begin(), ready_.end(), [&](const LogBlock& other) {
      return other.sequence > block.sequence;
    });
    ready_.insert(place, std::move(block));
    if (awaited) blockReady_.notify_one();
  }
}

// The reader is woken when half the buffers are free, so that it reads
// several blocks at a time instead of being woken for each.
void BlockFeed::Free(LogBlock block) {
  free_.push_back(std::move(block));
  if (free_.size() == kBlocksAhead / 2) freed_.notify_one();
}

bool BlockFeed::Next(LogBlock& block) {
  {
    std::unique_lock lock(mutex_);
    Start();
    blockReady_.wait(lock, [&] { return NextReadyOrDone(); });
    if (ready_.empty()) {
      if (failure_) Throw();
      return false;
    }
    ++nextSequence_;
    std::swap(block, ready_.front());
    Free(std::move(ready_.front()));
    ready_.pop_front();
  }
  if (block.failure) std::rethrow_exception(std::exchange(block.failure, nullptr));
  // A block classified before the last Watch is classified again; only
  // this thread changes the watch, so it is read without the lock.
  if (block.watchGeneration != watchGeneration_) {
    block.Classify(watch_);
    block.watchGeneration = watchGeneration_;
  }
  return true;
}

void BlockFeed::ReadToEnd() {
  std::unique_lock lock(mutex_);
  classifying_ = false;
  Start();
  for (;;) {
    blockReady_.wait(lock, [&] { return NextReadyOrDone(); });
    while (!ready_.empty() && ready_.front().sequence == nextSequence_) {
      ++nextSequence_;
      Free(std::move(ready_.front()));
      ready_.pop_front();
    }
    if (classifiersDone_ == kClassifiers) break;
  }
  if (failure_) Throw();
}

void BlockFeed::Throw() {
  failureThrown_ = true;
  std::rethrow_exception(failure_);
}

}  // namespace qv::logscan
