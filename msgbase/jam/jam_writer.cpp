// The writing side of JamArea: opening and creating a base, the write
// lock, composing and posting a message up to its commit, and the recovery
// of posts cut short. Reading, search, rewrite, delete and last-read
// records are in jam_reader.cpp, the byte layout in jam_records.cpp.
#include "msgbase/jam/jam_area.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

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
  return util::TrimBoth(std::string(util::TrimmedLeft(line.substr(n), ':'))).substr(0, cut);
}

// Whether the header at `offset` of a .JHR of `size` bytes is whole: its
// fixed part carries the signature and it and its subfields lie inside.
bool IsWholeHeader(const JamMessageHeader& header, uint32_t offset, uint32_t size) {
  return header.signature == kJamSignature &&
         uint64_t{offset} + kJamMessageHeaderSize + header.subfieldLength <= size;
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

uint16_t JamArea::OpenBaseFile(SharedFile& file, const char* extension) {
  files_.Assign(file, basePath_ + extension);
  return files_.OpenExisting(file, platform::kOpenReadWrite);
}

uint16_t JamArea::IndexRecords(uint32_t* records) {
  uint32_t size = 0;
  const uint16_t code = files_.Size(indexFile_, &size);
  *records = size / kJamIndexRecordSize;
  return code;
}

uint16_t JamArea::SeekIndexRecord(uint32_t record) {
  return files_.Seek(indexFile_, uint64_t{record} * kJamIndexRecordSize);
}

uint16_t JamArea::OpenArea() {
  lockCount_ = 0;
  uint16_t code = OpenBaseFile(headerFile_, ".JHR");
  if (code == kOk) code = ReadBaseHeader();
  if (code == kOk) code = OpenBaseFile(textFile_, ".JDT");
  if (code == kOk) code = OpenBaseFile(indexFile_, ".JDX");
  indexCount_ = 0;
  readCount_ = 0;
  // A post cut short is rolled back here too, so that readers count right;
  // a lock held by another writer is not waited for: that writer (or the
  // next) rolls back.
  if (code == kOk && files_.LockRegion(headerFile_, 0, 1) == kOk) {
    lockCount_ = 1;
    code = ReadUnderNewLock();
    uint16_t released = EndLock(false);
    if (code == kOk) code = released;
  }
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
  uint16_t code = files_.Seek(headerFile_, 0);
  if (code == kOk) code = files_.Read(headerFile_, bytes, kJamBaseHeaderSize, &done);
  if (code != kOk) return code;
  if (done < kJamBaseHeaderSize) return platform::kReadPastEnd;
  baseHeader_ = DecodeJamBaseHeader(bytes);
  return kOk;
}

uint16_t JamArea::StoreBaseHeader() {
  uint8_t bytes[kJamBaseHeaderSize];
  EncodeJamBaseHeader(baseHeader_, bytes);
  uint16_t code = files_.Seek(headerFile_, 0);
  if (code != kOk) return code;
  return files_.Write(headerFile_, bytes, kJamBaseHeaderSize);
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
  code = ReadUnderNewLock();
  if (code != kOk) {
    files_.UnlockRegion(headerFile_, 0, 1);
    lastError_ = code;
    return false;
  }
  lockCount_ = 1;
  return true;
}

uint16_t JamArea::ReadUnderNewLock() {
  uint16_t code = ReadBaseHeader();
  return code == kOk ? RollBackCutPost() : code;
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
    spillError_ = files_.env().CreateUnique("", &spillFile_.name, &spillFile_.handle);
    if (spillError_ != kOk) return;
  }
  spillError_ = files_.Write(spillFile_, composeBuffer_.data(), kComposeBufferSize);
  if (spillError_ != kOk) return;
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
    AddSubfield(kControlLineField, util::TrimBoth(line));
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

// The text, then the header, then the counters, and last the index record,
// which commits the message: readers find a message through its index
// record only. A failure puts back what this call changed: the appends are
// cut off and the base header is written as it was read under the lock.
// A writer killed before the commit leaves what RollBackCutPost removes.
uint16_t JamArea::StoreUnderLock() {
  appends_.Forget();
  uint16_t code = IndexRecords(&indexRecordsBefore_);
  if (code != kOk) return code;
  header_.messageNumber = baseHeader_.baseNumber + indexRecordsBefore_;
  code = AppendText();
  if (code == kOk) code = AppendHeader();
  if (code != kOk) {
    CutBackAppends();
    return code;
  }
  JamBaseHeader before = baseHeader_;
  ++baseHeader_.activeCount;
  ++baseHeader_.modCounter;
  code = StoreBaseHeader();
  if (code == kOk) code = AppendIndexRecord();
  if (code == kOk) return kOk;
  CutBackAppends();
  baseHeader_ = before;
  StoreBaseHeader();  // it may have been written in part
  return code;
}

// The text starts behind the end of .JDT and behind every range a header
// claims: in a .JDT cut short, new text must not become the tail of an old
// message.
uint16_t JamArea::AppendText() {
  uint32_t size = 0;
  uint32_t start = 0;
  uint16_t code = files_.Size(textFile_, &size);
  if (code == kOk) code = TextStart(size, &start);
  if (code == kOk) code = files_.Seek(textFile_, start);
  if (code != kOk) return code;
  header_.textOffset = start;
  header_.textLength = composedLength_;
  if (spilledLength_ > 0) code = CopySpillFile();
  uint32_t buffered = composedLength_ - spilledLength_;
  if (code == kOk && buffered > 0) {
    code = files_.Write(textFile_, composeBuffer_.data(), buffered);
  }
  return code;
}

// The spilled part of the text, through the read buffer in blocks; the
// text cache is empty afterwards.
uint16_t JamArea::CopySpillFile() {
  readCount_ = 0;
  uint16_t code = files_.Seek(spillFile_, 0);
  for (uint32_t copied = 0; code == kOk && copied < spilledLength_;) {
    uint32_t want = std::min<uint32_t>(kReadBlockSize, spilledLength_ - copied);
    uint32_t got = 0;
    code = files_.Read(spillFile_, readBuffer_.data(), want, &got);
    if (code == kOk && got == 0) code = platform::kReadPastEnd;
    if (code == kOk) code = files_.Write(textFile_, readBuffer_.data(), got);
    copied += got;
  }
  return code;
}

uint16_t JamArea::AppendIndexRecord() {
  uint16_t code = SeekIndexRecord(indexRecordsBefore_);
  if (code != kOk) return code;
  JamIndexRecord record;
  record.toNameCrc = JamNameCrc(toName_);
  record.headerOffset = int32_t(headerSizeBefore_);
  uint8_t bytes[kJamIndexRecordSize];
  EncodeJamIndexRecord(record, bytes);
  appends_.NoteAt(indexFile_, indexRecordsBefore_ * kJamIndexRecordSize);
  return files_.Write(indexFile_, bytes, kJamIndexRecordSize);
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
  uint16_t code = files_.Size(headerFile_, &headerSizeBefore_);
  if (code == kOk) code = files_.Seek(headerFile_, headerSizeBefore_);
  if (code != kOk) return code;
  uint8_t bytes[kJamMessageHeaderSize + kJamSubfieldCapacity];
  EncodeJamMessageHeader(header_, bytes);
  std::memcpy(bytes + kJamMessageHeaderSize, subfields_.data(), header_.subfieldLength);
  appends_.NoteAt(headerFile_, headerSizeBefore_);
  return files_.Write(headerFile_, bytes, kJamMessageHeaderSize + header_.subfieldLength);
}

// The index record first, so that no reader finds a header that is about
// to go; then the header. Text without a reference may stay.
void JamArea::CutBackAppends() {
  if (appends_.IsNoted(indexFile_)) indexCount_ = 0;
  uint16_t code = appends_.CutBack(indexFile_);
  uint16_t cut = appends_.CutBack(headerFile_);
  if (code == kOk) code = cut;
  if (code != kOk) lastError_ = code;
}

// --- Posts cut short

// Under the lock, what a writer killed during a post left behind the last
// committed message: a part of an index record and a part of a header are
// cut off. A whole header of the next number that no index record points
// at stays: it is what a post killed before its commit leaves, but also
// what a .JDX cut short leaves of a stored message, and the two cannot be
// told apart; nothing reads it through the index, and the next header goes
// behind it. Either way the counters the killed post may have raised are
// counted afresh: the one walk over the whole base, taken only after such
// a post. An index record whose header is missing is damage (a .JHR cut
// short) and stays: a restored .JHR brings the header back.
//
// Only the ends of the files are looked at. A post appends its header at
// the end of .JHR and commits with its record at the end of .JDX, so what
// a killed post leaves lies right behind the header of the last committed
// post, which one of the last index records points at. It lies further
// only when another program has since moved an older message's header to
// the end: the header found behind is then of an older number, and it is
// left alone with what follows it.
uint16_t JamArea::RollBackCutPost() {
  bool cut = false;
  bool recount = false;
  uint16_t code = CutPartialIndexRecord(&cut);
  if (code == kOk) code = CheckBehindLastHeader(&cut, &recount);
  if (cut) indexCount_ = 0;
  if (code != kOk || !(cut || recount)) return code;
  uint32_t active = 0;
  code = CountActiveMessages(&active);
  if (code != kOk || active == baseHeader_.activeCount) return code;
  baseHeader_.activeCount = active;
  return StoreBaseHeader();
}

uint16_t JamArea::CutPartialIndexRecord(bool* cut) {
  uint32_t bytes = 0;
  uint16_t code = files_.Size(indexFile_, &bytes);
  if (code != kOk || bytes % kJamIndexRecordSize == 0) return code;
  *cut = true;
  return files_.CutAt(indexFile_, bytes - bytes % kJamIndexRecordSize);
}

uint16_t JamArea::CheckBehindLastHeader(bool* cut, bool* recount) {
  uint32_t size = 0;
  uint32_t records = 0;
  uint16_t code = files_.Size(headerFile_, &size);
  if (code == kOk) code = IndexRecords(&records);
  LastHeader last;
  if (code == kOk) code = FindLastHeader(size, records, &last);
  if (code != kOk || !last.whole) return code;
  Behind what = Behind::kNothing;
  JamMessageHeader next;
  code = WhatLiesBehind(last.end, size, baseHeader_.baseNumber + records, &what, &next);
  if (code != kOk) return code;
  if (what == Behind::kNextHeader) {
    // Only a header that ends the file is what a killed post leaves.
    if (last.end + kJamMessageHeaderSize + next.subfieldLength == size) *recount = true;
    return kOk;
  }
  if (what != Behind::kCutShort) return kOk;
  *cut = true;
  return files_.CutAt(headerFile_, uint32_t(last.end));
}

uint16_t JamArea::FindLastHeader(uint32_t size, uint32_t records, LastHeader* last) {
  int64_t furthest = -1;
  uint16_t code = ForEachIndexRecord(TailStart(records), [&](const JamIndexRecord& r) {
    if (r.headerOffset >= 0 && uint32_t(r.headerOffset) < size) {
      furthest = std::max<int64_t>(furthest, r.headerOffset);
    }
  });
  *last = LastHeader{};
  if (code != kOk || furthest < 0) return code;
  last->offset = furthest;
  code = ReadHeaderIfWhole(uint32_t(furthest), size, &last->header, &last->whole);
  if (code == kOk && last->whole) {
    last->end = uint64_t(furthest) + kJamMessageHeaderSize + last->header.subfieldLength;
  }
  return code;
}

// Behind the last header: a fixed part cut short, or the header of the
// next number with its subfields, as far as they were written.
uint16_t JamArea::WhatLiesBehind(uint64_t end, uint32_t size, uint32_t number, Behind* what,
                                 JamMessageHeader* next) {
  *what = end >= size ? Behind::kNothing : Behind::kCutShort;
  if (end >= size || size - end < kJamMessageHeaderSize) return kOk;
  uint8_t bytes[kJamMessageHeaderSize];
  uint32_t got = 0;
  uint16_t code = files_.Seek(headerFile_, uint32_t(end));
  if (code == kOk) code = files_.Read(headerFile_, bytes, sizeof bytes, &got);
  if (code != kOk) return code;
  *next = DecodeJamMessageHeader(bytes);
  if (got < kJamMessageHeaderSize || next->signature != kJamSignature ||
      next->messageNumber != number || next->subfieldLength >= kJamSubfieldCapacity) {
    *what = Behind::kOther;
  } else if (end + kJamMessageHeaderSize + next->subfieldLength > size) {
    *what = Behind::kCutShort;
  } else {
    *what = Behind::kNextHeader;
  }
  return kOk;
}

// Live index records whose header is there and not deleted.
uint16_t JamArea::CountActiveMessages(uint32_t* active) {
  *active = 0;
  std::vector<uint32_t> live;
  uint16_t code = ForEachIndexRecord(0, [&](const JamIndexRecord& r) {
    if (IsLive(r)) live.push_back(uint32_t(r.headerOffset));
  });
  if (code != kOk) return code;
  return ForEachHeaderAt(std::move(live), kHeaderWindowBytes,
                         [&](const JamMessageHeader& header, bool whole) {
                           if (whole && !(header.attributes & kDeleted)) ++*active;
                         });
}

namespace {

// More text than any message holds: a cut .JDT never loses this much of one
// chain of claimed ranges.
constexpr uint32_t kLostTextLimit = 1u << 20;

// The end of the chain of claimed ranges that starts at or before the end
// of a .JDT of `size` bytes, skipping the ranges of damaged headers (see
// TextStart); `size` when no range reaches past it.
uint32_t EndOfLostChain(std::vector<std::pair<uint32_t, uint32_t>> ranges, uint32_t size) {
  uint32_t start = size;
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 0; i < ranges.size(); ++i) {
    const auto& [from, to] = ranges[i];
    if (to <= size) continue;
    if (from > start) break;
    if (to - size > kLostTextLimit) continue;
    if (i + 1 < ranges.size() && ranges[i + 1].first < to) continue;
    start = std::max(start, to);
  }
  return start;
}

}  // namespace

// Where new text may start: behind the end of .JDT and of every text range
// that reaches past it. Texts are appended one after another, so the ranges
// a .JDT cut short loses form one chain from its end without overlaps; a
// range that starts behind a gap of that chain, overlaps the next one,
// ends past 2^31 (offsets other programs read as negative) or reaches more
// than kLostTextLimit past the end is a damaged header's and claims
// nothing: a garbage length must not make the next post grow the file by
// as much.
//
// Texts are appended in the order of the numbers, so the lost ranges are
// those of the last messages: when one of the last index records' headers
// still has its text whole, the chain lies among those headers. Only a
// .JDT that lost more than their texts (one restored from an old copy)
// needs the walk over every header.
uint16_t JamArea::TextStart(uint32_t size, uint32_t* start) {
  *start = size;
  uint32_t records = 0;
  uint16_t code = IndexRecords(&records);
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  bool keptText = false;
  if (code == kOk) {
    code = ClaimedTextRanges(TailStart(records), kJamMessageHeaderSize, size, &ranges, &keptText);
  }
  if (code == kOk && !keptText && TailStart(records) > 0) {
    code = ClaimedTextRanges(0, kHeaderWindowBytes, size, &ranges, &keptText);
  }
  if (code == kOk) *start = EndOfLostChain(std::move(ranges), size);
  return code;
}

uint16_t JamArea::ClaimedTextRanges(uint32_t first, uint32_t windowBytes, uint32_t size,
                                    std::vector<std::pair<uint32_t, uint32_t>>* ranges,
                                    bool* keptText) {
  ranges->clear();
  *keptText = false;
  std::vector<uint32_t> offsets;
  uint16_t code = ForEachIndexRecord(first, [&](const JamIndexRecord& r) {
    if (r.headerOffset >= 0) offsets.push_back(uint32_t(r.headerOffset));
  });
  if (code != kOk) return code;
  return ForEachHeaderAt(std::move(offsets), windowBytes,
                         [&](const JamMessageHeader& header, bool whole) {
                           const uint64_t end = uint64_t{header.textOffset} + header.textLength;
                           if (!whole) return;
                           if (end <= size) *keptText = true;
                           if (header.textLength > 0 && end <= 0x7FFFFFFFu) {
                             ranges->emplace_back(header.textOffset, uint32_t(end));
                           }
                         });
}

uint16_t JamArea::ReadHeaderIfWhole(uint32_t offset, uint32_t size, JamMessageHeader* header,
                                    bool* whole) {
  *whole = false;
  if (uint64_t{offset} + kJamMessageHeaderSize > size) return kOk;
  const uint16_t code = ReadFixedHeaderAt(offset, header);
  if (code != kOk) return code;
  *whole = IsWholeHeader(*header, offset, size);
  return kOk;
}

// The fixed parts of the headers at the offsets, in the order of the file,
// read through one window, so that a walk over many messages costs a few
// large reads rather than a seek and a read per header (IsWholeHeader
// tells whether each is whole); one that does not fit the file is not
// visited.
uint16_t JamArea::ForEachHeaderAt(
    std::vector<uint32_t> offsets, uint32_t windowBytes,
    const std::function<void(const JamMessageHeader&, bool whole)>& visit) {
  uint32_t size = 0;
  uint16_t code = files_.Size(headerFile_, &size);
  if (code != kOk) return code;
  std::sort(offsets.begin(), offsets.end());
  std::vector<uint8_t> window(windowBytes);
  uint64_t windowStart = 0, windowEnd = 0;
  for (uint32_t offset : offsets) {
    const uint64_t fixedEnd = uint64_t{offset} + kJamMessageHeaderSize;
    if (fixedEnd > size) continue;
    if (offset < windowStart || fixedEnd > windowEnd) {
      uint32_t got = 0;
      code = files_.Seek(headerFile_, offset);
      if (code == kOk) {
        code = files_.Read(headerFile_, window.data(), uint32_t(window.size()), &got);
      }
      if (code == kOk && got < kJamMessageHeaderSize) code = platform::kReadPastEnd;
      if (code != kOk) return code;
      windowStart = offset;
      windowEnd = uint64_t{offset} + got;
    }
    const JamMessageHeader header = DecodeJamMessageHeader(window.data() + (offset - windowStart));
    visit(header, IsWholeHeader(header, offset, size));
  }
  return kOk;
}

// Index records in blocks; nothing depends on the block size but the
// number of reads.
uint16_t JamArea::ForEachIndexRecord(uint32_t first,
                                     const std::function<void(const JamIndexRecord&)>& visit) {
  uint16_t code = SeekIndexRecord(first);
  uint8_t bytes[kIndexWindowSize * kJamIndexRecordSize];
  uint32_t got = sizeof bytes;
  while (code == kOk && got == sizeof bytes) {
    code = files_.Read(indexFile_, bytes, sizeof bytes, &got);
    if (code != kOk) return code;
    for (uint32_t i = 0; i < got / kJamIndexRecordSize; ++i) {
      visit(DecodeJamIndexRecord(bytes + i * kJamIndexRecordSize));
    }
  }
  return code;
}

}  // namespace qv::msgbase
