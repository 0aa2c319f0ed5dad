// Reading an Ezycom area: the current message and its text, walking the
// headers, the recipient search; rewriting and deleting a stored
// message; the last-read values.
#include <algorithm>

#include "msgbase/ezycom/ezycom_area.h"
#include "msgbase/support.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using util::GetWord;
using util::PutWord;

namespace {

constexpr char kLastReadName[] = "LastComb.Bbs";

}  // namespace

// The division drops a header cut short at the end: 400 bytes give 2 messages.
uint32_t EzycomArea::HeaderRecords() {
  uint32_t size = 0;
  files_.Size(headerFile_, &size);
  return size / kEzycomHeaderSize;
}

void EzycomArea::ReadHeader() {
  if (LoadHeader()) RewindText();
}

// header_ is replaced only once a whole record has been read, so a failed load leaves the previous
// header in place. The text buffer is not touched: RewindText has to follow before GetChar.
bool EzycomArea::LoadHeader() {
  if (!IsMessage(currentNumber_)) return false;
  lineWrapped_ = false;
  endOfText_ = false;
  lastError_ = files_.Seek(headerFile_, uint64_t{uint32_t(currentNumber_ - 1)} * kEzycomHeaderSize);
  if (lastError_ != kOk) return false;
  uint8_t bytes[kEzycomHeaderSize] = {};
  uint32_t done = 0;
  lastError_ = files_.Read(headerFile_, bytes, kEzycomHeaderSize, &done);
  if (lastError_ != kOk) return false;
  if (done != kEzycomHeaderSize) {
    lastError_ = platform::kReadPastEnd;
    return false;
  }
  header_ = DecodeEzycomHeader(bytes);
  return true;
}

// The buffer is emptied first in every case, so that a header that
// points nowhere never shows the text of the message read before.
void EzycomArea::RewindText() {
  textBuffer_.fill(0);
  textPos_ = 0;
  endOfText_ = false;
  lineWrapped_ = false;
  uint32_t textSize = 0;
  lastError_ = files_.Size(textReadFile_, &textSize);
  if (lastError_ != kOk) return;
  if (header_.textStart < 0 || uint32_t(header_.textStart) > textSize) {
    lastError_ = kTextOutOfRange;
    return;
  }
  lastError_ = files_.Seek(textReadFile_, uint32_t(header_.textStart));
  if (lastError_ != kOk) return;
  // A negative length reads nothing, and a long text is cut at kTextReadLimit, where GetChar stops
  // too.
  int32_t count = std::clamp(header_.textLength, 0, kTextReadLimit);
  uint32_t done = 0;
  lastError_ = files_.Read(textReadFile_, textBuffer_.data(), uint32_t(count), &done);
}

char EzycomArea::GetChar() {
  // The bounds are tested before the buffer is indexed, since SetTextPosition can put textPos_ at
  // kTextBufferSize. The NUL test also ends a text whose read came back short, because RewindText
  // zeroed the buffer.
  if (textPos_ >= 0 && textPos_ < header_.textLength &&
      textPos_ < kTextReadLimit && textBuffer_[size_t(textPos_)] != 0) {
    return char(textBuffer_[size_t(textPos_++)]);
  }
  endOfText_ = true;
  return 0;
}

void EzycomArea::SetTextPosition(int32_t position) {
  textPos_ = std::clamp(position, 0, kTextBufferSize);
}

std::string EzycomArea::GetDate() { return PackedToDateText(header_.postStamp); }

std::string EzycomArea::GetTime() {
  return PackedToTimeText(header_.postStamp).substr(0, 5);
}

// Goes to one before n and leaves the bounds check to SeekNext: n = 5 sets 4, then lands on 5 if
// there are that many headers. Zero or less counts as 1.
void EzycomArea::SeekFirst(int32_t n) {
  currentNumber_ = std::max(n, 1) - 1;
  SeekNext();
}

void EzycomArea::SeekNext() {
  // Summed in 64 bits so that the largest int32_t cannot overflow. Past the end currentNumber_
  // stays put and only seekFound_ tells.
  int64_t next = std::max(currentNumber_, 0) + int64_t{1};
  seekFound_ = next <= int64_t{HeaderRecords()};
  if (seekFound_) currentNumber_ = int32_t(next);
}

void EzycomArea::SeekPrior() {
  if (currentNumber_ > 0) --currentNumber_;
  seekFound_ = IsMessage(currentNumber_);
}

void EzycomArea::FindFirstForUser(const std::string& name,
                                  const std::string& alias) {
  // Stored names hold at most 35 characters, so a longer name must be cut alike to match.
  searchName_ = util::UpperCase(name.substr(0, kEzycomNameCapacity));
  searchAlias_ = util::UpperCase(alias.substr(0, kEzycomNameCapacity));
  currentNumber_ = 0;
  FindNextForUser();
}

// Starts behind the current message, so a call after a hit finds the next one. A header that
// cannot be loaded is passed over; the text is read only for a hit.
void EzycomArea::FindNextForUser() {
  int32_t top = GetHighestNumber();
  SeekNext();
  while (seekFound_ && currentNumber_ <= top) {
    if (LoadHeader()) {
      std::string to = util::UpperCase(header_.toName);
      if ((to == searchName_ || to == searchAlias_) && !IsReceived()) {
        RewindText();
        return;
      }
    }
    SeekNext();
  }
  seekFound_ = false;
}

int32_t EzycomArea::GetHighestNumber() {
  int32_t size = files_.FileSizeByName(headerName_);
  return size < 0 ? 0 : size / int32_t(kEzycomHeaderSize);
}

// Overwrites the whole record of currentNumber_ with header_. SeekNext and SeekPrior change the
// number without loading, so the header must be loaded first, or another message's fields land
// here.
void EzycomArea::RewriteHeader() {
  if (!IsMessage(currentNumber_)) return;
  lastError_ = files_.Seek(headerFile_, uint64_t{uint32_t(currentNumber_ - 1)} * kEzycomHeaderSize);
  if (lastError_ != kOk) return;
  uint8_t bytes[kEzycomHeaderSize];
  EncodeEzycomHeader(header_, bytes);
  lastError_ = files_.Write(headerFile_, bytes, kEzycomHeaderSize);
}

// Only the attribute bit changes; header and text stay stored, so later messages keep their
// numbers.
void EzycomArea::DeleteMessage() {
  header_.attributes |= kDeleted;
  RewriteHeader();
}

int32_t EzycomArea::GetMessageCount() { return int32_t(HeaderRecords()); }

std::string EzycomArea::LastReadName() const {
  return util::WithBackslash(systemDir_) + kLastReadName;
}

bool EzycomArea::LastReadOffset(int32_t userIndex, uint32_t* offset) const {
  if (userIndex < 0 || !areaValid_) return false;
  // Every 16 areas one word is skipped: within the user's record area 16 is at 2 * (0 + 16) = 32,
  // area 17 at 2 * (1 + 17) = 36.
  uint64_t at = uint64_t(userIndex) * userRecordSize_ +
                2u * ((areaNumber_ - 1u) / 16 + areaNumber_);
  if (at > 0xFFFFFFFFu - 1) return false;
  *offset = uint32_t(at);
  return true;
}

int32_t EzycomArea::GetLastRead(int32_t userIndex) {
  uint32_t offset = 0;
  if (!LastReadOffset(userIndex, &offset)) return 0;
  uint8_t bytes[2] = {0, 0};
  lastError_ = files_.ReadFileAt(LastReadName(), bytes, 2, offset);
  uint16_t word = GetWord(bytes);
  // The word is the number plus one: 43 means message 42, while 0 and 1 both give 0.
  return word == 0 ? 0 : word - 1;
}

void EzycomArea::SetLastRead(int32_t userIndex, int32_t value) {
  uint32_t offset = 0;
  if (!LastReadOffset(userIndex, &offset)) return;
  uint8_t bytes[2];
  PutWord(bytes, uint16_t(value + 1));
  lastError_ = files_.WriteFileAt(LastReadName(), bytes, 2, offset);
}


}  // namespace qv::msgbase
