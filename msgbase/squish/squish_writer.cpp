// Opening, creating and locking a Squish base, composing and posting a
// message, the rollback of an interrupted post, the changes under the lock
// with their journal, and the file steps of ".SQD" and ".SQI".
#include "msgbase/squish/squish_area.h"

#include <algorithm>
#include <limits>
#include <new>

#include "msgbase/support.h"
#include "util/dates.h"
#include "util/record_bytes.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

constexpr size_t kNameField = 35;      // 34 characters and a NUL
constexpr size_t kSubjectField = 72;   // 71 characters and a NUL
constexpr size_t kBaseNameField = 78;  // 77 characters and a NUL
constexpr uint64_t kFileLimit = uint64_t{1} << 32;
constexpr uint16_t kLockNotTaken = platform::kAccessDenied;
constexpr size_t kWholeChain = std::numeric_limits<size_t>::max();

// Only the last component of a path can carry the extension; a name that
// starts with a dot ("..", a hidden directory) keeps it.
std::string WithoutExtension(const std::string& path) {
  size_t start = path.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  size_t dot = path.find('.', start + 1);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

// A message frame's neighbours are message frames, a free frame's are free.
bool SameChain(uint16_t a, uint16_t b) {
  return (a == kSquishFreeFrame) == (b == kSquishFreeFrame);
}

// Codes of reading a frame that say the base is damaged there, rather than
// that the file could not be read.
bool IsDamage(uint16_t code) {
  return code == SquishArea::kDamagedFrame || code == platform::kReadPastEnd;
}

}  // namespace

SquishArea::SquishArea(platform::Env& env)
    : files_(env), textBuffer_(kTextBufferSize), freeList_(kFreeListSize) {}

SquishArea::~SquishArea() { CloseArea(); }

void SquishArea::SetAreaPath(const std::string& path) {
  basePath_ = WithoutExtension(path);
}

// --- Opening, creating, locking

uint16_t SquishArea::OpenArea() {
  if (OpenIndexFile() != kOk) return kNoIndexFile;
  uint16_t code = OpenDataFile();
  uint16_t indexCode = ReadIndexFile();
  return code != kOk ? code : indexCode;
}

uint16_t SquishArea::CloseArea() {
  if (locked_) UnlockArea();
  CloseDataFile();
  CloseIndexFile();
  return kOk;
}

// An existing ".SQI" indexes nothing of the new ".SQD" and is emptied; a
// ".SQL" keeps its values.
uint16_t SquishArea::CreateArea(uint16_t maxMsgs, uint16_t keepDays) {
  if (dataOpen_) return Fail(kDataFileOpen);
  if (files_.FilePresent(BaseFile(".SQD"))) return Fail(kBaseExists);
  SquishBaseHeader header;
  header.baseLength = kSquishCreatedBaseLength;
  header.frameHeaderSize = squishFrameHeaderLength_;
  header.nextUid = 1;
  TextToFixed(basePath_, kBaseNameField, header.baseName.data());
  header.maxMessages = maxMsgs;
  header.keepDays = keepDays;
  header.endOfData = kSquishCreatedBaseLength;
  baseHeader_ = header;
  const SquishBaseBytes bytes = EncodeBaseHeader(header);
  uint16_t code = files_.WriteFileStart(BaseFile(".SQD"), bytes.data(),
                                        kSquishCreatedBaseLength);
  if (code == kOk) {
    SharedFile index;
    files_.Assign(index, BaseFile(".SQI"));
    code = files_.Create(index);
    if (code == kOk) code = files_.CloseFile(index);
  }
  files_.WriteFileStart(BaseFile(".SQL"), nullptr, 0);
  return code == kOk ? kOk : Fail(code);
}

bool SquishArea::AreaExists() { return files_.FilePresent(BaseFile(".SQD")); }

bool SquishArea::LockArea() {
  if (locked_) return false;
  locked_ = files_.LockRegionRetry(dataFile_, 0, 1) == kOk;
  uint16_t headerCode = ReadBaseHeader();
  uint16_t indexCode = headerCode == kOk ? ReadIndexFile() : headerCode;
  baseLoadError_ = indexCode;
  if (baseLoadError_ == kOk && !HeaderFitsFrames()) {
    baseLoadError_ = Fail(kBadBaseHeader);
  }
  freeListLoaded_ = false;
  return locked_;
}

bool SquishArea::UnlockArea() {
  if (!locked_) return false;
  if (baseLoadError_ == kOk) WriteBase();
  ReleaseLock();
  return true;
}

void SquishArea::ReleaseLock() {
  if (uint16_t code = files_.UnlockRegion(dataFile_, 0, 1)) lastError_ = code;
  locked_ = false;
}

// Only the states a post of this module leaves are recognised: the last
// message frame links to a frame behind it (the post died before its
// commit), or the header names an older last frame than the index (the
// commit was cut short). Each repair can be repeated after a kill.
uint16_t SquishArea::RollBackInterruptedPost() {
  SquishBaseHeader& h = baseHeader_;
  bool headerChanged = CompleteCutHeader();
  uint32_t taken = 0;
  if (h.lastFrame != 0) {
    SquishFrameHeader last;
    if (uint16_t code = ReadLinkedFrame(last, h.lastFrame)) {
      return IsDamage(code) ? kOk : code;
    }
    if (last.frameType == kSquishMessageFrame && last.nextFrame != 0) {
      taken = last.nextFrame;
      last.nextFrame = 0;
      if (uint16_t code = WriteFrameHeader(last, h.lastFrame)) return code;
      if (uint16_t code = ClearRecordBehindIndex()) return code;
    }
  }
  if (uint16_t code = RepairFreeChain(taken, &headerChanged)) return code;
  if (headerChanged) {
    if (uint16_t code = WriteBaseHeader()) return code;
  }
  uint32_t size = 0;
  if (uint16_t code = files_.Size(dataFile_, &size)) return Fail(code);
  if (size > h.endOfData) {
    if (uint16_t code = Journal(h.endOfData, size - h.endOfData)) return code;
    if (uint16_t code = files_.CutAt(dataFile_, h.endOfData)) return Fail(code);
  }
  return kOk;
}

// The post may have written its index record already.
uint16_t SquishArea::ClearRecordBehindIndex() {
  uint32_t size = 0;
  if (uint16_t code = files_.Size(indexFile_, &size)) return Fail(code);
  if (size / kSquishIndexRecordLength <= Count()) return kOk;
  if (uint16_t code = JournalIndex(Count(), Count() + 1)) return code;
  SquishIndexBytes bytes{};
  EncodeIndexRecord(kSquishUnusedIndexRecord, bytes.data());
  if (files_.Seek(indexFile_, uint64_t{Count()} * kSquishIndexRecordLength) != kOk) {
    return Fail(kIndexSeekFailed);
  }
  if (uint16_t code = files_.Write(indexFile_, bytes.data(), kSquishIndexRecordLength)) {
    return Fail(code);
  }
  return kOk;
}

bool SquishArea::CompleteCutHeader() {
  SquishBaseHeader& h = baseHeader_;
  if (index_.empty() || index_.back().frameOffset == h.lastFrame) return false;
  const uint32_t added = index_.back().frameOffset;
  SquishFrameHeader old;
  SquishFrameHeader frame;
  if ((h.lastFrame != 0 &&
       (ReadLinkedFrame(old, h.lastFrame) != kOk || old.nextFrame != added)) ||
      (h.lastFrame == 0 && (Count() != 1 || h.firstFrame != 0)) ||
      ReadFrameHeader(frame, added) != kOk || frame.frameId != kSquishFrameId ||
      frame.frameType != kSquishMessageFrame || frame.prevFrame != h.lastFrame ||
      frame.nextFrame != 0) {
    return false;
  }
  uint32_t size = 0;
  const uint64_t end = uint64_t{added} + squishFrameHeaderLength_ + frame.frameLength;
  if (files_.Size(dataFile_, &size) != kOk || end > size) return false;
  if (h.lastFrame == 0) h.firstFrame = added;
  h.lastFrame = added;
  h.endOfData = std::max<uint32_t>(h.endOfData, static_cast<uint32_t>(end));
  h.nextUid = std::max(h.nextUid, HighestIndexUid() + 1);
  h.highMessage = h.messageCount;
  return true;
}

bool SquishArea::Indexed(uint32_t offset) const {
  return std::any_of(index_.begin(), index_.end(), [offset](const SquishIndexRecord& r) {
    return r.frameOffset == offset;
  });
}

bool SquishArea::IsUnindexedMessageFrame(uint32_t offset) {
  SquishFrameHeader frame;
  return offset != 0 && !Indexed(offset) && ReadLinkedFrame(frame, offset) == kOk &&
         frame.frameType == kSquishMessageFrame;
}

uint32_t SquishArea::WalkFreeChain(bool forward, size_t limit,
                                  std::vector<uint32_t>* frames) {
  uint32_t at = forward ? baseHeader_.firstFree : baseHeader_.lastFree;
  uint32_t before = 0;
  while (at != 0 && frames->size() < limit) {
    SquishFrameHeader frame;
    if (ReadLinkedFrame(frame, at) != kOk || frame.frameType != kSquishFreeFrame ||
        (forward ? frame.prevFrame : frame.nextFrame) != before || Indexed(at) ||
        std::find(frames->begin(), frames->end(), at) != frames->end()) {
      return at;
    }
    frames->push_back(at);
    before = at;
    at = forward ? frame.nextFrame : frame.prevFrame;
  }
  return 0;
}

bool SquishArea::ChainComplete(const std::vector<uint32_t>& chain, size_t limit) const {
  if (chain.size() == limit) return true;
  return chain.empty() ? baseHeader_.lastFree == 0 : chain.back() == baseHeader_.lastFree;
}

// A post takes one of the first kFreeListSize frames of the chain (those
// FindFreeFrame lists) and writes it as a message frame before any link:
// killed before it links the last message frame to it, that frame breaks
// the chain within those frames; killed later, the link names it
// (`taken`). So a chain whole that far, with no frame named, holds nothing
// a post left, and the usual post reads no more of it or of the index. A
// break further along, which no post of this module leaves, is not looked
// for there.
uint16_t SquishArea::RepairFreeChain(uint32_t taken, bool* headerChanged) {
  SquishBaseHeader& h = baseHeader_;
  std::vector<uint32_t> chain;
  if (taken == 0 && WalkFreeChain(true, kFreeListSize, &chain) == 0 &&
      ChainComplete(chain, kFreeListSize)) {
    return kOk;
  }
  if (uint16_t code = LoadIndexFront()) return code;
  chain.clear();
  const uint32_t brokeAt = WalkFreeChain(true, kWholeChain, &chain);
  const bool clean = brokeAt == 0 && ChainComplete(chain, kWholeChain);
  const bool takenLost = IsUnindexedMessageFrame(taken);
  // A whole chain and no frame taken by a cut post: the usual case, in
  // which the chain need not be walked from its other end.
  if (clean && !takenLost) return kOk;
  std::vector<uint32_t> backward;
  const uint32_t brokeBackAt = WalkFreeChain(false, kWholeChain, &backward);
  // The frame the post took: named by the cut link, or the message frame
  // at which the chain breaks from both ends.
  uint32_t lost = 0;
  if (takenLost) {
    lost = taken;
  } else if (brokeAt != 0 && brokeAt == brokeBackAt && IsUnindexedMessageFrame(brokeAt)) {
    lost = brokeAt;
  }
  const bool brokenByPost = IsMessageFrameAt(brokeAt) || IsMessageFrameAt(brokeBackAt);
  if (lost == 0 && (clean || !brokenByPost)) return kOk;
  if (lost != 0 && std::find(chain.begin(), chain.end(), lost) == chain.end()) {
    chain.push_back(lost);
  }
  for (auto at = backward.rbegin(); at != backward.rend(); ++at) {
    if (std::find(chain.begin(), chain.end(), *at) == chain.end()) chain.push_back(*at);
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    SquishFrameHeader frame;
    if (uint16_t code = ReadLinkedFrame(frame, chain[i])) return code;
    frame.frameType = kSquishFreeFrame;
    frame.prevFrame = i > 0 ? chain[i - 1] : 0;
    frame.nextFrame = i + 1 < chain.size() ? chain[i + 1] : 0;
    if (uint16_t code = WriteFrameHeader(frame, chain[i])) return code;
  }
  h.firstFree = chain.empty() ? 0 : chain.front();
  h.lastFree = chain.empty() ? 0 : chain.back();
  *headerChanged = true;
  return kOk;
}

bool SquishArea::IsMessageFrameAt(uint32_t offset) {
  SquishFrameHeader frame;
  return offset != 0 && ReadLinkedFrame(frame, offset) == kOk &&
         frame.frameType == kSquishMessageFrame;
}

// --- Composing

void SquishArea::StartNewMessage() {
  messageHeader_ = SquishMessageHeader{};
  frameHeader_ = SquishFrameHeader{};
  textPos_ = 0;
  textRead_ = 0;
  textPending_ = false;
  dateText_.clear();
  timeText_.clear();
}

void SquishArea::SetDestAddress(const NetAddress& address) {
  messageHeader_.destAddress = address;
}

void SquishArea::SetOrigAddress(const NetAddress& address) {
  messageHeader_.origAddress = address;
}

void SquishArea::SetFromName(const std::string& name) {
  TextToFixed(name, kNameField, messageHeader_.fromName.data());
}

void SquishArea::SetToName(const std::string& name) {
  TextToFixed(name, kNameField, messageHeader_.toName.data());
}

void SquishArea::SetSubject(const std::string& subject) {
  TextToFixed(subject, kSubjectField, messageHeader_.subject.data());
}

void SquishArea::SetReplyTo(int32_t number) {
  messageHeader_.replyTo = static_cast<uint32_t>(number);
}

void SquishArea::SetFirstReply(int32_t number) {
  messageHeader_.replies[0] = static_cast<uint32_t>(number);
}

void SquishArea::SetDate(const std::string& date) { dateText_ = util::Chars(date, 1, 8); }

void SquishArea::SetTime(const std::string& time) { timeText_ = util::Chars(time, 1, 8); }

void SquishArea::AddChar(char c) {
  if (textPos_ >= kTextBufferSize) return;
  textBuffer_[textPos_++] = static_cast<uint8_t>(c);
}

// A failed write leaves the composed message as it was, so that it can be
// written again.
uint16_t SquishArea::WriteMessage() {
  const uint16_t composed = textPos_;
  AddChar(0);
  StampComposedHeader();
  uint16_t code = ChangeBase([this] { return StoreComposedMessage(); });
  if (code != kOk) textPos_ = composed;
  return code;
}

void SquishArea::StampComposedHeader() {
  const DateTimeRecord when = DateTimeOfTexts(dateText_, timeText_);
  std::string ftsc =
      FormatDateMask(when, "DD NNN YY  ") + util::Chars(timeText_, 1, 5) + ":00";
  TextToFixed(ftsc, messageHeader_.ftscDate.size(),
              messageHeader_.ftscDate.data());
  const auto written = static_cast<uint32_t>(util::PackStamp(when));
  messageHeader_.writtenDate = static_cast<uint16_t>(written >> 16);
  messageHeader_.writtenTime = static_cast<uint16_t>(written);
  const auto arrived = static_cast<uint32_t>(util::PackedNow(files_.env()));
  messageHeader_.arrivedDate = static_cast<uint16_t>(arrived >> 16);
  messageHeader_.arrivedTime = static_cast<uint16_t>(arrived);
}

// The order of the writes makes the base header's the commit (see the top
// of squish_area.h): the new frame whole, the link to it, a free frame's
// neighbours (their links to it are known from its header as read), then
// the purge, the index and the base header.
uint16_t SquishArea::StoreComposedMessage() {
  if (uint16_t code = CheckEndOfData()) return code;
  const uint32_t uid = NewUid();
  if (uid == 0) return Fail(kNoUidLeft);
  messageHeader_.umsgid = uid;
  messageHeader_.attributes |= kSquishUidValid;
  const uint32_t needed = uint32_t{textPos_} + kSquishMessageHeaderLength;
  uint32_t offset = 0;
  SquishFrameHeader free;
  if (uint16_t code = FindFreeFrame(needed, &offset, &free)) return code;
  const uint32_t size = free.frameLength;
  const uint64_t end = uint64_t{offset} + squishFrameHeaderLength_ + needed;
  if (size == 0 && end >= kFileLimit) return Fail(kDamagedFrame);
  SquishFrameHeader frame;
  frame.frameId = kSquishFrameId;
  frame.frameLength = size != 0 ? size : needed;  // a reused frame stays whole
  frame.messageLength = needed;
  frame.frameType = kSquishMessageFrame;
  SquishBaseHeader& h = baseHeader_;
  frame.prevFrame = h.lastFrame;
  frameHeader_ = frame;
  if (uint16_t code = WriteNewFrame(frame, offset)) return code;
  if (h.lastFrame != 0) {
    if (uint16_t code = LinkFrameAfter(frame, h.lastFrame, offset)) return code;
  } else {
    h.firstFrame = offset;
  }
  if (size != 0) {
    if (uint16_t code = TakeFreeFrame(free, offset)) return code;
  }
  h.lastFrame = offset;
  if (size == 0) h.endOfData = static_cast<uint32_t>(end);
  index_.push_back(SquishIndexRecord{
      offset, uid,
      SquishHash(TextFromFixed(messageHeader_.toName.data(), kNameField))});
  h.nextUid = uid + 1;
  h.messageCount = Count();
  h.highMessage = h.messageCount;
  if (uint16_t code = PurgeExcess()) return code;
  position_ = static_cast<int32_t>(Count());
  return kOk;
}

// The gap of a frame header longer than 28 bytes is written as zeros.
uint16_t SquishArea::WriteNewFrame(const SquishFrameHeader& frame, uint32_t offset) {
  const uint32_t headerAt = squishFrameHeaderLength_;
  const uint32_t textAt = headerAt + kSquishMessageHeaderLength;
  std::vector<uint8_t> bytes(textAt + textPos_);
  const SquishFrameBytes frameBytes = EncodeFrameHeader(frame);
  const SquishMessageBytes headerBytes = EncodeMessageHeader(messageHeader_);
  std::copy(frameBytes.begin(), frameBytes.end(), bytes.begin());
  std::copy(headerBytes.begin(), headerBytes.end(), bytes.begin() + headerAt);
  std::copy(textBuffer_.begin(), textBuffer_.begin() + textPos_,
            bytes.begin() + textAt);
  const auto count = static_cast<uint32_t>(bytes.size());
  if (uint16_t code = Journal(offset, count)) return code;
  return WriteDataAt(offset, bytes.data(), count);
}

// nextUid, unless the index already holds that uid or a higher one (a base
// whose header fell behind its index): uids stay unique and growing. A
// nextUid that no message number can hold is damage and not followed.
uint32_t SquishArea::NewUid() {
  const uint32_t next = baseHeader_.nextUid <= kMaxUid ? baseHeader_.nextUid : 0;
  const uint64_t uid =
      std::max<uint64_t>({next, uint64_t{HighestIndexUid()} + 1, 1});
  return uid <= kMaxUid ? static_cast<uint32_t>(uid) : 0;
}

// --- Changes under the lock

uint16_t SquishArea::ChangeBase(const std::function<uint16_t()>& change) {
  if (journaling_) return change();
  const bool tookLock = !locked_;
  if (tookLock && !LockArea()) return Fail(kLockNotTaken);
  uint16_t code = baseLoadError_;
  if (code == kOk && !indexLoaded_) code = Fail(kNoMemory);
  if (code == kOk) {
    BeginChange();
    code = RollBackInterruptedPost();
    if (code == kOk) code = change();
    if (code == kOk && tookLock) code = WriteBase();
    if (code != kOk) {
      UndoChange();
      lastError_ = code;
    }
    journaling_ = false;
    journal_.clear();
    indexJournal_.clear();
  }
  if (tookLock) ReleaseLock();
  return code;
}

void SquishArea::BeginChange() {
  snapshot_ = Snapshot{baseHeader_, index_, storedIndex_, indexStart_, position_};
  // A size that cannot be had is not noted, and that file is not cut back.
  appends_.Forget();
  uint32_t size = 0;
  appends_.Note(dataFile_, &size);
  appends_.Note(indexFile_, &size);
  journal_.clear();
  indexJournal_.clear();
  journaling_ = true;
}

// Later entries may hold bytes that earlier writes produced, so the
// journals are replayed backwards; what the change appended is cut off.
void SquishArea::UndoChange() {
  journaling_ = false;
  for (auto e = journal_.rbegin(); e != journal_.rend(); ++e) {
    if (!e->bytes.empty()) {
      WriteDataAt(e->offset, e->bytes.data(),
                  static_cast<uint32_t>(e->bytes.size()));
    }
  }
  appends_.CutBack(dataFile_);
  for (auto e = indexJournal_.rbegin(); e != indexJournal_.rend(); ++e) {
    if (!e->bytes.empty() && files_.Seek(indexFile_, e->offset) == kOk) {
      files_.Write(indexFile_, e->bytes.data(), static_cast<uint32_t>(e->bytes.size()));
    }
  }
  appends_.CutBack(indexFile_);
  baseHeader_ = snapshot_.header;
  index_ = snapshot_.index;
  storedIndex_ = snapshot_.storedIndex;
  indexStart_ = snapshot_.indexStart;
  position_ = snapshot_.position;
  freeListLoaded_ = false;
}

// The base header last: its messageCount commits what the index holds.
uint16_t SquishArea::WriteBase() {
  uint16_t code = WriteIndexFile();
  return code != kOk ? code : WriteBaseHeader();
}

uint16_t SquishArea::Fail(uint16_t code) {
  lastError_ = code;
  return code;
}

// --- The format's own operations

uint16_t SquishArea::OpenDataFile() {
  if (!dataOpen_) {
    files_.Assign(dataFile_, BaseFile(".SQD"));
    if (uint16_t code = files_.OpenExisting(dataFile_, platform::kOpenReadWrite)) {
      return Fail(code);
    }
    dataOpen_ = true;
  }
  uint8_t stored[2] = {};
  if (uint16_t code = ReadDataExactly(0, stored, 2)) return code;
  uint16_t length = util::GetWord(stored);
  if (length == 0) length = squishBaseLength_;
  if (length < kSquishMinBaseLength || length > kSquishMaxBaseLength) {
    return Fail(kBadBaseHeader);
  }
  squishBaseLength_ = length;
  return ReadBaseHeader();
}

uint16_t SquishArea::OpenIndexFile() {
  if (indexOpen_) return kOk;
  files_.Assign(indexFile_, BaseFile(".SQI"));
  if (uint16_t code = files_.OpenExisting(indexFile_, platform::kOpenReadWrite)) {
    return Fail(code);
  }
  indexOpen_ = true;
  return kOk;
}

uint16_t SquishArea::CloseDataFile() {
  if (!dataOpen_) return kOk;
  dataOpen_ = false;
  uint16_t code = files_.CloseFile(dataFile_);
  return code == kOk ? kOk : Fail(code);
}

uint16_t SquishArea::CloseIndexFile() {
  if (!indexOpen_) return kOk;
  indexOpen_ = false;
  uint16_t code = files_.CloseFile(indexFile_);
  return code == kOk ? kOk : Fail(code);
}

// A stored length that differs from the one the base was opened with (a
// header changed under us, or one OpenArea refused) is refused as well.
uint16_t SquishArea::ReadBaseHeader() {
  SquishBaseBytes bytes{};
  if (uint16_t code = ReadDataExactly(0, bytes.data(), squishBaseLength_)) {
    return code;
  }
  SquishBaseHeader header = DecodeBaseHeader(bytes);
  uint16_t stored = header.baseLength == 0 ? squishBaseLength_ : header.baseLength;
  if (header.frameHeaderSize == 0) header.frameHeaderSize = squishFrameHeaderLength_;
  if (stored != squishBaseLength_ ||
      header.frameHeaderSize < kSquishFrameHeaderLength) {
    return Fail(kBadBaseHeader);
  }
  squishFrameHeaderLength_ = header.frameHeaderSize;
  baseHeader_ = header;
  return kOk;
}

uint16_t SquishArea::WriteBaseHeader() {
  if (uint16_t code = Journal(0, squishBaseLength_)) return code;
  const SquishBaseBytes bytes = EncodeBaseHeader(baseHeader_);
  return WriteDataAt(0, bytes.data(), squishBaseLength_);
}

uint16_t SquishArea::ReadFrameHeader(SquishFrameHeader& record,
                                     uint32_t offset) {
  SquishFrameBytes bytes{};
  if (uint16_t code = ReadDataExactly(offset, bytes.data(), bytes.size())) {
    return code;
  }
  record = DecodeFrameHeader(bytes);
  return kOk;
}

uint16_t SquishArea::WriteFrameHeader(const SquishFrameHeader& record,
                                      uint32_t offset) {
  if (uint16_t code = Journal(offset, kSquishFrameHeaderLength)) return code;
  const SquishFrameBytes bytes = EncodeFrameHeader(record);
  return WriteDataAt(offset, bytes.data(), bytes.size());
}

uint16_t SquishArea::UnlinkFrame(const SquishFrameHeader& record,
                                 uint32_t offset) {
  SquishFrameHeader prev;
  SquishFrameHeader next;
  if (uint16_t code = ReadNeighbours(record, offset, &prev, &next)) return code;
  if (record.prevFrame != 0) {
    prev.nextFrame = record.nextFrame;
    if (uint16_t code = WriteFrameHeader(prev, record.prevFrame)) return code;
    if (record.nextFrame == record.prevFrame) next = prev;  // a cycle of two
  }
  if (record.nextFrame != 0) {
    next.prevFrame = record.prevFrame;
    if (uint16_t code = WriteFrameHeader(next, record.nextFrame)) return code;
  }
  return kOk;
}

uint16_t SquishArea::ReadNeighbours(const SquishFrameHeader& record, uint32_t offset,
                                    SquishFrameHeader* prevOut,
                                    SquishFrameHeader* nextOut) {
  SquishFrameHeader& prev = *prevOut;
  SquishFrameHeader& next = *nextOut;
  if (record.prevFrame != 0) {
    if (uint16_t code = ReadLinkedFrame(prev, record.prevFrame)) return code;
    if (!SameChain(prev.frameType, record.frameType) || prev.nextFrame != offset) {
      return Fail(kDamagedFrame);
    }
  }
  if (record.nextFrame != 0) {
    if (uint16_t code = ReadLinkedFrame(next, record.nextFrame)) return code;
    if (!SameChain(next.frameType, record.frameType) || next.prevFrame != offset) {
      return Fail(kDamagedFrame);
    }
  }
  return kOk;
}

uint16_t SquishArea::LinkFrameAfter(SquishFrameHeader& record, uint32_t at,
                                    uint32_t next) {
  if (at == 0) return kOk;
  SquishFrameHeader frame;
  if (uint16_t code = ReadLinkedFrame(frame, at)) return code;
  if (!SameChain(frame.frameType, record.frameType) || frame.nextFrame != 0) {
    return Fail(kDamagedFrame);
  }
  frame.nextFrame = next;
  if (uint16_t code = WriteFrameHeader(frame, at)) return code;
  record.prevFrame = at;
  return kOk;
}

// An entry whose frame turns out not to be a usable free frame is dropped
// and the next best one is tried.
uint16_t SquishArea::FindFreeFrame(uint32_t needed, uint32_t* offset,
                                   SquishFrameHeader* taken) {
  if (!freeListLoaded_) {
    if (uint16_t code = LoadFreeFrameList()) return code;
  }
  for (;;) {
    int best = -1;
    for (int i = 0; i < freeCount_; ++i) {
      const FreeEntry& e = freeList_[i];
      if (e.offset != 0 && e.length > needed &&
          (best < 0 || e.length < freeList_[best].length)) {
        best = i;
      }
    }
    if (best < 0) break;
    const uint32_t at = freeList_[best].offset;
    freeList_[best] = FreeEntry{};
    SquishFrameHeader frame;
    uint16_t code = ReadLinkedFrame(frame, at);
    if (code == kOk && (frame.frameType != kSquishFreeFrame ||
                        frame.frameLength <= needed ||
                        !FitsBeforeEnd(at, frame.frameLength) ||
                        !EndsAgree(frame, at, baseHeader_.firstFree,
                                   baseHeader_.lastFree))) {
      code = kDamagedFrame;
    }
    SquishFrameHeader prev;
    SquishFrameHeader next;
    if (code == kOk) code = ReadNeighbours(frame, at, &prev, &next);
    if (IsDamage(code)) continue;
    if (code != kOk) return code;
    *offset = at;
    *taken = frame;
    return kOk;
  }
  *offset = baseHeader_.endOfData;
  *taken = SquishFrameHeader{};
  return kOk;
}

uint16_t SquishArea::TakeFreeFrame(const SquishFrameHeader& frame, uint32_t offset) {
  if (uint16_t code = UnlinkFrame(frame, offset)) return code;
  if (frame.prevFrame == 0) baseHeader_.firstFree = frame.nextFrame;
  if (frame.nextFrame == 0) baseHeader_.lastFree = frame.prevFrame;
  return kOk;
}

// The array replaces the old one only when the whole read succeeded; it
// never holds more than the file, whatever messageCount says.
uint16_t SquishArea::ReadIndexFile() {
  uint32_t size = 0;
  if (uint16_t code = files_.Size(indexFile_, &size)) return Fail(code);
  const uint32_t inUse = std::min(size / kSquishIndexRecordLength, baseHeader_.messageCount);
  const uint32_t from = inUse > kIndexWindow ? inUse - kIndexWindow : 0;
  std::vector<SquishIndexRecord> loaded;
  const uint16_t code = ReadIndexRecords(from, inUse, &loaded);
  if (code == kNoMemory) {
    index_.clear();
    storedIndex_.clear();
    indexStart_ = 0;
    indexLoaded_ = false;
  }
  if (code != kOk) return code;
  index_ = std::move(loaded);
  storedIndex_ = index_;
  indexStart_ = from;
  indexLoaded_ = true;
  return kOk;
}

// The records before the window are not changed in memory before they
// are read, so they go in front of both arrays.
uint16_t SquishArea::LoadIndexFront() {
  if (indexStart_ == 0) return kOk;
  std::vector<SquishIndexRecord> front;
  if (uint16_t code = ReadIndexRecords(0, indexStart_, &front)) return code;
  if (front.size() < indexStart_) return Fail(platform::kReadPastEnd);
  try {
    std::vector<SquishIndexRecord> stored = front;
    front.insert(front.end(), index_.begin(), index_.end());
    stored.insert(stored.end(), storedIndex_.begin(), storedIndex_.end());
    index_ = std::move(front);
    storedIndex_ = std::move(stored);
  } catch (const std::bad_alloc&) {
    return Fail(kNoMemory);
  }
  indexStart_ = 0;
  return kOk;
}

uint16_t SquishArea::ReadIndexRecords(uint32_t from, uint32_t to,
                                      std::vector<SquishIndexRecord>* records) {
  const uint32_t wanted = to - from;
  std::vector<uint8_t> bytes;
  try {
    records->reserve(wanted);
    bytes.resize(size_t{wanted} * kSquishIndexRecordLength);
  } catch (const std::bad_alloc&) {
    return Fail(kNoMemory);
  }
  if (files_.Seek(indexFile_, uint64_t{from} * kSquishIndexRecordLength) != kOk) {
    return Fail(kIndexSeekFailed);
  }
  uint32_t done = 0;
  if (wanted > 0) {
    const uint16_t code =
        files_.Read(indexFile_, bytes.data(), wanted * kSquishIndexRecordLength, &done);
    if (code != kOk) return Fail(code);
  }
  for (uint32_t i = 0; i < done / kSquishIndexRecordLength; ++i) {
    records->push_back(DecodeIndexRecord(bytes.data() + i * kSquishIndexRecordLength));
  }
  return kOk;
}

// Records behind those in use are left as they are: free room to others.
uint16_t SquishArea::WriteIndexFile() {
  if (!indexLoaded_) return Fail(kNoMemory);
  const size_t end = std::max(index_.size(), storedIndex_.size());
  size_t first = 0;
  while (first < index_.size() && first < storedIndex_.size() &&
         index_[first] == storedIndex_[first]) {
    ++first;
  }
  if (first == end) return kOk;
  std::vector<uint8_t> bytes((end - first) * kSquishIndexRecordLength);
  for (size_t i = first; i < end; ++i) {
    const SquishIndexRecord& r = i < index_.size() ? index_[i] : kSquishUnusedIndexRecord;
    EncodeIndexRecord(r, bytes.data() + (i - first) * kSquishIndexRecordLength);
  }
  const auto from = indexStart_ + static_cast<uint32_t>(first);
  const auto count = static_cast<uint32_t>(end - first);
  if (uint16_t code = JournalIndex(from, from + count)) return code;
  if (files_.Seek(indexFile_, uint64_t{from} * kSquishIndexRecordLength) != kOk) {
    return Fail(kIndexSeekFailed);
  }
  if (uint16_t code = files_.Write(indexFile_, bytes.data(), count * kSquishIndexRecordLength)) {
    return Fail(code);
  }
  storedIndex_ = index_;
  return kOk;
}

void SquishArea::SetAttributeBits(bool set, uint32_t mask) {
  if (set) {
    messageHeader_.attributes |= mask;
  } else {
    messageHeader_.attributes &= ~mask;
  }
}

// A damaged chain (a loop, a link to something that is no free frame)
// only shortens the list; frames left out are not reused.
uint16_t SquishArea::LoadFreeFrameList() {
  std::fill(freeList_.begin(), freeList_.end(), FreeEntry{});
  freeListLoaded_ = true;
  freeCount_ = 0;
  uint32_t at = baseHeader_.firstFree;
  uint32_t before = 0;
  while (at != 0 && freeCount_ < kFreeListSize) {
    auto listed = freeList_.begin() + freeCount_;
    if (std::any_of(freeList_.begin(), listed,
                    [at](const FreeEntry& e) { return e.offset == at; })) {
      break;
    }
    SquishFrameHeader frame;
    uint16_t code = ReadLinkedFrame(frame, at);
    if (code != kOk && !IsDamage(code)) return code;
    if (code != kOk || frame.frameType != kSquishFreeFrame ||
        frame.prevFrame != before || !FitsBeforeEnd(at, frame.frameLength)) {
      break;
    }
    freeList_[freeCount_++] = FreeEntry{at, frame.frameLength};
    before = at;
    at = frame.nextFrame;
  }
  return kOk;
}

uint32_t SquishArea::HighestIndexUid() {
  uint32_t highest = 0;
  for (const SquishIndexRecord& r : index_) {
    if (r.uid <= kMaxUid) highest = std::max(highest, r.uid);
  }
  return highest;
}

// --- Data file access

bool SquishArea::EndsAgree(const SquishFrameHeader& frame, uint32_t offset,
                           uint32_t first, uint32_t last) const {
  return (frame.prevFrame == 0) == (first == offset) &&
         (frame.nextFrame == 0) == (last == offset);
}

bool SquishArea::HeaderFitsFrames() const {
  const SquishBaseHeader& h = baseHeader_;
  auto clear = [this](uint32_t offset) {
    return offset == 0 || offset >= squishBaseLength_;
  };
  return h.endOfData >= squishBaseLength_ &&
         (h.firstFrame == 0) == (h.lastFrame == 0) &&
         (h.firstFree == 0) == (h.lastFree == 0) && clear(h.firstFrame) &&
         clear(h.lastFrame) && clear(h.firstFree) && clear(h.lastFree) &&
         std::all_of(index_.begin(), index_.end(), [&](const SquishIndexRecord& r) {
           return clear(r.frameOffset);
         });
}

uint16_t SquishArea::CheckEndOfData() {
  uint32_t size = 0;
  if (uint16_t code = files_.Size(dataFile_, &size)) return Fail(code);
  return baseHeader_.endOfData > size ? Fail(kDamagedFrame) : kOk;
}

bool SquishArea::FitsBeforeEnd(uint32_t offset, uint32_t length) const {
  return uint64_t{offset} + squishFrameHeaderLength_ + length <=
         baseHeader_.endOfData;
}

uint16_t SquishArea::ReadLinkedFrame(SquishFrameHeader& record,
                                     uint32_t offset) {
  if (offset < squishBaseLength_ || offset >= baseHeader_.endOfData) {
    return Fail(kDamagedFrame);
  }
  if (uint16_t code = ReadFrameHeader(record, offset)) return code;
  if (record.frameId != kSquishFrameId) return Fail(kDamagedFrame);
  return kOk;
}

uint16_t SquishArea::ReadDataAt(uint64_t offset, uint8_t* buffer,
                                uint32_t count, uint32_t* got) {
  *got = 0;
  if (offset >= kFileLimit) return kOk;
  if (uint16_t code = files_.Seek(dataFile_, static_cast<uint32_t>(offset))) {
    return Fail(code);
  }
  if (uint16_t code = files_.Read(dataFile_, buffer, count, got)) return Fail(code);
  return kOk;
}

uint16_t SquishArea::ReadDataExactly(uint64_t offset, uint8_t* buffer,
                                     uint32_t count) {
  uint32_t got = 0;
  if (uint16_t code = ReadDataAt(offset, buffer, count, &got)) return code;
  return got < count ? Fail(platform::kReadPastEnd) : kOk;
}

uint16_t SquishArea::WriteDataAt(uint64_t offset, const uint8_t* buffer,
                                 uint32_t count) {
  if (offset + count > kFileLimit) return Fail(kDamagedFrame);
  if (count == 0) return kOk;
  if (uint16_t code = files_.Seek(dataFile_, static_cast<uint32_t>(offset))) {
    return Fail(code);
  }
  if (uint16_t code = files_.Write(dataFile_, buffer, count)) return Fail(code);
  return kOk;
}

// Keeps the bytes a change is about to overwrite; bytes past the end of
// the file have nothing to restore.
// In bytes, so that a partial record at the end of the file is kept too.
uint16_t SquishArea::JournalIndex(uint32_t from, uint32_t to) {
  if (!journaling_) return kOk;
  const uint32_t at = from * kSquishIndexRecordLength;
  std::vector<uint8_t> old(size_t{to - from} * kSquishIndexRecordLength);
  uint32_t got = 0;
  if (files_.Seek(indexFile_, at) != kOk) return Fail(kIndexSeekFailed);
  const uint32_t size = static_cast<uint32_t>(old.size());
  if (uint16_t code = files_.Read(indexFile_, old.data(), size, &got)) {
    return Fail(code);
  }
  old.resize(got);
  indexJournal_.push_back(JournalEntry{at, std::move(old)});
  return kOk;
}

uint16_t SquishArea::Journal(uint64_t offset, uint32_t count) {
  if (!journaling_ || offset + count > kFileLimit) return kOk;
  for (const JournalEntry& e : journal_) {
    if (e.offset == offset && e.bytes.size() >= count) return kOk;
  }
  std::vector<uint8_t> old(count);
  uint32_t got = 0;
  if (uint16_t code = ReadDataAt(offset, old.data(), count, &got)) return code;
  old.resize(got);
  journal_.push_back(JournalEntry{static_cast<uint32_t>(offset), std::move(old)});
  return kOk;
}

}  // namespace qv::msgbase
