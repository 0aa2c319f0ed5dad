// Opening, creating and closing an Ezycom area, composing a message and
// posting it: the text and the header appended under the text file's
// lock, then the three shared files of the base.
#include "msgbase/ezycom/ezycom_area.h"

#include <algorithm>
#include <climits>

#include "msgbase/support.h"
#include "util/dates.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using util::GetWord;
using util::PutWord;

namespace {

// The last headers whose claimed text ranges a post looks at (one read).
constexpr uint32_t kClaimWindow = 64;

}  // namespace

EzycomArea::EzycomArea(platform::Env& env) : files_(env) {}

EzycomArea::~EzycomArea() { CloseArea(); }

void EzycomArea::SetAreaPath(const std::string& path) {
  basePath_ = util::WithBackslash(util::Chars(path, 5, static_cast<int>(path.size())));
  int32_t number = util::TextToInt(util::TrimmedRight(util::Chars(path, 1, 4)));
  areaValid_ = number >= 1 && number <= kHighestArea;
  areaNumber_ = areaValid_ ? uint16_t(number) : 0;
  if (!areaValid_) {
    areaDir_.clear();
    headerName_.clear();
    textName_.clear();
    return;
  }
  areaDir_ = basePath_ + "AREA" + util::IntToText((number - 1) / 100 + 1) + "\\";
  std::string digits = util::PadLeftTo(util::IntToText(number), '0', 3);
  headerName_ = areaDir_ + "MsgH" + digits + ".BBS";
  textName_ = areaDir_ + "MsgT" + digits + ".BBS";
}

// A missing file is created with CreateNew, so that one another program
// made in the meantime is never emptied; one that another writer created
// first, between the look and the create, is just as good.
uint16_t EzycomArea::CreateArea(uint16_t, uint16_t) {
  if (!areaValid_) return lastError_ = kBadAreaNumber;
  lastError_ = kOk;
  for (const std::string* name : {&headerName_, &textName_}) {
    if (files_.FilePresent(*name)) continue;
    SharedFile file;
    files_.Assign(file, *name);
    lastError_ = files_.env().CreateNew(*name, &file.handle);
    if (lastError_ == platform::kAccessDenied && files_.FilePresent(*name)) {
      lastError_ = kOk;
      continue;
    }
    if (files_.Noted(lastError_, *name) != kOk) break;
    files_.CloseFile(file);
  }
  if (!files_.FilePresent(basePath_ + kEzycomFastName)) {
    files_.WriteFileStart(basePath_ + kEzycomFastName, nullptr, 0);
  }
  if (!files_.FilePresent(basePath_ + kEzycomExportName)) {
    files_.ExtendFileTo(basePath_ + kEzycomExportName, kExportFlagsSize);
  }
  if (!files_.FilePresent(basePath_ + kEzycomCountName)) {
    files_.ExtendFileTo(basePath_ + kEzycomCountName, kCountersSize);
  }
  return lastError_;
}

bool EzycomArea::AreaExists() { return areaValid_ && files_.FilePresent(headerName_); }

uint16_t EzycomArea::OpenArea() {
  if (!areaValid_) return lastError_ = kBadAreaNumber;
  CloseArea();
  // Another writer may be creating the area right now: an area without a
  // message whose text file is not there yet is completed here as well. A
  // text file missing behind stored headers is damage, and stays refused.
  const bool noHeaders = !files_.FilePresent(headerName_);
  const bool unfinished = files_.FileSizeByName(headerName_) == 0 && !files_.FilePresent(textName_);
  if (noHeaders || unfinished) CreateArea(0, 0);
  files_.Assign(headerFile_, headerName_);
  files_.Assign(textReadFile_, textName_);
  files_.Assign(textAppendFile_, textName_);
  lastError_ = kOk;
  lastError_ = files_.OpenExisting(headerFile_, platform::kOpenReadWrite);
  if (lastError_ == kOk) lastError_ = files_.OpenExisting(textReadFile_, platform::kOpenRead);
  if (lastError_ != kOk) CloseArea();
  return lastError_;
}

uint16_t EzycomArea::CloseArea() {
  for (SharedFile* file : {&headerFile_, &textReadFile_, &textAppendFile_}) {
    if (file->IsOpen()) files_.CloseFile(*file);
  }
  return kOk;
}

void EzycomArea::SetFromName(const std::string& name) {
  header_.fromName = name.substr(0, kEzycomNameCapacity);
}

void EzycomArea::SetToName(const std::string& name) {
  header_.toName = name.substr(0, kEzycomNameCapacity);
}

void EzycomArea::SetSubject(const std::string& subject) {
  header_.subject = subject.substr(0, kEzycomSubjectCapacity);
}

void EzycomArea::SetDate(const std::string& date) { dateText_ = date.substr(0, 8); }

void EzycomArea::SetTime(const std::string& time) { timeText_ = time.substr(0, 5); }

void EzycomArea::StartNewMessage() {
  textBuffer_.fill(0);
  header_ = EzycomHeader{};
  textPos_ = 0;
}

void EzycomArea::AddChar(char c) {
  if (textPos_ >= kTextBufferSize - 2) return;  // room for CR and NUL
  StoreChar(c);
}

void EzycomArea::StoreChar(char c) {
  if (textPos_ < 0 || textPos_ >= kTextBufferSize) return;
  if (c == kCarriageReturn) {
    lastWasCR_ = true;
  } else if (c != 10) {
    lastWasCR_ = false;
  }
  textBuffer_[size_t(textPos_++)] = uint8_t(c);
}

bool EzycomArea::IsExportPending() {
  if (mailType_ == kMailEcho) return header_.attributes & kEchoExportPending;
  if (mailType_ == kMailNet) return header_.attributes & kNetExportPending;
  return false;
}

void EzycomArea::SetExportPending(bool on) {
  if (mailType_ == kMailEcho) SetBit(header_.attributes, kEchoExportPending, on);
  if (mailType_ == kMailNet) SetBit(header_.attributes, kNetExportPending, on);
}

int32_t EzycomArea::PostStamp() {
  util::PackedStamp now = 0;
  if (dateText_.empty() || timeText_.empty()) now = util::PackedNow(files_.env());
  std::string date = dateText_.empty() ? PackedToDateText(now) : dateText_;
  std::string time = timeText_.empty() ? PackedToTimeText(now) : timeText_;
  return util::PackStamp(DateTimeOfTexts(date, time));
}

uint16_t EzycomArea::WriteMessage() {
  if (!areaValid_) return lastError_ = kBadAreaNumber;
  if (!headerFile_.IsOpen()) return lastError_ = platform::kFileNotOpen;
  textPos_ = std::min(textPos_, kTextBufferSize - 2);  // SetTextPosition
  if (!lastWasCR_) StoreChar(kCarriageReturn);
  StoreChar(0);
  header_.postStamp = PostStamp();
  header_.receivedStamp = header_.postStamp;
  header_.textLength = textPos_;

  // Deny-write keeps other DOS programs out while the text is appended;
  // Linux does not enforce it, so the lock on the whole file does that
  // among the writers that lock.
  lastError_ = files_.OpenExisting(textAppendFile_, platform::kOpenReadWriteDenyWrite);
  if (lastError_ != kOk) return lastError_;
  lastError_ = files_.LockRegionRetry(textAppendFile_, 0, platform::kWholeFile);
  if (lastError_ != kOk) {
    files_.CloseFile(textAppendFile_);
    return lastError_;
  }
  lastError_ = AppendTextAndHeader();
  if (lastError_ == kOk) UpdateSharedFiles();
  files_.UnlockRegion(textAppendFile_, 0, platform::kWholeFile);
  uint16_t closed = files_.CloseFile(textAppendFile_);
  if (lastError_ == kOk) lastError_ = closed;
  return lastError_;
}

// The text goes behind the end of the text file and behind every range
// one of the last headers claims, so that in a text file cut short the new
// text never becomes part of an older message. The header goes behind the
// last whole record, so that a record cut short earlier is overwritten; a
// record that cannot be written whole is cut off again, so that later
// records stay aligned.
uint16_t EzycomArea::AppendTextAndHeader() {
  uint32_t headerSize = 0;
  uint32_t textSize = 0;
  uint32_t claimedEnd = 0;
  uint16_t code = files_.Size(headerFile_, &headerSize);
  const uint32_t records = headerSize / kEzycomHeaderSize;
  const uint32_t recordsEnd = records * kEzycomHeaderSize;
  if (code == kOk) code = files_.Size(textAppendFile_, &textSize);
  if (code == kOk) code = FindClaimedTextEnd(records, &claimedEnd);
  header_.textStart = int32_t(std::max(textSize, claimedEnd));
  if (code == kOk) code = files_.Seek(textAppendFile_, uint32_t(header_.textStart));
  if (code != kOk) return code;
  code = files_.Write(textAppendFile_, textBuffer_.data(), uint32_t(textPos_));
  if (code != kOk) return code;
  code = files_.Seek(headerFile_, recordsEnd);
  if (code != kOk) return code;
  uint8_t bytes[kEzycomHeaderSize];
  EncodeEzycomHeader(header_, bytes);
  code = files_.Write(headerFile_, bytes, kEzycomHeaderSize);
  if (code != kOk) {
    files_.CutAt(headerFile_, recordsEnd);
    return code;
  }
  currentNumber_ = int32_t(records + 1);
  return kOk;
}

// Only the last kClaimWindow headers are read, whatever the size of the
// base. Below them no claim can reach past the end of the text file:
// - A post of this system killed at any write leaves none: its text is
//   written whole before its header, so a header on disk always has its
//   text (a header cut short is no record and the next post overwrites
//   it; text without a header only moves the end of the file).
// - A post of another program that wrote its header before its text and
//   died leaves one, in the header it appended last. The next post of
//   this system finds it among the last headers and puts its text behind
//   it, unless 64 posts of programs that do not look at claims came first.
// - A text file cut short: every writer appends texts in header order,
//   so the highest claim of the base is among the last headers.
// A range that does not fit a signed 32-bit offset is a damaged header
// that no reader can follow; it claims nothing.
uint16_t EzycomArea::FindClaimedTextEnd(uint32_t records, uint32_t* end) {
  *end = 0;
  const uint32_t first = records - std::min(records, kClaimWindow);
  uint16_t code = files_.Seek(headerFile_, first * kEzycomHeaderSize);
  if (code != kOk) return code;
  uint8_t bytes[kClaimWindow * kEzycomHeaderSize];
  uint32_t done = 0;
  code = files_.Read(headerFile_, bytes, (records - first) * kEzycomHeaderSize, &done);
  if (code != kOk) return code;
  for (uint32_t i = 0; i < done / kEzycomHeaderSize; ++i) {
    const EzycomHeader header = DecodeEzycomHeader(bytes + i * kEzycomHeaderSize);
    int64_t start = header.textStart;
    int64_t claimEnd = start + header.textLength;
    if (start >= 0 && claimEnd > start && claimEnd <= INT32_MAX) {
      *end = std::max(*end, uint32_t(claimEnd));
    }
  }
  return kOk;
}

void EzycomArea::UpdateSharedFiles() {
  if (!IsReceived()) AddFastEntry();
  if (IsExportPending()) SetExportFlag();
  RaiseCounter();
}

// Appended behind the last whole entry; an entry that cannot be written
// whole is cut off again. The file is shared by every area of the base, so
// it is locked from counting the entries to writing the new one: two
// posters into different areas would otherwise write the same slot.
void EzycomArea::AddFastEntry() {
  SharedFile file;
  files_.Assign(file, basePath_ + kEzycomFastName);
  if (files_.OpenExisting(file, platform::kOpenReadWrite) != kOk) return;
  if (files_.LockRegionRetry(file, 0, platform::kWholeFile) != kOk) {
    files_.CloseFile(file);
    return;
  }
  uint32_t size = 0;
  const bool sized = files_.Size(file, &size) == kOk;
  const uint32_t entriesEnd = size / kEzycomFastEntrySize * kEzycomFastEntrySize;
  if (sized && files_.Seek(file, entriesEnd) == kOk) {
    EzycomFastEntry entry{EzycomNameCrc(header_.toName), areaNumber_,
                          uint16_t(currentNumber_)};
    uint8_t bytes[kEzycomFastEntrySize];
    EncodeEzycomFastEntry(entry, bytes);
    if (files_.Write(file, bytes, kEzycomFastEntrySize) != kOk) {
      files_.CutAt(file, entriesEnd);
    }
  }
  files_.UnlockRegion(file, 0, platform::kWholeFile);
  files_.CloseFile(file);
}

void EzycomArea::SetExportFlag() {
  SharedFile file;
  files_.Assign(file, basePath_ + kEzycomExportName);
  if (files_.OpenExisting(file, platform::kOpenReadWrite) != kOk) return;
  const uint8_t flag = 1;
  if (files_.Seek(file, areaNumber_ - 1u) == kOk) files_.Write(file, &flag, 1);
  files_.CloseFile(file);
}

void EzycomArea::RaiseCounter() {
  SharedFile file;
  files_.Assign(file, basePath_ + kEzycomCountName);
  if (files_.OpenExisting(file, platform::kOpenReadWrite) != kOk) return;
  uint8_t bytes[kCounterSize] = {0, 0};
  uint32_t done = 0;
  const uint32_t offset = (areaNumber_ - 1u) * kCounterSize;
  if (files_.Seek(file, offset) == kOk &&
      files_.Read(file, bytes, kCounterSize, &done) == kOk) {
    if (done < kCounterSize) bytes[0] = bytes[1] = 0;  // past the end: no count yet
    PutWord(bytes, uint16_t(GetWord(bytes) + 1));
    if (files_.Seek(file, offset) == kOk) files_.Write(file, bytes, kCounterSize);
  }
  files_.CloseFile(file);
}

}  // namespace qv::msgbase
