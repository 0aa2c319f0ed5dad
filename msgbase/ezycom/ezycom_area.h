// The Ezycom area (the records in ezycom_records.h; opening, creating
// and posting in ezycom_writer.cpp; reading, searching, rewriting and
// last-read in ezycom_reader.cpp).
//
// Other programs use the base at the same time. The header file is opened
// read/write and the text file read-only for as long as the area is open;
// WriteMessage opens the text file a second time to append to it. On DOS
// that second open denied other writers; Linux has no such sharing mode,
// so WriteMessage holds a lock on the whole text file instead, from
// before the text is appended until the counters are raised. Writers of
// this system therefore never interleave their appends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/ezycom/ezycom_records.h"
#include "msgbase/file_access.h"
#include "msgbase/message_area.h"
#include "platform/env.h"

namespace qv::msgbase {

class EzycomArea : public MessageArea {
 public:
  // Attribute bits.
  static constexpr uint8_t kDeleted = 0x01;
  static constexpr uint8_t kNetExportPending = 0x02;
  static constexpr uint8_t kPrivate = 0x08;
  static constexpr uint8_t kReceived = 0x10;
  static constexpr uint8_t kEchoExportPending = 0x20;
  static constexpr uint8_t kLocal = 0x40;
  // Netmail attribute bits.
  static constexpr uint8_t kKillSent = 0x01;
  static constexpr uint8_t kSent = 0x02;
  static constexpr uint8_t kFileAttach = 0x04;
  static constexpr uint8_t kCrash = 0x08;
  static constexpr uint8_t kFreq = 0x10;
  static constexpr uint8_t kReceiptRequest = 0x20;
  static constexpr uint8_t kIsReceipt = 0x80;

  // Codes of this format.
  static constexpr uint16_t kTextOutOfRange = 400;  // header points past text
  static constexpr uint16_t kBadAreaNumber = 401;   // not a number 1-999

  static constexpr int32_t kHighestArea = 999;
  // The text buffer: at most 16001 characters are stored (the closing CR
  // and NUL included), at most 16000 are read.
  static constexpr int32_t kTextBufferSize = 16001;
  static constexpr int32_t kTextReadLimit = 16000;

  static constexpr uint32_t kExportFlagsSize = 1024;
  static constexpr uint32_t kCountersSize = 2048;
  static constexpr uint32_t kCounterSize = 2;  // one word per area

  explicit EzycomArea(platform::Env& env);
  // Closes the files CloseArea did not close.
  ~EzycomArea() override;

  // Where "LastComb.Bbs" lies (empty: the current directory) and the size
  // of one user's record in it. Nothing in the system sets them: by
  // default every user shares the record at offset 0.
  void SetSystemDir(const std::string& dir) { systemDir_ = dir; }
  void SetUserRecordSize(uint32_t size) { userRecordSize_ = size; }

  // Characters 1-4 the area number, the rest the base directory ("\" is
  // appended when missing). A number outside 1-999, or characters that
  // are no number, make OpenArea, CreateArea and WriteMessage give
  // kBadAreaNumber without touching any file.
  void SetAreaPath(const std::string& path) override;
  // Creates the area (CreateArea) when its header file is missing, then
  // opens the header file read/write and the text file read-only; the code
  // of the failing open, both closed then.
  uint16_t OpenArea() override;
  // Closes every file; always 0.
  uint16_t CloseArea() override;
  // Creates the header and text files that are missing (empty; existing
  // ones keep their messages), the code of the first failure; then the
  // shared files that are missing: an empty "MsgFast.Bbs", "MsgExprt.Bbs"
  // of 1024 and "MsgCount.Bbs" of 2048 zero bytes (failures ignored). The
  // group subdirectory is not created: without it the result is 3. The
  // two limits are ignored.
  uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) override;
  // The area's header file is there.
  bool AreaExists() override;

  void SetDestAddress(const NetAddress& address) override { header_.destAddress = address; }
  void SetOrigAddress(const NetAddress& address) override { header_.origAddress = address; }
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetCost(uint16_t cost) override { header_.cost = cost; }
  void SetReplyTo(int32_t number) override { header_.replyTo = uint16_t(number); }
  void SetFirstReply(int32_t number) override { header_.firstReply = uint16_t(number); }
  // Kept as given (at most 8 and 5 characters) and turned into the stamp
  // by WriteMessage; the seconds are 0. A message written without them
  // takes them from the clock.
  void SetDate(const std::string& date) override;
  void SetTime(const std::string& time) override;
  void SetLocal(bool on) override { SetBit(header_.attributes, kLocal, on); }
  void SetReceived(bool on) override { SetBit(header_.attributes, kReceived, on); }
  void SetPrivate(bool on) override { SetBit(header_.attributes, kPrivate, on); }
  void SetCrash(bool on) override { SetBit(header_.netAttributes, kCrash, on); }
  void SetKillSent(bool on) override { SetBit(header_.netAttributes, kKillSent, on); }
  void SetSent(bool on) override { SetBit(header_.netAttributes, kSent, on); }
  void SetFileAttach(bool on) override { SetBit(header_.netAttributes, kFileAttach, on); }
  void SetReceiptRequest(bool on) override {
    SetBit(header_.netAttributes, kReceiptRequest, on);
  }
  void SetConfirmRequest(bool) override {}  // the format has no such bit
  void SetIsReceipt(bool on) override { SetBit(header_.netAttributes, kIsReceipt, on); }
  void SetFreq(bool on) override { SetBit(header_.netAttributes, kFreq, on); }
  // Characters beyond 15999 are dropped, so that the closing CR and NUL
  // always fit.
  void AddChar(char c) override;
  // Ends the text in CR (unless the last character stored was one) and
  // NUL, then, holding the text file's lock: appends the text, appends the
  // header (its number is the message number), adds the recipient entry
  // (unless received), sets the export flag (when export is pending) and
  // raises the area's counter. The text starts behind the end of the text
  // file and behind every range one of the last 64 headers claims (no
  // more is read, whatever the size of the base). 0 on success; the code
  // of opening the text file for appending, 33 when its lock stays taken,
  // else the code of the first failing step among reading the headers,
  // appending the text, appending the header and closing the text file.
  // After a failure the text may be in the text file without a header; a
  // header that could not be written whole is cut off again. Failures in
  // the three shared files are ignored; a shared file that is missing is
  // not updated.
  uint16_t WriteMessage() override;

  // Reading stops at the closing NUL, at the header's text length and
  // after 16000 characters.
  char GetChar() override;
  bool EndOfText() override { return endOfText_; }

  std::string GetFromName() override { return header_.fromName; }
  std::string GetToName() override { return header_.toName; }
  std::string GetSubject() override { return header_.subject; }
  uint16_t GetCost() override { return header_.cost; }
  std::string GetDate() override;
  std::string GetTime() override;
  int32_t GetReplyTo() override { return header_.replyTo; }
  int32_t GetFirstReply() override { return header_.firstReply; }
  int32_t GetMsgNumber() override { return currentNumber_; }
  NetAddress GetOrigAddress() override { return header_.origAddress; }
  NetAddress GetDestAddress() override { return header_.destAddress; }
  bool IsLocal() override { return header_.attributes & kLocal; }
  bool IsCrash() override { return header_.netAttributes & kCrash; }
  bool IsKillSent() override { return header_.netAttributes & kKillSent; }
  bool IsSent() override { return header_.netAttributes & kSent; }
  bool IsFileAttach() override { return header_.netAttributes & kFileAttach; }
  bool IsReceiptRequest() override { return header_.netAttributes & kReceiptRequest; }
  bool IsConfirmRequest() override { return false; }
  bool IsReceipt() override { return header_.netAttributes & kIsReceipt; }
  bool IsFreq() override { return header_.netAttributes & kFreq; }
  bool IsReceived() override { return header_.attributes & kReceived; }
  bool IsPrivate() override { return header_.attributes & kPrivate; }
  bool IsDeleted() override { return header_.attributes & kDeleted; }
  // The export bits go by the mail type of the object: echomail 0x20,
  // netmail 0x02, normal mail has none.
  bool IsExportPending() override;
  void SetExportPending(bool on) override;

  // The position is the message number.
  int32_t GetPosition() override { return currentNumber_; }
  void SetPosition(int32_t position) override { currentNumber_ = position; }
  // For a current message that exists: its header, and its text loaded
  // (RewindText).
  void ReadHeader() override;
  // Loads the text the header points to; a header that points past the
  // end of the text file gives an empty text (LastError 400).
  void RewindText() override;
  // Empty header and text; the date, time, mail type and whether the last
  // character was a CR stay.
  void StartNewMessage() override;
  // Message numbers are header record numbers + 1; deleted messages are
  // not skipped. Numbers below 1 seek message 1.
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  // Found when it lands on an existing message.
  void SeekPrior() override;
  bool SeekFound() override { return seekFound_; }
  // Names compared with a-z raised, not trimmed, against the recipient of
  // each message not received.
  void FindFirstForUser(const std::string& name, const std::string& alias) override;
  void FindNextForUser() override;
  bool FoundForUser() override { return seekFound_; }
  // Records of the header file by its size on disk; 0 when it is missing.
  int32_t GetHighestNumber() override;
  void SetMailType(uint16_t type) override { mailType_ = type; }
  uint16_t GetBoardNumber() override { return areaNumber_; }
  void RewriteHeader() override;
  // Sets the deleted bit and rewrites the header; no counter changes.
  void DeleteMessage() override;
  // Records of the open header file.
  int32_t GetMessageCount() override;
  // The last-read message; 0 when none is stored.
  int32_t GetLastRead(int32_t userIndex) override;
  // Stores it ("LastComb.Bbs" is created when missing).
  void SetLastRead(int32_t userIndex, int32_t value) override;
  int32_t GetTextPosition() override { return textPos_; }
  // Kept inside 0 to the buffer size.
  void SetTextPosition(int32_t position) override;

  // The code of the last file step of the operations without a result.
  uint16_t LastError() const override { return lastError_; }
  FileFailure LastFileFailure() const override { return files_.LastFailure(); }
  // The text buffer less the closing NUL and the CR that WriteMessage
  // may have to add.
  uint32_t TextCapacity() const override { return kTextBufferSize - 2; }

  // The consistency walk, reading only and without a lock (a reader takes
  // none): whole header records, each text inside the text file and apart
  // from the others, text no header claims, the area's counter, its export
  // flag and the recipient entries of its messages. 0, or the code of
  // opening or reading the header or text file; a text file missing beside
  // an empty header file is a creation cut short, not a failure.
  uint16_t CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) override;
  // The repair, under the text file's lock (and the recipient index's
  // while it is read and mended): a header or an entry cut short cut off,
  // text no header claims cut off the end of the text file, the shared
  // files that are missing made, the recipient entries that are missing
  // added and those naming another recipient set, the export flag set
  // for messages waiting, the counter recounted. Texts outside the text
  // file or overlapping, a text file missing behind headers and entries
  // that could only be dropped make it unsure. A creation cut short is
  // completed first, as every writer's OpenArea does, even when the rest
  // turns out unsure. Bytes no header claims between two texts stay.
  uint16_t RepairArea(bool dryRun, std::vector<AreaProblem>* steps) override;

 private:
  static void SetBit(uint8_t& field, uint8_t bit, bool on) {
    field = on ? uint8_t(field | bit) : uint8_t(field & ~bit);
  }
  // Stores a character without keeping room for the ending.
  void StoreChar(char c);
  int32_t PostStamp();
  // The header of the current message, without its text; false when
  // there is no such message or it cannot be read.
  bool LoadHeader();
  uint32_t HeaderRecords();
  bool IsMessage(int32_t number) { return number >= 1 && uint32_t(number) <= HeaderRecords(); }
  uint16_t AppendTextAndHeader();
  // The highest end of the text ranges the last headers of the first
  // `records` claim.
  uint16_t FindClaimedTextEnd(uint32_t records, uint32_t* end);
  void UpdateSharedFiles();
  void AddFastEntry();
  void SetExportFlag();
  void RaiseCounter();
  std::string LastReadName() const;
  // The byte of the word of (user, area) in "LastComb.Bbs"; false when it
  // lies outside the 32-bit range.
  bool LastReadOffset(int32_t userIndex, uint32_t* offset) const;

  // --- The consistency walk (ezycom_check.cpp)
  // What the walk and the repair keep of each message: its text range, its
  // recipient, whether it needs and has an entry in the recipient index,
  // and the export it waits for.
  static constexpr uint8_t kNeedsEntry = 0x01;  // neither received nor deleted
  static constexpr uint8_t kHasEntry = 0x02;
  struct TextRange {
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t number = 0;
  };
  struct MessageMarks {
    std::vector<TextRange> ranges;
    std::vector<uint32_t> recipientCrc;  // by message number - 1
    std::vector<uint8_t> entryState;     // kNeedsEntry, kHasEntry
    int32_t firstWaiting = 0;            // first message waiting for export
    uint32_t waiting = 0;

    // The message's recipient and the export it waits for.
    void Mark(int32_t number, const EzycomHeader& header);
    // An entry of this area counts for the first message of its number
    // (low 16 bits) that names its recipient and has no entry yet (true).
    // Failing that, *repeated is the first that names it and has one, and
    // *other the first without an entry (0: none).
    bool TakeEntry(uint16_t number, uint32_t crc, uint32_t records, int32_t* repeated,
                   int32_t* other);
    // The ranges sorted by their start; visit(range, reach) for each, reach
    // being the range reaching furthest before it. The last reach.
    TextRange WalkRanges(const std::function<void(const TextRange&, const TextRange&)>& visit);
  };
  // The first `records` headers, read in blocks; a file cut while read is
  // 100, noted on the header file.
  uint16_t ForEachHeaderRecord(SharedFile& headers, uint32_t records,
                               const std::function<void(int32_t, const EzycomHeader&)>& visit);
  // The recipient index from its position on, read in blocks: visit(offset,
  // entry) for each whole entry; *size the bytes read. The code of a read
  // that failed.
  uint16_t ForEachFastEntry(SharedFile& file,
                            const std::function<void(uint32_t, const EzycomFastEntry&)>& visit,
                            uint32_t* size);
  struct CheckWalk;
  // Opens the header and text files for reading and takes their sizes.
  uint16_t OpenForCheck(CheckWalk& walk);
  // Every header: its text range, its export bits, its recipient.
  uint16_t CheckHeaders(CheckWalk& walk);
  void CheckHeader(CheckWalk& walk, int32_t number, const EzycomHeader& header);
  // The ranges in the order of the text file: overlaps and unclaimed bytes.
  void CheckTextRanges(CheckWalk& walk);
  void CheckRecipientIndex(CheckWalk& walk);
  void CheckCounter(CheckWalk& walk);
  void CheckExportFlag(CheckWalk& walk);

  // --- The repair (ezycom_repair.cpp)
  struct RepairWalk;
  // Completes a creation cut short, opens and locks the text file and
  // takes the sizes of both area files.
  uint16_t OpenForRepair(RepairWalk& walk);
  // Every header: its text range, its export bits, its recipient; overlaps
  // are doubts.
  uint16_t ReadHeadersForRepair(RepairWalk& walk);
  void NoteHeaderForRepair(RepairWalk& walk, int32_t number, const EzycomHeader& header);
  // Locks and reads the recipient index: this area's entries matched to
  // its messages.
  uint16_t PlanIndex(RepairWalk& walk);
  void MatchEntryForRepair(RepairWalk& walk, uint32_t offset, const EzycomFastEntry& entry);
  // The steps, in the order of the writes.
  uint16_t MendAreaFiles(RepairWalk& walk);
  uint16_t MakeSharedFiles(RepairWalk& walk);
  uint16_t MendIndex(RepairWalk& walk);
  uint16_t MendExportFlag(RepairWalk& walk);
  uint16_t MendCounter(RepairWalk& walk);
  void CloseAfterRepair(RepairWalk& walk);

  FileAccess files_;
  SharedFile headerFile_;
  SharedFile textReadFile_;
  SharedFile textAppendFile_;
  EzycomHeader header_;
  int32_t textPos_ = 0;
  std::string basePath_;
  std::string areaDir_;
  std::string headerName_;
  std::string textName_;
  uint16_t areaNumber_ = 0;
  bool areaValid_ = false;
  uint16_t lastError_ = 0;
  std::array<uint8_t, kTextBufferSize> textBuffer_{};
  bool endOfText_ = false;
  int32_t currentNumber_ = 0;
  std::string searchName_;
  std::string searchAlias_;
  uint16_t mailType_ = kMailNormal;
  bool seekFound_ = false;
  std::string dateText_;
  std::string timeText_;
  bool lastWasCR_ = false;
  std::string systemDir_;
  uint32_t userRecordSize_ = 0;
};

}  // namespace qv::msgbase

