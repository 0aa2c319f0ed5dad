// The reading and maintenance side of JamArea: walking the index, loading
// headers and rebuilding their control lines, reading the text, searching
// for a user's mail, rewriting and deleting messages, last-read records.
// Opening, the lock and posting are in jam_writer.cpp.
//
// Bases written by other programs, damaged ones included, are read here:
// every length and offset taken from the files is checked against what
// was read before it is used.
#include <algorithm>

#include "msgbase/jam/jam_area.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

// The highest record number a 32-bit file offset reaches.
constexpr int64_t kLastIndexRecord = 0xFFFFFFFFll / kJamIndexRecordSize;
constexpr size_t kAddressTextLength = 128;
constexpr size_t kNameLength = 65;
constexpr size_t kSubjectLength = 100;
constexpr size_t kControlDataLength = 240;
constexpr size_t kSearchNameLength = 35;

std::string Cut(std::string_view data, size_t length) {
  return std::string(data.substr(0, length));
}

// The address an address subfield holds, read from its first 128 characters.
NetAddress AddressOfField(std::string_view data) {
  return ParseNodeAddress(data.substr(0, kAddressTextLength), AddressRule::kStoredAddress);
}

}  // namespace

// --- The index

int64_t JamArea::HighestNumber() {
  uint32_t records = 0;
  IndexRecords(&records);
  return BaseNumber() + records - 1;
}

int32_t JamArea::GetHighestNumber() { return int32_t(HighestNumber()); }

bool JamArea::IsLive(const JamIndexRecord& record) {
  return record.headerOffset >= 0 && record.toNameCrc != kJamNoCrc;
}

void JamArea::LoadIndexWindow(int64_t start) {
  indexStart_ = start;
  indexCount_ = 0;
  uint8_t bytes[kIndexWindowSize * kJamIndexRecordSize];
  uint32_t got = 0;
  uint16_t code = SeekIndexRecord(uint32_t(start));
  if (code == kOk) code = files_.Read(indexFile_, bytes, sizeof bytes, &got);
  if (code != kOk) {
    lastError_ = code;
    return;
  }
  indexCount_ = got / kJamIndexRecordSize;
  for (uint32_t i = 0; i < indexCount_; ++i) {
    indexWindow_[i] = DecodeJamIndexRecord(bytes + i * kJamIndexRecordSize);
  }
}

bool JamArea::IndexRecordOf(int64_t number, uint32_t behind, JamIndexRecord* record) {
  int64_t p = number - BaseNumber();
  if (p < 0 || p > kLastIndexRecord) return false;
  if (p < indexStart_ || p >= indexStart_ + indexCount_) {
    LoadIndexWindow(std::max<int64_t>(0, p - behind));
    if (p >= indexStart_ + indexCount_) return false;
  }
  *record = indexWindow_[p - indexStart_];
  return true;
}

bool JamArea::IsLiveNumber(int64_t number) {
  JamIndexRecord record;
  return IndexRecordOf(number, kIndexBehind, &record) && IsLive(record);
}

// Straight from the file, for the writers under the lock: the window may
// be older than another program's last change.
uint16_t JamArea::ReadRecordFresh(int64_t number, JamIndexRecord* record, bool* found) {
  *found = false;
  int64_t p = number - BaseNumber();
  if (p < 0 || p > kLastIndexRecord) return kOk;
  uint8_t bytes[kJamIndexRecordSize];
  uint32_t got = 0;
  uint16_t code = SeekIndexRecord(uint32_t(p));
  if (code == kOk) code = files_.Read(indexFile_, bytes, kJamIndexRecordSize, &got);
  if (code != kOk || got < kJamIndexRecordSize) return code;
  *record = DecodeJamIndexRecord(bytes);
  *found = true;
  return kOk;
}

// One record in place (never the whole window, which may be stale).
uint16_t JamArea::WriteRecordAt(int64_t number, const JamIndexRecord& record) {
  int64_t p = number - BaseNumber();
  uint8_t bytes[kJamIndexRecordSize];
  EncodeJamIndexRecord(record, bytes);
  uint16_t code = SeekIndexRecord(uint32_t(p));
  if (code == kOk) code = files_.Write(indexFile_, bytes, kJamIndexRecordSize);
  if (code == kOk && p >= indexStart_ && p < indexStart_ + indexCount_) {
    indexWindow_[p - indexStart_] = record;
  }
  return code;
}

// --- Seeking

// A walk starts from the index as it is now: the window may hold records
// that another program has changed since.
void JamArea::SeekFirst(int32_t n) {
  indexCount_ = 0;
  currentNumber_ = std::max<int64_t>(int64_t{n} - 1, BaseNumber() - 1);
  SeekNext();
}

// Numbers outside the index are never live, so the walks jump over them.
void JamArea::SeekNext() {
  int64_t highest = HighestNumber();
  if (currentNumber_ <= highest) ++currentNumber_;
  currentNumber_ = std::max(currentNumber_, BaseNumber());
  while (currentNumber_ <= highest && !IsLiveNumber(currentNumber_)) ++currentNumber_;
}

void JamArea::SeekPrior() {
  int64_t highest = HighestNumber();
  if (currentNumber_ >= BaseNumber()) --currentNumber_;
  currentNumber_ = std::min(currentNumber_, highest);
  while (currentNumber_ >= BaseNumber() && !IsLiveNumber(currentNumber_)) --currentNumber_;
}

bool JamArea::SeekFound() {
  return currentNumber_ >= BaseNumber() && currentNumber_ <= HighestNumber();
}

// --- Headers

void JamArea::ClearMessageFields() {
  header_ = JamMessageHeader{};
  subfieldsRead_ = 0;
  headerLoaded_ = false;
  fromName_.clear();
  toName_.clear();
  subject_.clear();
  dateText_.clear();
  timeText_.clear();
  destAddress_ = NetAddress{};
  origAddress_ = NetAddress{};
  kludgeCount_ = 0;
  textPos_ = 0;
  textEnd_ = -1;
}

// The fixed part and as many subfields as one read of 4076 bytes gives,
// never more than subfieldLength.
bool JamArea::LoadHeaderBytes(const JamIndexRecord& record) {
  ClearMessageFields();
  if (record.headerOffset < 0) {
    lastError_ = kNoHeaderThere;
    return false;
  }
  uint8_t bytes[kJamMessageHeaderSize + kJamSubfieldCapacity];
  uint32_t got = 0;
  uint16_t code = files_.Seek(headerFile_, uint32_t(record.headerOffset));
  if (code == kOk) code = files_.Read(headerFile_, bytes, sizeof bytes, &got);
  if (code == kOk && got < kJamMessageHeaderSize) code = platform::kReadPastEnd;
  if (code != kOk) {
    lastError_ = code;
    return false;
  }
  header_ = DecodeJamMessageHeader(bytes);
  subfieldsRead_ = std::min(got - kJamMessageHeaderSize, header_.subfieldLength);
  std::copy_n(bytes + kJamMessageHeaderSize, subfieldsRead_, subfields_.begin());
  return true;
}

void JamArea::AppendKludgeText(std::string_view prefix, std::string_view data) {
  auto store = [this](char c) {
    if (kludgeCount_ < kKludgeCapacity) kludgeText_[kludgeCount_++] = c;
  };
  for (char c : prefix) store(c);
  for (char c : data.substr(0, kControlDataLength)) store(c);
  store(kCarriageReturn);
}

// Fields and control lines from the loaded header. Addresses the message
// does not carry are zero.
void JamArea::ApplySubfields() {
  DateTimeRecord written = DateTimeFromJamTime(header_.writtenTime);
  dateText_ = FormatDateMask(written, "MM-DD-YY");
  timeText_ = FormatDateMask(written, "HH:II");
  destAddress_ = NetAddress{};
  origAddress_ = NetAddress{};
  uint32_t pos = 0;
  uint16_t kind = 0;
  std::string_view data;
  while (NextJamSubfield(subfields_.data(), subfieldsRead_, &pos, &kind, &data)) {
    switch (kind) {
      case kOrigAddressField:
        origAddress_ = AddressOfField(data);
        break;
      case kDestAddressField:
        destAddress_ = AddressOfField(data);
        break;
      case kFromNameField: fromName_ = Cut(data, kNameLength); break;
      case kToNameField: toName_ = Cut(data, kNameLength); break;
      case kMsgIdField: AppendKludgeText("\x01MSGID: ", data); break;
      case kReplyIdField: AppendKludgeText("\x01REPLY: ", data); break;
      case kSubjectField: subject_ = Cut(data, kSubjectLength); break;
      case kPidField: AppendKludgeText("\x01PID: ", data); break;
      case kTraceField: AppendKludgeText("\x01Via ", data); break;
      case kAttachedFileField:
        if (IsFileAttach()) subject_ = Cut(data, kSubjectLength);
        break;
      case kRequestedFileField:
        if (IsFreq()) subject_ = Cut(data, kSubjectLength);
        break;
      case kControlLineField: AppendKludgeText("\x01", data); break;
      case kSeenByField: AppendKludgeText("\x01SEEN-BY: ", data); break;
      case kPathField: AppendKludgeText("\x01PATH: ", data); break;
      case kFlagsField: AppendKludgeText("\x01" "FLAGS: ", data); break;
      default: break;
    }
  }
}

void JamArea::ReadHeader() {
  lastError_ = kOk;
  ClearMessageFields();
  lineWrapped_ = false;
  JamIndexRecord record;
  if (!SeekFound() || !IndexRecordOf(currentNumber_, kIndexBehind, &record) ||
      !LoadHeaderBytes(record)) {
    return;
  }
  ApplySubfields();
  headerLoaded_ = true;
  loadedNumber_ = currentNumber_;
  loadedOffset_ = record.headerOffset;
  RewindText();
}

// --- Text

void JamArea::RewindText() {
  lineWrapped_ = false;
  textEnd_ = int64_t{header_.textOffset} + header_.textLength - 1;
  textPos_ = kludgeCount_ >= 1 ? -int64_t{kludgeCount_} : int64_t{header_.textOffset};
}

bool JamArea::EndOfText() {
  return textPos_ >= 0 && (textPos_ < header_.textOffset || textPos_ > textEnd_);
}

void JamArea::SetTextPosition(int32_t position) {
  textPos_ = position;
  if (textPos_ < -int64_t{kludgeCount_}) {
    textPos_ = kludgeCount_ > 0 ? -int64_t{kludgeCount_} : int64_t{header_.textOffset};
  }
}

// A block that starts 80 bytes before the wanted one; false when it does
// not hold that byte (read error, or the text runs past the end of .JDT).
bool JamArea::RefillReadBuffer() {
  readStart_ = std::max<int64_t>(0, textPos_ - kReadBehind);
  readCount_ = 0;
  if (readStart_ > 0xFFFFFFFFll) return false;
  uint16_t code = files_.Seek(textFile_, uint32_t(readStart_));
  if (code == kOk) code = files_.Read(textFile_, readBuffer_.data(), kReadBlockSize, &readCount_);
  if (code != kOk) lastError_ = code;
  return textPos_ < readStart_ + readCount_;
}

char JamArea::GetChar() {
  if (textPos_ < 0) {
    int64_t i = kludgeCount_ + textPos_;
    if (i >= 0) {
      char c = kludgeText_[size_t(i)];
      if (++textPos_ == 0) textPos_ = header_.textOffset;
      return c;
    }
    textPos_ = header_.textOffset;
  }
  if (EndOfText()) return 0;
  if (textPos_ < readStart_ || textPos_ >= readStart_ + readCount_) {
    if (!RefillReadBuffer()) {
      // What cannot be read ends the text here.
      textEnd_ = textPos_ - 1;
      return 0;
    }
  }
  return char(readBuffer_[size_t(textPos_++ - readStart_)]);
}

bool JamArea::NextLineChar(char* c) {
  if (EndOfText()) return false;
  *c = GetChar();
  return true;
}

// --- Searching

void JamArea::FindFirstForUser(const std::string& name, const std::string& alias) {
  searchName_ = name.substr(0, kSearchNameLength);
  searchAlias_ = alias.substr(0, kSearchNameLength);
  searchNameCrc_ = JamNameCrc(searchName_);
  searchAliasCrc_ = JamNameCrc(searchAlias_);
  indexCount_ = 0;
  currentNumber_ = BaseNumber() - 1;
  FindNextForUser();
}

bool JamArea::IsForSearchedUser() {
  std::string upperName = util::UpperCase(searchName_);
  std::string upperAlias = util::UpperCase(searchAlias_);
  uint32_t pos = 0;
  uint16_t kind = 0;
  std::string_view data;
  while (NextJamSubfield(subfields_.data(), subfieldsRead_, &pos, &kind, &data)) {
    if (kind != kToNameField) continue;
    toName_ = Cut(data, kNameLength);
    std::string upper = util::UpperCase(toName_);
    if ((!upperName.empty() && upper == upperName) ||
        (!upperAlias.empty() && upper == upperAlias)) {
      return true;
    }
  }
  return false;
}

void JamArea::FindNextForUser() {
  lastError_ = kOk;
  lineWrapped_ = false;
  int64_t highest = HighestNumber();
  currentNumber_ = std::max(currentNumber_ + 1, BaseNumber());
  for (; currentNumber_ <= highest; ++currentNumber_) {
    JamIndexRecord record;
    bool indexed = IndexRecordOf(currentNumber_, kSearchBehind, &record);
    if (lastError_ != kOk) break;
    // A live entry never carries 0xFFFFFFFF, the checksum of an empty name.
    if (!indexed || !IsLive(record) ||
        (record.toNameCrc != searchNameCrc_ && record.toNameCrc != searchAliasCrc_)) {
      continue;
    }
    if (!LoadHeaderBytes(record)) break;
    if (IsReceived() || IsDeleted() || !IsForSearchedUser()) continue;
    ApplySubfields();
    headerLoaded_ = true;
    loadedNumber_ = currentNumber_;
    loadedOffset_ = record.headerOffset;
    RewindText();
    return;
  }
  ClearMessageFields();
  if (lastError_ != kOk) currentNumber_ = highest + 1;
}

// --- Changing messages

uint16_t JamArea::ReadFixedHeaderAt(uint32_t offset, JamMessageHeader* header) {
  uint8_t bytes[kJamMessageHeaderSize];
  uint32_t got = 0;
  uint16_t code = files_.Seek(headerFile_, offset);
  if (code == kOk) code = files_.Read(headerFile_, bytes, sizeof bytes, &got);
  if (code == kOk && got < kJamMessageHeaderSize) code = platform::kReadPastEnd;
  if (code == kOk) *header = DecodeJamMessageHeader(bytes);
  return code;
}

uint16_t JamArea::WriteFixedHeaderAt(uint32_t offset, const JamMessageHeader& header) {
  uint8_t bytes[kJamMessageHeaderSize];
  EncodeJamMessageHeader(header, bytes);
  uint16_t code = files_.Seek(headerFile_, offset);
  if (code == kOk) code = files_.Write(headerFile_, bytes, sizeof bytes);
  return code;
}

void JamArea::RewriteHeader() {
  lastError_ = kOk;
  if (!headerLoaded_ || loadedNumber_ != currentNumber_) {
    lastError_ = kNotLoaded;
    return;
  }
  if (!LockArea()) {
    lastError_ = platform::kAccessDenied;
    return;
  }
  JamIndexRecord record;
  bool found = false;
  uint16_t code = ReadRecordFresh(currentNumber_, &record, &found);
  if (code == kOk) {
    code = found && record.headerOffset == loadedOffset_
               ? WriteFixedHeaderAt(uint32_t(loadedOffset_), header_)
               : kNotLoaded;
  }
  uint16_t released = EndLock(true);
  lastError_ = code != kOk ? code : released;
}

// Under the lock: the header read afresh gets its deleted bit, then the
// index entry its mark, then the counters are stored; a failing step
// undoes the ones before it. *deleted: this call deleted the message.
uint16_t JamArea::MarkDeleted(int64_t number, bool* deleted) {
  *deleted = false;
  JamIndexRecord record;
  bool found = false;
  uint16_t code = ReadRecordFresh(number, &record, &found);
  if (code != kOk || !found || record.headerOffset < 0) return code;
  uint32_t offset = uint32_t(record.headerOffset);
  JamMessageHeader stored;
  code = ReadFixedHeaderAt(offset, &stored);
  if (code != kOk) return code;
  if (stored.signature != kJamSignature) return kNoHeaderThere;
  if (stored.attributes & kDeleted) return kOk;  // another program did it

  JamMessageHeader marked = stored;
  marked.attributes |= kDeleted;
  JamIndexRecord gone = record;
  gone.toNameCrc = kJamNoCrc;
  JamBaseHeader counters = baseHeader_;
  code = WriteFixedHeaderAt(offset, marked);
  if (code != kOk) return code;
  code = WriteRecordAt(number, gone);
  if (code == kOk) {
    if (baseHeader_.activeCount > 0) --baseHeader_.activeCount;
    ++baseHeader_.modCounter;
    // Taken here: stored now, while the marks can still be taken back.
    bool storeFailed = false;
    if (lockCount_ == 1) {
      code = StoreBaseHeader();
      storeFailed = code != kOk;
    }
    if (code != kOk) {
      baseHeader_ = counters;
      WriteRecordAt(number, record);
      if (storeFailed) StoreBaseHeader();
    }
  }
  if (code != kOk) {
    WriteFixedHeaderAt(offset, stored);
    return code;
  }
  *deleted = true;
  return kOk;
}

void JamArea::DeleteMessage() {
  lastError_ = kOk;
  bool loaded = headerLoaded_ && loadedNumber_ == currentNumber_;
  if (loaded && IsDeleted()) return;
  if (!LockArea()) return;
  bool deleted = false;
  uint16_t code = MarkDeleted(currentNumber_, &deleted);
  uint16_t released = EndLock(false);
  lastError_ = code != kOk ? code : released;
  if (deleted && loaded) header_.attributes |= kDeleted;
}

// --- Last-read records

bool JamArea::OpenLastReadFile(SharedFile& file) {
  files_.Assign(file, basePath_ + ".JLR");
  lastError_ = files_.OpenExisting(file, platform::kOpenReadWrite);
  return lastError_ == kOk;
}

// The number of the user's record, -1 when there is none; of several, the
// last in the file wins (whatever the blocks it is read in).
int64_t JamArea::FindLastReadRecord(SharedFile& file, int32_t user,
                                    JamLastReadRecord* found) {
  uint16_t code = files_.Seek(file, 0);
  uint8_t bytes[kLastReadBlock * kJamLastReadRecordSize];
  int64_t first = 0;
  int64_t match = -1;
  while (code == kOk) {
    uint32_t bytesRead = 0;
    code = files_.Read(file, bytes, sizeof bytes, &bytesRead);
    if (code != kOk) break;
    const uint32_t got = bytesRead / kJamLastReadRecordSize;
    for (uint32_t i = 0; i < got; ++i) {
      JamLastReadRecord record = DecodeJamLastReadRecord(bytes + i * kJamLastReadRecordSize);
      if (record.userId == uint32_t(user)) {
        match = first + i;
        *found = record;
      }
    }
    if (got < kLastReadBlock) return match;
    first += got;
  }
  lastError_ = code;
  return -1;
}

int32_t JamArea::GetLastRead(int32_t userIndex) {
  lastError_ = kOk;
  SharedFile file;
  if (!OpenLastReadFile(file)) return 0;
  JamLastReadRecord record;
  int64_t at = FindLastReadRecord(file, userIndex, &record);
  uint16_t closed = files_.CloseFile(file);
  if (lastError_ == kOk) lastError_ = closed;
  return at >= 0 ? record.highRead : 0;
}

void JamArea::SetLastRead(int32_t userIndex, int32_t value) {
  lastError_ = kOk;
  SharedFile file;
  if (!OpenLastReadFile(file)) return;
  JamLastReadRecord record;
  int64_t at = FindLastReadRecord(file, userIndex, &record);
  uint32_t place = uint32_t(at);
  uint16_t code = lastError_;
  if (code == kOk && at < 0) {
    record.userCrc = uint32_t(userIndex);
    record.userId = uint32_t(userIndex);
    uint32_t size = 0;
    code = files_.Size(file, &size);
    place = size / kJamLastReadRecordSize;
  }
  record.lastRead = value;
  record.highRead = value;
  uint8_t bytes[kJamLastReadRecordSize];
  EncodeJamLastReadRecord(record, bytes);
  if (code == kOk) code = files_.Seek(file, uint64_t{place} * kJamLastReadRecordSize);
  if (code == kOk) code = files_.Write(file, bytes, kJamLastReadRecordSize);
  uint16_t closed = files_.CloseFile(file);
  lastError_ = code != kOk ? code : closed;
}

}  // namespace qv::msgbase
