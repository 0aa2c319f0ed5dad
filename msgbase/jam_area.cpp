// The composing and writing side of JamArea. The reading and maintenance
// side is in jam_reading_and_maintenance.cpp.
#include "msgbase/jam_area.h"

#include <algorithm>
#include <cstring>

namespace qv::msgbase {

using platform::kOk;

namespace {

constexpr size_t kNameLength = 65;
constexpr size_t kSubjectLength = 100;
constexpr char kLineFeed = 10;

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

// --- The area: set-up

JamArea::JamArea(platform::Env& env) : files_(env) {}

JamArea::~JamArea() {
  DiscardSpillFile();
  for (SharedFile* file : {&headerFile_, &textFile_, &indexFile_}) {
    if (file->IsOpen()) files_.CloseFile(*file);
  }
}

void JamArea::SetAreaPath(const std::string& path) { basePath_ = path; }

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
  EncodeJamSubfieldHead(kind, uint32_t(data.size()), at);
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
  header_.writtenTime = JamTimeFromDateTime(DateTimeOfTexts(dateText_, timeText_));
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
