// The writing side of a Hudson base: opening, creating and closing it,
// the base lock and its counters, composing a message, the post (where its
// text starts, its records, its commit), the recovery of interrupted posts
// and the rollback of a post that failed.
#include "msgbase/hudson/hudson_area.h"

#include <algorithm>
#include <cstring>

#include "msgbase/support.h"
#include "util/record_bytes.h"

namespace qv::msgbase {

using platform::kOk;
using util::GetText;
using util::GetWord;
using util::PutText;
using util::PutWord;

namespace {

// Names in the base directory. The file system ignores case, so the
// spellings of other programs ("MsgInfo.Bbs") name the same files.
constexpr const char* kBaseNames[] = {"MSGIDX.BBS", "MSGTOIDX.BBS",
                                      "MSGTXT.BBS", "MSGHDR.BBS",
                                      "MSGINFO.BBS"};

// 16-bit fields of the base: text blocks are counted from firstBlock, a
// word, and 0xFFFF is the deleted mark of the index. A base is full before
// either would overflow.
constexpr uint32_t kMaxTextBlocks = 65280;
constexpr uint16_t kMaxHighestNumber = 0xFFFE;
constexpr uint32_t kMaxHeaderRecord = 0xFFFF;

constexpr uint32_t kBufferChars =
    kHudsonBufferBlocks * HudsonTextBlock::kCapacity;
constexpr char kControl = 1;  // ^A, the lead of a control line
// "\x01FMPT 65535\r" and "\x01TOPT 65535\r".
constexpr uint32_t kPointLinesRoom = 2 * 12;
// Headers read at a time by SummariseHeaders.
constexpr uint32_t kSummaryWindow = 32;
// The last headers whose ranges a new text starts behind (see TailFrom).
constexpr uint32_t kTailHeaders = 2 * kSummaryWindow;

// Counters of a damaged base may already be at a limit; they stay there
// rather than wrap.
uint16_t Raised(uint16_t value) { return value == 0xFFFF ? value : value + 1; }

}  // namespace

// --- Set-up, opening and closing

// What a WriteMessage changes before it knows that it succeeds, so that a
// failure can put it back.
struct HudsonArea::Snapshot {
  HudsonInfo info;
  uint16_t msgNumber = 0;
  uint16_t firstBlock = 0;
  std::string exportList;   // the list an entry was appended to, if any
  int32_t exportSize = -1;  // its size before (-1: it did not exist)
};

HudsonArea::HudsonArea(platform::Env& env) : files_(env) {}

HudsonArea::~HudsonArea() { CloseOpenFiles(); }

void HudsonArea::SetAreaPath(const std::string& path) {
  board_ = util::TextToInt(util::TrimmedRight(path.substr(0, 3)));
  // The whole rest is the directory: cutting a long path would put the
  // base into another directory than the one configured.
  areaDir_ = util::WithBackslash(path.size() > 3 ? path.substr(3) : std::string());
  for (int f = 0; f < kFileCount; ++f) {
    files_.Assign(base_[f], areaDir_ + kBaseNames[f]);
  }
}

bool HudsonArea::BoardIsValid() const { return IsBoard(board_); }

std::string HudsonArea::BaseFileName(BaseFile which) const {
  return areaDir_ + kBaseNames[which];
}

// The record files are looked at before MSGINFO.BBS: a creator makes them
// first, and a writer gives them bytes only once the info record is whole,
// so a look that another program's creation or post overtakes can at
// worst see files that are missing then; OpenArea looks once more.
int HudsonArea::CheckFilesPresent() {
  bool all = true;
  bool none = true;
  bool anyBytes = false;
  for (BaseFile f : {kHdr, kTxt, kIdx, kToIdx}) {
    int32_t size = files_.FileSizeByName(BaseFileName(f));
    all = all && size >= 0;
    none = none && size < 0;
    anyBytes = anyBytes || size > 0;
  }
  int32_t info = files_.FileSizeByName(BaseFileName(kInfo));
  all = all && info >= 0;
  none = none && info < 0;
  if (none) return kBaseAbsent;
  if (!anyBytes && info < int32_t{kHudsonInfoSize}) return kBaseUnfinished;
  return all && info == int32_t{kHudsonInfoSize} ? kBaseConsistent
                                                 : kBaseBroken;
}

bool HudsonArea::RecordCountsAgree() {
  int32_t headers = files_.FileSizeByName(BaseFileName(kHdr)) /
                    int32_t{kHudsonHeaderSize};
  return files_.FileSizeByName(BaseFileName(kIdx)) /
                 int32_t{kHudsonIndexSize} ==
             headers &&
         files_.FileSizeByName(BaseFileName(kToIdx)) /
                 int32_t{kHudsonToIndexSize} ==
             headers;
}

// A post is committed by its counters, written last: headers numbered
// past highestNumber, or record counts that disagree, show posts not yet
// committed. Another writer may be in the middle of one, so they are only
// acted on under the lock.
bool HudsonArea::LooksInterrupted() {
  if (!RecordCountsAgree()) return true;
  uint32_t size = 0;
  if (ReadInfo() != kOk || files_.Size(base_[kHdr], &size) != kOk) return false;
  const uint32_t headers = size / kHudsonHeaderSize;
  HudsonHeader last;
  if (headers == 0 || ReadHeaderAt(headers - 1, &last) != kOk) return false;
  return last.msgNumber > info_.highestNumber;
}

uint16_t HudsonArea::RecoverUnderLock() {
  uint16_t code =
      files_.LockRegionRetry(base_[kInfo], kLockOffset, kLockLength);
  if (code != kOk) return code;
  code = CompleteCreation();
  if (code == kOk && ReadInfo() != kOk) code = kInfoUnreadable;
  if (code == kOk) code = RecoverInterruptedPosts();
  files_.UnlockRegion(base_[kInfo], kLockOffset, kLockLength);
  return code;
}

uint16_t HudsonArea::OpenArea() {
  if (!BoardIsValid()) return Failed(kBadBoard);
  uint16_t code = kOk;
  if (opened_) {
    // Counters raised under a lock the caller holds are not on disk yet.
    if (locked_) return kOk;
  } else {
    int state = CheckFilesPresent();
    if (state == kBaseBroken) state = CheckFilesPresent();
    if (state == kBaseBroken) return Failed(kBaseDamaged);
    if (state != kBaseConsistent) code = CreateBaseFiles(/*truncate=*/false);
    if (code == kOk) code = OpenBaseFiles();
    if (code == kOk && (state != kBaseConsistent || LooksInterrupted())) {
      code = RecoverUnderLock();
    }
  }
  if (code == kOk && ReadInfo() != kOk) code = kInfoUnreadable;
  if (code != kOk) CloseOpenFiles();
  opened_ = code == kOk;
  return code == kOk ? kOk : Failed(code);
}

bool HudsonArea::AreaExists() { return CheckFilesPresent() != kBaseAbsent; }

uint16_t HudsonArea::CreateArea(uint16_t, uint16_t) {
  CloseOpenFiles();
  opened_ = false;
  locked_ = false;
  uint16_t code = CreateBaseFiles(/*truncate=*/true);
  return code == kOk ? kOk : Failed(code);
}

// In the order IDX, TOIDX, HDR, TXT, INFO: whoever finds MSGINFO.BBS finds
// the other four. Without truncate a file that exists by now was made by
// another program creating the same base; it is left as it is, and the
// info record is left to CompleteCreation under the base lock (the other
// creator may have written it first).
uint16_t HudsonArea::CreateBaseFiles(bool truncate) {
  std::array<bool, kFileCount> made{};
  uint16_t code = kOk;
  for (BaseFile f : {kIdx, kToIdx, kHdr, kTxt, kInfo}) {
    SharedFile& file = base_[f];
    uint16_t result;
    if (truncate) {
      result = files_.Create(file);
    } else {
      result = files_.env().CreateNew(file.name, &file.handle);
      if (result == platform::kAccessDenied && files_.FilePresent(file.name)) {
        continue;
      }
    }
    if (result != kOk) {
      code = files_.Noted(result, file.name);
      break;
    }
    made[f] = true;
  }
  if (code == kOk && truncate) {
    info_ = HudsonInfo{};
    info_.lowestNumber = 1;
    code = WriteInfo();
  }
  for (BaseFile f : {kInfo, kIdx, kToIdx, kTxt, kHdr}) {
    if (!base_[f].IsOpen()) continue;
    uint16_t closed = files_.CloseFile(base_[f]);
    if (code == kOk) code = closed;
  }
  // Half a base would be called damaged from then on: the files made here
  // are removed again, so that the next OpenArea starts afresh. (Once all
  // five exist, a failure leaves them: another creator may have opened
  // them, and the next OpenArea completes the base.)
  if (code != kOk) {
    for (int f = 0; f < kFileCount; ++f) {
      if (made[f]) files_.env().Delete(base_[f].name);
    }
  }
  return code;
}

uint16_t HudsonArea::CompleteCreation() {
  uint32_t size = 0;
  uint16_t code = files_.Size(base_[kInfo], &size);
  if (code != kOk || size >= kHudsonInfoSize) return code;
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr}) {
    uint32_t bytes = 0;
    code = files_.Size(base_[f], &bytes);
    if (code != kOk) return code;
    if (bytes > 0) return kBaseDamaged;
  }
  info_ = HudsonInfo{};
  info_.lowestNumber = 1;
  code = WriteInfo();
  if (code == kOk) files_.CommitHandle(base_[kInfo]);
  return code;
}

uint16_t HudsonArea::OpenBaseFiles() {
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr, kInfo}) {
    if (uint16_t code = files_.OpenExisting(base_[f], platform::kOpenReadWrite)) {
      return code;
    }
  }
  return kOk;
}

void HudsonArea::CloseOpenFiles() {
  for (SharedFile& file : base_) {
    if (file.IsOpen()) files_.CloseFile(file);
  }
}

uint16_t HudsonArea::CloseArea() {
  if (!opened_) return kOk;
  uint16_t code = kOk;
  if (locked_ && !UnlockArea()) code = platform::kAccessDenied;
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr, kInfo}) {
    uint16_t closed = files_.CloseFile(base_[f]);
    if (code == kOk) code = closed;
  }
  opened_ = false;
  return code == kOk ? kOk : Failed(code);
}

// --- The lock and the counters

uint16_t HudsonArea::ReadInfo() {
  uint8_t record[kHudsonInfoSize];
  uint32_t done = 0;
  uint16_t code = files_.Seek(base_[kInfo], 0);
  if (code == kOk) code = files_.Read(base_[kInfo], record, kHudsonInfoSize, &done);
  if (code != kOk) return code;
  if (done != kHudsonInfoSize) return platform::kReadPastEnd;
  info_ = DecodeHudsonInfo(record);
  return kOk;
}

uint16_t HudsonArea::WriteInfo() {
  uint8_t record[kHudsonInfoSize];
  EncodeHudsonInfo(info_, record);
  uint16_t code = files_.Seek(base_[kInfo], 0);
  if (code != kOk) return code;
  return files_.Write(base_[kInfo], record, kHudsonInfoSize);
}

uint16_t HudsonArea::ReleaseLockRegion() {
  uint16_t code = files_.UnlockRegion(base_[kInfo], kLockOffset, kLockLength);
  if (code == kOk) locked_ = false;
  return code;
}

bool HudsonArea::LockArea() {
  if (locked_) return true;
  uint16_t code =
      files_.LockRegionRetry(base_[kInfo], kLockOffset, kLockLength);
  if (code != kOk) return false;
  // The counters must be the ones on disk while the lock is held; without
  // them the lock is of no use and is given back at once.
  if (ReadInfo() != kOk) {
    files_.UnlockRegion(base_[kInfo], kLockOffset, kLockLength);
    return false;
  }
  locked_ = true;
  return true;
}

// The region is released even when writing the counters failed.
bool HudsonArea::UnlockArea() {
  if (!locked_) return true;
  uint16_t written = WriteInfo();
  uint16_t released = ReleaseLockRegion();
  locked_ = false;
  return written == kOk && released == kOk;
}

// --- Composing

void HudsonArea::SetBit(uint8_t& field, uint8_t bit, bool on) {
  field = static_cast<uint8_t>(on ? field | bit : field & ~bit);
}

void HudsonArea::StartNewMessage() {
  textBlock_ = 1;
  textOffset_ = 0;
  text_.fill(0);
  blocksLoaded_ = 0;
  endOfText_ = false;
  header_ = HudsonHeader{};
  exportPending_ = false;
  header_.postTime = "00:00";
  header_.postDate = "00-00-00";
  header_.toName = header_.fromName = header_.subject = "* Blank *";
  lastWasCR_ = true;
}

void HudsonArea::SetDestAddress(const NetAddress& address) {
  header_.destZone = static_cast<uint8_t>(address.zone);
  header_.destNet = address.net;
  header_.destNode = address.node;
  destPoint_ = address.point;
  if (address.point != 0) {
    AddLine(std::string(1, kControl) + "TOPT " + util::IntToText(address.point));
  }
}

void HudsonArea::SetOrigAddress(const NetAddress& address) {
  header_.origZone = static_cast<uint8_t>(address.zone);
  header_.origNet = address.net;
  header_.origNode = address.node;
  origPoint_ = address.point;
  if (address.point != 0) {
    AddLine(std::string(1, kControl) + "FMPT " + util::IntToText(address.point));
  }
}

void HudsonArea::SetFromName(const std::string& name) {
  header_.fromName = name.substr(0, kHudsonNameCapacity);
}

void HudsonArea::SetToName(const std::string& name) {
  header_.toName = name.substr(0, kHudsonNameCapacity);
}

void HudsonArea::SetSubject(const std::string& subject) {
  header_.subject = subject.substr(0, kHudsonSubjectCapacity);
}

void HudsonArea::SetReplyTo(int32_t number) {
  header_.replyTo = static_cast<uint16_t>(number);
}

void HudsonArea::SetFirstReply(int32_t number) {
  header_.firstReply = static_cast<uint16_t>(number);
}

void HudsonArea::SetDate(const std::string& date) {
  std::string text = util::PadLeftTo(date, '0', kHudsonDateCapacity);
  text[2] = '-';
  text[5] = '-';
  header_.postDate = text;
}

void HudsonArea::SetTime(const std::string& time) {
  std::string text = util::PadLeftTo(time, '0', kHudsonTimeCapacity);
  text[2] = ':';
  header_.postTime = text;
}

uint32_t HudsonArea::TextLength() const {
  return (textBlock_ - 1u) * HudsonTextBlock::kCapacity + textOffset_;
}

void HudsonArea::PutTextChar(uint8_t c) {
  if (textOffset_ == HudsonTextBlock::kCapacity) {
    text_[(textBlock_ - 1u) * HudsonTextBlock::kSize] =
        HudsonTextBlock::kCapacity;
    ++textBlock_;
    textOffset_ = 0;
  }
  ++textOffset_;
  text_[(textBlock_ - 1u) * HudsonTextBlock::kSize + textOffset_] = c;
}

// The last place of the buffer is only for a CR: a text cut here still
// ends in one, the CR that WriteMessage adds included.
void HudsonArea::AddChar(char c) {
  uint32_t room = c == kCarriageReturn ? kBufferChars : kBufferChars - 1;
  if (TextLength() >= room) return;
  if (c == kCarriageReturn) {
    lastWasCR_ = true;
  } else if (c != kLineFeed && c != kSoftCarriageReturn) {
    lastWasCR_ = false;
  }
  PutTextChar(static_cast<uint8_t>(c));
}

// The text gets its final CR and the last block its length; the mail type
// decides the netmail and export bits.
void HudsonArea::FinishText() {
  // A cursor moved by reading is brought back into the buffer.
  textBlock_ = std::clamp<uint16_t>(textBlock_, 1, kHudsonBufferBlocks);
  textOffset_ = std::min<uint16_t>(textOffset_, HudsonTextBlock::kCapacity);
  if (!lastWasCR_) AddChar(kCarriageReturn);
  header_.blockCount = textBlock_;
  text_[(textBlock_ - 1u) * HudsonTextBlock::kSize] =
      static_cast<uint8_t>(textOffset_);
  uint8_t bits = header_.attributes &
                 ~(kHudsonNetExport | kHudsonNetmail | kHudsonEchoExport);
  if (mailType_ == kMailEcho && exportPending_) bits |= kHudsonEchoExport;
  if (mailType_ == kMailNet) {
    bits |= kHudsonNetmail;
    if (exportPending_) bits |= kHudsonNetExport;
  }
  header_.attributes = bits;
  header_.board = static_cast<uint8_t>(board_);
}

uint32_t HudsonArea::TextCapacity() const {
  return kBufferChars - kPointLinesRoom;
}

uint16_t HudsonArea::WriteMessage() {
  if (!opened_) return Failed(platform::kFileNotOpen);
  if (!BoardIsValid()) return Failed(kBadBoard);
  FinishText();
  bool tookLock = !locked_;
  if (tookLock && !LockArea()) return Failed(platform::kAccessDenied);
  // What the recovery completes or cuts stays so when this post fails: the
  // snapshot to roll back to is taken behind it.
  uint16_t code = RecoverInterruptedPosts();
  Snapshot before;
  before.info = info_;
  before.msgNumber = header_.msgNumber;
  before.firstBlock = header_.firstBlock;
  appends_.Forget();
  uint32_t record = 0;
  if (code == kOk) code = AppendEntries(&record);
  if (code == kOk) code = AppendExport(record, before);
  if (code == kOk) code = AppendHeader(record);
  bool infoWritten = false;
  if (code == kOk) {
    infoWritten = true;
    code = CommitCounters();
  }
  if (code == kOk && tookLock && ReleaseLockRegion() != kOk) {
    code = platform::kAccessDenied;
  }
  if (code != kOk) {
    RollBack(before, infoWritten);
    if (tookLock) {
      if (locked_) ReleaseLockRegion();
      locked_ = false;  // at the latest the close ends it
    }
    return Failed(code);
  }
  currentRecord_ = record;
  return kOk;
}

// The counters commit what the records hold, which are on disk already.
// The counts go first, then the first four bytes with highestNumber, the
// commit: a post killed between the two, or inside the first, is not
// committed, and the next writer completes or cuts it and counts afresh.
uint16_t HudsonArea::CommitCounters() {
  uint8_t record[kHudsonInfoSize];
  EncodeHudsonInfo(info_, record);
  uint16_t code = WriteInfoBytes(record, kHudsonInfoCounts,
                                 kHudsonInfoSize - kHudsonInfoCounts);
  if (code == kOk) code = WriteInfoBytes(record, 0, kHudsonInfoCounts);
  if (code == kOk) files_.CommitHandle(base_[kInfo]);
  return code;
}

uint16_t HudsonArea::WriteInfoBytes(const uint8_t* record, uint32_t from,
                                    uint32_t count) {
  platform::Env& env = files_.env();
  platform::Handle handle = base_[kInfo].handle;
  uint16_t code = env.Seek(handle, from, platform::SeekFrom::kStart, nullptr);
  uint32_t written = 0;
  if (code == kOk) code = env.Write(handle, record + from, count, &written);
  if (code == kOk && written != count) code = platform::kDiskWriteError;
  return code;
}

uint16_t HudsonArea::SeekAllToEnd() {
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr}) {
    uint16_t code = appends_.Note(base_[f], &endBytes_[f]);
    if (code == kOk && f != kTxt) {
      code = SeekRecord(f, endBytes_[f] / kRecordSizes[f]);
    }
    if (code != kOk) {
      appends_.Forget();
      return code;
    }
  }
  return kOk;
}

uint16_t HudsonArea::ReadRecordAt(BaseFile which, uint32_t record,
                                  uint8_t* bytes) {
  uint16_t code = SeekRecord(which, record);
  uint32_t done = 0;
  if (code == kOk) code = files_.Read(base_[which], bytes, kRecordSizes[which], &done);
  if (code != kOk) return code;
  return done == kRecordSizes[which] ? kOk : platform::kReadPastEnd;
}

uint16_t HudsonArea::ReadHeaderAt(uint32_t record, HudsonHeader* header) {
  uint8_t bytes[kHudsonHeaderSize];
  uint16_t code = ReadRecordAt(kHdr, record, bytes);
  if (code == kOk) *header = DecodeHudsonHeader(bytes);
  return code;
}

// Every header read counts, deleted ones too: a text file cut short (by a
// crash of another program, a restore) must not let new text into a range
// a stored header still claims, or that message would read the new text as
// its own.
void HudsonArea::HeaderSummary::Add(const HudsonHeader& h) {
  uint32_t rangeEnd = uint32_t{h.firstBlock} + h.blockCount;
  textEnd = std::max(textEnd, rangeEnd);
  if (rangeEnd <= kMaxTextBlocks) {
    textEndInReach = std::max(textEndInReach, rangeEnd);
  }
  if (h.attributes & kHudsonDeleted) return;
  live = Raised(live);
  if (IsBoard(h.board)) {
    uint16_t& count = livePerBoard[h.board - 1];
    count = Raised(count);
  }
}

// A range that reaches past the last block a text may start at is a
// damaged header when honouring it would leave no room at all: then only
// the ranges in reach count.
uint32_t HudsonArea::HeaderSummary::FreeFrom() const {
  return textEnd <= kMaxTextBlocks ? textEnd : textEndInReach;
}

uint16_t HudsonArea::SummariseHeaders(uint32_t from, uint32_t to,
                                      HeaderSummary* sum) {
  uint16_t code = SeekRecord(kHdr, from);
  uint8_t bytes[kSummaryWindow * kHudsonHeaderSize];
  for (uint32_t read = from; code == kOk && read < to;) {
    uint32_t got = 0;
    uint32_t count = std::min(kSummaryWindow, to - read);
    code = files_.Read(base_[kHdr], bytes, count * kHudsonHeaderSize, &got);
    if (code != kOk) return code;
    const uint32_t done = got / kHudsonHeaderSize;
    if (done == 0) break;
    for (uint32_t i = 0; i < done; ++i) {
      sum->Add(DecodeHudsonHeader(bytes + i * kHudsonHeaderSize));
    }
    read += done;
  }
  return code;
}

// Where a new text starts: behind the last whole block of MSGTXT.BBS and
// behind every range that the last kTailHeaders headers before `record`
// claim; the headers before those are not read. That is enough:
//   - Every writer appends a text behind the texts before it, so the
//     ranges grow with the record number: the last headers claim the
//     furthest, and the window also takes in a few texts that another
//     program placed out of order (a message rewritten behind the others).
//   - A committed header of ours names text that reached the disk before
//     the header did, inside MSGTXT.BBS's size.
//   - What a killed post leaves behind the commit point is at the end:
//     text blocks without a header (inside MSGTXT.BBS's size, so the next
//     text goes behind them), or one header more (ours whole, another
//     program's maybe before its text), the last record, in the window.
//   - A text file cut short behind committed headers (a restore, a crash
//     of another program) loses the latest texts first: those the last
//     headers claim.
// Only a damaged header far back can claim further; it is not looked for.
// The recovery judges a killed post by the same window (ReadWholePost), so
// that a post of ours killed before its commit is found whole.
uint32_t HudsonArea::TailFrom(uint32_t record) {
  return record > kTailHeaders ? record - kTailHeaders : 0;
}

// A post of ours appends its text, recipient entry, index entry and export
// entry, forces them to disk, and only then appends its header: a header
// that is whole (to a reader that goes by the size of MSGHDR.BBS as well)
// names a message that is whole. The counters commit it. Behind the
// committed records a post killed before that leaves one record more in
// some of MSGTOIDX.BBS, MSGIDX.BBS and MSGHDR.BBS, or a whole message. A
// post of a writer that appends the header first (other programs, and
// earlier versions of this one) may leave a header without its entries.
//
// A post behind the committed records is whole, and is completed, when
// all of this holds (looked at in record order, from the first header
// numbered past highestNumber):
//   - its header, index entry and recipient entry are whole records;
//   - its number is the next above highestNumber, raised by the posts
//     completed before it, and below the deleted mark;
//   - its index entry holds that number (or the deleted mark, with the
//     header's deleted bit: a reader who found the message may have
//     deleted it) and the header's board, which is one of 1 to 200;
//   - its text blocks are whole in MSGTXT.BBS and start behind every range
//     the last headers before it claim (TailFrom), where a post puts them.
// The recipient entry may hold any name: a reader may have marked the
// message received. Completing raises highestNumber to the last whole
// post and counts the live messages afresh from the headers: what each
// post would have added, and right also when a post killed between the
// two writes of the counters had raised the counts already. The records
// are forced to disk before the counters.
//
// Behind the messages that stay, what one interrupted post leaves is cut:
// entries without a header (the index entry, if there is one, naming a
// number past highestNumber), or the last header when it is numbered next
// but not whole, with the text it claims. The counts are taken afresh then
// too (the post may have raised them). An export entry naming a cut record
// goes with it, and so does a half entry. Text blocks of a post killed
// before its header stay unclaimed; the next text goes behind them.
// Anything else is damage that is not ours to cut. The order is: the
// counters, the export entries, the text of a cut header, the records; a
// writer killed in the middle leaves what the next one completes and cuts
// in the same way.
uint16_t HudsonArea::RecoverInterruptedPosts() {
  Recovery plan;
  uint16_t code = PlanRecovery(/*countAll=*/false, &plan);
  return code == kOk ? ApplyRecovery(plan) : code;
}

uint16_t HudsonArea::PlanRecovery(bool countAll, Recovery* plan) {
  std::array<uint32_t, kFileCount>& size = plan->size;
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr}) {
    uint16_t code = files_.Size(base_[f], &size[f]);
    if (code != kOk) return code;
  }
  uint32_t headers = size[kHdr] / kHudsonHeaderSize;
  uint32_t toEntries = size[kToIdx] / kHudsonToIndexSize;
  uint32_t entries = size[kIdx] / kHudsonIndexSize;
  uint32_t inAll = std::min({headers, toEntries, entries});
  // Every writer appends the recipient entry before the index entry.
  if (toEntries < entries ||
      std::max({headers, toEntries, entries}) > inAll + 1) {
    return kBaseDamaged;
  }
  KeptMessages& kept = plan->kept;
  uint16_t code =
      FindWholePosts(inAll, size[kTxt] / HudsonTextBlock::kSize, &kept);
  if (code != kOk) return code;
  plan->keep = inAll;
  if (headers > kept.records) {
    code = ReadHeaderAt(headers - 1, &plan->last);
    if (code != kOk) return code;
    plan->cutHeader = plan->last.msgNumber == uint32_t{kept.highest} + 1;
    if (plan->cutHeader) plan->keep = headers - 1;
    if (!plan->cutHeader && headers > inAll) return kBaseDamaged;
  }
  if (entries > headers) {
    uint8_t bytes[kHudsonIndexSize];
    code = ReadRecordAt(kIdx, headers, bytes);
    if (code != kOk) return code;
    uint16_t number = DecodeHudsonIndexEntry(bytes).msgNumber;
    if (number == kHudsonDeletedNumber || number <= kept.highest) {
      return kBaseDamaged;
    }
  }
  plan->completed = kept.highest != info_.highestNumber;
  // The counters are taken afresh from every header that stays: whether
  // the killed post had raised them is not known. Only a recovery that
  // completes or cuts a post reads them all, not a post into a sound base.
  if (countAll || plan->CountsAfresh()) {
    code = SummariseHeaders(0, plan->keep, &kept.sum);
  }
  return code;
}

uint16_t HudsonArea::ApplyRecovery(const Recovery& plan) {
  uint16_t code = kOk;
  if (plan.CountsAfresh()) {
    code = CountAfresh(plan.kept, plan.completed);
    if (code != kOk) return code;
  }
  if (plan.CutsExports()) {
    code = CutExportEntriesFrom(kHudsonEchoList, plan.keep);
    if (code == kOk) code = CutExportEntriesFrom(kHudsonNetList, plan.keep);
    if (code != kOk) return code;
  }
  if (plan.cutHeader && plan.size[kTxt] > plan.CutTextFrom()) {
    code = files_.CutAt(base_[kTxt], plan.CutTextFrom());
    if (code != kOk) return code;
  }
  // MSGIDX.BBS before MSGTOIDX.BBS, so that no cut leaves fewer recipient
  // entries than index entries.
  for (BaseFile f : {kIdx, kToIdx, kHdr}) {
    if (!plan.Cuts(f)) continue;
    if (uint16_t code = files_.CutAt(base_[f], uint64_t{plan.keep} * kRecordSizes[f])) {
      return code;
    }
  }
  return kOk;
}

bool HudsonArea::Recovery::Cuts(BaseFile f) const {
  return size[f] > keep * kRecordSizes[f];
}

bool HudsonArea::Recovery::CutsExports() const {
  return completed || Cuts(kIdx) || Cuts(kToIdx) || Cuts(kHdr);
}

uint32_t HudsonArea::Recovery::CutTextFrom() const {
  return std::max<uint32_t>(last.firstBlock, kept.sum.textEnd) * HudsonTextBlock::kSize;
}

// The posts behind the committed records are the last headers, those
// numbered past highestNumber; they are completed from the first of them
// on, while they are whole.
uint16_t HudsonArea::FindWholePosts(uint32_t inAll, uint32_t textBlocks,
                                    KeptMessages* kept) {
  kept->records = inAll;
  kept->highest = info_.highestNumber;
  HudsonHeader header;
  uint32_t record = inAll;
  for (; record > 0; --record) {
    uint16_t code = ReadHeaderAt(record - 1, &header);
    if (code != kOk) return code;
    if (header.msgNumber <= kept->highest) break;
  }
  uint16_t code = kOk;
  bool whole = true;
  while (code == kOk && whole && record < inAll) {
    code = ReadWholePost(record, textBlocks, *kept, &header, &whole);
    if (code == kOk && whole) {
      ++record;
      ++kept->highest;
    }
  }
  kept->records = record;
  return code;
}

uint16_t HudsonArea::ReadWholePost(uint32_t record, uint32_t textBlocks,
                                   const KeptMessages& kept,
                                   HudsonHeader* header, bool* whole) {
  uint8_t bytes[kHudsonIndexSize];
  HeaderSummary before;
  uint16_t code = SummariseHeaders(TailFrom(record), record, &before);
  if (code == kOk) code = ReadHeaderAt(record, header);
  if (code == kOk) code = ReadRecordAt(kIdx, record, bytes);
  if (code != kOk) return code;
  const HudsonHeader& h = *header;
  HudsonIndexEntry entry = DecodeHudsonIndexEntry(bytes);
  bool deletedMark = entry.msgNumber == kHudsonDeletedNumber &&
                     (h.attributes & kHudsonDeleted);
  *whole = kept.highest < kMaxHighestNumber &&
           h.msgNumber == kept.highest + 1 && record <= kMaxHeaderRecord &&
           (entry.msgNumber == h.msgNumber || deletedMark) &&
           entry.board == h.board && IsBoard(h.board) &&
           h.firstBlock >= before.FreeFrom() &&
           uint32_t{h.firstBlock} + h.blockCount <= textBlocks;
  return kOk;
}

// The new highest number and the counts of the headers that stay; the
// records of completed posts reach the disk before the counters.
uint16_t HudsonArea::CountAfresh(const KeptMessages& kept, bool completed) {
  HudsonInfo counted = info_;
  counted.highestNumber = kept.highest;
  counted.activeTotal = kept.sum.live;
  counted.activePerBoard = kept.sum.livePerBoard;
  if (counted == info_) return kOk;
  if (completed) CommitFiles({kTxt, kToIdx, kIdx, kHdr});
  info_ = counted;
  return CommitCounters();
}

// An export entry names a header record; one naming a record that is not
// there (the last entry, the one an interrupted post appended) is cut, and
// so is a half entry.
uint16_t HudsonArea::ExportBytesKept(const std::string& name, uint32_t records,
                                     int32_t* size, int32_t* keep) {
  *size = files_.FileSizeByName(name);
  *keep = *size - *size % int32_t{kHudsonExportEntrySize};
  if (*keep <= 0) return kOk;
  uint8_t entry[kHudsonExportEntrySize] = {};
  uint16_t code = files_.ReadFileAt(name, entry, kHudsonExportEntrySize,
                                    uint32_t(*keep) - kHudsonExportEntrySize);
  if (code != kOk) return code;
  if (GetWord(entry) >= records) *keep -= int32_t{kHudsonExportEntrySize};
  return kOk;
}

uint16_t HudsonArea::CutExportEntriesFrom(const char* listName,
                                          uint32_t records) {
  std::string name = areaDir_ + listName;
  int32_t size = 0;
  int32_t keep = 0;
  uint16_t code = ExportBytesKept(name, records, &size, &keep);
  if (code != kOk || size <= 0 || keep == size) return code;
  SharedFile list;
  files_.Assign(list, name);
  code = files_.OpenExisting(list, platform::kOpenReadWrite);
  if (code != kOk) return code;
  code = files_.CutAt(list, static_cast<uint32_t>(keep));
  uint16_t closed = files_.CloseFile(list);
  return code != kOk ? code : closed;
}

// The text, the recipient entry and the index entry at the ends of their
// files; the new number and counters go into info_. The text goes behind
// the end of MSGTXT.BBS (its last whole block) and of every range the last
// headers claim (TailFrom).
uint16_t HudsonArea::AppendEntries(uint32_t* record) {
  uint16_t code = SeekAllToEnd();
  if (code != kOk) return code;
  *record = endBytes_[kHdr] / kHudsonHeaderSize;
  HeaderSummary sum;
  code = SummariseHeaders(TailFrom(*record), *record, &sum);
  if (code != kOk) return code;
  uint32_t blocks =
      std::max(endBytes_[kTxt] / HudsonTextBlock::kSize, sum.FreeFrom());
  if (blocks > kMaxTextBlocks || *record > kMaxHeaderRecord ||
      info_.highestNumber >= kMaxHighestNumber) {
    return kBaseFull;
  }
  header_.firstBlock = static_cast<uint16_t>(blocks);
  info_.highestNumber = static_cast<uint16_t>(info_.highestNumber + 1);
  header_.msgNumber = info_.highestNumber;
  info_.activeTotal = Raised(info_.activeTotal);
  uint16_t& boardCount = info_.activePerBoard[board_ - 1];
  boardCount = Raised(boardCount);

  code = SeekRecord(kTxt, blocks);
  if (code != kOk) return code;
  code = files_.Write(base_[kTxt], text_.data(),
                      header_.blockCount * HudsonTextBlock::kSize);
  uint8_t bytes[kHudsonToIndexSize];
  if (code == kOk) {
    EncodeHudsonToIndexEntry(HudsonToIndexEntry{header_.toName}, bytes);
    code = files_.Write(base_[kToIdx], bytes, kHudsonToIndexSize);
  }
  if (code == kOk) {
    EncodeHudsonIndexEntry(HudsonIndexEntry{header_.msgNumber, header_.board},
                           bytes);
    code = files_.Write(base_[kIdx], bytes, kHudsonIndexSize);
  }
  return code;
}

// The header goes last, once the records it needs are on disk (see
// RecoverInterruptedPosts).
uint16_t HudsonArea::AppendHeader(uint32_t record) {
  CommitFiles({kTxt, kToIdx, kIdx});
  uint8_t bytes[kHudsonHeaderSize];
  EncodeHudsonHeader(header_, bytes);
  uint16_t code = SeekRecord(kHdr, record);
  if (code == kOk) code = files_.Write(base_[kHdr], bytes, kHudsonHeaderSize);
  if (code == kOk) files_.CommitHandle(base_[kHdr]);
  return code;
}

uint16_t HudsonArea::AppendExport(uint32_t record, Snapshot& before) {
  if (!exportPending_ || (mailType_ != kMailEcho && mailType_ != kMailNet)) {
    return kOk;
  }
  const char* list = mailType_ == kMailEcho ? kHudsonEchoList : kHudsonNetList;
  before.exportList = list;
  before.exportSize = files_.FileSizeByName(areaDir_ + list);
  return AppendExportEntry(list, static_cast<uint16_t>(record));
}

uint16_t HudsonArea::AppendExportEntry(const std::string& listName,
                                       uint16_t record) {
  SharedFile list;
  files_.Assign(list, areaDir_ + listName);
  uint16_t code = kOk;
  if (files_.FilePresent(list.name) ||
      files_.env().CreateNew(list.name, &list.handle) != kOk) {
    code = files_.OpenExisting(list, platform::kOpenReadWrite);
  }
  uint32_t size = 0;
  if (code == kOk) code = files_.Size(list, &size);
  if (code == kOk) code = files_.Seek(list, size / kHudsonExportEntrySize * kHudsonExportEntrySize);
  uint8_t entry[kHudsonExportEntrySize];
  PutWord(entry, record);
  if (code == kOk) code = files_.Write(list, entry, kHudsonExportEntrySize);
  // On disk before the header that makes the message whole.
  if (code == kOk) files_.CommitHandle(list);
  if (list.IsOpen()) {
    uint16_t closed = files_.CloseFile(list);
    if (code == kOk) code = closed;
  }
  return code;
}

// Under the lock nobody else appends to the four base files, so cutting
// them at the ends found before takes off exactly what this write added.
// The export list takes no lock: it is cut only when it still ends with
// this write's entry.
void HudsonArea::RollBack(const Snapshot& before, bool infoWritten) {
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr}) appends_.CutBack(base_[f]);
  if (!before.exportList.empty()) {
    CutExportList(areaDir_ + before.exportList, before.exportSize);
  }
  info_ = before.info;
  if (infoWritten) WriteInfo();
  header_.msgNumber = before.msgNumber;
  header_.firstBlock = before.firstBlock;
}

void HudsonArea::CutExportList(const std::string& name, int32_t sizeBefore) {
  int32_t size = files_.FileSizeByName(name);
  int32_t base = std::max(sizeBefore, 0);
  if (size < base || size > base + int32_t{kHudsonExportEntrySize}) return;
  if (sizeBefore < 0) {
    files_.env().Delete(name);
    return;
  }
  SharedFile list;
  files_.Assign(list, name);
  if (files_.OpenExisting(list, platform::kOpenReadWrite) != kOk) return;
  files_.CutAt(list, static_cast<uint32_t>(sizeBefore));
  files_.CloseFile(list);
}

void HudsonArea::CommitFiles(std::initializer_list<BaseFile> which) {
  for (BaseFile f : which) files_.CommitHandle(base_[f]);
}

}  // namespace qv::msgbase
