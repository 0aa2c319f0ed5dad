/*
 * Stores and reads the messages of an Ezycom area, whose fixed-size headers and texts lie in two
 * files beside files shared by the areas of a base. SetAreaPath derives the names and OpenArea
 * opens the files; from then on currentNumber_, header_ and textBuffer_ hold the one message at
 * hand, read or composed. Reading goes from a seek through ReadHeader to GetChar. Writing goes
 * from StartNewMessage through the setters and AddChar to WriteMessage, which appends the text,
 * then the header, then updates the shared files. A message's number is its header's place,
 * counted from 1.
 */
#include "msgbase/ezycom/ezycom_area.h"

#include <algorithm>
#include <climits>

#include "msgbase/support.h"
#include "util/dates.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using util::GetLong;
using util::GetText;
using util::GetWord;
using util::PutLong;
using util::PutText;
using util::PutWord;

namespace {

// Header field offsets.
constexpr size_t kReplyToAt = 0;
constexpr size_t kFirstReplyAt = 2;
constexpr size_t kTextStartAt = 4;
constexpr size_t kTextLengthAt = 8;
constexpr size_t kDestAddressAt = 12;
constexpr size_t kOrigAddressAt = 20;
constexpr size_t kCostAt = 28;
constexpr size_t kAttributesAt = 30;
constexpr size_t kNetAttributesAt = 31;
constexpr size_t kExtraAttributesAt = 32;
constexpr size_t kPostStampAt = 33;
constexpr size_t kReceivedStampAt = 37;
constexpr size_t kToNameAt = 41;
constexpr size_t kFromNameAt = 77;
constexpr size_t kSubjectAt = 113;
// The text fields close the record without gaps, each taking one byte more than its capacity:
// names of 35 characters take 36 bytes, so 41 leads to 77 and 77 to 113.
static_assert(kSubjectAt + 1 + kEzycomSubjectCapacity == kEzycomHeaderSize);
static_assert(kFromNameAt + 1 + kEzycomNameCapacity == kSubjectAt);
static_assert(kToNameAt + 1 + kEzycomNameCapacity == kFromNameAt);

// Recipient entry offsets.
constexpr size_t kFastCrcAt = 0;
constexpr size_t kFastAreaAt = 4;
constexpr size_t kFastNumberAt = 6;
static_assert(kFastNumberAt + 2 == kEzycomFastEntrySize);

constexpr char kFastName[] = "MsgFast.Bbs";
constexpr char kExportName[] = "MsgExprt.Bbs";
constexpr char kCountName[] = "MsgCount.Bbs";
constexpr char kLastReadName[] = "LastComb.Bbs";

// The whole text file, as far as a 32-bit offset reaches.

// Headers read at a time when the claimed text ranges are looked at.
constexpr uint32_t kHeaderBlock = 64;

}  // namespace

void EncodeEzycomHeader(const EzycomHeader& header, uint8_t* bytes) {
  PutWord(bytes + kReplyToAt, header.replyTo);
  PutWord(bytes + kFirstReplyAt, header.firstReply);
  PutLong(bytes + kTextStartAt, uint32_t(header.textStart));
  PutLong(bytes + kTextLengthAt, uint32_t(header.textLength));
  PutAddress(bytes + kDestAddressAt, header.destAddress);
  PutAddress(bytes + kOrigAddressAt, header.origAddress);
  PutWord(bytes + kCostAt, header.cost);
  bytes[kAttributesAt] = header.attributes;
  bytes[kNetAttributesAt] = header.netAttributes;
  bytes[kExtraAttributesAt] = header.extraAttributes;
  PutLong(bytes + kPostStampAt, uint32_t(header.postStamp));
  PutLong(bytes + kReceivedStampAt, uint32_t(header.receivedStamp));
  PutText(bytes + kToNameAt, kEzycomNameCapacity, header.toName);
  PutText(bytes + kFromNameAt, kEzycomNameCapacity, header.fromName);
  PutText(bytes + kSubjectAt, kEzycomSubjectCapacity, header.subject);
}

// Offsets and lengths are taken as signed, so that a damaged value such as 0xFFFFFFFF turns into
// -1, which RewindText and FindClaimedTextEnd can tell from a usable one.
EzycomHeader DecodeEzycomHeader(const uint8_t* bytes) {
  EzycomHeader header;
  header.replyTo = GetWord(bytes + kReplyToAt);
  header.firstReply = GetWord(bytes + kFirstReplyAt);
  header.textStart = int32_t(GetLong(bytes + kTextStartAt));
  header.textLength = int32_t(GetLong(bytes + kTextLengthAt));
  header.destAddress = GetAddress(bytes + kDestAddressAt);
  header.origAddress = GetAddress(bytes + kOrigAddressAt);
  header.cost = GetWord(bytes + kCostAt);
  header.attributes = bytes[kAttributesAt];
  header.netAttributes = bytes[kNetAttributesAt];
  header.extraAttributes = bytes[kExtraAttributesAt];
  header.postStamp = int32_t(GetLong(bytes + kPostStampAt));
  header.receivedStamp = int32_t(GetLong(bytes + kReceivedStampAt));
  header.toName = GetText(bytes + kToNameAt, kEzycomNameCapacity);
  header.fromName = GetText(bytes + kFromNameAt, kEzycomNameCapacity);
  header.subject = GetText(bytes + kSubjectAt, kEzycomSubjectCapacity);
  return header;
}

void EncodeEzycomFastEntry(const EzycomFastEntry& entry, uint8_t* bytes) {
  PutLong(bytes + kFastCrcAt, entry.toNameCrc);
  PutWord(bytes + kFastAreaAt, entry.areaNumber);
  PutWord(bytes + kFastNumberAt, entry.msgNumber);
}

// The name is upper-cased first, so that the same recipient gives the same value however the name
// is typed. The result is not inverted at the end; an empty name gives 0xFFFFFFFF.
uint32_t EzycomNameCrc(const std::string& name) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : util::UpperCase(name)) crc = UpdateCrc32(uint8_t(c), crc);
  return crc;
}

// --- EzycomArea

EzycomArea::EzycomArea(platform::Env& env) : files_(env) {}

EzycomArea::~EzycomArea() { CloseArea(); }

// The first four characters hold the area number, the path of the base starts at the fifth. "12
// C:\MSG" gives area 12 with its headers in C:\MSG\AREA1\MsgH012.BBS. A number out of range leaves
// the names empty, and areaValid_ makes creating, opening and writing answer kBadAreaNumber.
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
  // A directory holds a hundred areas: 1 to 100 lie in AREA1, 101 starts AREA2. Without the "- 1"
  // area 100 would land in AREA2.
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
    files_.AssignChecked(file, *name);
    lastError_ = files_.env().CreateNew(*name, &file.handle);
    if (lastError_ == platform::kAccessDenied && files_.FilePresent(*name)) {
      lastError_ = kOk;
      continue;
    }
    if (files_.Noted(lastError_, *name) != kOk) break;
    files_.CloseFile(file);
  }
  // The files shared by the areas are made only when missing, so that the entries, flags and
  // counts of other areas survive. Their outcome does not enter lastError_, which speaks of the
  // header and text files alone.
  if (!files_.FilePresent(basePath_ + kFastName)) {
    files_.WriteFileStart(basePath_ + kFastName, nullptr, 0);
  }
  if (!files_.FilePresent(basePath_ + kExportName)) {
    files_.ExtendFileTo(basePath_ + kExportName, kExportFlagsSize);
  }
  if (!files_.FilePresent(basePath_ + kCountName)) {
    files_.ExtendFileTo(basePath_ + kCountName, kCountersSize);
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
  // The code of CreateArea is not looked at here; whether the area can be used is decided by the
  // two opens below.
  if (noHeaders || unfinished) CreateArea(0, 0);
  files_.AssignChecked(headerFile_, headerName_);
  files_.AssignChecked(textReadFile_, textName_);
  // The append file only gets its name here; WriteMessage opens and closes it for each message, so
  // that other writers are kept out no longer than one append takes.
  files_.AssignChecked(textAppendFile_, textName_);
  lastError_ = kOk;
  // The second argument is the record size in which later seeks and counts are made: whole headers
  // in this file, single bytes in the text files. A message's record is therefore its number less
  // one.
  if (!files_.OpenExistingRetry(headerFile_, kEzycomHeaderSize, platform::kOpenReadWrite)) {
    lastError_ = files_.LastFileError();
  }
  if (lastError_ == kOk) {
    if (!files_.OpenExistingRetry(textReadFile_, 1, platform::kOpenRead)) {
      lastError_ = files_.LastFileError();
    }
  }
  // Closes the header file again when only the text file failed to open. CloseArea does not touch
  // lastError_, so the code of the failed open is what the caller gets.
  if (lastError_ != kOk) CloseArea();
  return lastError_;
}

// Files that are not open are passed over, so the call can be repeated, as OpenArea and the
// destructor do.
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

// An empty date or time makes PostStamp take that half from the clock. StartNewMessage does not
// clear either text, so both are to be set for each message.
void EzycomArea::SetDate(const std::string& date) { dateText_ = date.substr(0, 8); }

void EzycomArea::SetTime(const std::string& time) { timeText_ = time.substr(0, 5); }

// Blanks the whole header, so names, subject and attributes must be set after this call; anything
// set before it is lost.
void EzycomArea::StartNewMessage() {
  textBuffer_.fill(0);
  header_ = EzycomHeader{};
  textPos_ = 0;
}

// Characters beyond the limit are dropped without a code. The last one accepted goes to
// kTextBufferSize - 3, which leaves the two final places to the ending WriteMessage adds.
void EzycomArea::AddChar(char c) {
  if (textPos_ >= kTextBufferSize - 2) return;  // room for CR and NUL
  StoreChar(c);
}

void EzycomArea::StoreChar(char c) {
  if (textPos_ < 0 || textPos_ >= kTextBufferSize) return;
  // A line feed is stored but leaves lastWasCR_ as it is, so a text ending in CR LF counts as
  // ended and WriteMessage adds no second CR.
  if (c == kCarriageReturn) {
    lastWasCR_ = true;
  } else if (c != 10) {
    lastWasCR_ = false;
  }
  textBuffer_[size_t(textPos_++)] = uint8_t(c);
}

// The clock is read once for both halves, so that a missing date and a missing time come from the
// same moment; with both texts given it is not read at all.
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
  // SetTextPosition allows a position up to kTextBufferSize, where StoreChar would drop both
  // ending characters. After the clamp, CR and NUL always have room.
  textPos_ = std::min(textPos_, kTextBufferSize - 2);  // SetTextPosition
  if (!lastWasCR_) StoreChar(kCarriageReturn);
  StoreChar(0);
  header_.postStamp = PostStamp();
  header_.receivedStamp = header_.postStamp;
  // Taken after the ending is stored, so the length includes it: "Hi" is kept as H, i, CR, NUL
  // with a length of 4.
  header_.textLength = textPos_;

  // Deny-write keeps other DOS programs out while the text is appended;
  // Linux does not enforce it, so the lock on the whole file does that
  // among the writers that lock.
  if (!files_.OpenExistingRetry(textAppendFile_, 1, platform::kOpenReadWriteDenyWrite)) {
    return lastError_ = files_.LastFileError();
  }
  lastError_ = files_.LockRegionRetry(textAppendFile_, 0, platform::kWholeFile);
  if (lastError_ != kOk) {
    files_.CloseFile(textAppendFile_);
    return lastError_;
  }
  lastError_ = AppendTextAndHeader();
  // Must follow the append, which sets the currentNumber_ that goes into the recipient entry. The
  // message is already stored at this point, so a shared file that cannot be updated does not
  // change lastError_.
  if (lastError_ == kOk) UpdateSharedFiles();
  files_.UnlockRegion(textAppendFile_, 0, platform::kWholeFile);
  uint16_t closed = files_.CloseFile(textAppendFile_);
  // The code of closing counts only when nothing failed before it, so that the first failure is
  // the one reported.
  if (lastError_ == kOk) lastError_ = closed;
  return lastError_;
}

// The text goes behind the end of the text file and behind every range a
// header claims, so that in a text file cut short the new text never
// becomes part of an older message. The header goes behind the last whole
// record, so that a record cut short earlier is overwritten; a record that
// cannot be written whole is cut off again, so that later records stay
// aligned.
uint16_t EzycomArea::AppendTextAndHeader() {
  uint32_t records = 0;
  uint32_t textSize = 0;
  uint32_t claimedEnd = 0;
  // Counted while WriteMessage holds the lock on the text file, so that two locking writers do not
  // arrive at the same record and give two messages one number.
  uint16_t code = files_.FileRecords(headerFile_, &records);
  if (code == kOk) code = files_.FileRecords(textAppendFile_, &textSize);
  if (code == kOk) code = FindClaimedTextEnd(records, &claimedEnd);
  // With 500 bytes in the text file and an older header claiming up to 800, the new text starts at
  // 800; with 900 bytes in the file it starts at 900.
  header_.textStart = int32_t(std::max(textSize, claimedEnd));
  if (code == kOk) code = files_.SeekFile(textAppendFile_, uint32_t(header_.textStart));
  if (code != kOk) return code;
  if (!files_.WriteBlockRetry(textAppendFile_, textBuffer_.data(),
                              uint32_t(textPos_))) {
    return files_.LastFileError();
  }
  // The header is written after the text because it is what makes the message exist for readers.
  // If the text fails, no header points at the partial bytes.
  code = files_.SeekFile(headerFile_, records);
  if (code != kOk) return code;
  uint8_t bytes[kEzycomHeaderSize];
  EncodeEzycomHeader(header_, bytes);
  if (!files_.WriteBlockRetry(headerFile_, bytes, 1)) {
    // The code is taken before the clean-up makes further file calls, so that the caller learns
    // why the write failed. The seek is needed because the truncation cuts at the current
    // position.
    code = files_.LastFileError();
    if (files_.SeekFile(headerFile_, records) == kOk) {
      files_.TruncateFile(headerFile_);
    }
    return code;
  }
  currentNumber_ = int32_t(records + 1);
  return kOk;
}

// A range that does not fit a signed 32-bit offset is a damaged header
// that no reader can follow; it claims nothing.
uint16_t EzycomArea::FindClaimedTextEnd(uint32_t records, uint32_t* end) {
  *end = 0;
  uint8_t bytes[kHeaderBlock * kEzycomHeaderSize];
  // Reads the headers in blocks to save calls: 150 records take reads of 64, 64 and 22. The
  // smaller last count also keeps the read within the records counted by the caller.
  for (uint32_t at = 0; at < records; at += kHeaderBlock) {
    uint16_t code = files_.SeekFile(headerFile_, at);
    if (code != kOk) return code;
    uint32_t done = 0;
    if (!files_.ReadBlockRetry(headerFile_, bytes, std::min(kHeaderBlock, records - at),
                               &done)) {
      return files_.LastFileError();
    }
    for (uint32_t i = 0; i < done; ++i) {
      const uint8_t* header = bytes + i * kEzycomHeaderSize;
      // The sum is formed in 64 bits, where it cannot overflow: start 2147483000 with length 1000
      // ends at 2147484000, above INT32_MAX, and is ignored. Zero and negative lengths fail the
      // test claimEnd > start.
      int64_t start = int32_t(GetLong(header + kTextStartAt));
      int64_t claimEnd = start + int32_t(GetLong(header + kTextLengthAt));
      if (start >= 0 && claimEnd > start && claimEnd <= INT32_MAX) {
        *end = std::max(*end, uint32_t(claimEnd));
      }
    }
    // Nothing read means that the file now ends before the counted records, so later blocks would
    // give nothing either.
    if (done == 0) break;
  }
  return kOk;
}

// Runs under the text file's lock. A message already marked received needs no recipient entry, and
// the export flag is raised only for a message that waits for export.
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
  files_.AssignChecked(file, basePath_ + kFastName);
  // When the file cannot be opened or locked the entry is left out, and the message stays stored
  // without it.
  if (!files_.OpenExistingRetry(file, kEzycomFastEntrySize, platform::kOpenReadWrite)) return;
  if (files_.LockRegionRetry(file, 0, platform::kWholeFile) != kOk) {
    files_.CloseFile(file);
    return;
  }
  uint32_t entries = 0;
  // Seeking to the count places the entry after the last one: with 10 entries of 8 bytes it is
  // written at byte 80.
  if (files_.FileRecords(file, &entries) == kOk &&
      files_.SeekFile(file, entries) == kOk) {
    EzycomFastEntry entry{EzycomNameCrc(header_.toName), areaNumber_,
                          uint16_t(currentNumber_)};
    uint8_t bytes[kEzycomFastEntrySize];
    EncodeEzycomFastEntry(entry, bytes);
    if (!files_.WriteBlockRetry(file, bytes, 1) &&
        files_.SeekFile(file, entries) == kOk) {
      files_.TruncateFile(file);
    }
  }
  files_.UnlockRegion(file, 0, platform::kWholeFile);
  files_.CloseFile(file);
}

// The file holds one byte for each area, area 12 at byte 11. The flag is written without reading
// it first, since setting it twice gives the same result.
void EzycomArea::SetExportFlag() {
  SharedFile file;
  files_.AssignChecked(file, basePath_ + kExportName);
  if (!files_.OpenExistingRetry(file, 1, platform::kOpenReadWrite)) return;
  const uint8_t flag = 1;
  if (files_.SeekFile(file, areaNumber_ - 1u) == kOk) {
    files_.WriteBlockRetry(file, &flag, 1);
  }
  files_.CloseFile(file);
}

// One 16-bit count for each area, area 12 in record 11, at byte 22. The file is not locked itself:
// writers into the same area are held apart by the text file's lock, and other areas use other
// words. The count wraps from 65535 to 0.
void EzycomArea::RaiseCounter() {
  SharedFile file;
  files_.AssignChecked(file, basePath_ + kCountName);
  if (!files_.OpenExistingRetry(file, 2, platform::kOpenReadWrite)) return;
  uint8_t bytes[2] = {0, 0};
  uint32_t done = 0;
  if (files_.SeekFile(file, areaNumber_ - 1u) == kOk &&
      files_.ReadBlockRetry(file, bytes, 1, &done)) {
    if (done == 0) bytes[0] = bytes[1] = 0;  // past the end: no count yet
    PutWord(bytes, uint16_t(GetWord(bytes) + 1));
    // The read moved the position on to the next area's word, so it has to be set back before
    // writing.
    if (files_.SeekFile(file, areaNumber_ - 1u) == kOk) {
      files_.WriteBlockRetry(file, bytes, 1);
    }
  }
  files_.CloseFile(file);
}

// Asked of the file at each call, so that messages other programs append while the area is open
// are seen.
uint32_t EzycomArea::HeaderRecords() {
  uint32_t records = 0;
  files_.FileRecords(headerFile_, &records);
  return records;
}

void EzycomArea::ReadHeader() {
  if (LoadHeader()) RewindText();
}

// Reads the header without the text, which lets FindNextForUser pass over messages cheaply. On
// failure header_ keeps its former content; true means that it belongs to currentNumber_.
bool EzycomArea::LoadHeader() {
  if (!IsMessage(currentNumber_)) return false;
  lineWrapped_ = false;
  endOfText_ = false;
  lastError_ = files_.SeekFile(headerFile_, uint32_t(currentNumber_ - 1));
  if (lastError_ != kOk) return false;
  uint8_t bytes[kEzycomHeaderSize] = {};
  uint32_t done = 0;
  if (!files_.ReadBlockRetry(headerFile_, bytes, 1, &done)) {
    lastError_ = files_.LastFileError();
    return false;
  }
  // A read can succeed and still bring no record, when the file has become shorter; that is
  // reported as an error of its own.
  if (done != 1) {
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
  lastError_ = files_.FileRecords(textReadFile_, &textSize);
  if (lastError_ != kOk) return;
  // A start equal to the file size is accepted and gives an empty text; only a start beyond the
  // end is refused.
  if (header_.textStart < 0 || uint32_t(header_.textStart) > textSize) {
    lastError_ = kTextOutOfRange;
    return;
  }
  lastError_ = files_.SeekFile(textReadFile_, uint32_t(header_.textStart));
  if (lastError_ != kOk) return;
  // A negative length reads nothing and an excessive one is cut to kTextReadLimit. If the file
  // ends sooner, the rest of the buffer stays zero and GetChar stops there.
  int32_t count = std::clamp(header_.textLength, 0, kTextReadLimit);
  uint32_t done = 0;
  if (!files_.ReadBlockRetry(textReadFile_, textBuffer_.data(),
                             uint32_t(count), &done)) {
    lastError_ = files_.LastFileError();
  }
}

// The text ends at the header's length, at the read limit or at the first NUL, whichever comes
// first. The end is noticed only by the call that finds nothing: for "Hi" with its CR and NUL, the
// fourth call returns 0 and sets endOfText_.
char EzycomArea::GetChar() {
  if (textPos_ >= 0 && textPos_ < header_.textLength &&
      textPos_ < kTextReadLimit && textBuffer_[size_t(textPos_)] != 0) {
    return char(textBuffer_[size_t(textPos_++)]);
  }
  endOfText_ = true;
  return 0;
}

// The upper limit is one past the last character, so StoreChar and WriteMessage check the position
// again before storing.
void EzycomArea::SetTextPosition(int32_t position) {
  textPos_ = std::clamp(position, 0, kTextBufferSize);
}

std::string EzycomArea::GetDate() { return PackedToDateText(header_.postStamp); }

std::string EzycomArea::GetTime() {
  return PackedToTimeText(header_.postStamp).substr(0, 5);
}

// Echo mail and netmail use different bits of the attributes, so the mail type has to be set
// before the flag is set or asked. With any other type nothing is pending and SetExportPending has
// no effect.
bool EzycomArea::IsExportPending() {
  if (mailType_ == kMailEcho) return header_.attributes & kEchoExportPending;
  if (mailType_ == kMailNet) return header_.attributes & kNetExportPending;
  return false;
}

void EzycomArea::SetExportPending(bool on) {
  if (mailType_ == kMailEcho) SetBit(header_.attributes, kEchoExportPending, on);
  if (mailType_ == kMailNet) SetBit(header_.attributes, kNetExportPending, on);
}

// Stands one before n and lets SeekNext take the step: SeekFirst(5) sets 4 and tries 5. Values
// below 1 count as 1.
void EzycomArea::SeekFirst(int32_t n) {
  currentNumber_ = std::max(n, 1) - 1;
  SeekNext();
}

void EzycomArea::SeekNext() {
  // Widened to 64 bits so that the step cannot overflow. When there is no next message,
  // currentNumber_ stays: at 10 of 10 it remains 10 with seekFound_ false.
  int64_t next = std::max(currentNumber_, 0) + int64_t{1};
  seekFound_ = next <= int64_t{HeaderRecords()};
  if (seekFound_) currentNumber_ = int32_t(next);
}

void EzycomArea::SeekPrior() {
  // Stops at 0, the place before the first message, from which SeekNext goes to message 1.
  if (currentNumber_ > 0) --currentNumber_;
  seekFound_ = IsMessage(currentNumber_);
}

// Both names are cut to the length a header can hold, as a longer one would never equal the stored
// name, and upper-cased once for the whole search.
void EzycomArea::FindFirstForUser(const std::string& name,
                                  const std::string& alias) {
  searchName_ = util::UpperCase(name.substr(0, kEzycomNameCapacity));
  searchAlias_ = util::UpperCase(alias.substr(0, kEzycomNameCapacity));
  currentNumber_ = 0;
  FindNextForUser();
}

void EzycomArea::FindNextForUser() {
  // The top is fixed before the loop, so that messages arriving meanwhile do not prolong the
  // search. Unreadable headers, other recipients and messages already received are passed over;
  // the text is read only for a match.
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

// Works by file name, so the area need not be open. The division drops a record cut short at the
// end, and a negative size counts as no messages.
int32_t EzycomArea::GetHighestNumber() {
  int32_t size = files_.FileSizeByName(headerName_);
  return size < 0 ? 0 : size / int32_t(kEzycomHeaderSize);
}

// Writes all of header_ into the record of currentNumber_, so the header must have been read for
// that number. After a seek alone, another message's header would be written over this one.
void EzycomArea::RewriteHeader() {
  if (!IsMessage(currentNumber_)) return;
  lastError_ = files_.SeekFile(headerFile_, uint32_t(currentNumber_ - 1));
  if (lastError_ != kOk) return;
  uint8_t bytes[kEzycomHeaderSize];
  EncodeEzycomHeader(header_, bytes);
  if (!files_.WriteBlockRetry(headerFile_, bytes, 1)) {
    lastError_ = files_.LastFileError();
  }
}

// Only marks the header; record and text stay in place, so the numbers of later messages do not
// shift and GetMessageCount still includes this one.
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
  // Each user has a block of userRecordSize_ bytes with one word for each area, and one more word
  // is stepped over for every 16 areas: area 1 is at byte 2 of the block, area 16 at 32, area 17
  // at 36.
  uint64_t at = uint64_t(userIndex) * userRecordSize_ +
                2u * ((areaNumber_ - 1u) / 16 + areaNumber_);
  // The word takes two bytes, so the highest offset accepted is 0xFFFFFFFE, whose second byte is
  // the last that 32 bits can address.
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
  // The file holds the number plus one, as SetLastRead writes it: 8 means message 7. A stored 0 is
  // kept apart, since subtracting would give -1.
  return word == 0 ? 0 : word - 1;
}

void EzycomArea::SetLastRead(int32_t userIndex, int32_t value) {
  uint32_t offset = 0;
  if (!LastReadOffset(userIndex, &offset)) return;
  uint8_t bytes[2];
  // Stored one higher, 7 as 8 and 0 as 1. The word has 16 bits, so 65534 is the highest value that
  // GetLastRead gives back unchanged.
  PutWord(bytes, uint16_t(value + 1));
  lastError_ = files_.WriteFileAt(LastReadName(), bytes, 2, offset);
}

}  // namespace qv::msgbase
