// The reading side of a Hudson base: positioning the record files, the
// current message and its text, walking the index, the recipient search;
// changing stored messages (rewriting a header, deleting); the message
// count and the last-read values.
#include <algorithm>
#include <cstring>

#include "msgbase/hudson/hudson_area.h"
#include "msgbase/support.h"
#include "util/record_bytes.h"

namespace qv::msgbase {

using platform::kOk;
using util::GetWord;
using util::PutWord;

namespace {

// Counters of a damaged base may already be at a limit; they stay there
// rather than wrap.
uint16_t Lowered(uint16_t value) { return value == 0 ? 0 : value - 1; }

}  // namespace

// --- Reading the current message

void HudsonArea::SetPosition(int32_t position) {
  currentRecord_ = static_cast<uint32_t>(position);
}

uint16_t HudsonArea::SeekIndexesTo(uint32_t record) {
  for (BaseFile f : {kIdx, kToIdx, kHdr}) {
    uint16_t code = SeekRecord(f, record);
    if (code != kOk) return code;
  }
  return kOk;
}

// 64 bits wide: a record number from a damaged record cannot wrap round
// onto a real position.
uint16_t HudsonArea::SeekRecord(BaseFile which, uint32_t record) {
  return files_.Seek(base_[which], uint64_t{record} * kRecordSizes[which]);
}

bool HudsonArea::LoadHeader() {
  origPoint_ = destPoint_ = 0;
  blocksLoaded_ = 0;  // the text of the message read before is gone
  if (SeekIndexesTo(currentRecord_) != kOk) return false;
  uint8_t bytes[kHudsonHeaderSize];
  uint32_t done = 0;
  if (files_.Read(base_[kHdr], bytes, kHudsonHeaderSize, &done) != kOk ||
      done != kHudsonHeaderSize) {
    return false;
  }
  header_ = DecodeHudsonHeader(bytes);
  return true;
}

void HudsonArea::ReadHeader() { LoadHeader(); }

// Only blocks that MSGTXT.BBS really holds become text: a header that
// points past its end has less text (or none), never the buffer's old
// contents.
void HudsonArea::RewindText() {
  lineWrapped_ = false;
  uint32_t wanted = std::min<uint32_t>(header_.blockCount, kHudsonBufferBlocks);
  uint32_t done = 0;
  if (wanted > 0 && SeekRecord(kTxt, header_.firstBlock) == kOk &&
      files_.Read(base_[kTxt], text_.data(), wanted * HudsonTextBlock::kSize,
                  &done) != kOk) {
    done = 0;
  }
  blocksLoaded_ = done / HudsonTextBlock::kSize;
  textBlock_ = 1;
  textOffset_ = 1;
  endOfText_ = false;
}

bool HudsonArea::NormaliseCursor() {
  if (textBlock_ < 1) textBlock_ = 1;
  if (textOffset_ < 1) textOffset_ = 1;
  while (textBlock_ <= blocksLoaded_ &&
         textOffset_ > text_[(textBlock_ - 1u) * HudsonTextBlock::kSize]) {
    ++textBlock_;
    textOffset_ = 1;
  }
  return textBlock_ <= blocksLoaded_;
}

char HudsonArea::GetChar() {
  if (!NormaliseCursor()) {
    endOfText_ = true;
    return 0;
  }
  char c = static_cast<char>(
      text_[(textBlock_ - 1u) * HudsonTextBlock::kSize + textOffset_]);
  ++textOffset_;
  return c;
}

bool HudsonArea::SkipsInLine(char c) {
  return c == kLineFeed || c == kSoftCarriageReturn;
}

int32_t HudsonArea::GetTextPosition() {
  return static_cast<int32_t>((uint32_t{textBlock_} << 16) | textOffset_);
}

void HudsonArea::SetTextPosition(int32_t position) {
  uint32_t p = static_cast<uint32_t>(position);
  textBlock_ = static_cast<uint16_t>(p >> 16);
  textOffset_ = static_cast<uint16_t>(p & 0xFFFF);
}

NetAddress HudsonArea::GetOrigAddress() {
  return NetAddress{header_.origZone, header_.origNet, header_.origNode,
                    origPoint_};
}

NetAddress HudsonArea::GetDestAddress() {
  return NetAddress{header_.destZone, header_.destNet, header_.destNode,
                    destPoint_};
}

// --- Walking the index

uint16_t HudsonArea::LoadIndexWindow(uint32_t start, uint32_t count) {
  indexCount_ = 0;
  uint16_t code = SeekRecord(kIdx, start);
  if (code != kOk) return code;
  uint8_t raw[kIndexWindow * kHudsonIndexSize];
  uint32_t got = 0;
  count = std::min(count, kIndexWindow);
  code = files_.Read(base_[kIdx], raw, count * kHudsonIndexSize, &got);
  if (code != kOk) return code;
  const uint32_t done = got / kHudsonIndexSize;
  for (uint32_t i = 0; i < done; ++i) {
    index_[i] = DecodeHudsonIndexEntry(raw + i * kHudsonIndexSize);
  }
  indexCount_ = done;
  return kOk;
}

bool HudsonArea::IsEligible(const HudsonIndexEntry& entry) const {
  return entry.msgNumber != kHudsonDeletedNumber &&
         entry.board == static_cast<uint8_t>(board_);
}

// A post appends the entry of the highest number, so the index is in
// number order: the walk may start at the last window whose first live
// entry is numbered no higher than the one sought, and a seek near the end
// (a resumed post's) reads the end of the index alone. A seek from the
// first message starts at the first record.
uint32_t HudsonArea::SeekStart(uint16_t sought) {
  uint32_t bytes = 0;
  if (sought == 0 || files_.Size(base_[kIdx], &bytes) != kOk) return 0;
  uint32_t start = bytes / kHudsonIndexSize;
  while (start > 0) {
    start = start > kIndexWindow ? start - kIndexWindow : 0;
    if (LoadIndexWindow(start, kIndexWindow) != kOk) return 0;
    for (uint32_t i = 0; i < indexCount_; ++i) {
      if (index_[i].msgNumber == kHudsonDeletedNumber) continue;
      if (index_[i].msgNumber <= sought) return start;
      break;
    }
  }
  return 0;
}

void HudsonArea::SeekFirst(int32_t n) {
  // Numbers start at 1; a wish below that means the first message.
  soughtNumber_ = static_cast<uint16_t>(std::clamp(n, 1, 0x10000) - 1);
  indexStart_ = SeekStart(soughtNumber_);
  indexPos_ = 0;
  notFound_ = false;
  LoadIndexWindow(indexStart_, kIndexWindow);
  SeekNext();
}

void HudsonArea::SeekNext() {
  for (;;) {
    ++indexPos_;
    if (indexPos_ > indexCount_) {
      indexStart_ += indexCount_;
      LoadIndexWindow(indexStart_, kIndexWindow);
      indexPos_ = 1;
    }
    if (indexCount_ == 0) {
      notFound_ = true;
      return;
    }
    const HudsonIndexEntry& entry = index_[indexPos_ - 1];
    if (IsEligible(entry) && entry.msgNumber > soughtNumber_) {
      soughtNumber_ = entry.msgNumber;
      break;
    }
  }
  notFound_ = false;
  currentRecord_ = indexStart_ + indexPos_ - 1;
}

void HudsonArea::SeekPrior() {
  notFound_ = false;
  for (;;) {
    if (indexPos_ > 1) {
      --indexPos_;
    } else if (indexStart_ == 0) {
      indexCount_ = 0;
      indexPos_ = 0;
      notFound_ = true;
      return;
    } else {
      uint32_t k = std::min(indexStart_, kIndexWindow);
      indexStart_ -= k;
      LoadIndexWindow(indexStart_, k);
      indexPos_ = indexCount_;
      if (indexCount_ == 0) {
        notFound_ = true;
        return;
      }
    }
    const HudsonIndexEntry& entry = index_[indexPos_ - 1];
    if (IsEligible(entry) && entry.msgNumber < soughtNumber_) {
      soughtNumber_ = entry.msgNumber;
      break;
    }
  }
  currentRecord_ = indexStart_ + indexPos_ - 1;
}

// --- The recipient search

void HudsonArea::FindFirstForUser(const std::string& name,
                                  const std::string& alias) {
  toCount_ = 0;
  toStart_ = 0;
  toPos_ = 1;
  userFound_ = false;
  searchName_ = util::UpperCase(util::TrimBoth(name)).substr(0, kHudsonNameCapacity);
  searchAlias_ = util::UpperCase(util::TrimBoth(alias)).substr(0, kHudsonNameCapacity);
  FindNextForUser();
}

void HudsonArea::LoadToIndexWindow() {
  toCount_ = 0;
  if (SeekRecord(kToIdx, toStart_) != kOk) return;
  uint32_t done = 0;
  if (files_.Read(base_[kToIdx], toIndex_.data(),
                  kToIndexWindow * kHudsonToIndexSize, &done) == kOk) {
    toCount_ = done / kHudsonToIndexSize;
  }
}

std::string HudsonArea::ToIndexNameAt(uint32_t position) const {
  return DecodeHudsonToIndexEntry(toIndex_.data() +
                                  (position - 1) * kHudsonToIndexSize)
      .name;
}

// An empty search text matches nothing: it would find every message with
// an empty recipient.
void HudsonArea::FindNextForUser() {
  ++toPos_;
  userFound_ = false;
  for (;;) {
    if (toPos_ > toCount_) {
      toStart_ += toCount_;
      LoadToIndexWindow();
      toPos_ = 1;
    }
    if (toCount_ == 0) return;
    std::string name = util::UpperCase(ToIndexNameAt(toPos_));
    if (!name.empty() && (name == searchName_ || name == searchAlias_)) {
      currentRecord_ = toStart_ + toPos_ - 1;
      if (LoadHeader() && !IsReceived()) {
        userFound_ = true;
        return;
      }
    }
    ++toPos_;
  }
}

// --- Changing stored messages

void HudsonArea::RewriteHeader() {
  uint16_t code = SeekIndexesTo(currentRecord_);
  if (code != kOk) {
    Failed(code);
    return;
  }
  std::string name = IsReceived() ? kHudsonReceivedName : header_.toName;
  uint16_t number = header_.msgNumber;
  if (IsDeleted()) {
    name = kHudsonDeletedName;
    number = kHudsonDeletedNumber;
  }
  uint8_t bytes[kHudsonHeaderSize];
  EncodeHudsonHeader(header_, bytes);
  code = files_.Write(base_[kHdr], bytes, kHudsonHeaderSize);
  if (code == kOk) {
    EncodeHudsonToIndexEntry(HudsonToIndexEntry{name}, bytes);
    code = files_.Write(base_[kToIdx], bytes, kHudsonToIndexSize);
  }
  if (code == kOk) {
    EncodeHudsonIndexEntry(HudsonIndexEntry{number, header_.board}, bytes);
    code = files_.Write(base_[kIdx], bytes, kHudsonIndexSize);
  }
  if (code != kOk) Failed(code);
}

// The deleted bit in the header and the counters go together: the
// counters are lowered (once, for the message's own board) exactly when
// this call sets the bit, and when they cannot be written the header is
// put back. The index entries follow; should they fail, a second
// DeleteMessage writes them without counting again.
void HudsonArea::DeleteMessage() {
  bool tookLock = !locked_;
  if (!LockArea()) {
    Failed(platform::kAccessDenied);
    return;
  }
  HudsonInfo infoBefore = info_;
  uint8_t old[kHudsonHeaderSize];
  uint32_t done = 0;
  bool marked = SeekIndexesTo(currentRecord_) == kOk &&
                files_.Read(base_[kHdr], old, kHudsonHeaderSize, &done) == kOk &&
                done == kHudsonHeaderSize;
  if (marked) {
    header_ = DecodeHudsonHeader(old);
    bool wasLive = !IsDeleted();
    header_.attributes |= kHudsonDeleted;
    uint8_t bytes[kHudsonHeaderSize];
    EncodeHudsonHeader(header_, bytes);
    marked = SeekRecord(kHdr, currentRecord_) == kOk &&
             files_.Write(base_[kHdr], bytes, kHudsonHeaderSize) == kOk;
    if (marked && wasLive) {
      info_.activeTotal = Lowered(info_.activeTotal);
      if (IsBoard(header_.board)) {
        uint16_t& count = info_.activePerBoard[header_.board - 1];
        count = Lowered(count);
      }
    }
  }
  if (marked && tookLock && WriteInfo() != kOk) {
    info_ = infoBefore;
    header_ = DecodeHudsonHeader(old);
    if (SeekRecord(kHdr, currentRecord_) == kOk) {
      files_.Write(base_[kHdr], old, kHudsonHeaderSize);
    }
    marked = false;
  }
  if (marked) {
    uint8_t bytes[kHudsonToIndexSize];
    EncodeHudsonToIndexEntry(HudsonToIndexEntry{kHudsonDeletedName}, bytes);
    if (SeekIndexesTo(currentRecord_) == kOk &&
        files_.Write(base_[kToIdx], bytes, kHudsonToIndexSize) == kOk) {
      EncodeHudsonIndexEntry(
          HudsonIndexEntry{kHudsonDeletedNumber, header_.board}, bytes);
      files_.Write(base_[kIdx], bytes, kHudsonIndexSize);
    }
  }
  if (tookLock) {
    ReleaseLockRegion();
    locked_ = false;  // should the release fail, the close ends the lock
  }
}

// --- Counters, last-read and the per-board scan

int32_t HudsonArea::GetMessageCount() {
  uint8_t record[kHudsonInfoSize] = {};
  if (files_.ReadFileStart(areaDir_ + "MsgInfo.Bbs", record,
                           kHudsonInfoSize) != kOk) {
    return 0;
  }
  return DecodeHudsonInfo(record).activeTotal;
}

bool HudsonArea::LastReadOffset(int32_t userIndex, uint32_t* offset) {
  if (userIndex < 0) return false;
  uint64_t at = uint64_t(userIndex) * HudsonLastReadRecord::kSize;
  if (at + HudsonLastReadRecord::kSize > UINT32_MAX) return false;
  *offset = static_cast<uint32_t>(at);
  return true;
}

void HudsonArea::ReadLastReadRecord(int32_t userIndex, uint8_t* record) {
  std::memset(record, 0, HudsonLastReadRecord::kSize);
  uint32_t offset = 0;
  if (!LastReadOffset(userIndex, &offset)) return;
  int64_t size = files_.FileSizeByName(LastReadName());
  if (size < int64_t{offset} + HudsonLastReadRecord::kSize) return;
  if (files_.ReadFileAt(LastReadName(), record, HudsonLastReadRecord::kSize,
                        offset) != kOk) {
    std::memset(record, 0, HudsonLastReadRecord::kSize);
  }
}

int32_t HudsonArea::GetLastRead(int32_t userIndex) {
  if (!BoardIsValid()) return 0;
  uint8_t record[HudsonLastReadRecord::kSize];
  ReadLastReadRecord(userIndex, record);
  return GetWord(record + 2 * (board_ - 1));
}

void HudsonArea::SetLastRead(int32_t userIndex, int32_t value) {
  uint32_t offset = 0;
  if (!BoardIsValid() || !LastReadOffset(userIndex, &offset)) return;
  uint32_t end = offset + HudsonLastReadRecord::kSize;
  if (files_.FileSizeByName(LastReadName()) < int64_t{end} &&
      files_.ExtendFileTo(LastReadName(), end) != kOk) {
    return;
  }
  uint8_t record[HudsonLastReadRecord::kSize] = {};
  if (files_.ReadFileAt(LastReadName(), record, HudsonLastReadRecord::kSize,
                        offset) != kOk) {
    return;
  }
  PutWord(record + 2 * (board_ - 1), static_cast<uint16_t>(value));
  files_.WriteFileAt(LastReadName(), record, HudsonLastReadRecord::kSize,
                     offset);
}

}  // namespace qv::msgbase