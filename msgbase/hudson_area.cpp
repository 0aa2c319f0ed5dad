// Opening, creating and closing a Hudson base, the base lock and its
// counters, composing a message and appending it, and the rollback of a
// write that failed.
#include "msgbase/hudson_area.h"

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
constexpr uint32_t kRecordSizes[] = {kHudsonIndexSize, kHudsonToIndexSize,
                                     HudsonTextBlock::kSize, kHudsonHeaderSize,
                                     kHudsonInfoSize};
constexpr const char kEchoList[] = "ECHOMAIL.BBS";
constexpr const char kNetList[] = "NETMAIL.BBS";
constexpr uint32_t kExportEntrySize = 2;

// 16-bit fields of the base: text blocks are counted from firstBlock, a
// word, and 0xFFFF is the deleted mark of the index. A base is full before
// either would overflow.
constexpr uint32_t kMaxTextBlocks = 65280;
constexpr uint16_t kMaxHighestNumber = 0xFFFE;
constexpr uint32_t kMaxHeaderRecord = 0xFFFF;

constexpr uint32_t kBufferChars =
    kHudsonBufferBlocks * HudsonTextBlock::kCapacity;
constexpr char kControl = 1;  // ^A, the lead of a control line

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
  bool appending = false;   // the ends are known; records may follow them
  std::string exportList;   // the list an entry was appended to, if any
  int32_t exportSize = -1;  // its size before (-1: it did not exist)
};

HudsonArea::HudsonArea(platform::Env& env) : files_(env) {}

HudsonArea::~HudsonArea() { CloseOpenFiles(); }

void HudsonArea::SetAreaPath(const std::string& path) {
  board_ = TextToNumber(path.substr(0, 3));
  // The whole rest is the directory: cutting a long path would put the
  // base into another directory than the one configured.
  areaDir_ = path.size() > 3 ? path.substr(3) : std::string();
  AppendBackslash(areaDir_);
  for (int f = 0; f < kFileCount; ++f) {
    files_.AssignChecked(base_[f], areaDir_ + kBaseNames[f]);
  }
}

bool HudsonArea::BoardIsValid() const { return IsBoard(board_); }

std::string HudsonArea::BaseFileName(BaseFile which) const {
  return areaDir_ + kBaseNames[which];
}

int HudsonArea::CheckBaseFiles() {
  int state = CheckFilesPresent();
  if (state == kBaseConsistent && !RecordCountsAgree()) state = kBaseBroken;
  return state;
}

int HudsonArea::CheckFilesPresent() {
  int r = files_.FilePresent(BaseFileName(kInfo)) ? kBaseConsistent
                                                  : kBaseAbsent;
  for (BaseFile f : {kHdr, kTxt, kIdx, kToIdx}) {
    bool present = files_.FilePresent(BaseFileName(f));
    if ((present && r == kBaseAbsent) || (!present && r == kBaseConsistent)) {
      r = kBaseBroken;
    }
  }
  if (r == kBaseConsistent &&
      files_.FileSizeByName(BaseFileName(kInfo)) != int32_t{kHudsonInfoSize}) {
    r = kBaseBroken;
  }
  return r;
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

// Another writer appends the header, the index entries and the text one
// after another under the base lock, so counts that disagree may only
// show a write in progress: they are looked at again under the lock
// before the base is called damaged.
uint16_t HudsonArea::RecheckUnderLock() {
  uint16_t code =
      files_.LockRegionRetry(base_[kInfo], kLockOffset, kLockLength);
  if (code != kOk) return code;
  bool agree = RecordCountsAgree();
  files_.UnlockRegion(base_[kInfo], kLockOffset, kLockLength);
  return agree ? kOk : kBaseDamaged;
}

uint16_t HudsonArea::OpenArea() {
  if (!BoardIsValid()) return kBadBoard;
  uint16_t code = kOk;
  if (opened_) {
    // Counters raised under a lock the caller holds are not on disk yet.
    if (locked_) return kOk;
  } else {
    int state = CheckFilesPresent();
    if (state == kBaseBroken) return kBaseDamaged;
    bool agree = state == kBaseAbsent || RecordCountsAgree();
    if (state == kBaseAbsent) code = CreateBaseFiles(/*truncate=*/false);
    if (code == kOk) code = OpenBaseFiles();
    if (code == kOk && !agree) code = RecheckUnderLock();
  }
  if (code == kOk && ReadInfo() != kOk) code = kInfoUnreadable;
  if (code != kOk) CloseOpenFiles();
  opened_ = code == kOk;
  return code;
}

uint16_t HudsonArea::CreateArea(uint16_t, uint16_t) {
  CloseOpenFiles();
  opened_ = false;
  locked_ = false;
  return CreateBaseFiles(/*truncate=*/true);
}

// In the order IDX, TOIDX, HDR, TXT, INFO. Without truncate a file that
// exists by now was made by another program creating the same base; it is
// left as it is, and so is its info record.
uint16_t HudsonArea::CreateBaseFiles(bool truncate) {
  std::array<bool, kFileCount> made{};
  uint16_t code = kOk;
  for (BaseFile f : {kIdx, kToIdx, kHdr, kTxt, kInfo}) {
    SharedFile& file = base_[f];
    uint16_t result;
    if (truncate) {
      result = files_.CreateFile(file, kRecordSizes[f]);
    } else {
      file.recordSize = kRecordSizes[f];
      result = files_.env().CreateNew(file.name, &file.handle);
      if (result == platform::kAccessDenied && files_.FilePresent(file.name)) {
        continue;
      }
    }
    if (result != kOk) {
      code = result;
      break;
    }
    made[f] = true;
  }
  info_ = HudsonInfo{};
  info_.lowestNumber = 1;
  if (code == kOk && made[kInfo]) {
    uint8_t record[kHudsonInfoSize];
    EncodeHudsonInfo(info_, record);
    if (!files_.WriteBlockRetry(base_[kInfo], record, 1)) {
      code = files_.LastFileError();
    }
  }
  for (BaseFile f : {kInfo, kIdx, kToIdx, kTxt, kHdr}) {
    if (!base_[f].IsOpen()) continue;
    uint16_t closed = files_.CloseFile(base_[f]);
    if (code == kOk) code = closed;
  }
  // Half a base would be called damaged from then on: the files made here
  // are removed again, so that the next OpenArea starts afresh.
  if (code != kOk) {
    for (int f = 0; f < kFileCount; ++f) {
      if (made[f]) files_.env().Delete(base_[f].name);
    }
  }
  return code;
}

uint16_t HudsonArea::OpenBaseFiles() {
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr, kInfo}) {
    if (!files_.OpenExistingRetry(base_[f], kRecordSizes[f], platform::kOpenReadWrite)) {
      return files_.LastFileError();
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
  return code;
}

// --- The lock and the counters

uint16_t HudsonArea::ReadInfo() {
  uint8_t record[kHudsonInfoSize];
  uint32_t done = 0;
  uint16_t code = files_.SeekFile(base_[kInfo], 0);
  if (code != kOk) return code;
  if (!files_.ReadBlockRetry(base_[kInfo], record, 1, &done)) {
    return files_.LastFileError();
  }
  if (done != 1) return platform::kReadPastEnd;
  info_ = DecodeHudsonInfo(record);
  return kOk;
}

uint16_t HudsonArea::WriteInfo() {
  uint8_t record[kHudsonInfoSize];
  EncodeHudsonInfo(info_, record);
  uint16_t code = files_.SeekFile(base_[kInfo], 0);
  if (code != kOk) return code;
  return files_.WriteBlockRetry(base_[kInfo], record, 1)
             ? kOk
             : files_.LastFileError();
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
    AddLine(std::string(1, kControl) + "TOPT " + NumberToText(address.point));
  }
}

void HudsonArea::SetOrigAddress(const NetAddress& address) {
  header_.origZone = static_cast<uint8_t>(address.zone);
  header_.origNet = address.net;
  header_.origNode = address.node;
  origPoint_ = address.point;
  if (address.point != 0) {
    AddLine(std::string(1, kControl) + "FMPT " + NumberToText(address.point));
  }
}

NetAddress HudsonArea::GetOrigAddress() {
  return NetAddress{header_.origZone, header_.origNet, header_.origNode,
                    origPoint_};
}

NetAddress HudsonArea::GetDestAddress() {
  return NetAddress{header_.destZone, header_.destNet, header_.destNode,
                    destPoint_};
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
  std::string text = PadLeftTo(date, '0', kHudsonDateCapacity);
  text[2] = '-';
  text[5] = '-';
  header_.postDate = text;
}

void HudsonArea::SetTime(const std::string& time) {
  std::string text = PadLeftTo(time, '0', kHudsonTimeCapacity);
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

uint16_t HudsonArea::WriteMessage() {
  if (!opened_) return platform::kFileNotOpen;
  if (!BoardIsValid()) return kBadBoard;
  FinishText();
  bool tookLock = !locked_;
  if (tookLock && !LockArea()) return platform::kAccessDenied;
  Snapshot before;
  before.info = info_;
  before.msgNumber = header_.msgNumber;
  before.firstBlock = header_.firstBlock;
  uint32_t record = 0;
  uint16_t code = AppendRecords(&record, before);
  if (code == kOk) code = AppendExport(record, before);
  bool infoWritten = false;
  if (code == kOk && tookLock) {
    infoWritten = true;
    if (WriteInfo() != kOk) code = platform::kAccessDenied;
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
    return code;
  }
  CommitBaseFiles();
  currentRecord_ = record;
  return kOk;
}

uint16_t HudsonArea::SeekAllToEnd() {
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr}) {
    uint32_t size = 0;
    uint16_t code = files_.env().FileSize(base_[f].handle, &size);
    if (code == kOk) code = files_.SeekFile(base_[f], size / kRecordSizes[f]);
    if (code != kOk) return code;
    endBytes_[f] = size;
  }
  return kOk;
}

uint16_t HudsonArea::SeekIndexesTo(uint32_t record) {
  for (BaseFile f : {kIdx, kToIdx, kHdr}) {
    uint16_t code = files_.SeekFile(base_[f], record);
    if (code != kOk) return code;
  }
  return kOk;
}

// Header, recipient entry, index entry and text, in this order, at the
// ends of their files; the new number and counters go into info_.
uint16_t HudsonArea::AppendRecords(uint32_t* record, Snapshot& before) {
  uint16_t code = SeekAllToEnd();
  if (code != kOk) return code;
  before.appending = true;
  uint32_t blocks = endBytes_[kTxt] / HudsonTextBlock::kSize;
  *record = endBytes_[kHdr] / kHudsonHeaderSize;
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

  uint8_t bytes[kHudsonHeaderSize];
  EncodeHudsonHeader(header_, bytes);
  bool ok = files_.WriteBlockRetry(base_[kHdr], bytes, 1);
  if (ok) {
    EncodeHudsonToIndexEntry(HudsonToIndexEntry{header_.toName}, bytes);
    ok = files_.WriteBlockRetry(base_[kToIdx], bytes, 1);
  }
  if (ok) {
    EncodeHudsonIndexEntry(HudsonIndexEntry{header_.msgNumber, header_.board},
                           bytes);
    ok = files_.WriteBlockRetry(base_[kIdx], bytes, 1);
  }
  if (ok) {
    ok = files_.WriteBlockRetry(base_[kTxt], text_.data(), header_.blockCount);
  }
  return ok ? kOk : files_.LastFileError();
}

uint16_t HudsonArea::AppendExport(uint32_t record, Snapshot& before) {
  if (!exportPending_ || (mailType_ != kMailEcho && mailType_ != kMailNet)) {
    return kOk;
  }
  const char* list = mailType_ == kMailEcho ? kEchoList : kNetList;
  before.exportList = list;
  before.exportSize = files_.FileSizeByName(areaDir_ + list);
  return AppendExportEntry(list, static_cast<uint16_t>(record));
}

uint16_t HudsonArea::AppendExportEntry(const std::string& listName,
                                       uint16_t record) {
  SharedFile list;
  files_.AssignChecked(list, areaDir_ + listName);
  uint16_t code = kOk;
  if (files_.FilePresent(list.name) ||
      files_.env().CreateNew(list.name, &list.handle) != kOk) {
    code = files_.OpenExistingRetry(list, kExportEntrySize, platform::kOpenReadWrite)
               ? kOk
               : files_.LastFileError();
  }
  list.recordSize = kExportEntrySize;
  uint32_t entries = 0;
  if (code == kOk) code = files_.FileRecords(list, &entries);
  if (code == kOk) code = files_.SeekFile(list, entries);
  uint8_t entry[kExportEntrySize];
  PutWord(entry, record);
  if (code == kOk && !files_.WriteBlockRetry(list, entry, 1)) {
    code = files_.LastFileError();
  }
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
  if (before.appending) {
    for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr}) {
      platform::Env& env = files_.env();
      if (env.Seek(base_[f].handle, endBytes_[f], platform::SeekFrom::kStart,
                   nullptr) == kOk) {
        env.Truncate(base_[f].handle);
      }
    }
  }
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
  if (size < base || size > base + int32_t{kExportEntrySize}) return;
  if (sizeBefore < 0) {
    files_.env().Delete(name);
    return;
  }
  SharedFile list;
  files_.AssignChecked(list, name);
  if (!files_.OpenExistingRetry(list, 1, platform::kOpenReadWrite)) return;
  if (files_.SeekFile(list, static_cast<uint32_t>(sizeBefore)) == kOk) {
    files_.TruncateFile(list);
  }
  files_.CloseFile(list);
}

void HudsonArea::CommitBaseFiles() {
  for (BaseFile f : {kInfo, kTxt, kHdr, kToIdx, kIdx}) {
    files_.CommitHandle(base_[f]);
  }
}

}  // namespace qv::msgbase
