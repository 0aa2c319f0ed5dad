// A Hudson message base (hudson_records.h: its files and records;
// hudson_writer.cpp: opening, the lock, the post and its recovery;
// hudson_reader.cpp: reading, search and changing stored messages). One
// HudsonArea stands for one board of one base.
//
// Other programs use the base at the same time. All five files are opened
// read/write, deny none. Writers serialise through a region lock on bytes
// 406 and 407 of MSGINFO.BBS, just past the info record, taken as one
// region: other Hudson writers lock one of those two bytes (which one
// depends on how they read the sharing convention), so every one of them
// waits for us and we for it.
//
// A post, under the lock: the counters are read afresh; the text blocks
// are appended behind the end of MSGTXT.BBS and of every range the last
// headers claim (TailFrom says why those are enough: a post reads as much
// of a base of any size); then the recipient entry, the index entry and
// the export entry; these are forced to disk, and only then is the header
// appended and forced, so that a header another program finds whole (also
// one that goes by the size of MSGHDR.BBS, not by the counters) names a
// message that is whole. The counters go last (the 406-byte info record,
// one sector at the start of its file): the counts, then the first four
// bytes, whose highestNumber commits the message. A post killed before
// that leaves records behind the committed base that no counter covers.
// The next writer that holds the lock (a post, or an OpenArea that sees
// them) completes the posts among them that are whole, raising the
// counters as the posts would have, so that a number once readable keeps
// naming its message; what is not whole it cuts off, with the text blocks
// a cut header claims and an export entry naming a cut record
// (RecoverInterruptedPosts says which is which).
// A write that fails under the lock cuts the appended files back to their
// sizes before it and leaves the counters on disk alone, so that the base
// stays exactly as it was.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "msgbase/append_point.h"
#include "msgbase/file_access.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/message_area.h"
#include "platform/env.h"

namespace qv::msgbase {

class HudsonArea : public MessageArea {
 public:
  // Codes of this format besides the DOS ones.
  static constexpr uint16_t kBaseDamaged = 5000;     // OpenArea
  static constexpr uint16_t kBadBoard = 5001;        // OpenArea: not 1..200
  static constexpr uint16_t kInfoUnreadable = 5002;  // OpenArea: no info record
  static constexpr uint16_t kBaseFull = 5003;        // WriteMessage
  // The base lock: bytes 406 and 407 of MSGINFO.BBS, one region.
  static constexpr uint32_t kLockOffset = kHudsonInfoSize;
  static constexpr uint32_t kLockLength = 2;

  explicit HudsonArea(platform::Env& env);
  // Releases handles still open without writing anything (CloseArea is
  // the orderly way; this only keeps a forgotten close from leaving a
  // handle, and with it the base lock, behind).
  ~HudsonArea() override;

  // Characters 1-3: the board number (blanks trimmed; not a number gives
  // 0, which OpenArea refuses); the rest: the directory of the base, "\"
  // appended when missing. Nothing is opened.
  void SetAreaPath(const std::string& path) override;
  // Opens the five files, after creating an empty base when none exists
  // (or completing one that another program is creating at this moment,
  // or whose creation was cut off); reads the counters. Records that
  // interrupted posts left behind the committed base are completed or cut
  // off under the base lock. kBadBoard for a board outside 1..200 (nothing is read or
  // written then), kBaseDamaged when only some of the files exist or their
  // record counts disagree by more than one interrupted post can leave
  // (counts that disagree are looked at again under the base lock:
  // another writer may be in the middle of a write), the create's code
  // when the base could not be created (3: no such directory), an open's
  // code, 33 when that lock stays taken, kInfoUnreadable. On failure
  // nothing stays open.
  uint16_t OpenArea() override;
  // Closes the five files; a lock still held is released first through
  // UnlockArea, so counters raised under it reach the file. The first
  // error, 0 when nothing was open.
  uint16_t CloseArea() override;
  // Creates the five files empty (existing ones are truncated: this
  // empties the base for every board) with a fresh info record; an open
  // area is closed first. Both numbers are ignored. A failed creation
  // removes the files it made.
  uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) override;
  // Any of the five files is there.
  bool AreaExists() override;
  // Takes the base lock (waiting for other writers as FileAccess does)
  // and reads the counters afresh; true when held. Taking it again while
  // held is true at once.
  bool LockArea() override;
  // Writes the counters back and releases the lock; false when either
  // failed. The lock counts as released afterwards in any case (one that
  // the system would not release ends with the close).
  bool UnlockArea() override;

  // Zone (low 8 bits), net and node into the header; a point other than 0
  // also appends a TOPT (FMPT) control line to the text at once.
  void SetDestAddress(const NetAddress& address) override;
  void SetOrigAddress(const NetAddress& address) override;
  void SetFromName(const std::string& name) override;   // 35 kept
  void SetToName(const std::string& name) override;     // 35 kept
  void SetSubject(const std::string& subject) override;  // 72 kept
  void SetCost(uint16_t cost) override { header_.cost = cost; }
  void SetReplyTo(int32_t number) override;
  void SetFirstReply(int32_t number) override;
  // Padded on the left with "0" to 8 (5) characters or cut to them, then
  // the separators put in place: "23:59:07" is stored as "23:59".
  void SetDate(const std::string& date) override;
  void SetTime(const std::string& time) override;
  void SetLocal(bool on) override {
    SetBit(header_.attributes, kHudsonLocal, on);
  }
  void SetReceived(bool on) override {
    SetBit(header_.attributes, kHudsonReceived, on);
  }
  void SetPrivate(bool on) override {
    SetBit(header_.attributes, kHudsonPrivate, on);
  }
  void SetCrash(bool on) override {
    SetBit(header_.netAttributes, kHudsonCrash, on);
  }
  void SetKillSent(bool on) override {
    SetBit(header_.netAttributes, kHudsonKillSent, on);
  }
  void SetSent(bool on) override {
    SetBit(header_.netAttributes, kHudsonSent, on);
  }
  void SetFileAttach(bool on) override {
    SetBit(header_.netAttributes, kHudsonFileAttach, on);
  }
  void SetReceiptRequest(bool on) override {
    SetBit(header_.netAttributes, kHudsonReceiptRequest, on);
  }
  void SetConfirmRequest(bool on) override {
    SetBit(header_.netAttributes, kHudsonConfirmRequest, on);
  }
  void SetIsReceipt(bool on) override {
    SetBit(header_.netAttributes, kHudsonIsReceipt, on);
  }
  void SetFreq(bool on) override {
    SetBit(header_.netAttributes, kHudsonFreq, on);
  }
  // Packs the character into the text blocks. The buffer holds 64 blocks;
  // once it is full further characters are dropped, and the last place is
  // kept for a CR, so a cut text still ends in one.
  void AddChar(char c) override;
  // Appends the composed message to the base under the lock (taken and
  // released here unless the caller holds it) and commits it with the
  // counters, also when the caller holds the lock. Records that
  // interrupted posts left are completed or cut first (see the top of this
  // file). The text gets a final CR when it lacks one. 0: stored,
  // GetMsgNumber gives its number. Else: 103 when the area is not open, 5
  // when the lock cannot be taken or released, kBaseFull, kBaseDamaged, or
  // the first failing seek or write (101 when the disk is full); the base
  // is then left as it was but for what interrupted posts left (the
  // appended records are cut off again, the counters stay as they were)
  // and the current message does not change.
  uint16_t WriteMessage() override;
  // The 64 blocks of the buffer, less the room of the FMPT and TOPT lines
  // that the addresses may add.
  uint32_t TextCapacity() const override;
  uint16_t LastError() const override { return lastError_; }
  FileFailure LastFileFailure() const override { return files_.LastFailure(); }
  // The whole base, every board: the info record and the board counts
  // against the headers, the index and recipient entries against them,
  // numbering, text ranges, the export lists, and what interrupted posts
  // left (which the next writer completes or cuts). No lock is taken, as
  // no reader takes one; *messages counts the live messages of all boards.
  uint16_t CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) override;
  // The whole base, every board, under the base lock: what the next writer
  // does with what interrupted posts left (completes or cuts it), then the
  // last export entry of a record that is not there and half an entry cut,
  // text blocks no header claims cut from the end of MSGTXT.BBS, and the
  // live counts recounted from the headers. kRepairUnsure, nothing changed,
  // when the files are not a base or disagree in a way no interrupted post
  // leaves. Damage inside the records (entries against their headers,
  // numbering, text ranges) is left as it is.
  uint16_t RepairArea(bool dryRun, std::vector<AreaProblem>* steps) override;

  char GetChar() override;
  bool EndOfText() override { return endOfText_; }

  std::string GetFromName() override { return header_.fromName; }
  std::string GetToName() override { return header_.toName; }
  std::string GetSubject() override { return header_.subject; }
  uint16_t GetCost() override { return header_.cost; }
  std::string GetDate() override { return header_.postDate; }
  std::string GetTime() override { return header_.postTime; }
  int32_t GetReplyTo() override { return header_.replyTo; }
  int32_t GetFirstReply() override { return header_.firstReply; }
  int32_t GetMsgNumber() override { return header_.msgNumber; }
  // The point is the one set while composing; ReadHeader sets it to 0.
  NetAddress GetOrigAddress() override;
  NetAddress GetDestAddress() override;
  bool IsLocal() override { return header_.attributes & kHudsonLocal; }
  bool IsCrash() override { return header_.netAttributes & kHudsonCrash; }
  bool IsKillSent() override { return header_.netAttributes & kHudsonKillSent; }
  bool IsSent() override { return header_.netAttributes & kHudsonSent; }
  bool IsFileAttach() override {
    return header_.netAttributes & kHudsonFileAttach;
  }
  bool IsReceiptRequest() override {
    return header_.netAttributes & kHudsonReceiptRequest;
  }
  bool IsConfirmRequest() override {
    return header_.netAttributes & kHudsonConfirmRequest;
  }
  bool IsReceipt() override { return header_.netAttributes & kHudsonIsReceipt; }
  bool IsFreq() override { return header_.netAttributes & kHudsonFreq; }
  bool IsReceived() override { return header_.attributes & kHudsonReceived; }
  bool IsPrivate() override { return header_.attributes & kHudsonPrivate; }
  bool IsDeleted() override { return header_.attributes & kHudsonDeleted; }
  // The flag SetExportPending set, not the header's bits.
  bool IsExportPending() override { return exportPending_; }

  // The header record number of the current message.
  int32_t GetPosition() override {
    return static_cast<int32_t>(currentRecord_);
  }
  void SetPosition(int32_t position) override;
  // Reads the header at the current record; points become 0. A failed
  // read leaves the previous header.
  void ReadHeader() override;
  // Loads the current message's text (at most 64 blocks, and only blocks
  // that exist in MSGTXT.BBS) and starts reading at its first character.
  void RewindText() override;
  void StartNewMessage() override;
  // Walk MSGIDX.BBS through a window of 250 entries, landing only on live
  // messages of this board.
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override { return !notFound_; }
  // Walk MSGTOIDX.BBS through a window of 100 entries for messages to the
  // name or the alias (trimmed, compared without case) not yet received.
  // An empty alias stands for no alias.
  void FindFirstForUser(const std::string& name,
                        const std::string& alias) override;
  void FindNextForUser() override;
  bool FoundForUser() override { return userFound_; }
  int32_t GetHighestNumber() override { return info_.highestNumber; }
  void SetMailType(uint16_t type) override {
    mailType_ = static_cast<uint8_t>(type);
  }
  uint16_t GetBoardNumber() override { return header_.board; }
  // Writes the current header back, with "* Received *" or "* Deleted *"
  // in the recipient index as its bits say; no lock, nothing reported.
  void RewriteHeader() override;
  // Marks the current message deleted under the lock and lowers the
  // counters once; nothing reported.
  void DeleteMessage() override;
  void SetExportPending(bool on) override { exportPending_ = on; }
  // activeTotal (all boards) read from the file afresh; 0 when unreadable.
  int32_t GetMessageCount() override;
  // This board's word in the user's LastRead.Bbs record; 0 when missing.
  int32_t GetLastRead(int32_t userIndex) override;
  // Grows the file with zeros to hold the record when needed.
  void SetLastRead(int32_t userIndex, int32_t value) override;
  // Block in the high 16 bits, character position in the low 16 bits.
  int32_t GetTextPosition() override;
  void SetTextPosition(int32_t position) override;

  // --- Operations of this format only.

  // Positions MSGIDX.BBS, MSGTOIDX.BBS and MSGHDR.BBS at their ends (after
  // the last whole record) and notes the ends of all four record files;
  // the first error, and none noted then.
  uint16_t SeekAllToEnd();
  // Positions MSGIDX.BBS, MSGTOIDX.BBS and MSGHDR.BBS at the record.
  uint16_t SeekIndexesTo(uint32_t record);
  // Appends one header record number to the export list in the base
  // directory (created when missing); the first error.
  uint16_t AppendExportEntry(const std::string& listName, uint16_t record);
  // The user's LastRead.Bbs record, or 400 zero bytes when the file does
  // not hold it.
  void ReadLastReadRecord(int32_t userIndex, uint8_t* record);

 protected:
  // LF and soft CR; unlike the other formats, a NUL is taken as a
  // character of the line.
  bool SkipsInLine(char c) override;

 private:
  // The five base files, in the order their arrays use.
  enum BaseFile { kIdx, kToIdx, kTxt, kHdr, kInfo, kFileCount };
  static constexpr uint32_t kRecordSizes[kFileCount] = {
      kHudsonIndexSize, kHudsonToIndexSize, HudsonTextBlock::kSize,
      kHudsonHeaderSize, kHudsonInfoSize};
  struct Snapshot;

  // Positions one file at a record (a text block in MSGTXT.BBS).
  uint16_t SeekRecord(BaseFile which, uint32_t record);

  // Shared by the writing and the reading side.
  static constexpr uint32_t kIndexWindow = 250;
  static constexpr uint32_t kToIndexWindow = 100;
  static constexpr char kLineFeed = 10;
  static bool IsBoard(int board) {
    return board >= 1 && board <= kHudsonBoards;
  }

  static void SetBit(uint8_t& field, uint8_t bit, bool on);
  bool BoardIsValid() const;
  std::string BaseFileName(BaseFile which) const;
  // Creation of the files: truncating existing ones (CreateArea) or
  // leaving existing ones alone (OpenArea: another program may be creating
  // the same base at this moment).
  uint16_t CreateBaseFiles(bool truncate);
  uint16_t OpenBaseFiles();
  // How the five files stand, by their sizes: kBaseConsistent, all five
  // there and the info file 406 bytes (MSGTXT.BBS of any size); kBaseAbsent,
  // none there; kBaseUnfinished, no record file holds a byte and the info
  // record is not whole (missing or short): a creation in progress or cut
  // off, which OpenArea completes; kBaseBroken otherwise.
  static constexpr int kBaseConsistent = 0;
  static constexpr int kBaseAbsent = 1;
  static constexpr int kBaseBroken = 2;
  static constexpr int kBaseUnfinished = 3;
  int CheckFilesPresent();
  // The header file and both index files hold the same number of records.
  bool RecordCountsAgree();
  // Whether the files show a post that is not committed: record counts
  // that disagree, or a last header numbered past highestNumber.
  bool LooksInterrupted();
  // Under the base lock: completes an unfinished creation, reads the
  // counters and recovers interrupted posts.
  uint16_t RecoverUnderLock();
  // The fresh info record of a new base, written under the base lock
  // unless the info file is already whole; kBaseDamaged when it is short
  // but a record file holds bytes.
  uint16_t CompleteCreation();
  // Of headers read: the block behind the end of every text range they
  // claim, and behind those that end within the 16-bit block numbers a
  // text may start at; the live messages, all and per board.
  struct HeaderSummary {
    uint32_t textEnd = 0;
    uint32_t textEndInReach = 0;
    uint16_t live = 0;
    std::array<uint16_t, kHudsonBoards> livePerBoard{};
    void Add(const HudsonHeader& header);
    // The first block a new text may take: behind every range claimed.
    uint32_t FreeFrom() const;
  };
  // The messages that stay when interrupted posts are recovered: the first
  // `records` records, committed or completed, numbered up to `highest`;
  // `sum` holds the headers that stay once they are counted afresh.
  struct KeptMessages {
    uint32_t records = 0;
    uint16_t highest = 0;
    HeaderSummary sum;
  };
  // With the lock held and info_ fresh: completes the posts killed before
  // their commit that are whole and cuts off what is not (see
  // hudson_writer.cpp); kBaseDamaged when the files disagree in a way no
  // interrupted post leaves.
  uint16_t RecoverInterruptedPosts();
  // What the recovery finds before it changes anything: the sizes of the
  // four record files, the posts it completes, the records that stay and
  // the header it cuts.
  struct Recovery {
    std::array<uint32_t, kFileCount> size{};
    KeptMessages kept;
    uint32_t keep = 0;
    bool cutHeader = false;
    HudsonHeader last;  // the cut header
    bool completed = false;
    // The file holds bytes behind the records that stay.
    bool Cuts(BaseFile f) const;
    // The export lists are cut too: a record is cut or a post completed.
    bool CutsExports() const;
    // The counters are taken afresh: a post is completed or a header cut.
    bool CountsAfresh() const { return completed || cutHeader; }
    // Where MSGTXT.BBS is cut with the cut header's text.
    uint32_t CutTextFrom() const;
  };
  // Reads only: the plan of RecoverInterruptedPosts, kBaseDamaged as it
  // gives it. kept.sum holds every header that stays when the recovery
  // counts afresh, or with countAll.
  uint16_t PlanRecovery(bool countAll, Recovery* plan);
  uint16_t ApplyRecovery(const Recovery& plan);
  // The whole posts behind the committed records, of the `inAll` records
  // that all three files hold, MSGTXT.BBS holding `textBlocks` blocks.
  uint16_t FindWholePosts(uint32_t inAll, uint32_t textBlocks,
                          KeptMessages* kept);
  uint16_t ReadWholePost(uint32_t record, uint32_t textBlocks,
                         const KeptMessages& kept, HudsonHeader* header,
                         bool* whole);
  uint16_t CountAfresh(const KeptMessages& kept, bool completed);
  uint16_t CutExportEntriesFrom(const char* listName, uint32_t records);
  // The size of the export list (-1: missing) and how many of its bytes
  // stay when CutExportEntriesFrom cuts it.
  uint16_t ExportBytesKept(const std::string& name, uint32_t records, int32_t* size,
                           int32_t* keep);
  uint16_t ReadRecordAt(BaseFile which, uint32_t record, uint8_t* bytes);
  uint16_t ReadHeaderAt(uint32_t record, HudsonHeader* header);
  // Adds the headers from record `from` to before `to`.
  uint16_t SummariseHeaders(uint32_t from, uint32_t to, HeaderSummary* sum);
  // The first of the headers before `record` whose ranges a new text
  // starts behind.
  static uint32_t TailFrom(uint32_t record);
  void CloseOpenFiles();
  // MSGINFO.BBS record 0 into / from info_.
  uint16_t ReadInfo();
  uint16_t WriteInfo();
  uint16_t ReleaseLockRegion();

  // WriteMessage in steps.
  void FinishText();
  uint16_t AppendEntries(uint32_t* record);
  uint16_t AppendExport(uint32_t record, Snapshot& before);
  uint16_t AppendHeader(uint32_t record);
  uint16_t CommitCounters();
  uint16_t WriteInfoBytes(const uint8_t* record, uint32_t from,
                          uint32_t count);
  void RollBack(const Snapshot& before, bool infoWritten);
  void CutExportList(const std::string& name, int32_t sizeBefore);
  void CommitFiles(std::initializer_list<BaseFile> which);
  uint16_t Failed(uint16_t code) {
    lastError_ = code;
    return code;
  }
  // ReadHeader, telling whether a header was read.
  bool LoadHeader();

  // The text cursor: moves past the ends of blocks; false when the text
  // is exhausted.
  bool NormaliseCursor();
  uint32_t TextLength() const;
  void PutTextChar(uint8_t c);

  uint16_t LoadIndexWindow(uint32_t start, uint32_t count);
  // The record a seek for numbers above `sought` starts its walk at.
  uint32_t SeekStart(uint16_t sought);
  bool IsEligible(const HudsonIndexEntry& entry) const;
  void LoadToIndexWindow();
  std::string ToIndexNameAt(uint32_t position) const;
  std::string LastReadName() const { return areaDir_ + "LastRead.Bbs"; }
  // The byte offset of the user's record; false for a record that cannot
  // exist (a negative user, or one past the 32-bit file size).
  static bool LastReadOffset(int32_t userIndex, uint32_t* offset);

  FileAccess files_;
  std::array<SharedFile, kFileCount> base_;
  std::string areaDir_;
  int32_t board_ = 0;
  bool opened_ = false;
  bool locked_ = false;
  uint16_t lastError_ = 0;
  HudsonHeader header_;
  HudsonInfo info_;
  uint32_t currentRecord_ = 0;
  // Where SeekAllToEnd found the ends, in bytes; the post's appends are
  // cut back to them when it fails.
  std::array<uint32_t, kFileCount> endBytes_{};
  AppendPoint appends_{files_};

  // Composing and reading share the text buffer.
  std::array<uint8_t, kHudsonBufferBlocks * HudsonTextBlock::kSize> text_{};
  uint16_t textBlock_ = 1;   // 1-based block of the cursor
  uint16_t textOffset_ = 0;  // 1-based character in that block
  uint32_t blocksLoaded_ = 0;  // blocks RewindText found
  bool endOfText_ = false;
  bool lastWasCR_ = true;
  uint16_t origPoint_ = 0;
  uint16_t destPoint_ = 0;
  bool exportPending_ = false;
  uint8_t mailType_ = kMailNormal;

  // The index window.
  std::array<HudsonIndexEntry, kIndexWindow> index_{};
  uint32_t indexCount_ = 0;
  uint32_t indexPos_ = 0;  // 1-based
  uint32_t indexStart_ = 0;
  bool notFound_ = true;
  uint16_t soughtNumber_ = 0;

  // The recipient window.
  std::array<uint8_t, kToIndexWindow * kHudsonToIndexSize> toIndex_{};
  uint32_t toCount_ = 0;
  uint32_t toStart_ = 0;
  uint32_t toPos_ = 1;  // 1-based
  bool userFound_ = false;
  std::string searchName_;
  std::string searchAlias_;

  // --- The consistency walk (hudson_check.cpp)
  struct CheckWalk;
  // Opens the five files for reading, reads the info record and measures
  // the record files.
  uint16_t OpenForCheck(CheckWalk& walk);
  void CheckInfoRecord(CheckWalk& walk);
  // Which records behind the committed ones the next writer completes,
  // which it cuts, and whether they keep the base from opening.
  uint16_t CheckTail(CheckWalk& walk);
  uint16_t CheckRecords(CheckWalk& walk);
  void CheckHeader(CheckWalk& walk, uint32_t record, const HudsonHeader& h);
  static void CountLive(const HudsonHeader& h, HudsonInfo* counts);
  void CheckIndexEntry(CheckWalk& walk, const HudsonHeader& h, const uint8_t* bytes);
  void CheckToIndexEntry(CheckWalk& walk, const HudsonHeader& h, const uint8_t* bytes);
  void CheckText(CheckWalk& walk, const HudsonHeader& h);
  void CheckTextTail(CheckWalk& walk);
  void CheckCounters(CheckWalk& walk);
  void CheckExportList(CheckWalk& walk, const char* listName);

  // --- The repair (hudson_repair.cpp)
  struct RepairLog;
  // With the lock held: completes the creation of an unfinished base,
  // plans the rest, tells each group of steps and does it unless the run
  // is dry.
  uint16_t RepairUnderLock(RepairLog& log, bool unfinished);
  // Why the repair cannot be sure; kRepairUnsure.
  uint16_t TellBrokenFiles(RepairLog& log);
  uint16_t TellDamagedTail(RepairLog& log, const Recovery& plan);
  // The steps of each group; 0 or the code of a failed read.
  uint16_t TellRecovery(RepairLog& log, const Recovery& plan);
  uint16_t TellExportCuts(RepairLog& log, uint32_t records);
  uint16_t TellUnclaimedText(RepairLog& log, const Recovery& plan);
  uint16_t TellRecount(RepairLog& log, const HeaderSummary& sum);
};

}  // namespace qv::msgbase
