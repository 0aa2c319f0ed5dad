// The JAM records, checksums and times, and the composing and writing side
// of JamArea. The reading and maintenance side is in jam_reading.cpp.
#include "msgbase/jam_area.h"

#include <algorithm>
#include <cstring>

#include "util/record_bytes.h"

namespace qv::msgbase {

using platform::kOk;
using util::GetLong;
using util::GetWord;
using util::PutLong;
using util::PutWord;

namespace {

// Base header offsets.
constexpr size_t kBaseSignatureAt = 0;
constexpr size_t kCreatedTimeAt = 4;
constexpr size_t kModCounterAt = 8;
constexpr size_t kActiveCountAt = 12;
constexpr size_t kBasePasswordAt = 16;
constexpr size_t kBaseNumberAt = 20;
constexpr size_t kBaseReservedAt = 24;
static_assert(kBaseReservedAt + sizeof(JamBaseHeader::reserved) == kJamBaseHeaderSize);

// Message header offsets.
constexpr size_t kSignatureAt = 0;
constexpr size_t kRevisionAt = 4;
constexpr size_t kReservedAt = 6;
constexpr size_t kSubfieldLengthAt = 8;
constexpr size_t kTimesReadAt = 12;
constexpr size_t kMsgIdCrcAt = 16;
constexpr size_t kReplyIdCrcAt = 20;
constexpr size_t kReplyToAt = 24;
constexpr size_t kFirstReplyAt = 28;
constexpr size_t kNextReplyAt = 32;
constexpr size_t kWrittenTimeAt = 36;
constexpr size_t kReceivedTimeAt = 40;
constexpr size_t kProcessedTimeAt = 44;
constexpr size_t kMessageNumberAt = 48;
constexpr size_t kAttributesAt = 52;
constexpr size_t kAttributes2At = 56;
constexpr size_t kTextOffsetAt = 60;
constexpr size_t kTextLengthAt = 64;
constexpr size_t kPasswordCrcAt = 68;
constexpr size_t kCostAt = 72;
static_assert(kCostAt + 4 == kJamMessageHeaderSize);

// Subfield head offsets.
constexpr size_t kKindAt = 0;
constexpr size_t kKindHighAt = 2;
constexpr size_t kDataLengthAt = 4;
static_assert(kDataLengthAt + 4 == kJamSubfieldHeadSize);

// Index record offsets.
constexpr size_t kToNameCrcAt = 0;
constexpr size_t kHeaderOffsetAt = 4;
static_assert(kHeaderOffsetAt + 4 == kJamIndexRecordSize);

// Last-read record offsets.
constexpr size_t kUserCrcAt = 0;
constexpr size_t kUserIdAt = 4;
constexpr size_t kLastReadAt = 8;
constexpr size_t kHighReadAt = 12;
static_assert(kHighReadAt + 4 == kJamLastReadRecordSize);

constexpr uint32_t kDayNumberOf1970 = 2440588;
constexpr uint32_t kFirstDayNumber = 1721120;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr size_t kPathLength = 124;
constexpr size_t kNameLength = 65;
constexpr size_t kSubjectLength = 100;
constexpr char kLineFeed = 10;

// A two-digit field of a date or time text, characters from..from+1.
uint16_t FieldOf(const std::string& text, size_t from) {
  if (from >= text.size()) return 0;
  return uint16_t(TextToNumber(text.substr(from, 2)));
}

// Whether the control line starts with the keyword as a whole word.
bool StartsWithKeyword(const std::string& line, const char* keyword) {
  size_t n = std::strlen(keyword);
  return line.compare(0, n, keyword) == 0 &&
         (line.size() == n || line[n] == ':' || line[n] == ' ');
}

// The value after a keyword of n characters: leading colons removed,
// blanks trimmed, at most cut characters.
std::string KeywordValue(const std::string& line, size_t n, size_t cut) {
  return TrimChar(StripLeading(line.substr(n), ':'), ' ').substr(0, cut);
}

}  // namespace

// --- Records

void EncodeJamBaseHeader(const JamBaseHeader& h, uint8_t* bytes) {
  PutLong(bytes + kBaseSignatureAt, h.signature);
  PutLong(bytes + kCreatedTimeAt, h.createdTime);
  PutLong(bytes + kModCounterAt, h.modCounter);
  PutLong(bytes + kActiveCountAt, h.activeCount);
  PutLong(bytes + kBasePasswordAt, h.passwordCrc);
  PutLong(bytes + kBaseNumberAt, h.baseNumber);
  std::memcpy(bytes + kBaseReservedAt, h.reserved.data(), h.reserved.size());
}

JamBaseHeader DecodeJamBaseHeader(const uint8_t* bytes) {
  JamBaseHeader h;
  h.signature = GetLong(bytes + kBaseSignatureAt);
  h.createdTime = GetLong(bytes + kCreatedTimeAt);
  h.modCounter = GetLong(bytes + kModCounterAt);
  h.activeCount = GetLong(bytes + kActiveCountAt);
  h.passwordCrc = GetLong(bytes + kBasePasswordAt);
  h.baseNumber = GetLong(bytes + kBaseNumberAt);
  std::memcpy(h.reserved.data(), bytes + kBaseReservedAt, h.reserved.size());
  return h;
}

void EncodeJamMessageHeader(const JamMessageHeader& h, uint8_t* bytes) {
  PutLong(bytes + kSignatureAt, h.signature);
  PutWord(bytes + kRevisionAt, h.revision);
  PutWord(bytes + kReservedAt, h.reserved);
  PutLong(bytes + kSubfieldLengthAt, h.subfieldLength);
  PutLong(bytes + kTimesReadAt, h.timesRead);
  PutLong(bytes + kMsgIdCrcAt, h.msgIdCrc);
  PutLong(bytes + kReplyIdCrcAt, h.replyIdCrc);
  PutLong(bytes + kReplyToAt, h.replyTo);
  PutLong(bytes + kFirstReplyAt, h.firstReply);
  PutLong(bytes + kNextReplyAt, h.nextReply);
  PutLong(bytes + kWrittenTimeAt, h.writtenTime);
  PutLong(bytes + kReceivedTimeAt, h.receivedTime);
  PutLong(bytes + kProcessedTimeAt, h.processedTime);
  PutLong(bytes + kMessageNumberAt, h.messageNumber);
  PutLong(bytes + kAttributesAt, h.attributes);
  PutLong(bytes + kAttributes2At, h.attributes2);
  PutLong(bytes + kTextOffsetAt, h.textOffset);
  PutLong(bytes + kTextLengthAt, h.textLength);
  PutLong(bytes + kPasswordCrcAt, h.passwordCrc);
  PutLong(bytes + kCostAt, h.cost);
}

JamMessageHeader DecodeJamMessageHeader(const uint8_t* bytes) {
  JamMessageHeader h;
  h.signature = GetLong(bytes + kSignatureAt);
  h.revision = GetWord(bytes + kRevisionAt);
  h.reserved = GetWord(bytes + kReservedAt);
  h.subfieldLength = GetLong(bytes + kSubfieldLengthAt);
  h.timesRead = GetLong(bytes + kTimesReadAt);
  h.msgIdCrc = GetLong(bytes + kMsgIdCrcAt);
  h.replyIdCrc = GetLong(bytes + kReplyIdCrcAt);
  h.replyTo = GetLong(bytes + kReplyToAt);
  h.firstReply = GetLong(bytes + kFirstReplyAt);
  h.nextReply = GetLong(bytes + kNextReplyAt);
  h.writtenTime = GetLong(bytes + kWrittenTimeAt);
  h.receivedTime = GetLong(bytes + kReceivedTimeAt);
  h.processedTime = GetLong(bytes + kProcessedTimeAt);
  h.messageNumber = GetLong(bytes + kMessageNumberAt);
  h.attributes = GetLong(bytes + kAttributesAt);
  h.attributes2 = GetLong(bytes + kAttributes2At);
  h.textOffset = GetLong(bytes + kTextOffsetAt);
  h.textLength = GetLong(bytes + kTextLengthAt);
  h.passwordCrc = GetLong(bytes + kPasswordCrcAt);
  h.cost = GetLong(bytes + kCostAt);
  return h;
}

// Lengths are unsigned 32-bit and added in 64 bits: a damaged length can
// neither wrap around nor reach past the bytes given.
bool NextJamSubfield(const uint8_t* bytes, uint32_t size, uint32_t* pos,
                     uint16_t* kind, std::string_view* data) {
  uint64_t start = *pos;
  if (start + kJamSubfieldHeadSize > size) return false;
  uint32_t length = GetLong(bytes + start + kDataLengthAt);
  uint64_t end = start + kJamSubfieldHeadSize + length;
  if (end > size) return false;
  *kind = GetWord(bytes + start + kKindAt);
  *data = std::string_view(
      reinterpret_cast<const char*>(bytes + start + kJamSubfieldHeadSize), length);
  *pos = uint32_t(end);
  return true;
}

void EncodeJamIndexRecord(const JamIndexRecord& r, uint8_t* bytes) {
  PutLong(bytes + kToNameCrcAt, r.toNameCrc);
  PutLong(bytes + kHeaderOffsetAt, uint32_t(r.headerOffset));
}

JamIndexRecord DecodeJamIndexRecord(const uint8_t* bytes) {
  JamIndexRecord r;
  r.toNameCrc = GetLong(bytes + kToNameCrcAt);
  r.headerOffset = int32_t(GetLong(bytes + kHeaderOffsetAt));
  return r;
}

void EncodeJamLastReadRecord(const JamLastReadRecord& r, uint8_t* bytes) {
  PutLong(bytes + kUserCrcAt, r.userCrc);
  PutLong(bytes + kUserIdAt, r.userId);
  PutLong(bytes + kLastReadAt, uint32_t(r.lastRead));
  PutLong(bytes + kHighReadAt, uint32_t(r.highRead));
}

JamLastReadRecord DecodeJamLastReadRecord(const uint8_t* bytes) {
  JamLastReadRecord r;
  r.userCrc = GetLong(bytes + kUserCrcAt);
  r.userId = GetLong(bytes + kUserIdAt);
  r.lastRead = int32_t(GetLong(bytes + kLastReadAt));
  r.highRead = int32_t(GetLong(bytes + kHighReadAt));
  return r;
}

uint32_t JamNameCrc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) crc = UpdateCrc32(uint8_t(LowerChar(c)), crc);
  return crc;
}

// --- Times

uint32_t DayNumberFromDate(uint32_t year, uint32_t month, uint32_t day) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  month -= 3;
  uint32_t hundreds = year / 100;
  uint32_t rest = year % 100;
  return (146097 * hundreds) / 4 + (1461 * rest) / 4 + (153 * month + 2) / 5 +
         day + 1721119;
}

// The inverse of DayNumberFromDate, step by step in 64 bits.
DateTimeRecord DateFromDayNumber(uint32_t dayNumber) {
  uint64_t j = std::max(dayNumber, kFirstDayNumber) - uint64_t{1721119};
  uint64_t hundreds = (4 * j - 1) / 146097;
  uint64_t d = (4 * j - 1 - 146097 * hundreds) / 4;
  uint64_t rest = (4 * d + 3) / 1461;
  d = (4 * d + 3 - 1461 * rest + 4) / 4;
  uint64_t month = (5 * d - 3) / 153;
  d = (5 * d - 3 - 153 * month + 5) / 5;
  uint64_t year = 100 * hundreds + rest;
  if (month < 10) {
    month += 3;
  } else {
    month -= 9;
    year += 1;
  }
  DateTimeRecord date;
  date.year = uint16_t(year);
  date.month = uint16_t(month);
  date.day = uint16_t(d);
  return date;
}

JamTime JamTimeFromDateTime(const DateTimeRecord& dt) {
  uint32_t days = DayNumberFromDate(dt.year, dt.month, dt.day) - kDayNumberOf1970;
  return days * kSecondsPerDay + dt.hour * 3600u + dt.minute * 60u + dt.second;
}

DateTimeRecord DateTimeFromJamTime(JamTime seconds) {
  DateTimeRecord dt = DateFromDayNumber(seconds / kSecondsPerDay + kDayNumberOf1970);
  uint32_t r = seconds % kSecondsPerDay;
  dt.hour = uint16_t(r / 3600);
  dt.minute = uint16_t(r % 3600 / 60);
  dt.second = uint16_t(r % 60);
  return dt;
}

JamTime JamTimeFromPacked(int32_t stamp) {
  return JamTimeFromDateTime(util::UnpackStamp(stamp));
}

// --- The area: set-up

JamArea::JamArea(platform::Env& env) : files_(env) {}

JamArea::~JamArea() {
  DiscardSpillFile();
  for (SharedFile* file : {&headerFile_, &textFile_, &indexFile_}) {
    if (file->IsOpen()) files_.CloseFile(*file);
  }
}

void JamArea::SetAreaPath(const std::string& path) {
  basePath_ = path.substr(0, kPathLength);
}

uint16_t JamArea::OpenBaseFile(SharedFile& file, const char* extension,
                               uint32_t recordSize) {
  files_.AssignChecked(file, basePath_ + extension);
  return files_.OpenExistingRetry(file, recordSize, platform::kOpenReadWrite)
             ? kOk
             : files_.LastFileError();
}

uint16_t JamArea::OpenArea() {
  lockCount_ = 0;
  uint16_t code = OpenBaseFile(headerFile_, ".JHR", 1);
  if (code == kOk) code = ReadBaseHeader();
  if (code == kOk) code = OpenBaseFile(textFile_, ".JDT", 1);
  if (code == kOk) code = OpenBaseFile(indexFile_, ".JDX", kJamIndexRecordSize);
  indexCount_ = 0;
  readCount_ = 0;
  return code;
}

uint16_t JamArea::CloseArea() {
  uint16_t first = kOk;
  for (SharedFile* file : {&headerFile_, &textFile_, &indexFile_}) {
    if (!file->IsOpen()) continue;
    uint16_t code = files_.CloseFile(*file);
    if (first == kOk) first = code;
  }
  lockCount_ = 0;
  return first;
}

uint16_t JamArea::CreateArea(uint16_t, uint16_t) {
  uint16_t code = kOk;
  std::string headerName = basePath_ + ".JHR";
  if (files_.FileSizeByName(headerName) < int32_t{kJamBaseHeaderSize}) {
    JamBaseHeader header;
    header.signature = kJamSignature;
    header.createdTime = JamTimeFromPacked(PackedNow(files_.env()));
    header.passwordCrc = kJamNoCrc;
    header.baseNumber = 1;
    uint8_t bytes[kJamBaseHeaderSize];
    EncodeJamBaseHeader(header, bytes);
    code = files_.WriteFileStart(headerName, bytes, kJamBaseHeaderSize);
  }
  for (const char* extension : {".JLR", ".JDT", ".JDX"}) {
    if (code == kOk) code = files_.WriteFileStart(basePath_ + extension, nullptr, 0);
  }
  return code;
}

bool JamArea::AreaExists() { return files_.FilePresent(basePath_ + ".JHR"); }

// --- The lock

// A .JHR too short to hold the base header gives 100: counters made up of
// whatever was read must never be written back.
uint16_t JamArea::ReadBaseHeader() {
  uint8_t bytes[kJamBaseHeaderSize];
  uint32_t done = 0;
  uint16_t code = files_.SeekFile(headerFile_, 0);
  if (code != kOk) return code;
  if (!files_.ReadBlockRetry(headerFile_, bytes, kJamBaseHeaderSize, &done)) {
    return files_.LastFileError();
  }
  if (done < kJamBaseHeaderSize) return platform::kReadPastEnd;
  baseHeader_ = DecodeJamBaseHeader(bytes);
  return kOk;
}

uint16_t JamArea::StoreBaseHeader() {
  uint8_t bytes[kJamBaseHeaderSize];
  EncodeJamBaseHeader(baseHeader_, bytes);
  uint16_t code = files_.SeekFile(headerFile_, 0);
  if (code != kOk) return code;
  return files_.WriteBlockRetry(headerFile_, bytes, kJamBaseHeaderSize)
             ? kOk
             : files_.LastFileError();
}

bool JamArea::LockArea() {
  if (lockCount_ > 0) {
    ++lockCount_;
    return true;
  }
  uint16_t code = files_.LockRegionRetry(headerFile_, 0, 1);
  if (code != kOk) {
    lastError_ = code;
    return false;
  }
  code = ReadBaseHeader();
  if (code != kOk) {
    files_.UnlockRegion(headerFile_, 0, 1);
    lastError_ = code;
    return false;
  }
  lockCount_ = 1;
  return true;
}

uint16_t JamArea::EndLock(bool store) {
  if (--lockCount_ > 0) return kOk;
  uint16_t code = store ? StoreBaseHeader() : kOk;
  uint16_t released = files_.UnlockRegion(headerFile_, 0, 1);
  return code != kOk ? code : released;
}

bool JamArea::UnlockArea() {
  if (lockCount_ == 0) return false;
  uint16_t code = EndLock(true);
  if (code != kOk) lastError_ = code;
  return code == kOk;
}

// --- Composing

void JamArea::SetFromName(const std::string& name) { fromName_ = name.substr(0, kNameLength); }
void JamArea::SetToName(const std::string& name) { toName_ = name.substr(0, kNameLength); }
void JamArea::SetSubject(const std::string& subject) {
  subject_ = subject.substr(0, kSubjectLength);
}

void JamArea::StartNewMessage() {
  DiscardSpillFile();
  composedLength_ = 0;
  spilledLength_ = 0;
  spillError_ = kOk;
  ClearMessageFields();
  header_.msgIdCrc = kJamNoCrc;
  header_.replyIdCrc = kJamNoCrc;
  header_.passwordCrc = kJamNoCrc;
  int32_t now = PackedNow(files_.env());
  dateText_ = PackedToDateText(now);
  timeText_ = PackedToTimeText(now).substr(0, 5);
  // The new text is empty, so it does not end in the middle of a line.
  lineWrapped_ = false;
}

void JamArea::AddChar(char c) {
  if (c == kCarriageReturn) {
    lineWrapped_ = false;
  } else if (c != kLineFeed) {
    lineWrapped_ = true;
  }
  if (composedLength_ - spilledLength_ >= kComposeBufferSize) SpillComposedText();
  // Without the temporary file the character has no place to go.
  if (composedLength_ - spilledLength_ >= kComposeBufferSize) return;
  composeBuffer_[composedLength_ - spilledLength_] = c;
  ++composedLength_;
}

// Moves the full buffer to the temporary file, which is created (with a
// unique name, in the current directory) at the first overflow.
void JamArea::SpillComposedText() {
  if (spillError_ != kOk) return;
  if (!spillFile_.IsOpen()) {
    spillFile_.recordSize = 1;
    spillError_ = files_.env().CreateUnique("", &spillFile_.name, &spillFile_.handle);
    if (spillError_ != kOk) return;
  }
  if (!files_.WriteBlockRetry(spillFile_, composeBuffer_.data(), kComposeBufferSize)) {
    spillError_ = files_.LastFileError();
    return;
  }
  spilledLength_ += kComposeBufferSize;
}

void JamArea::DiscardSpillFile() {
  if (!spillFile_.IsOpen()) return;
  uint16_t closed = files_.CloseFile(spillFile_);
  uint16_t erased = files_.env().Delete(spillFile_.name);
  if (closed != kOk || erased != kOk) lastError_ = closed != kOk ? closed : erased;
  spillFile_.name.clear();
}

void JamArea::AddSubfield(uint16_t kind, const std::string& data) {
  uint64_t length = uint64_t{header_.subfieldLength} + kJamSubfieldHeadSize + data.size();
  if (length >= kJamSubfieldCapacity) return;
  uint8_t* at = subfields_.data() + header_.subfieldLength;
  PutWord(at + kKindAt, kind);
  PutWord(at + kKindHighAt, 0);
  PutLong(at + kDataLengthAt, uint32_t(data.size()));
  std::memcpy(at + kJamSubfieldHeadSize, data.data(), data.size());
  header_.subfieldLength = uint32_t(length);
}

void JamArea::AddKludge(const std::string& text) {
  std::string line = !text.empty() && text[0] == '\x01' ? text.substr(1) : text;
  if (StartsWithKeyword(line, "PID")) {
    AddSubfield(kPidField, KeywordValue(line, 3, 40));
  } else if (StartsWithKeyword(line, "MSGID")) {
    std::string value = KeywordValue(line, 5, 100);
    AddSubfield(kMsgIdField, value);
    header_.msgIdCrc = JamNameCrc(value);
  } else if (StartsWithKeyword(line, "INTL") || StartsWithKeyword(line, "TOPT") ||
             StartsWithKeyword(line, "FMPT")) {
    // The addresses go into subfields 0 and 1 when the message is written.
  } else if (StartsWithKeyword(line, "REPLY")) {
    std::string value = KeywordValue(line, 5, 100);
    AddSubfield(kReplyIdField, value);
    header_.replyIdCrc = JamNameCrc(value);
  } else if (StartsWithKeyword(line, "PATH")) {
    AddSubfield(kPathField, KeywordValue(line, 4, std::string::npos));
  } else {
    AddSubfield(kControlLineField, TrimChar(line, ' '));
  }
}

// --- Writing

// Everything but the number and the text's place, which are taken under
// the lock.
void JamArea::FillHeaderForWrite() {
  header_.signature = kJamSignature;
  header_.revision = 1;
  switch (mailType_) {
    case kMailNormal: header_.attributes |= kTypeLocal; break;
    case kMailEcho: header_.attributes |= kTypeEcho; break;
    case kMailNet: header_.attributes |= kTypeNet; break;
    default: break;
  }
  header_.processedTime = JamTimeFromPacked(PackedNow(files_.env()));
  DateTimeRecord written;
  written.month = FieldOf(dateText_, 0);
  written.day = FieldOf(dateText_, 3);
  uint16_t year = FieldOf(dateText_, 6);
  written.year = uint16_t(year < 80 ? year + 2000 : year + 1900);
  written.hour = FieldOf(timeText_, 0);
  written.minute = FieldOf(timeText_, 3);
  header_.writtenTime = JamTimeFromDateTime(written);
}

uint16_t JamArea::WriteMessage() {
  if (lineWrapped_) {
    AddChar(kCarriageReturn);
    AddChar(kLineFeed);
  }
  FillHeaderForWrite();
  uint16_t code = spillError_;
  if (code == kOk && !LockArea()) code = platform::kAccessDenied;
  if (code == kOk) {
    code = StoreUnderLock();
    uint16_t released = EndLock(false);
    if (released != kOk) lastError_ = released;
  }
  DiscardSpillFile();
  composedLength_ = 0;
  spilledLength_ = 0;
  if (code == kOk) {
    currentNumber_ = BaseNumber() + indexRecordsBefore_;  // not wrapped at 32 bits
    headerLoaded_ = true;
    loadedNumber_ = currentNumber_;
    loadedOffset_ = int32_t(headerSizeBefore_);
    subfieldsRead_ = header_.subfieldLength;
  }
  return code;
}

// Appends the message and counts it. A failure puts back what this call
// changed: the appends are cut off and the base header is written as it
// was read under the lock. Under a caller's lock its UnlockArea writes
// the counters.
uint16_t JamArea::StoreUnderLock() {
  uint16_t code = AppendMessage();
  if (code != kOk) {
    CutBackAppends();
    return code;
  }
  ++baseHeader_.activeCount;
  ++baseHeader_.modCounter;
  if (lockCount_ > 1) return kOk;
  code = StoreBaseHeader();
  if (code == kOk) return kOk;
  --baseHeader_.activeCount;
  --baseHeader_.modCounter;
  CutBackAppends();
  StoreBaseHeader();  // it may have been written in part
  return code;
}

// Text, index record and header, each appended at the end of its file as
// found under the lock. The steps taken are noted for CutBackAppends.
uint16_t JamArea::AppendMessage() {
  indexAppended_ = false;
  headerAppended_ = false;
  uint16_t code = files_.FileRecords(indexFile_, &indexRecordsBefore_);
  if (code != kOk) return code;
  header_.messageNumber = baseHeader_.baseNumber + indexRecordsBefore_;
  code = AppendText();
  if (code == kOk) code = AppendIndexRecord();
  if (code == kOk) code = AppendHeader();
  return code;
}

uint16_t JamArea::AppendText() {
  uint32_t size = 0;
  uint16_t code = files_.FileRecords(textFile_, &size);
  if (code == kOk) code = files_.SeekFile(textFile_, size);
  if (code != kOk) return code;
  header_.textOffset = size;
  header_.textLength = composedLength_;
  if (spilledLength_ > 0) code = CopySpillFile();
  uint32_t buffered = composedLength_ - spilledLength_;
  if (code == kOk && buffered > 0 &&
      !files_.WriteBlockRetry(textFile_, composeBuffer_.data(), buffered)) {
    code = files_.LastFileError();
  }
  return code;
}

// The spilled part of the text, through the read buffer in blocks; the
// text cache is empty afterwards.
uint16_t JamArea::CopySpillFile() {
  readCount_ = 0;
  uint16_t code = files_.SeekFile(spillFile_, 0);
  for (uint32_t copied = 0; code == kOk && copied < spilledLength_;) {
    uint32_t want = std::min<uint32_t>(kReadBlockSize, spilledLength_ - copied);
    uint32_t got = 0;
    if (!files_.ReadBlockRetry(spillFile_, readBuffer_.data(), want, &got)) {
      code = files_.LastFileError();
    } else if (got == 0) {
      code = platform::kReadPastEnd;
    } else if (!files_.WriteBlockRetry(textFile_, readBuffer_.data(), got)) {
      code = files_.LastFileError();
    }
    copied += got;
  }
  return code;
}

uint16_t JamArea::AppendIndexRecord() {
  uint16_t code = files_.FileRecords(headerFile_, &headerSizeBefore_);
  if (code == kOk) code = files_.SeekFile(indexFile_, indexRecordsBefore_);
  if (code != kOk) return code;
  JamIndexRecord record;
  record.toNameCrc = JamNameCrc(toName_);
  record.headerOffset = int32_t(headerSizeBefore_);
  uint8_t bytes[kJamIndexRecordSize];
  EncodeJamIndexRecord(record, bytes);
  indexAppended_ = true;
  return files_.WriteBlockRetry(indexFile_, bytes, 1) ? kOk : files_.LastFileError();
}

uint16_t JamArea::AppendHeader() {
  // A header still holding a read message's subfield length is cut to what
  // the buffer holds.
  header_.subfieldLength = std::min(header_.subfieldLength, kJamSubfieldCapacity - 1);
  if (!toName_.empty()) AddSubfield(kToNameField, toName_);
  if (!fromName_.empty()) AddSubfield(kFromNameField, fromName_);
  if (!subject_.empty()) AddSubfield(IsFreq() ? kRequestedFileField : kSubjectField, subject_);
  if (destAddress_ != NetAddress{}) AddSubfield(kDestAddressField, AddressToText(destAddress_));
  if (origAddress_ != NetAddress{}) AddSubfield(kOrigAddressField, AddressToText(origAddress_));
  uint16_t code = files_.SeekFile(headerFile_, headerSizeBefore_);
  if (code != kOk) return code;
  uint8_t bytes[kJamMessageHeaderSize + kJamSubfieldCapacity];
  EncodeJamMessageHeader(header_, bytes);
  std::memcpy(bytes + kJamMessageHeaderSize, subfields_.data(), header_.subfieldLength);
  headerAppended_ = true;
  return files_.WriteBlockRetry(headerFile_, bytes,
                                kJamMessageHeaderSize + header_.subfieldLength)
             ? kOk
             : files_.LastFileError();
}

// An index record without its header would send every reader into
// garbage, so the index (and a header written in part) is cut back to its
// size before the write. Text without a reference may stay.
void JamArea::CutBackAppends() {
  uint16_t code = kOk;
  if (indexAppended_) {
    code = files_.SeekFile(indexFile_, indexRecordsBefore_);
    if (code == kOk) code = files_.TruncateFile(indexFile_);
    indexCount_ = 0;
  }
  if (headerAppended_) {
    uint16_t cut = files_.SeekFile(headerFile_, headerSizeBefore_);
    if (cut == kOk) cut = files_.TruncateFile(headerFile_);
    if (code == kOk) code = cut;
  }
  if (code != kOk) lastError_ = code;
}

}  // namespace qv::msgbase
