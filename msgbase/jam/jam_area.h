// A JAM message base: four files that share a base path and differ by
// extension (.JHR, .JDT, .JDX, .JLR; their records are in jam_records.h).
//
// Other programs (tossers, editors, the board) use the base at the same
// time. Every file is opened read/write with deny-none sharing; writers
// hold a region lock on byte 0 of .JHR while they append or change
// anything, and re-read the base header under it. Readers take no lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msgbase/append_point.h"
#include "msgbase/file_access.h"
#include "msgbase/jam/jam_records.h"
#include "msgbase/message_area.h"
#include "msgbase/support.h"
#include "platform/env.h"

namespace qv::msgbase {

// --- The area

class JamArea : public MessageArea {
 public:
  // Attribute bits.
  static constexpr uint32_t kLocal = 0x00000001;
  static constexpr uint32_t kPrivate = 0x00000004;
  static constexpr uint32_t kReceived = 0x00000008;
  static constexpr uint32_t kSent = 0x00000010;
  static constexpr uint32_t kKillSent = 0x00000020;
  static constexpr uint32_t kCrash = 0x00000100;
  static constexpr uint32_t kFreq = 0x00001000;
  static constexpr uint32_t kFileAttach = 0x00002000;
  static constexpr uint32_t kReceiptRequest = 0x00010000;
  static constexpr uint32_t kConfirmRequest = 0x00020000;
  static constexpr uint32_t kTypeLocal = 0x00800000;
  static constexpr uint32_t kTypeEcho = 0x01000000;
  static constexpr uint32_t kTypeNet = 0x02000000;
  static constexpr uint32_t kDeleted = 0x80000000;

  // Subfield kinds.
  static constexpr uint16_t kOrigAddressField = 0;
  static constexpr uint16_t kDestAddressField = 1;
  static constexpr uint16_t kFromNameField = 2;
  static constexpr uint16_t kToNameField = 3;
  static constexpr uint16_t kMsgIdField = 4;
  static constexpr uint16_t kReplyIdField = 5;
  static constexpr uint16_t kSubjectField = 6;
  static constexpr uint16_t kPidField = 7;
  static constexpr uint16_t kTraceField = 8;
  static constexpr uint16_t kAttachedFileField = 9;
  static constexpr uint16_t kRequestedFileField = 11;
  static constexpr uint16_t kControlLineField = 2000;
  static constexpr uint16_t kSeenByField = 2001;
  static constexpr uint16_t kPathField = 2002;
  static constexpr uint16_t kFlagsField = 2003;

  // Codes of this format.
  // RewriteHeader: no header of the current message is loaded, or the
  // index no longer points where it was loaded from.
  static constexpr uint16_t kNotLoaded = 501;
  // ReadHeader, DeleteMessage: the index entry points at no message header.
  static constexpr uint16_t kNoHeaderThere = 502;

  // Composed text kept in memory; beyond it the text goes to a temporary
  // file in the current directory.
  static constexpr uint32_t kComposeBufferSize = 4000;
  // Text is read in blocks that start this far before the wanted byte, so
  // that GetLine can step back inside its line.
  static constexpr uint32_t kReadBlockSize = 4001;
  static constexpr uint32_t kReadBehind = 80;
  // Index records kept in memory, and how many of them lie before the one
  // wanted (when seeking, and when searching by name); a read cache, loaded
  // afresh at the start of every walk. Writers read the index under the
  // lock, past the window.
  static constexpr uint32_t kIndexWindowSize = 500;
  static constexpr uint32_t kIndexBehind = 30;
  static constexpr uint32_t kSearchBehind = 10;
  // Control lines rebuilt by ReadHeader, in characters.
  static constexpr uint32_t kKludgeCapacity = 2001;
  // Last-read records read per block when searching (the whole file is
  // searched).
  static constexpr uint32_t kLastReadBlock = 100;

  explicit JamArea(platform::Env& env);
  // Closes the files CloseArea did not close and erases the temporary file
  // of a composed message that was never written.
  ~JamArea() override;

  // The base path without extension, whole: the names of the four files
  // are built from all of it.
  void SetAreaPath(const std::string& path) override;
  // Opens .JHR, .JDT and .JDX (an existing base; nothing is created) and
  // reads the base header. The code of the first failing step, the later
  // steps skipped; files opened before it stay open until CloseArea. A
  // .JHR shorter than the base header gives 100. The signature is not
  // checked.
  uint16_t OpenArea() override;
  // Closes the open files; the first nonzero close code. A lock still held
  // is released with them.
  uint16_t CloseArea() override;
  // An empty base: a fresh base header (created now, no password, base
  // number 1) and empty .JLR, .JDT and .JDX. Files that exist are left as
  // they are, and so is a .JHR that already holds a base header: an
  // existing base is never reset. The limits are ignored. The first code.
  uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) override;
  bool AreaExists() override;
  // The read-only walk over the whole base (jam_check.cpp): no lock, as a
  // reader takes none. A .JHR shorter than the base header gives 100.
  uint16_t CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) override;
  // The repair (jam_repair.cpp) under the write lock: what a killed post
  // left is cut as the writer cuts it, whole headers of the next numbers
  // behind the last indexed one get their index records back, and the
  // active count is recounted. Decided before the first write; a base it
  // cannot be sure of (no signature, a last header that is not whole, an
  // unindexed header that is not wholly a message, an index record into
  // the base header) gives kRepairUnsure untouched. Damage elsewhere is
  // left for CheckArea to report. A .JHR shorter than the base header
  // gives 100.
  uint16_t RepairArea(bool dryRun, std::vector<AreaProblem>* steps) override;
  // The write lock, nested: the outermost LockArea takes the region lock
  // on byte 0 of .JHR and re-reads the base header under it (a lock whose
  // header cannot be read is released at once, and the result is false);
  // the outermost UnlockArea writes the base header back and then releases
  // the lock. UnlockArea without a lock held writes and releases nothing
  // and gives false.
  bool LockArea() override;
  bool UnlockArea() override;

  void SetDestAddress(const NetAddress& address) override { destAddress_ = address; }
  void SetOrigAddress(const NetAddress& address) override { origAddress_ = address; }
  // Names are cut to 65 characters, the subject to 100.
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetCost(uint16_t cost) override { header_.cost = cost; }
  void SetReplyTo(int32_t number) override { header_.replyTo = uint32_t(number); }
  void SetFirstReply(int32_t number) override { header_.firstReply = uint32_t(number); }
  void SetNextReply(int32_t number) override { header_.nextReply = uint32_t(number); }
  // "MM-DD-YY" and "HH:MM", cut to 8 and 5 characters; WriteMessage turns
  // them into writtenTime (years 80-99 are 1980-1999, 00-79 2000-2079).
  void SetDate(const std::string& date) override { dateText_ = date.substr(0, 8); }
  void SetTime(const std::string& time) override { timeText_ = time.substr(0, 5); }
  void SetLocal(bool on) override { SetAttribute(kLocal, on); }
  void SetReceived(bool on) override { SetAttribute(kReceived, on); }
  void SetPrivate(bool on) override { SetAttribute(kPrivate, on); }
  void SetCrash(bool on) override { SetAttribute(kCrash, on); }
  void SetKillSent(bool on) override { SetAttribute(kKillSent, on); }
  void SetSent(bool on) override { SetAttribute(kSent, on); }
  void SetFileAttach(bool on) override { SetAttribute(kFileAttach, on); }
  void SetReceiptRequest(bool on) override { SetAttribute(kReceiptRequest, on); }
  void SetConfirmRequest(bool on) override { SetAttribute(kConfirmRequest, on); }
  void SetIsReceipt(bool) override {}  // the format has no such bit
  void SetFreq(bool on) override { SetAttribute(kFreq, on); }
  // Appends to the composed text. The 4001st character and every 4000
  // after it move the buffered text to the temporary file; when that file
  // cannot be created or written, the characters that do not fit are
  // dropped and WriteMessage fails with the code.
  void AddChar(char c) override;
  // A control line (a leading 0x01 is dropped) becomes at most one
  // subfield and never enters the text: PID (7, at most 40 characters),
  // MSGID (4, at most 100; sets msgIdCrc), REPLY (5, at most 100; sets
  // replyIdCrc), PATH (2002); INTL, TOPT and FMPT are dropped (WriteMessage
  // stores the addresses); any other line goes whole, blank-trimmed, into
  // a kind 2000 subfield. A keyword counts only as a whole word (followed
  // by ":", a blank or the end): REPLYTO and REPLYADDR lines are other
  // control lines. Values are taken after the keyword, a leading ":"
  // removed, blank-trimmed. A subfield that would make the subfields reach
  // 4000 bytes is dropped without notice.
  void AddKludge(const std::string& line) override;
  // Ends a text that does not end in CR with CR LF, fills the header and,
  // holding the lock: appends the text to .JDT, the index record to .JDX
  // and the header with its subfields (the control lines, then recipient,
  // sender, subject, destination and origin) to .JHR, raises activeCount
  // and modCounter and writes the base header. 0 on success (the message
  // is then the current one). 5 when the lock cannot be taken, the code of
  // the temporary file when it failed, else the code of the first failing
  // step; then the index and the headers are cut back to where they were,
  // so the base reads as before (text appended to .JDT may stay; nothing
  // refers to it). The composed message is used up either way: the next
  // one begins with StartNewMessage.
  uint16_t WriteMessage() override;

  // Text reading: the control lines rebuilt by ReadHeader (each ending in
  // CR), then the text. At the end GetChar gives 0 and moves no further.
  char GetChar() override;
  bool EndOfText() override;

  std::string GetFromName() override { return fromName_; }
  std::string GetToName() override { return toName_; }
  std::string GetSubject() override { return subject_; }
  uint16_t GetCost() override { return uint16_t(header_.cost); }
  std::string GetDate() override { return dateText_; }
  std::string GetTime() override { return timeText_; }
  int32_t GetReplyTo() override { return int32_t(header_.replyTo); }
  int32_t GetFirstReply() override { return int32_t(header_.firstReply); }
  int32_t GetNextReply() override { return int32_t(header_.nextReply); }
  // The number in the header: of the message written or read.
  int32_t GetMsgNumber() override { return int32_t(header_.messageNumber); }
  NetAddress GetOrigAddress() override { return origAddress_; }
  NetAddress GetDestAddress() override { return destAddress_; }
  bool IsLocal() override { return HasAttribute(kLocal); }
  bool IsCrash() override { return HasAttribute(kCrash); }
  bool IsKillSent() override { return HasAttribute(kKillSent); }
  bool IsSent() override { return HasAttribute(kSent); }
  bool IsFileAttach() override { return HasAttribute(kFileAttach); }
  bool IsReceiptRequest() override { return HasAttribute(kReceiptRequest); }
  bool IsConfirmRequest() override { return HasAttribute(kConfirmRequest); }
  bool IsReceipt() override { return false; }
  bool IsFreq() override { return HasAttribute(kFreq); }
  bool IsReceived() override { return HasAttribute(kReceived); }
  bool IsPrivate() override { return HasAttribute(kPrivate); }
  bool IsDeleted() override { return HasAttribute(kDeleted); }
  bool IsExportPending() override { return true; }

  // The position is the message number of the cursor.
  int32_t GetPosition() override { return int32_t(currentNumber_); }
  void SetPosition(int32_t position) override { currentNumber_ = position; }
  // Loads the header of the message at the cursor: the header fields, the
  // names, subject, addresses, date and time, and the control lines
  // rebuilt from the subfields; then RewindText. Fields the message does
  // not have are empty or zero. On a failure (code in LastError) the
  // header is empty and so is the text.
  void ReadHeader() override;
  void RewindText() override;
  // Empty header, empty text; the mail type stays.
  void StartNewMessage() override;
  // Seeking walks the index: a message is there when its index entry is
  // live (header offset not negative, recipient checksum not 0xFFFFFFFF).
  // A message another program deleted only in its header is still found;
  // IsDeleted tells after ReadHeader.
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  // The messages whose index checksum is that of name or alias (each cut
  // to 35), not received and not deleted, whose recipient is name or alias
  // without regard to case; the header of a message found is loaded as by
  // ReadHeader. An empty name or alias matches nothing. A file error ends
  // the search (code in LastError, FoundForUser false).
  void FindFirstForUser(const std::string& name, const std::string& alias) override;
  void FindNextForUser() override;
  bool FoundForUser() override { return SeekFound(); }
  // baseNumber + records in .JDX - 1.
  int32_t GetHighestNumber() override;
  void SetMailType(uint16_t type) override { mailType_ = type; }
  uint16_t GetBoardNumber() override { return 0; }
  // Holding the lock, writes the fixed part of the loaded header (76
  // bytes; subfields stay) back where it was loaded from. The cursor must
  // still be on the loaded message (ReadHeader, a user search, or
  // WriteMessage) and the index must still point there; otherwise nothing
  // is written and LastError is kNotLoaded; 5 when the lock cannot be taken.
  void RewriteHeader() override;
  // Holding the lock: reads the message's header afresh, sets its deleted
  // bit and writes its fixed part back, marks its index entry deleted
  // (0xFFFFFFFF, the header offset stays), lowers activeCount and raises
  // modCounter. A message already deleted in its header is left alone. On
  // a failure the steps done are undone as far as possible and the
  // counters stay.
  void DeleteMessage() override;
  int32_t GetMessageCount() override { return int32_t(baseHeader_.activeCount); }
  // .JLR records are keyed by userId; a new record holds the user number
  // in userCrc and userId. GetLastRead gives highRead, 0 when there is no
  // record (or no .JLR); SetLastRead sets lastRead and highRead, appending
  // a record when there is none. A missing .JLR is not created (2).
  int32_t GetLastRead(int32_t userIndex) override;
  void SetLastRead(int32_t userIndex, int32_t value) override;
  // While reading: the file position of the next character in .JDT, or a
  // negative number counting up to 0 through the rebuilt control lines.
  int32_t GetTextPosition() override { return int32_t(textPos_); }
  void SetTextPosition(int32_t position) override;

  // The code of the last failed file step of the operations without a
  // result (0 after a clean one).
  uint16_t LastError() const override { return lastError_; }
  FileFailure LastFileFailure() const override { return files_.LastFailure(); }

 protected:
  // GetLine: EndOfText holds as soon as the last character is read, so a
  // character counts when the text had not ended before it (the last one
  // is never lost); places are the whole 64-bit position; lines of at most
  // 255 characters.
  bool NextLineChar(char* c) override;
  int64_t LinePosition() override { return textPos_; }
  void SetLinePosition(int64_t position) override { textPos_ = position; }
  uint16_t MaxLineLength() const override { return 255; }

 private:
  void SetAttribute(uint32_t bit, bool on) {
    header_.attributes = on ? header_.attributes | bit : header_.attributes & ~bit;
  }
  bool HasAttribute(uint32_t bit) const { return (header_.attributes & bit) != 0; }

  // --- Composing and writing (jam_writer.cpp)
  void AddSubfield(uint16_t kind, const std::string& data);
  void SpillComposedText();
  void DiscardSpillFile();
  void FillHeaderForWrite();
  uint16_t StoreUnderLock();
  uint16_t AppendText();
  uint16_t CopySpillFile();
  uint16_t AppendIndexRecord();
  uint16_t AppendHeader();
  void CutBackAppends();
  // The base header at offset 0 of .JHR into baseHeader_, and back.
  uint16_t ReadBaseHeader();
  uint16_t StoreBaseHeader();
  // The base header, then RollBackCutPost: the start of every lock.
  uint16_t ReadUnderNewLock();
  // One level down; at 0 the base header is written (when store is set)
  // and the region released. The first code.
  uint16_t EndLock(bool store);
  uint16_t OpenBaseFile(SharedFile& file, const char* extension);
  // The whole records of .JDX (a partial last one does not count).
  uint16_t IndexRecords(uint32_t* records);
  // Positions .JDX at a record; 64 bits wide, so that a record number from
  // a damaged base cannot wrap round onto a real position.
  uint16_t SeekIndexRecord(uint32_t record);
  // What a killed post left (jam_writer.cpp: "Posts cut short").
  uint16_t RollBackCutPost();
  uint16_t CutPartialIndexRecord(bool* cut);
  uint16_t CheckBehindLastHeader(bool* cut, bool* recount);
  // The header of the last committed post: the furthest one the last index
  // records point at (none: end is behind the base header), whether it is
  // whole, and where it ends when it is.
  struct LastHeader {
    int64_t offset = -1;
    JamMessageHeader header;
    bool whole = true;
    uint64_t end = kJamBaseHeaderSize;
  };
  uint16_t FindLastHeader(uint32_t size, uint32_t records, LastHeader* last);
  // What lies at `end` of a .JHR of `size` bytes: nothing; a header cut
  // short (a part of a fixed part, or a header of `number` without all its
  // subfields); a whole header of `number` (into *next); other bytes, which
  // every writer leaves alone.
  enum class Behind { kNothing, kCutShort, kNextHeader, kOther };
  uint16_t WhatLiesBehind(uint64_t end, uint32_t size, uint32_t number, Behind* what,
                          JamMessageHeader* next);
  uint16_t CountActiveMessages(uint32_t* active);
  uint16_t TextStart(uint32_t size, uint32_t* start);
  // The text ranges that the headers of the index records from `first` on
  // claim (read through windows of windowBytes), and whether one of those
  // headers claims text that .JDT (of `size` bytes) still holds whole.
  uint16_t ClaimedTextRanges(uint32_t first, uint32_t windowBytes, uint32_t size,
                             std::vector<std::pair<uint32_t, uint32_t>>* ranges,
                             bool* keptText);
  // The fixed part of the header at `offset` of a .JHR of `size` bytes, and
  // whether the header is whole.
  uint16_t ReadHeaderIfWhole(uint32_t offset, uint32_t size, JamMessageHeader* header,
                             bool* whole);
  // Reads windows of windowBytes: a walk over the whole file takes large
  // ones, a look at the last headers one fixed part at a time.
  uint16_t ForEachHeaderAt(std::vector<uint32_t> offsets, uint32_t windowBytes,
                           const std::function<void(const JamMessageHeader&, bool whole)>& visit);
  static constexpr uint32_t kHeaderWindowBytes = 65536;
  // The index records from record `first` to the end of .JDX.
  uint16_t ForEachIndexRecord(uint32_t first,
                              const std::function<void(const JamIndexRecord&)>& visit);
  // The last index records, whose headers a post looks at (jam_writer.cpp:
  // "Posts cut short" and TextStart say why they are enough), and the
  // first of them in an index of `records`.
  static constexpr uint32_t kTailRecords = 32;
  static uint32_t TailStart(uint32_t records) {
    return records - std::min(records, kTailRecords);
  }

  // --- Reading and maintenance (jam_reader.cpp)
  // Numbers are worked with in 64 bits, so that a damaged baseNumber
  // cannot overflow them.
  int64_t HighestNumber();
  int64_t BaseNumber() const { return baseHeader_.baseNumber; }
  // The index record of a message number through the window (loaded from
  // behind records before the one wanted); false outside the index.
  bool IndexRecordOf(int64_t number, uint32_t behind, JamIndexRecord* record);
  void LoadIndexWindow(int64_t start);
  static bool IsLive(const JamIndexRecord& record);
  bool IsLiveNumber(int64_t number);
  uint16_t ReadRecordFresh(int64_t number, JamIndexRecord* record, bool* found);
  uint16_t WriteRecordAt(int64_t number, const JamIndexRecord& record);
  // The header at the index record's offset into header_ and subfields_;
  // false (code in lastError_) when it cannot be read.
  bool LoadHeaderBytes(const JamIndexRecord& record);
  void ClearMessageFields();
  void ApplySubfields();
  void AppendKludgeText(std::string_view prefix, std::string_view data);
  bool IsForSearchedUser();
  uint16_t ReadFixedHeaderAt(uint32_t offset, JamMessageHeader* header);
  uint16_t WriteFixedHeaderAt(uint32_t offset, const JamMessageHeader& header);
  uint16_t MarkDeleted(int64_t number, bool* deleted);
  bool RefillReadBuffer();
  bool OpenLastReadFile(SharedFile& file);
  int64_t FindLastReadRecord(SharedFile& file, int32_t user, JamLastReadRecord* found);

  FileAccess files_;
  SharedFile headerFile_;
  SharedFile textFile_;
  SharedFile indexFile_;
  SharedFile spillFile_;
  std::string basePath_;
  JamBaseHeader baseHeader_;
  uint16_t lastError_ = 0;
  int32_t lockCount_ = 0;

  // The message being composed or read.
  JamMessageHeader header_;
  std::array<uint8_t, kJamSubfieldCapacity> subfields_{};
  // Bytes of subfields_ that came from the file (reading).
  uint32_t subfieldsRead_ = 0;
  NetAddress destAddress_;
  NetAddress origAddress_;
  std::string fromName_;
  std::string toName_;
  std::string subject_;
  std::string dateText_;
  std::string timeText_;
  uint16_t mailType_ = kMailNormal;

  // Composing: characters appended, of which the first spilledLength_ are
  // in the temporary file and the rest in composeBuffer_.
  std::array<char, kComposeBufferSize> composeBuffer_{};
  uint32_t composedLength_ = 0;
  uint32_t spilledLength_ = 0;
  uint16_t spillError_ = 0;
  // Where the running WriteMessage appends; the files it appended to are
  // noted in appends_, to cut back on a failure.
  uint32_t indexRecordsBefore_ = 0;
  uint32_t headerSizeBefore_ = 0;
  AppendPoint appends_{files_};

  // Reading: the cursor, and the message whose header is loaded.
  int64_t currentNumber_ = 0;
  bool headerLoaded_ = false;
  int64_t loadedNumber_ = 0;
  int32_t loadedOffset_ = 0;
  std::array<JamIndexRecord, kIndexWindowSize> indexWindow_{};
  int64_t indexStart_ = 0;
  uint32_t indexCount_ = 0;
  std::string searchName_;
  std::string searchAlias_;
  uint32_t searchNameCrc_ = kJamNoCrc;
  uint32_t searchAliasCrc_ = kJamNoCrc;
  // Text: textPos_ is a .JDT position, or negative inside kludgeText_.
  std::array<char, kKludgeCapacity> kludgeText_{};
  uint32_t kludgeCount_ = 0;
  int64_t textPos_ = 0;
  int64_t textEnd_ = -1;
  std::array<uint8_t, kReadBlockSize> readBuffer_{};
  int64_t readStart_ = 0;
  uint32_t readCount_ = 0;

  // --- The consistency walk (jam_check.cpp)
  struct CheckedText;
  struct CheckWalk;
  uint16_t OpenForCheck(CheckWalk& walk);
  // "a post cut short behind message N" (or the base header).
  std::string PostCutShortBehind(const CheckWalk& walk) const;
  uint16_t CheckIndex(CheckWalk& walk);
  uint16_t CheckMessage(CheckWalk& walk, int64_t number, const JamIndexRecord& record);
  void CheckSubfields(CheckWalk& walk, int64_t number, const JamIndexRecord& record,
                      const JamMessageHeader& header, const uint8_t* bytes, uint32_t got);
  void CheckText(CheckWalk& walk, int64_t number, const JamMessageHeader& header);
  uint16_t HeaderBytesAt(CheckWalk& walk, uint32_t offset, const uint8_t** bytes,
                         uint32_t* got);
  uint16_t CheckCutPostLeftovers(CheckWalk& walk);
  void CheckTextOverlaps(CheckWalk& walk);
  void CheckCounts(CheckWalk& walk);
  void CheckLastReadFile(CheckWalk& walk);

  // --- The repair (jam_repair.cpp)
  struct RepairPlan;
  uint16_t RepairUnderLock(RepairPlan& plan);
  uint16_t PlanRepair(RepairPlan& plan);
  uint16_t CheckIndexForRepair(RepairPlan& plan);
  uint16_t PlanTail(RepairPlan& plan, const LastHeader& last);
  // The index record of the whole header at `offset`, when it is wholly a
  // message: subfields intact, text inside .JDT behind textEnd.
  uint16_t RebuildRecord(RepairPlan& plan, uint32_t offset, const JamMessageHeader& header,
                         uint64_t* textEnd, bool* rebuilt);
  uint16_t ApplyRepair(RepairPlan& plan);
};

}  // namespace qv::msgbase
