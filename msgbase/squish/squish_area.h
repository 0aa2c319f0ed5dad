// A Squish message base: ".SQD" (base header and frames), ".SQI" (index)
// and ".SQL" (last-read values) under one base path; the records are in
// squish_records.h.
//
// Writing. Every change of the base happens under the write lock, a region
// lock on byte 0 of ".SQD". Taking the lock re-reads the base header and
// the index, so the base is seen as it is on disk; releasing it writes the
// index records that changed, then the base header. WriteMessage, DeleteByUid, PurgeExcess and
// RewriteHeader take the lock themselves unless the caller holds it
// (LockArea; there is no nesting). A new message goes into the smallest
// free frame that is strictly longer than it needs, else at endOfData;
// every write then deletes the oldest messages after the first keepFirst
// while there are more than maxMessages (0: no limit).
//
// A post is committed by its last write, that of the base header (its
// messageCount): before it, the new frame is written whole (behind
// endOfData or into a free frame), the last message frame is linked to it
// and its index record is written behind the records in use, all unseen by
// a reader of messageCount records. Every change first rolls back what a
// post killed before its commit left: a link from the last message frame
// and bytes behind endOfData are cut off, a free chain it left half changed
// is relinked. A header write cut short after messageCount is completed
// from the index instead. The rollback is part of the change: a change that
// fails puts it back too.
//
// Each of those operations changes the base wholly or not at all: the
// bytes of ".SQD" and ".SQI" it overwrites are journalled, and when a step
// fails they are put back, both files are cut back to their sizes and the
// base header and index in memory return to what they were, so the files
// are as before.
// A frame the operation must relink is checked first (frame id,
// place before endOfData, type, neighbours that link back to it, the
// chain's ends in the header); a damaged one stops the operation with
// kDamagedFrame instead of spreading the damage.
//
// The index. ".SQI" holds messageCount records in use; whatever follows
// them (other programs leave unused records 00000000 ffffffff ffffffff
// there after deletes and purges) is free room, and a new record takes the
// first place of it. A record given up by a delete becomes such an unused
// record; ".SQI" is never cut.
//
// In memory, opening and locking read only the last 256 records in use
// (the window): the index is in uid order, so they hold the highest uid,
// and a post appends behind them; what a post reads does not grow with the
// base. Walking from an earlier message, the user search, a rewrite, a
// delete, a purge and the repair of a broken free chain read the records
// before the window first, as many as the file holds (12 bytes a message,
// no other limit). Under the lock those records are as they were read;
// without it the base may have changed meanwhile, as for every read.
//
// Reading does not lock. SeekFirst and FindFirstForUser re-read the base
// header and the window unless the lock is held. Messages are numbered by
// uid, which only grows; positions are places in the index (1-based).
//
// Nothing here throws. Operations without a result keep the code of a
// failing file step in LastError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/append_point.h"
#include "msgbase/file_access.h"
#include "msgbase/message_area.h"
#include "msgbase/squish/squish_records.h"
#include "platform/env.h"

namespace qv::msgbase {

class SquishArea : public MessageArea {
 public:
  // Codes of this format besides the DOS ones (2, 3, 5, 6, 33, 100 read
  // past the end, 101 disk write error, 103 file not open) and the layer's
  // kNoMemory (the index array could not be had).
  static constexpr uint16_t kBaseExists = 6000;       // CreateArea: ".SQD" there
  static constexpr uint16_t kNoIndexFile = 6001;      // OpenArea: ".SQI" not opened
  static constexpr uint16_t kDataFileOpen = 6002;     // CreateArea on an open base
  static constexpr uint16_t kIndexSeekFailed = 6003;  // seeking in ".SQI"
  // The stored header length is below 132 or above 356, or the frame
  // header length below 28; for a change also a header that reaches into
  // a frame or names only one end of a chain.
  static constexpr uint16_t kBadBaseHeader = 6004;
  // No uid below 2^31 is left for a new message.
  static constexpr uint16_t kNoUidLeft = 6005;
  // A frame that must be changed is not a frame of its chain, endOfData
  // lies past the end of ".SQD", or a new frame would not fit below 4 GiB.
  static constexpr uint16_t kDamagedFrame = 6006;

  static constexpr uint16_t kTextBufferSize = 34000;
  static constexpr uint16_t kFreeListSize = 500;

  explicit SquishArea(platform::Env& env);
  // Destroy: CloseArea first.
  ~SquishArea() override;

  // The base path: the whole text without the extension of its last
  // component, if it has one.
  void SetAreaPath(const std::string& path) override;
  // Opens ".SQI" (kNoIndexFile when it cannot be) and ".SQD", reads the
  // base header and the window of the index. Nonzero: the code of opening
  // or reading ".SQD", a short read 100, kBadBaseHeader, or the code of
  // reading the index.
  uint16_t OpenArea() override;
  // Releases a lock still held (writing the base back), closes both files;
  // always 0.
  uint16_t CloseArea() override;
  // A fresh base: a 256-byte base header, an empty ".SQI", ".SQL" made
  // sure to exist (kept as it is when present). Nothing is changed when the
  // base is open (kDataFileOpen) or ".SQD" is present (kBaseExists).
  uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) override;
  bool AreaExists() override;
  // False when already locked or when the lock was not obtained; either
  // way the base header and index are re-read.
  bool LockArea() override;
  // Writes the changed index records and the base header back (unless
  // re-reading them at LockArea failed) and releases the lock; false when
  // not locked.
  bool UnlockArea() override;

  void SetDestAddress(const NetAddress& address) override;
  void SetOrigAddress(const NetAddress& address) override;
  // At most 34 characters.
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  // At most 71 characters.
  void SetSubject(const std::string& subject) override;
  void SetReplyTo(int32_t number) override;
  void SetFirstReply(int32_t number) override;
  void SetDate(const std::string& date) override;  // MM-DD-YY
  void SetTime(const std::string& time) override;  // HH:MM, seconds ignored
  void SetLocal(bool on) override { SetAttributeBits(on, kSquishLocal); }
  void SetReceived(bool on) override { SetAttributeBits(on, kSquishReceived); }
  void SetPrivate(bool on) override { SetAttributeBits(on, kSquishPrivate); }
  void SetCrash(bool on) override { SetAttributeBits(on, kSquishCrash); }
  void SetKillSent(bool on) override { SetAttributeBits(on, kSquishKillSent); }
  void SetSent(bool on) override { SetAttributeBits(on, kSquishSent); }
  void SetFileAttach(bool on) override {
    SetAttributeBits(on, kSquishFileAttach);
  }
  void SetReceiptRequest(bool on) override {
    SetAttributeBits(on, kSquishReceiptRequest);
  }
  void SetConfirmRequest(bool on) override {
    SetAttributeBits(on, kSquishConfirmRequest);
  }
  void SetIsReceipt(bool on) override { SetAttributeBits(on, kSquishIsReceipt); }
  void SetFreq(bool on) override { SetAttributeBits(on, kSquishFreq); }
  // Characters past 34000 are dropped.
  void AddChar(char c) override;
  // Stores the composed text and a closing NUL; umsgid is the uid, with
  // the "uid is valid" bit. 0: stored, and the new message is the current
  // one. Otherwise nothing was stored and the base is as before: 5 the
  // lock was not obtained, the code of re-reading the base, kNoUidLeft,
  // kNoMemory, kDamagedFrame, or the code of the file step that failed
  // (101 on a full disk); the composed message stays as it was.
  uint16_t WriteMessage() override;
  // The text and its closing NUL fit the composition buffer.
  uint32_t TextCapacity() const override { return kTextBufferSize - 1; }

  // The text of the current message (loaded at the first call after
  // ReadHeader, or by RewindText), without its control information.
  char GetChar() override;
  bool EndOfText() override;

  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  std::string GetDate() override;  // MM-DD-YY
  std::string GetTime() override;  // HH:MM
  int32_t GetReplyTo() override;
  int32_t GetFirstReply() override;
  // The uid of the current index record, -1 when there is none.
  int32_t GetMsgNumber() override;
  NetAddress GetOrigAddress() override;
  NetAddress GetDestAddress() override;
  bool IsLocal() override { return HasAttribute(kSquishLocal); }
  bool IsCrash() override { return HasAttribute(kSquishCrash); }
  bool IsKillSent() override { return HasAttribute(kSquishKillSent); }
  bool IsSent() override { return HasAttribute(kSquishSent); }
  bool IsFileAttach() override { return HasAttribute(kSquishFileAttach); }
  bool IsReceiptRequest() override {
    return HasAttribute(kSquishReceiptRequest);
  }
  bool IsConfirmRequest() override {
    return HasAttribute(kSquishConfirmRequest);
  }
  bool IsReceipt() override { return HasAttribute(kSquishIsReceipt); }
  bool IsFreq() override { return HasAttribute(kSquishFreq); }
  bool IsReceived() override { return HasAttribute(kSquishReceived); }
  bool IsPrivate() override { return HasAttribute(kSquishPrivate); }
  bool IsDeleted() override { return false; }
  // The "already scanned" bit is clear.
  bool IsExportPending() override { return !HasAttribute(kSquishScanned); }

  int32_t GetPosition() override { return GetMsgNumber(); }
  void SetPosition(int32_t position) override { SeekFirst(position); }
  // Loads the frame header and message header of the current index
  // record; a failing read keeps what was loaded before.
  void ReadHeader() override;
  void RewindText() override;
  void StartNewMessage() override;
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override { return GetMsgNumber() >= 0; }
  // Messages to name or alias (compared without case) not yet received,
  // found by the index hash first.
  void FindFirstForUser(const std::string& name,
                        const std::string& alias) override;
  void FindNextForUser() override;
  bool FoundForUser() override;
  // nextUid - 1, or the highest uid of the window when the header fell
  // behind it.
  int32_t GetHighestNumber() override;
  void SetMailType(uint16_t) override {}
  uint16_t GetBoardNumber() override { return 0; }
  // Stores the changed message header of the current message, if it is
  // still in the base (same frame, same uid); its index hash becomes 0
  // when it is received.
  void RewriteHeader() override;
  void DeleteMessage() override;  // DeleteByUid of the current message
  void SetExportPending(bool on) override {
    SetAttributeBits(!on, kSquishScanned);
  }
  // messageCount as stored in ".SQD" now; 0 when it cannot be read.
  int32_t GetMessageCount() override;
  // 0 when ".SQL" is absent, too short, or cannot be read.
  int32_t GetLastRead(int32_t userIndex) override;
  // Extends ".SQL" with zero values first when it is shorter.
  void SetLastRead(int32_t userIndex, int32_t value) override;
  int32_t GetDisplayNumber() override { return position_; }
  int32_t GetTextPosition() override;
  void SetTextPosition(int32_t position) override;  // 16 bits kept

  // The walk of ".SQD" and ".SQI" (opened for reading, no lock, as a
  // reader): the header, every index record against its frame and message
  // header, the message chain in index order, the free chain, frames
  // overlapping or lying past the data, and what a post killed before its
  // commit left. *messages: the index records in use that were read.
  uint16_t CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) override;
  // What the walk finds that a post killed before its commit left, rolled
  // back as the next writer does; a partial record at the end of ".SQI"
  // cut off; the index and the counters rebuilt from the message chain
  // when the walk's other findings are those of a wrong index and the
  // chain is whole. Anything else the walk finds makes it unsure.
  uint16_t RepairArea(bool dryRun, std::vector<AreaProblem>* steps) override;

  // --- Maintenance, not part of the interface. Both take the lock unless
  // it is held; 0 or the code that stopped them (the base then as before).

  // Deletes the first message with this uid (none: nothing happens): its
  // frame leaves the message chain and joins the end of the free chain.
  uint16_t DeleteByUid(uint32_t uid);
  // While there are more than maxMessages, deletes the message after the
  // first keepFirst; nothing when maxMessages is 0 or keepFirst is not
  // below it.
  uint16_t PurgeExcess();

  // The code of the last failing file step (0 before any).
  uint16_t LastError() const override { return lastError_; }
  FileFailure LastFileFailure() const override { return files_.LastFailure(); }

 protected:
  // Lines of at most 255 characters.
  uint16_t MaxLineLength() const override { return 255; }

 private:
  // The format's own operations. Codes are 0 or the failure, which is
  // also kept in LastError.
  uint16_t OpenDataFile();
  uint16_t OpenIndexFile();
  uint16_t CloseDataFile();
  uint16_t CloseIndexFile();
  // Reads the stored base header length of bytes; a frameHeaderSize of 0
  // is taken as the one in use.
  uint16_t ReadBaseHeader();
  uint16_t WriteBaseHeader();
  uint16_t ReadCurrentFrameHeader(uint32_t offset);
  uint16_t ReadFrameHeader(SquishFrameHeader& record, uint32_t offset);
  uint16_t WriteFrameHeader(const SquishFrameHeader& record, uint32_t offset);
  // Links the neighbours of the record (the frame at offset) to each
  // other. Both are checked first, and must link back to it; nothing is
  // written when either does not.
  uint16_t UnlinkFrame(const SquishFrameHeader& record, uint32_t offset);
  // The neighbours of the record, read and checked as UnlinkFrame does.
  uint16_t ReadNeighbours(const SquishFrameHeader& record, uint32_t offset,
                          SquishFrameHeader* prev, SquishFrameHeader* next);
  uint16_t TakeFreeFrame(const SquishFrameHeader& frame, uint32_t offset);
  // When at is not 0: the frame at `at`, the last of the record's chain,
  // gets nextFrame := next and the record's prevFrame := at.
  uint16_t LinkFrameAfter(SquishFrameHeader& record, uint32_t at, uint32_t next);
  // Chooses the shortest listed free frame longer than needed (the first
  // of equal ones); *taken is its header. Without one: *offset =
  // endOfData, *taken all zero. A listed frame that cannot be taken out of
  // its chain cleanly is passed over. TakeFreeFrame takes it out.
  uint16_t FindFreeFrame(uint32_t needed, uint32_t* offset, SquishFrameHeader* taken);
  uint16_t ReadMessageHeader(uint32_t offset);
  uint16_t WriteMessageHeader(uint32_t offset);
  // Loads the control information and text of the frame at offset (its
  // header already in frameHeader_) and places the text position after
  // the control information.
  uint16_t ReadTextAt(uint32_t offset);
  // Reads the window: the last 256 of the first messageCount records of
  // ".SQI" (fewer when the file is shorter).
  uint16_t ReadIndexFile();
  // Reads the records before the window in front of it; 0 when there are
  // none left to read.
  uint16_t LoadIndexFront();
  // Records from..to-1 of ".SQI" (fewer when the file ends first).
  uint16_t ReadIndexRecords(uint32_t from, uint32_t to,
                            std::vector<SquishIndexRecord>* records);
  // Writes the records that differ from those ".SQI" holds, from the first
  // of them on, in one write; places given up get the unused record.
  uint16_t WriteIndexFile();
  void SetAttributeBits(bool set, uint32_t mask);
  // Lists the free chain from firstFree, at most 500 frames; the walk stops
  // at a frame that is no free frame, does not link back to the one before
  // it (0 for the first), or has been met before. Nonzero only when a read
  // failed.
  uint16_t LoadFreeFrameList();
  // The largest uid of the window that is a message number (below 2^31):
  // the index is in uid order, so the largest of the base.
  uint32_t HighestIndexUid();

  struct FreeEntry {
    uint32_t offset = 0;  // 0: the entry is empty
    uint32_t length = 0;
  };
  // Bytes of a file as they were before the running change, at a byte
  // offset.
  struct JournalEntry {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  // What a change restores when it fails.
  struct Snapshot {
    SquishBaseHeader header;
    std::vector<SquishIndexRecord> index;
    std::vector<SquishIndexRecord> storedIndex;
    uint32_t indexStart = 0;
    int32_t position = 0;
  };

  static constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
  static constexpr uint32_t kMaxUid = 0x7FFFFFFFu;
  static constexpr uint32_t kIndexWindow = 256;

  uint32_t Count() const {
    return indexStart_ + static_cast<uint32_t>(index_.size());
  }
  bool InIndex(int32_t position) const {
    return position >= 1 && static_cast<uint32_t>(position) <= Count();
  }
  // The record at a place of the index, the records before the window
  // read first when it lies there; nullptr when there is none.
  const SquishIndexRecord* RecordAt(int32_t position);
  bool HasAttribute(uint32_t mask) const {
    return (messageHeader_.attributes & mask) != 0;
  }
  uint16_t Fail(uint16_t code);

  // Runs change under the lock (taken here unless held) with a journal;
  // when change fails, or writing the base back does, everything is put
  // back. Nested calls run inside the outer one.
  uint16_t ChangeBase(const std::function<uint16_t()>& change);
  void BeginChange();
  void UndoChange();
  uint16_t WriteBase();
  void ReleaseLock();
  // SeekFirst and FindFirstForUser without the lock: the base as it is now.
  void ReloadBase();
  // The first step of every change (see the top of this file).
  uint16_t RollBackInterruptedPost();
  // The header write of a post was cut short after messageCount: lastFrame
  // (and endOfData, nextUid) follow the last index record, which the old
  // last frame already links to. False when the base is not in that state.
  bool CompleteCutHeader();
  // The record behind those in use becomes an unused record.
  uint16_t ClearRecordBehindIndex();
  // The free chain after a post killed while taking a free frame: when a
  // walk from either end breaks at a message frame, the chain is relinked
  // from what both walks find, with the frame the post took (`taken`, the
  // frame the cut link named, or where both walks break) put back.
  uint16_t RepairFreeChain(uint32_t taken, bool* headerChanged);
  // The free frames from one end in chain order, at most `limit`; the
  // offset at which the walk broke (a frame that is no free frame of the
  // chain, or one the loaded index holds), 0 at its end or at the limit.
  uint32_t WalkFreeChain(bool forward, size_t limit, std::vector<uint32_t>* frames);
  // The walk from firstFree reached lastFree (or the limit).
  bool ChainComplete(const std::vector<uint32_t>& chain, size_t limit) const;
  // Whether the loaded records of the index name the frame.
  bool Indexed(uint32_t offset) const;
  bool IsMessageFrameAt(uint32_t offset);
  bool IsUnindexedMessageFrame(uint32_t offset);

  // Steps of the changes.
  uint16_t StoreComposedMessage();
  // The frame header, message header and text of the new message in one
  // write.
  uint16_t WriteNewFrame(const SquishFrameHeader& frame, uint32_t offset);
  uint16_t DeleteSteps(uint32_t uid);
  uint16_t PurgeSteps();
  uint16_t RewriteSteps();
  void StampComposedHeader();
  bool PurgeActive() const;
  // 0 when there is none left.
  uint32_t NewUid();
  void AddToFreeList(uint32_t offset, uint32_t length);
  bool FitsBeforeEnd(uint32_t offset, uint32_t length) const;
  // The frame at offset may leave its chain: it is the chain's first frame
  // exactly when it has no prevFrame, its last exactly when no nextFrame.
  bool EndsAgree(const SquishFrameHeader& frame, uint32_t offset,
                 uint32_t first, uint32_t last) const;
  // endOfData lies inside ".SQD", so appending never leaves a gap.
  uint16_t CheckEndOfData();
  // The base header may be changed and written back: no frame it names or
  // the loaded index holds starts inside it (writing it cannot overwrite
  // one), and each chain has both ends or neither.
  bool HeaderFitsFrames() const;
  // A frame header at offset that is one (frame id) and lies between the
  // base header and endOfData; kDamagedFrame otherwise.
  uint16_t ReadLinkedFrame(SquishFrameHeader& record, uint32_t offset);

  // Data file access at byte offsets (beyond 4 GiB: nothing read, writing
  // refused with kDamagedFrame); journalled while a change runs.
  uint16_t ReadDataAt(uint64_t offset, uint8_t* buffer, uint32_t count,
                      uint32_t* got);
  uint16_t ReadDataExactly(uint64_t offset, uint8_t* buffer, uint32_t count);
  uint16_t WriteDataAt(uint64_t offset, const uint8_t* buffer, uint32_t count);
  uint16_t Journal(uint64_t offset, uint32_t count);
  // The same for the records from..to-1 of ".SQI".
  uint16_t JournalIndex(uint32_t from, uint32_t to);

  void PrepareText();
  std::string BaseFile(const char* extension) const {
    return basePath_ + extension;
  }

  FileAccess files_;
  std::string basePath_;
  std::vector<uint8_t> textBuffer_;
  uint16_t lastError_ = 0;
  SharedFile dataFile_;
  SharedFile indexFile_;
  SquishBaseHeader baseHeader_;
  // The stored lengths of the base this object opened (256 and 28 until
  // then); each base keeps its own.
  uint16_t squishBaseLength_ = kSquishCreatedBaseLength;
  uint16_t squishFrameHeaderLength_ = kSquishFrameHeaderLength;
  bool dataOpen_ = false;
  bool indexOpen_ = false;

  // The records in use from indexStart_ on (the window, or all of them
  // once the records before it were read).
  std::vector<SquishIndexRecord> index_;
  // The same records as ".SQI" holds them (read or written last).
  std::vector<SquishIndexRecord> storedIndex_;
  uint32_t indexStart_ = 0;
  // False after the array could not be had: nothing may be written back.
  bool indexLoaded_ = false;

  bool locked_ = false;
  // The code of re-reading the base at the last LockArea; while it is not
  // 0 nothing is changed or written back.
  uint16_t baseLoadError_ = 0;
  bool journaling_ = false;
  std::vector<JournalEntry> journal_;
  std::vector<JournalEntry> indexJournal_;
  Snapshot snapshot_;
  // The sizes of .SQD and .SQI before the change, cut back to when it fails.
  AppendPoint appends_{files_};

  std::vector<FreeEntry> freeList_;
  bool freeListLoaded_ = false;
  uint16_t freeCount_ = 0;

  SquishFrameHeader frameHeader_;
  SquishMessageHeader messageHeader_;
  // Composing: characters in textBuffer_; reading: 1-based position of
  // the next character.
  uint16_t textPos_ = 0;
  uint16_t textRead_ = 0;       // bytes of the message loaded for reading
  bool textPending_ = false;    // ReadHeader ran, the text is not loaded yet
  bool endOfText_ = false;
  int32_t position_ = 0;
  std::string dateText_;
  std::string timeText_;
  uint32_t currentFrame_ = kNoFrame;
  uint32_t currentUid_ = 0;
  std::string searchName_;
  std::string searchAlias_;
  uint32_t searchNameHash_ = 0;
  uint32_t searchAliasHash_ = 0;

  // --- The consistency walk (squish_check.cpp)
  // Bytes offset..end-1 of ".SQD" that a frame takes; number: the
  // message's, 0 for a free frame.
  struct CheckedFrame {
    uint32_t offset = 0;
    uint32_t end = 0;
    int32_t number = 0;
  };
  struct CheckWalk {
    std::vector<AreaProblem>* problems = nullptr;
    std::vector<CheckedFrame> frames;      // message frames, then sorted
    std::vector<CheckedFrame> freeFrames;  // the free chain as walked
    uint32_t dataSize = 0;
    uint32_t indexRecords = 0;  // whole records in ".SQI"
    uint32_t inUse = 0;         // records in use that the walk reads
    // The record before the one being checked, and the nextFrame of its
    // frame (kNoFrame when the frame could not be read).
    SquishIndexRecord before;
    uint32_t beforeNext = kNoFrame;
    uint32_t highest = 0;       // the highest message number met
    uint32_t cutPostFrame = 0;  // a frame a post cut short linked behind the last
    uint32_t cutHeaderFrame = 0;  // the frame of a post whose header write was cut
  };
  // Opens both files for reading and reads the base header and the sizes.
  uint16_t OpenForCheck(CheckWalk& walk);
  void Report(CheckWalk& walk, int32_t number, const char* extension, const std::string& text);
  void CheckHeader(CheckWalk& walk);
  // The header write of a post was cut short after messageCount: reported,
  // and the header in memory completed as the next writer completes it.
  uint16_t CheckCutHeader(CheckWalk& walk);
  uint16_t CheckIndexInUse(CheckWalk& walk);
  void CheckRecord(CheckWalk& walk, const SquishIndexRecord& record, uint32_t place);
  // The frame, lengths and message header of a record; false when the
  // frame cannot be read as a message frame.
  bool CheckMessageFrame(CheckWalk& walk, const SquishIndexRecord& record,
                         SquishFrameHeader* frame);
  // The last message against the header's end of the chain, a post cut
  // short behind it, the next number and bytes behind the end of the data.
  void CheckChainEnd(CheckWalk& walk);
  // A message frame at offset that links back to `last` and no record in
  // use names: what a post killed before its commit linked behind it.
  bool IsCutPostFrame(const CheckWalk& walk, uint32_t last, uint32_t offset);
  uint16_t CheckIndexBehind(CheckWalk& walk);
  void CheckFreeChain(CheckWalk& walk);
  void CheckOverlaps(CheckWalk& walk);
  // The message frame of the walk at offset; nullptr when none.
  const CheckedFrame* CheckedMessageAt(const CheckWalk& walk, uint32_t offset) const;

  // --- The repair (squish_repair.cpp)
  // What the walk's findings ask of the repair; unsure: the findings it
  // cannot mend with certainty, as steps.
  struct RepairPlan {
    bool trimIndex = false;
    bool clearBehind = false;
    std::vector<AreaProblem> rollBackSteps;  // what the writer's rollback mends
    std::vector<AreaProblem> indexProblems;  // what a rebuilt index mends
    std::vector<AreaProblem> unsure;
  };
  // The index the message chain gives, with the counters that follow it;
  // unsure: why the chain cannot be trusted (empty when it can).
  struct IndexPlan {
    std::vector<SquishIndexRecord> records;
    uint32_t nextUid = 0;
    std::string unsure;
  };
  void PlanRepair(const std::vector<AreaProblem>& found, RepairPlan* plan);
  // The index plan of the base as it is now, the files opened for reading.
  uint16_t PlanIndexReadOnly(IndexPlan* plan, std::vector<SquishIndexRecord>* stored);
  // The whole records of ".SQI", without the unused records at its end.
  uint16_t ReadStoredIndex(std::vector<SquishIndexRecord>* stored);
  // Walks the message chain from the base header's first frame, then
  // checks that every record in use of ".SQI" (stored) names a frame of
  // it, or no message frame at all: a rebuilt index then drops no message.
  // The records behind those in use are free room.
  uint16_t PlanIndex(const std::vector<SquishIndexRecord>& stored, IndexPlan* plan);
  // The frame at `at`, a whole message frame of the chain after `before`,
  // gives the next record of the plan; plan->unsure says so when it is not
  // one. Nonzero only when a read failed.
  uint16_t ChainRecord(uint32_t at, uint32_t before,
                       const std::vector<SquishIndexRecord>& stored, IndexPlan* plan,
                       SquishFrameHeader* frame);
  // The message number of the frame at `at`, its message header loaded;
  // 0 when neither the header nor a record gives one.
  uint32_t FrameUid(uint32_t at, const std::vector<SquishIndexRecord>& stored) const;
  // The steps that carrying out the index plan takes.
  void IndexSteps(const IndexPlan& plan, const std::vector<SquishIndexRecord>& stored,
                  std::vector<AreaProblem>* steps) const;
  // The change under the lock after the writer's rollback: the partial
  // record cut off, the index and counters rebuilt (or only the records
  // behind those in use cleared).
  uint16_t RepairSteps(const RepairPlan& plan, std::vector<AreaProblem>* steps);
  uint16_t TrimPartialIndexRecord();
  // Unused records over those behind the records in use.
  uint16_t ClearRecordsBehind(std::vector<AreaProblem>* steps);
  AreaProblem TrimStep() const;
  AreaProblem ClearStep() const;
};

}  // namespace qv::msgbase
