// Walking the index, reading messages, the user search, rewriting,
// deleting and purging messages, and the last-read values of a Squish base.
#include <algorithm>

#include "msgbase/squish/squish_area.h"
#include "msgbase/support.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

constexpr size_t kNameField = 35;
constexpr size_t kSubjectField = 72;
constexpr size_t kSearchLength = 35;
// The highest user whose value ends inside a 4 GiB file.
constexpr int32_t kMaxUser = 0x3FFFFFFE;

}  // namespace

// --- Walking the index

// The index is in uid order: when the window's first uid is below n, so
// are those before it, and the search need not read them. A failed read
// of them leaves the search to the window.
void SquishArea::SeekFirst(int32_t n) {
  if (!locked_) ReloadBase();
  auto below = [n](const SquishIndexRecord& r) { return static_cast<int32_t>(r.uid) < n; };
  if (index_.empty() || !below(index_.front())) LoadIndexFront();
  position_ = static_cast<int32_t>(indexStart_) + 1;
  while (InIndex(position_) && below(index_[position_ - 1 - indexStart_])) ++position_;
}

// Never further than just behind the last record.
void SquishArea::SeekNext() {
  if (position_ <= static_cast<int32_t>(Count())) ++position_;
}

void SquishArea::SeekPrior() { position_ = position_ < 2 ? 0 : position_ - 1; }

int32_t SquishArea::GetMsgNumber() {
  const SquishIndexRecord* record = RecordAt(position_);
  return record != nullptr ? static_cast<int32_t>(record->uid) : -1;
}

const SquishIndexRecord* SquishArea::RecordAt(int32_t position) {
  if (!InIndex(position)) return nullptr;
  if (static_cast<uint32_t>(position) <= indexStart_ && LoadIndexFront() != kOk) {
    return nullptr;
  }
  return &index_[position - 1 - indexStart_];
}

int32_t SquishArea::GetHighestNumber() {
  return static_cast<int32_t>(std::max(baseHeader_.nextUid - 1, HighestIndexUid()));
}

void SquishArea::ReloadBase() {
  if (ReadBaseHeader() == kOk) ReadIndexFile();
}

// --- The current message

void SquishArea::ReadHeader() {
  textPending_ = true;
  const SquishIndexRecord* record = RecordAt(position_);
  if (record == nullptr) {
    currentFrame_ = kNoFrame;
    currentUid_ = 0;
    return;
  }
  currentFrame_ = record->frameOffset;
  currentUid_ = record->uid;
  if (ReadCurrentFrameHeader(currentFrame_) == kOk) {
    ReadMessageHeader(currentFrame_);
  }
}

uint16_t SquishArea::ReadCurrentFrameHeader(uint32_t offset) {
  return ReadFrameHeader(frameHeader_, offset);
}

uint16_t SquishArea::ReadMessageHeader(uint32_t offset) {
  SquishMessageBytes bytes{};
  if (uint16_t code = ReadDataExactly(uint64_t{offset} + squishFrameHeaderLength_,
                                      bytes.data(), bytes.size())) {
    return code;
  }
  messageHeader_ = DecodeMessageHeader(bytes);
  return kOk;
}

std::string SquishArea::GetFromName() {
  return TextFromFixed(messageHeader_.fromName.data(), kNameField);
}

std::string SquishArea::GetToName() {
  return TextFromFixed(messageHeader_.toName.data(), kNameField);
}

std::string SquishArea::GetSubject() {
  return TextFromFixed(messageHeader_.subject.data(), kSubjectField);
}

std::string SquishArea::GetDate() {
  return PackedToDateText(static_cast<int32_t>(
      uint32_t{messageHeader_.writtenDate} << 16 | messageHeader_.writtenTime));
}

std::string SquishArea::GetTime() {
  return PackedToTimeText(static_cast<int32_t>(
      uint32_t{messageHeader_.writtenDate} << 16 | messageHeader_.writtenTime))
      .substr(0, 5);
}

int32_t SquishArea::GetReplyTo() {
  return static_cast<int32_t>(messageHeader_.replyTo);
}

int32_t SquishArea::GetFirstReply() {
  return static_cast<int32_t>(messageHeader_.replies[0]);
}

NetAddress SquishArea::GetOrigAddress() { return messageHeader_.origAddress; }

NetAddress SquishArea::GetDestAddress() { return messageHeader_.destAddress; }

// --- Text

// Whatever the frame header claims, at most 34000 bytes are read, and the
// text position starts inside what was read.
uint16_t SquishArea::ReadTextAt(uint32_t offset) {
  textPending_ = false;
  textRead_ = 0;
  textPos_ = 1;
  endOfText_ = false;
  lineWrapped_ = false;
  if (offset == kNoFrame) return kOk;
  const uint32_t length = frameHeader_.messageLength;
  const uint32_t stored = length > kSquishMessageHeaderLength
                              ? length - kSquishMessageHeaderLength
                              : 0;
  uint32_t got = 0;
  uint16_t code = ReadDataAt(uint64_t{offset} + squishFrameHeaderLength_ +
                                 kSquishMessageHeaderLength,
                             textBuffer_.data(),
                             std::min<uint32_t>(stored, kTextBufferSize), &got);
  textRead_ = static_cast<uint16_t>(got);
  textPos_ = static_cast<uint16_t>(
      std::min<uint32_t>(frameHeader_.controlLength, textRead_) + 1);
  return code;
}

void SquishArea::RewindText() { ReadTextAt(currentFrame_); }

// A reader may go from ReadHeader straight to the text.
void SquishArea::PrepareText() {
  if (textPending_) RewindText();
}

char SquishArea::GetChar() {
  PrepareText();
  if (textPos_ >= 1 && textPos_ <= textRead_ && textBuffer_[textPos_ - 1] != 0) {
    return static_cast<char>(textBuffer_[textPos_++ - 1]);
  }
  endOfText_ = true;
  return 0;
}

bool SquishArea::EndOfText() {
  PrepareText();
  return endOfText_;
}

int32_t SquishArea::GetTextPosition() {
  PrepareText();
  return textPos_;
}

void SquishArea::SetTextPosition(int32_t position) {
  PrepareText();
  textPos_ = static_cast<uint16_t>(position);
}

// --- The user search

void SquishArea::FindFirstForUser(const std::string& name,
                                  const std::string& alias) {
  position_ = 0;
  if (!locked_) ReloadBase();
  searchName_ = util::UpperCase(name.substr(0, kSearchLength));
  searchAlias_ = util::UpperCase(alias.substr(0, kSearchLength));
  searchNameHash_ = SquishHash(name.substr(0, kSearchLength));
  searchAliasHash_ = SquishHash(alias.substr(0, kSearchLength));
  FindNextForUser();
}

// The hash only picks candidates; the name itself decides. The search
// ends when the records before the window cannot be read.
void SquishArea::FindNextForUser() {
  if (LoadIndexFront() != kOk) {
    position_ = static_cast<int32_t>(Count()) + 1;
    return;
  }
  for (;;) {
    SeekNext();
    while (InIndex(position_) &&
           index_[position_ - 1].toNameHash != searchNameHash_ &&
           index_[position_ - 1].toNameHash != searchAliasHash_) {
      ++position_;
    }
    if (!InIndex(position_)) return;
    ReadHeader();
    if (IsReceived()) continue;
    std::string to = util::UpperCase(GetToName());
    if (to == searchName_ || to == searchAlias_) return;
  }
}

bool SquishArea::FoundForUser() { return InIndex(position_); }

// --- Changing messages

void SquishArea::RewriteHeader() {
  ChangeBase([this] { return RewriteSteps(); });
}

// Only the message header is written: the frame header on disk holds the
// chain links, which other programs may have changed since ReadHeader. A
// message deleted meanwhile (its frame gone from the index, or reused by
// another uid) is left alone.
uint16_t SquishArea::RewriteSteps() {
  if (uint16_t code = LoadIndexFront()) return code;
  auto found = std::find_if(index_.begin(), index_.end(),
                            [this](const SquishIndexRecord& r) {
                              return r.frameOffset == currentFrame_;
                            });
  if (found == index_.end() || found->uid != currentUid_) return kOk;
  SquishFrameHeader frame;
  if (uint16_t code = ReadLinkedFrame(frame, currentFrame_)) return code;
  if (frame.frameType == kSquishFreeFrame) return Fail(kDamagedFrame);
  if (uint16_t code = WriteMessageHeader(currentFrame_)) return code;
  found->toNameHash =
      IsReceived() ? 0
                   : SquishHash(TextFromFixed(messageHeader_.toName.data(),
                                              kNameField));
  return kOk;
}

uint16_t SquishArea::WriteMessageHeader(uint32_t offset) {
  const uint64_t at = uint64_t{offset} + squishFrameHeaderLength_;
  if (uint16_t code = Journal(at, kSquishMessageHeaderLength)) return code;
  const SquishMessageBytes bytes = EncodeMessageHeader(messageHeader_);
  return WriteDataAt(at, bytes.data(), bytes.size());
}

void SquishArea::DeleteMessage() {
  if (currentFrame_ != kNoFrame) DeleteByUid(currentUid_);
}

// --- Deleting and purging

uint16_t SquishArea::DeleteByUid(uint32_t uid) {
  return ChangeBase([this, uid] { return DeleteSteps(uid); });
}

// The message header and text stay in the frame until it is reused.
uint16_t SquishArea::DeleteSteps(uint32_t uid) {
  if (uint16_t code = LoadIndexFront()) return code;
  auto found = std::find_if(index_.begin(), index_.end(),
                            [uid](const SquishIndexRecord& r) { return r.uid == uid; });
  if (found == index_.end()) return kOk;
  const uint32_t offset = found->frameOffset;
  SquishFrameHeader frame;
  if (uint16_t code = ReadLinkedFrame(frame, offset)) return code;
  SquishBaseHeader& h = baseHeader_;
  if (frame.frameType == kSquishFreeFrame ||
      !EndsAgree(frame, offset, h.firstFrame, h.lastFrame)) {
    return Fail(kDamagedFrame);
  }
  if (uint16_t code = UnlinkFrame(frame, offset)) return code;
  if (frame.prevFrame == 0) h.firstFrame = frame.nextFrame;
  if (frame.nextFrame == 0) h.lastFrame = frame.prevFrame;
  frame.frameType = kSquishFreeFrame;
  frame.nextFrame = 0;
  frame.prevFrame = 0;
  if (h.firstFree != 0 && h.lastFree != 0) {
    if (uint16_t code = LinkFrameAfter(frame, h.lastFree, offset)) return code;
    h.lastFree = offset;
  } else {
    h.firstFree = h.lastFree = offset;
  }
  if (uint16_t code = WriteFrameHeader(frame, offset)) return code;
  AddToFreeList(offset, frame.frameLength);
  index_.erase(found);
  h.messageCount = Count();
  if (h.highMessage > 0) --h.highMessage;
  return kOk;
}

void SquishArea::AddToFreeList(uint32_t offset, uint32_t length) {
  for (uint16_t i = 0; i < kFreeListSize; ++i) {
    if (freeList_[i].offset != 0) continue;
    freeList_[i] = FreeEntry{offset, length};
    freeCount_ = std::max<uint16_t>(freeCount_, i + 1);
    return;
  }
}

uint16_t SquishArea::PurgeExcess() {
  return ChangeBase([this] { return PurgeSteps(); });
}

bool SquishArea::PurgeActive() const {
  return baseHeader_.maxMessages > 0 &&
         baseHeader_.keepFirst < baseHeader_.maxMessages;
}

// Record keepFirst + 1 exists while there are more than maxMessages, and
// deleting its uid always removes a record, so the loop ends.
uint16_t SquishArea::PurgeSteps() {
  if (!PurgeActive() || Count() <= baseHeader_.maxMessages) return kOk;
  if (uint16_t code = LoadIndexFront()) return code;
  while (Count() > baseHeader_.maxMessages) {
    if (uint16_t code = DeleteSteps(index_[baseHeader_.keepFirst].uid)) {
      return code;
    }
  }
  return kOk;
}

// --- Last-read values

int32_t SquishArea::GetLastRead(int32_t userIndex) {
  if (userIndex < 0 || userIndex > kMaxUser) return 0;
  const std::string name = BaseFile(".Sql");
  const uint32_t offset = static_cast<uint32_t>(userIndex) * kSquishLastReadLength;
  if (files_.FileSizeByName(name) < int64_t{offset} + kSquishLastReadLength) {
    return 0;
  }
  uint8_t bytes[kSquishLastReadLength] = {};
  if (files_.ReadFileAt(name, bytes, kSquishLastReadLength, offset) != kOk) {
    return 0;
  }
  return DecodeLastRead(bytes);
}

void SquishArea::SetLastRead(int32_t userIndex, int32_t value) {
  if (userIndex < 0 || userIndex > kMaxUser) return;
  const std::string name = BaseFile(".Sql");
  const uint32_t offset = static_cast<uint32_t>(userIndex) * kSquishLastReadLength;
  const uint32_t end = offset + kSquishLastReadLength;
  if (files_.FileSizeByName(name) < int64_t{end}) {
    if (uint16_t code = files_.ExtendFileTo(name, end)) {
      Fail(code);
      return;
    }
  }
  uint8_t bytes[kSquishLastReadLength] = {};
  EncodeLastRead(value, bytes);
  if (uint16_t code = files_.WriteFileAt(name, bytes, kSquishLastReadLength, offset)) {
    Fail(code);
  }
}

int32_t SquishArea::GetMessageCount() {
  SquishBaseBytes bytes{};
  if (files_.ReadFileStart(BaseFile(".Sqd"), bytes.data(),
                           kSquishCreatedBaseLength) != kOk) {
    return 0;
  }
  return static_cast<int32_t>(DecodeBaseHeader(bytes).messageCount);
}

}  // namespace qv::msgbase
