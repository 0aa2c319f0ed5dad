// The consistency walk of a Squish base: read-only, without the lock, as
// a reader. The index is read in blocks and each record's frame is read
// once; what is kept per message is the place of its frame, so that frames
// overlapping each other show after one sort.
#include <algorithm>

#include "msgbase/squish/squish_area.h"
#include "msgbase/support.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

constexpr uint32_t kCheckBlock = 4096;  // index records read at once
constexpr size_t kNameField = 35;
// Frame ends are worked out in 64 bits and cut down to this before they go into the 32-bit fields
// of a CheckedFrame.
constexpr uint64_t kOffsetLimit = 0xFFFFFFFFu;

std::string Number(uint64_t value) { return std::to_string(value); }

// The end is exclusive and the printed range inclusive: Bytes(256, 300) gives "bytes 256-299". An
// end of 0 would wrap round, so callers pass a larger one.
std::string Bytes(uint64_t first, uint64_t end) {
  return "bytes " + Number(first) + "-" + Number(end - 1);
}

constexpr auto ByOffset = [](const auto& a, const auto& b) { return a.offset < b.offset; };

}  // namespace

// The return code tells only whether the walk could be carried through; faults found in the base
// are appended to the problems, so kOk may come with a full list. Both pointers must be valid, and
// the message count is set on failure too.
uint16_t SquishArea::CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) {
  CheckWalk walk;
  walk.problems = problems;
  uint16_t code = OpenForCheck(walk);
  // Notes the frame of a cut header in the walk, which CheckFreeChain needs later to tell a
  // half-finished post from a message that is wrongly in the free chain.
  if (code == kOk) code = CheckCutHeader(walk);
  if (code == kOk) {
    CheckHeader(walk);
    code = CheckIndexInUse(walk);
  }
  // Relies on CheckIndexInUse having sorted the message frames and noted the frame of a cut post.
  if (code == kOk) code = CheckIndexBehind(walk);
  if (code == kOk) {
    // Must come before CheckOverlaps: it looks up message frames in walk.frames, and CheckOverlaps
    // mixes the free frames into that same list.
    CheckFreeChain(walk);
    CheckOverlaps(walk);
  }
  // Reached on failure as well. CheckCutHeader leaves only the last record in index_, which must
  // not stay behind as if it were a loaded window of the index.
  index_.clear();
  storedIndex_.clear();
  indexStart_ = 0;
  CloseDataFile();
  CloseIndexFile();
  *messages = static_cast<int32_t>(walk.inUse);
  return code;
}

// OpenDataFile reads the header of the file already open for reading.
uint16_t SquishArea::OpenForCheck(CheckWalk& walk) {
  files_.Assign(dataFile_, BaseFile(".SQD"));
  if (uint16_t code = files_.OpenExisting(dataFile_, platform::kOpenRead)) return Fail(code);
  dataOpen_ = true;
  if (uint16_t code = OpenDataFile()) return files_.Noted(code, dataFile_.name);
  files_.Assign(indexFile_, BaseFile(".SQI"));
  if (uint16_t code = files_.OpenExisting(indexFile_, platform::kOpenRead)) return Fail(code);
  indexOpen_ = true;
  uint32_t indexSize = 0;
  if (uint16_t code = files_.Size(dataFile_, &walk.dataSize)) {
    return files_.Noted(code, dataFile_.name);
  }
  if (uint16_t code = files_.Size(indexFile_, &indexSize)) {
    return files_.Noted(code, indexFile_.name);
  }
  walk.indexRecords = indexSize / kSquishIndexRecordLength;
  // Only records that both the header counts and the index holds are walked: with a count of 10
  // and 8 whole records, 8 are checked and CheckHeader reports the shortfall.
  walk.inUse = std::min(walk.indexRecords, baseHeader_.messageCount);
  // A post writes its record right behind those in use, over such a part.
  if (const uint32_t part = indexSize % kSquishIndexRecordLength; part != 0) {
    // Whole records matching the header's count mean that the partial one lies behind the
    // committed messages. With any other count the tail cannot be put down to a cut post, so only
    // its size is told.
    Report(walk, 0, ".SQI",
           walk.indexRecords == baseHeader_.messageCount
               ? "a post cut short left a partial index record of " + Number(part) +
                     " bytes behind the last: the next writer writes over it"
               : "the index ends in a partial record of " + Number(part) + " bytes");
  }
  return kOk;
}

// Number 0 stands for a problem that is not tied to a message.
void SquishArea::Report(CheckWalk& walk, int32_t number, const char* extension,
                        const std::string& text) {
  walk.problems->push_back(AreaProblem{number, BaseFile(extension), text});
}

// Compares the header with itself and with the file sizes only. Nothing here stops the walk, so
// the later steps must cope with values already reported as wrong.
void SquishArea::CheckHeader(CheckWalk& walk) {
  const SquishBaseHeader& h = baseHeader_;
  if (h.endOfData < squishBaseLength_) {
    Report(walk, 0, ".SQD",
           "the end of the data (byte " + Number(h.endOfData) + ") lies inside the base header");
  } else if (h.endOfData > walk.dataSize) {
    Report(walk, 0, ".SQD",
           "the base header puts the end of the data at byte " + Number(h.endOfData) +
               ", past the end of the file (" + Number(walk.dataSize) + " bytes)");
  }
  // An empty chain has 0 at both ends and a filled one at neither, so exactly one 0 is a
  // contradiction.
  if ((h.firstFrame == 0) != (h.lastFrame == 0)) {
    Report(walk, 0, ".SQD", "the base header names only one end of the message chain");
  }
  if ((h.firstFree == 0) != (h.lastFree == 0)) {
    Report(walk, 0, ".SQD", "the base header names only one end of the free chain");
  }
  if (walk.indexRecords < h.messageCount) {
    Report(walk, 0, ".SQI",
           "the base header counts " + Number(h.messageCount) + " messages; the index holds " +
               Number(walk.indexRecords));
  }
}

// CompleteCutHeader looks only at the last record in use.
uint16_t SquishArea::CheckCutHeader(CheckWalk& walk) {
  // With no record in use, inUse - 1 would wrap to the highest 32-bit value.
  if (walk.inUse == 0) return kOk;
  index_.clear();
  if (uint16_t code = ReadIndexRecords(walk.inUse - 1, walk.inUse, &index_)) return code;
  // index_ now holds a single record, and indexStart_ tells how many records of the file lie
  // before it; both are set before CompleteCutHeader looks at them.
  indexStart_ = walk.inUse - 1;
  if (!index_.empty() && CompleteCutHeader()) {
    walk.cutHeaderFrame = index_.back().frameOffset;
    Report(walk, static_cast<int32_t>(index_.back().uid), ".SQD",
           "its post was cut short while the base header was written: the next writer "
           "completes the header");
  }
  return kOk;
}

// walk.before and walk.beforeNext carry over from block to block, so the first record of a block
// is still compared with the last one of the block before.
uint16_t SquishArea::CheckIndexInUse(CheckWalk& walk) {
  for (uint32_t from = 0; from < walk.inUse; from += kCheckBlock) {
    std::vector<SquishIndexRecord> records;
    const uint32_t to = std::min(walk.inUse, from + kCheckBlock);
    if (uint16_t code = ReadIndexRecords(from, to, &records)) return code;
    for (size_t i = 0; i < records.size(); ++i) {
      // Places count from 1: the first record of the second block has from = 4096 and i = 0, and
      // so place 4097.
      CheckRecord(walk, records[i], from + static_cast<uint32_t>(i) + 1);
    }
  }
  // CheckChainEnd may go through IsCutPostFrame to CheckedMessageAt, whose binary search needs the
  // frames in offset order.
  std::sort(walk.frames.begin(), walk.frames.end(), ByOffset);
  CheckChainEnd(walk);
  return kOk;
}

// The message chain runs in index order, so each record's frame must link
// back to the frame of the record before it, and that one on to it.
void SquishArea::CheckRecord(CheckWalk& walk, const SquishIndexRecord& record,
                             uint32_t place) {
  const auto number = static_cast<int32_t>(record.uid);
  const bool first = place == 1;
  // Reported under number 0, as the record has no usable number of its own.
  if (record.uid == 0 || record.uid > kMaxUid) {
    Report(walk, 0, ".SQI",
           "index record " + Number(place) + " holds no message number (" +
               Number(record.uid) + ")");
  } else if (!first && record.uid <= walk.before.uid) {
    Report(walk, number, ".SQI",
           "its number does not follow message " + Number(walk.before.uid) +
               "'s: the index is out of order");
  } else {
    // Only numbers in range and in order count towards the highest, which CheckChainEnd holds
    // against the base header's next number.
    walk.highest = std::max(walk.highest, record.uid);
  }
  SquishFrameHeader frame;
  const bool read = CheckMessageFrame(walk, record, &frame);
  const uint32_t at = record.frameOffset;
  if (first && at != baseHeader_.firstFrame) {
    Report(walk, number, ".SQD",
           "the base header's first message frame (offset " + Number(baseHeader_.firstFrame) +
               ") is not its frame (offset " + Number(at) + ")");
  }
  // kNoFrame means that the frame before could not be used; its forward link is unknown, and its
  // fault has already been reported.
  if (!first && walk.beforeNext != kNoFrame && walk.beforeNext != at) {
    Report(walk, static_cast<int32_t>(walk.before.uid), ".SQD",
           "its frame links on to offset " + Number(walk.beforeNext) + ", not to message " +
               Number(record.uid) + "'s frame (offset " + Number(at) + ")");
  }
  // The first message has nothing before it, so its back link must be 0.
  const uint32_t expected = first ? 0 : walk.before.frameOffset;
  if (read && frame.prevFrame != expected) {
    Report(walk, number, ".SQD",
           "its frame links back to offset " + Number(frame.prevFrame) +
               (first ? ", though it is the first message"
                      : ", not to message " + Number(walk.before.uid) + "'s frame (offset " +
                            Number(expected) + ")"));
  }
  // Kept even when the record was faulty, so that each one is compared with its direct neighbour:
  // of the numbers 5, 9, 7, 8 only the 7 is reported.
  walk.before = record;
  walk.beforeNext = read ? frame.nextFrame : kNoFrame;
}

// Returns true once the frame is known to be a readable message frame, which is what makes its
// links worth comparing. Wrong lengths or a wrong hash are reported but still give true.
bool SquishArea::CheckMessageFrame(CheckWalk& walk, const SquishIndexRecord& record,
                                   SquishFrameHeader* frame) {
  const auto number = static_cast<int32_t>(record.uid);
  const uint32_t at = record.frameOffset;
  const std::string itsFrame = "its frame (offset " + Number(at) + ")";
  if (at < squishBaseLength_ || at >= baseHeader_.endOfData) {
    // When the end of the data lies at or before the base header's end, the maximum keeps the
    // printed range from running backwards.
    Report(walk, number, ".SQI",
           itsFrame + " lies outside the data (" +
               Bytes(squishBaseLength_, std::max<uint64_t>(baseHeader_.endOfData,
                                                           squishBaseLength_ + 1)) +
               ")");
    return false;
  }
  // Frame header and message header are fetched in one read, so a frame cut off inside its message
  // header fails here as well.
  std::vector<uint8_t> bytes(size_t{squishFrameHeaderLength_} + kSquishMessageHeaderLength);
  if (uint16_t code = ReadDataExactly(at, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    Report(walk, number, ".SQD",
           code == platform::kReadPastEnd
               ? itsFrame + " runs past the end of the data file"
               : itsFrame + " could not be read (error " + Number(code) + ")");
    return false;
  }
  SquishFrameBytes frameBytes{};
  std::copy_n(bytes.begin(), frameBytes.size(), frameBytes.begin());
  *frame = DecodeFrameHeader(frameBytes);
  if (frame->frameId != kSquishFrameId) {
    Report(walk, number, ".SQD", itsFrame + " is no frame: its frame id is wrong");
    return false;
  }
  if (frame->frameType != kSquishMessageFrame) {
    Report(walk, number, ".SQD",
           frame->frameType == kSquishFreeFrame
               ? itsFrame + " is a free frame"
               : itsFrame + " is of an unknown type (" + Number(frame->frameType) + ")");
    return false;
  }
  // Summed in 64 bits, since an offset plus a damaged length can exceed 32 bits and would wrap to
  // a small, plausible value.
  const uint64_t body = uint64_t{at} + squishFrameHeaderLength_;
  const uint64_t end = body + frame->frameLength;
  // Entered before the lengths are judged, so that a frame with a wrong length still takes part in
  // the overlap check.
  walk.frames.push_back(
      CheckedFrame{at, static_cast<uint32_t>(std::min(end, kOffsetLimit)), number});
  // The message length covers the message header, the control information and the text; with 50
  // bytes of control information it must be at least the header length plus 50.
  const uint64_t header = uint64_t{kSquishMessageHeaderLength} + frame->controlLength;
  const uint64_t textEnd = body + frame->messageLength;
  if (frame->messageLength < header) {
    Report(walk, number, ".SQD",
           "its message length (" + Number(frame->messageLength) +
               ") is shorter than its header and control information (" + Number(header) +
               " bytes)");
  } else if (frame->messageLength > frame->frameLength) {
    Report(walk, number, ".SQD",
           "its text (" + Bytes(body + header, textEnd) +
               ") runs past the end of its frame (byte " + Number(end - 1) + ")");
  }
  // Takes the further of the frame's end and the text's end, and reports only the wider breach:
  // with data ending at 1000 in a file of 1200 bytes, 1100 is past the data and 1300 past the
  // file.
  const uint64_t used = std::max(end, textEnd);
  if (used > walk.dataSize) {
    Report(walk, number, ".SQD",
           "its text (" + Bytes(body, used) + ") lies past the end of the data file (" +
               Number(walk.dataSize) + " bytes)");
  } else if (used > baseHeader_.endOfData) {
    Report(walk, number, ".SQD",
           "its frame (" + Bytes(at, used) + ") lies past the end of the data (byte " +
               Number(baseHeader_.endOfData) + ")");
  }
  SquishMessageBytes headerBytes{};
  std::copy_n(bytes.begin() + squishFrameHeaderLength_, headerBytes.size(), headerBytes.begin());
  const SquishMessageHeader message = DecodeMessageHeader(headerBytes);
  const std::string to = TextFromFixed(message.toName.data(), kNameField);
  const bool received = (message.attributes & kSquishReceived) != 0;
  // RewriteSteps sets the hash of a received message to 0, so 0 is accepted there besides the true
  // hash. On an unread message a wrong hash matters, as FindNextForUser picks its candidates by
  // hash and would pass over it.
  if (record.toNameHash != SquishHash(to) && !(received && record.toNameHash == 0)) {
    Report(walk, number, ".SQI",
           "its index hash is not that of its recipient \"" + to + "\"");
  }
  return true;
}

// Judges what can be told only after the last record: walk.before is then the last message in use,
// and walk.beforeNext its forward link.
void SquishArea::CheckChainEnd(CheckWalk& walk) {
  const SquishBaseHeader& h = baseHeader_;
  const auto last = static_cast<int32_t>(walk.before.uid);
  if (walk.inUse == 0 && (h.firstFrame != 0 || h.lastFrame != 0)) {
    Report(walk, 0, ".SQD", "the base header names message frames but counts no messages");
  }
  if (walk.inUse > 0 && walk.before.frameOffset != h.lastFrame) {
    Report(walk, last, ".SQD",
           "the base header's last message frame (offset " + Number(h.lastFrame) +
               ") is not its frame (offset " + Number(walk.before.frameOffset) + ")");
  }
  // A link of 0 is the proper end of the chain. Anything else is either a post that was linked but
  // never counted, or damage.
  if (walk.inUse > 0 && walk.beforeNext != 0 && walk.beforeNext != kNoFrame) {
    if (IsCutPostFrame(walk, walk.before.frameOffset, walk.beforeNext)) {
      walk.cutPostFrame = walk.beforeNext;
      Report(walk, last, ".SQD",
             "a post cut short behind message " + Number(walk.before.uid) +
                 ": the next writer cuts it");
    } else {
      Report(walk, last, ".SQD",
             "its frame links on to offset " + Number(walk.beforeNext) +
                 ", though it is the last message");
    }
  }
  // The next number must be above those in use: with a highest message of 100, 101 passes and 100
  // is reported.
  if (walk.highest != 0 && walk.highest >= h.nextUid) {
    Report(walk, 0, ".SQD",
           "the base header's next number (" + Number(h.nextUid) + ") is not above message " +
               Number(walk.highest) + "'s");
  }
  // Skipped when the cut post was already found through the last message's link, as these bytes
  // would report it again, and when the end of the data is itself impossible.
  if (walk.cutPostFrame == 0 && h.endOfData >= squishBaseLength_ &&
      walk.dataSize > h.endOfData) {
    Report(walk, last, ".SQD",
           Number(walk.dataSize - h.endOfData) +
               " bytes behind the end of the data, left by a post cut short" +
               (walk.inUse > 0 ? " behind message " + Number(walk.before.uid) : "") +
               ": the next writer cuts them");
  }
}

// Tells whether the offset holds a message frame that links back to the last message but belongs
// to no checked record. The limit is the file size, not the end of the data, because the base
// header may not cover such a frame yet. For an empty base last is 0.
bool SquishArea::IsCutPostFrame(const CheckWalk& walk, uint32_t last, uint32_t offset) {
  SquishFrameHeader frame;
  return offset >= squishBaseLength_ && offset < walk.dataSize &&
         CheckedMessageAt(walk, offset) == nullptr && ReadFrameHeader(frame, offset) == kOk &&
         frame.frameId == kSquishFrameId && frame.frameType == kSquishMessageFrame &&
         frame.prevFrame == last;
}

// Behind the records in use lies free room: unused records, and the record
// of a post cut short before its commit, which the next post writes over:
// the frame the last message links on to, or in an empty base a frame
// that no message links to.
uint16_t SquishArea::CheckIndexBehind(CheckWalk& walk) {
  // The index holds fewer records than the header counts, so nothing can lie behind them;
  // CheckHeader has reported that.
  if (walk.inUse < baseHeader_.messageCount) return kOk;
  uint32_t used = 0;
  uint32_t firstUid = 0;
  for (uint32_t from = walk.inUse; from < walk.indexRecords; from += kCheckBlock) {
    std::vector<SquishIndexRecord> records;
    const uint32_t to = std::min(walk.indexRecords, from + kCheckBlock);
    if (uint16_t code = ReadIndexRecords(from, to, &records)) return code;
    for (size_t i = 0; i < records.size(); ++i) {
      const SquishIndexRecord& r = records[i];
      // Only the record directly behind those in use can belong to the cut post: with 10 in use
      // that is index 10, counted from 0.
      const bool cutPost = from + i == walk.inUse &&
                           (walk.inUse > 0 ? r.frameOffset == walk.cutPostFrame
                                           : IsCutPostFrame(walk, 0, r.frameOffset));
      if (r == kSquishUnusedIndexRecord || cutPost) continue;
      if (used++ == 0) firstUid = r.uid;
    }
  }
  if (used > 0) {
    Report(walk, 0, ".SQI",
           "the base header counts " + Number(baseHeader_.messageCount) +
               " messages; the index holds " + Number(used) +
               " more records behind them, the first numbering message " + Number(firstUid));
  }
  return kOk;
}

// Each free frame must link back to the one before it, which also ends a
// walk round a loop.
void SquishArea::CheckFreeChain(CheckWalk& walk) {
  const SquishBaseHeader& h = baseHeader_;
  // Starts at 0, so the first free frame must have a back link of 0.
  uint32_t before = 0;
  for (uint32_t at = h.firstFree; at != 0;) {
    const std::string leads = "the free chain leads to offset " + Number(at);
    SquishFrameHeader frame;
    if (at < squishBaseLength_ || at >= h.endOfData) {
      Report(walk, 0, ".SQD", leads + ", outside the data");
      return;
    }
    if (ReadFrameHeader(frame, at) != kOk) {
      Report(walk, 0, ".SQD", leads + ", past the end of the data file");
      return;
    }
    if (frame.frameId != kSquishFrameId) {
      Report(walk, 0, ".SQD", leads + ", which is no frame");
      return;
    }
    if (frame.frameType != kSquishFreeFrame) {
      // A message frame in the free chain has three readings: the post with the cut header took
      // it, an indexed message shares it, or no checked record knows it and a post took it before
      // being counted.
      const CheckedFrame* message = CheckedMessageAt(walk, at);
      if (message != nullptr && at == walk.cutHeaderFrame) {
        Report(walk, message->number, ".SQD",
               "the free chain still leads to the frame its post cut short took: the next "
               "writer relinks the chain");
      } else if (message != nullptr) {
        Report(walk, message->number, ".SQD", "its frame is in the free chain too");
      } else if (frame.frameType == kSquishMessageFrame) {
        Report(walk, 0, ".SQD",
               "the free chain breaks at offset " + Number(at) +
                   ", a frame a post cut short took: the next writer puts it back");
      } else {
        Report(walk, 0, ".SQD", leads + ", a frame of an unknown type");
      }
      // The links of a frame that is not free belong to another chain, so the walk cannot go on
      // through it.
      return;
    }
    // In a loop 300, 700, 300 the second visit to 300 finds its back link 0 instead of 700, and
    // the walk stops.
    if (frame.prevFrame != before) {
      Report(walk, 0, ".SQD",
             "the free frame at offset " + Number(at) + " links back to offset " +
                 Number(frame.prevFrame) + ", not to offset " + Number(before));
      return;
    }
    const uint64_t end = uint64_t{at} + squishFrameHeaderLength_ + frame.frameLength;
    // Too great a length leaves the links usable, so this is reported without ending the walk.
    if (end > h.endOfData) {
      Report(walk, 0, ".SQD",
             "the free frame at offset " + Number(at) + " (" + Bytes(at, end) +
                 ") lies past the end of the data (byte " + Number(h.endOfData) + ")");
    }
    walk.freeFrames.push_back(
        CheckedFrame{at, static_cast<uint32_t>(std::min(end, kOffsetLimit)), 0});
    before = at;
    at = frame.nextFrame;
  }
  // Reached only when the chain was followed to its end; an empty chain leaves before at 0, which
  // lastFree must match.
  if (before != h.lastFree) {
    Report(walk, 0, ".SQD",
           "the free chain ends at offset " + Number(before) +
               ", not at the base header's last free frame (offset " + Number(h.lastFree) + ")");
  }
}

void SquishArea::CheckOverlaps(CheckWalk& walk) {
  std::vector<CheckedFrame>& frames = walk.frames;
  frames.insert(frames.end(), walk.freeFrames.begin(), walk.freeFrames.end());
  // Stable, so that of two frames at the same offset the message, inserted first, stays ahead of
  // the free frame.
  std::stable_sort(frames.begin(), frames.end(), ByOffset);
  auto name = [](const CheckedFrame& f) {
    return f.number != 0 ? "message " + Number(f.number) + "'s"
                         : "the free frame at offset " + Number(f.offset);
  };
  // Comparing with the direct neighbour would miss overlaps: of 100-900, 200-300 and 400-500 the
  // third overlaps the first, not the second. The pointer stays valid because the list no longer
  // changes.
  const CheckedFrame* reach = nullptr;  // the frame reaching furthest so far
  for (const CheckedFrame& f : frames) {
    // Ends are exclusive, so a frame starting just where another ends does not overlap it.
    if (reach != nullptr && f.offset < reach->end) {
      // The report goes to a message whenever one of the two is a message; between two free frames
      // it goes under number 0.
      const CheckedFrame& owner = f.number != 0 ? f : *reach;
      const CheckedFrame& other = f.number != 0 ? *reach : f;
      Report(walk, owner.number, ".SQD",
             (owner.number != 0 ? "its frame" : name(owner)) + " (" +
                 Bytes(owner.offset, owner.end) + ") overlaps " + name(other));
    }
    if (reach == nullptr || f.end > reach->end) reach = &f;
  }
}

// Needs walk.frames sorted by offset. The result points into that list, holds only until it
// changes, and is null when no checked message frame starts at the offset.
const SquishArea::CheckedFrame* SquishArea::CheckedMessageAt(const CheckWalk& walk,
                                                             uint32_t offset) const {
  auto found = std::lower_bound(walk.frames.begin(), walk.frames.end(),
                                CheckedFrame{offset, 0, 0}, ByOffset);
  return found != walk.frames.end() && found->offset == offset ? &*found : nullptr;
}

}  // namespace qv::msgbase
