// A Fido message directory: one file per message, named after its number
// with the extension MSG, each a 190-byte header followed by the text.
//
// Header (little-endian):
//     0  36  sender name, up to 35 characters and a NUL
//    36  36  recipient name, likewise
//    72  72  subject, up to 71 characters and a NUL
//   144  20  "DD Mon YY  HH:MM:SS" and a NUL
//   164   2  times read (never written)
//   166   2  destination node      168  2  origin node
//   170   2  cost                  172  2  origin net
//   174   2  destination net
//   176   4  date written, DOS packed: the date word, then the time word
//   180   4  date arrived (the clock at WriteMessage), likewise
//   184   2  number of the message this one answers
//   186   2  attributes (kPrivate ... below)
//   188   2  number of the first reply
//   190      text: lines end in CR; address control lines start with ^A.
//            The writer puts no NUL after the text; a reader stops at the
//            first NUL or at the end of the file.
//
// A new message is composed in a work file with a unique name in the
// directory; WriteMessage renames it to the next number (highest + 1, and
// never below 2: number 1 stays unused). Existing names are found without
// case; new ones are created in lower case. The last-read pointers are the
// 16-bit words of the file "LastRead" in the directory, word n for user
// record n. Nothing is locked: two writers that take the same number race
// on the rename, which never replaces a file, and the loser goes on with
// the next free number. A post reads the directory's names once: the
// number above the highest is free in every case of its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/fido/fido_records.h"
#include "msgbase/file_access.h"
#include "msgbase/message_area.h"
#include "platform/env.h"
#include "util/dates.h"

namespace qv::msgbase {

class FidoArea : public MessageArea {
 public:
  static constexpr int32_t kHeaderSize = fido::kHeaderSize;
  static constexpr uint16_t kBufferSize = 4000;
  // The zone of both addresses of a message without INTL line.
  static constexpr uint16_t kDefaultZone = 1;

  // Attribute bits of the word at 186.
  static constexpr uint16_t kPrivate = 0x0001;
  static constexpr uint16_t kCrash = 0x0002;
  static constexpr uint16_t kReceived = 0x0004;
  static constexpr uint16_t kSent = 0x0008;
  static constexpr uint16_t kFileAttach = 0x0010;
  static constexpr uint16_t kKillSent = 0x0080;
  static constexpr uint16_t kLocal = 0x0100;
  static constexpr uint16_t kFreq = 0x0800;
  static constexpr uint16_t kReceiptRequest = 0x1000;
  static constexpr uint16_t kIsReceipt = 0x2000;
  static constexpr uint16_t kConfirmRequest = 0x4000;

  // Codes kept from StartNewMessage and ReadHeader (LastError), and of
  // WriteMessage.
  static constexpr uint16_t kOpenFailed = 1000;      // a message file's open failed
  static constexpr uint16_t kNoWorkFileName = 1001;  // no work file made
  static constexpr uint16_t kNoFreeNumber = 1003;    // highest is 65535
  static constexpr uint16_t kNoMessageFile = 1004;   // no file of that number

  // How often WriteMessage takes a new number after another writer stored
  // a message under the one it chose.
  static constexpr int kNumberTries = 64;

  explicit FidoArea(platform::Env& env);
  // Closes an open message file and deletes a work file not yet stored.
  ~FidoArea() override;

  // The whole path; a "\" is appended when missing.
  void SetAreaPath(const std::string& path) override;
  uint16_t OpenArea() override { return 0; }   // the directory is not checked
  uint16_t CloseArea() override { return 0; }
  // The directory, made when it is not there (the one above must be).
  uint16_t CreateArea(uint16_t, uint16_t) override;
  // The directory is there.
  bool AreaExists() override;

  // Net and node go into the header; a point gives a TOPT (FMPT) control
  // line; once both zones are known an INTL line follows.
  void SetDestAddress(const NetAddress& address) override;
  void SetOrigAddress(const NetAddress& address) override;
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetCost(uint16_t cost) override;
  void SetReplyTo(int32_t number) override;
  void SetFirstReply(int32_t number) override;
  void SetDate(const std::string& date) override;
  // HH:MM or HH:MM:SS; the header text gets the seconds, ":00" when absent.
  void SetTime(const std::string& time) override;
  void SetLocal(bool on) override { SetAttribute(kLocal, on); }
  void SetReceived(bool on) override { SetAttribute(kReceived, on); }
  void SetPrivate(bool on) override { SetAttribute(kPrivate, on); }
  void SetCrash(bool on) override { SetAttribute(kCrash, on); }
  void SetKillSent(bool on) override { SetAttribute(kKillSent, on); }
  void SetSent(bool on) override { SetAttribute(kSent, on); }
  void SetFileAttach(bool on) override { SetAttribute(kFileAttach, on); }
  void SetReceiptRequest(bool on) override {
    SetAttribute(kReceiptRequest, on);
  }
  void SetConfirmRequest(bool on) override {
    SetAttribute(kConfirmRequest, on);
  }
  void SetIsReceipt(bool on) override { SetAttribute(kIsReceipt, on); }
  void SetFreq(bool on) override { SetAttribute(kFreq, on); }
  // The same bytes as one AddChar per character, in one buffered write.
  void AddText(const std::string& text) override;
  void AddChar(char c) override;
  // Stores the composed message under the next number; when another
  // writer stores that number first, under the next free one (at most
  // kNumberTries numbers). Nonzero when it was not stored: the code kept
  // from StartNewMessage, the first failed write into the work file or the
  // error of closing it, an error of the directory walk, kNoFreeNumber, the
  // rename's error (5 when every number tried was taken meanwhile), 103
  // when no message is being composed. A message that was not stored
  // leaves nothing behind.
  uint16_t WriteMessage() override;

  char GetChar() override;
  bool EndOfText() override { return endOfText_; }

  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  uint16_t GetCost() override;
  std::string GetDate() override { return date_; }
  std::string GetTime() override { return time_; }
  int32_t GetReplyTo() override;
  int32_t GetFirstReply() override;
  int32_t GetMsgNumber() override { return current_; }
  NetAddress GetOrigAddress() override { return orig_; }
  NetAddress GetDestAddress() override { return dest_; }
  bool IsLocal() override { return HasAttribute(kLocal); }
  bool IsCrash() override { return HasAttribute(kCrash); }
  bool IsKillSent() override { return HasAttribute(kKillSent); }
  bool IsSent() override { return HasAttribute(kSent); }
  bool IsFileAttach() override { return HasAttribute(kFileAttach); }
  bool IsReceiptRequest() override { return HasAttribute(kReceiptRequest); }
  bool IsConfirmRequest() override { return HasAttribute(kConfirmRequest); }
  bool IsReceipt() override { return HasAttribute(kIsReceipt); }
  bool IsFreq() override { return HasAttribute(kFreq); }
  bool IsReceived() override { return HasAttribute(kReceived); }
  bool IsPrivate() override { return HasAttribute(kPrivate); }
  // No file of the current number.
  bool IsDeleted() override;
  bool IsExportPending() override { return true; }

  int32_t GetPosition() override { return current_; }
  void SetPosition(int32_t position) override { current_ = position; }
  // Opens the current message's file and reads the addresses from its
  // header and control lines and its date (from the date text, else from
  // the stamp of the date written); the file stays open (header
  // setters then change it in place) until the next ReadHeader,
  // StartNewMessage, DeleteMessage or destruction.
  void ReadHeader() override;
  void RewindText() override;
  void StartNewMessage() override;
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override { return current_ != 0; }
  void FindFirstForUser(const std::string& name,
                        const std::string& alias) override;
  void FindNextForUser() override;
  bool FoundForUser() override { return SeekFound(); }
  // The highest number among the message files, never below 1.
  int32_t GetHighestNumber() override;
  void SetMailType(uint16_t) override {}  // the same lines for every type
  uint16_t GetBoardNumber() override { return 0; }
  void RewriteHeader() override {}  // the setters already changed the file
  void DeleteMessage() override;    // errors ignored
  int32_t GetMessageCount() override;
  // 0 for a missing file or record.
  int32_t GetLastRead(int32_t userIndex) override;
  void SetLastRead(int32_t userIndex, int32_t value) override;
  int32_t GetTextPosition() override { return textPos_; }
  void SetTextPosition(int32_t position) override { textPos_ = position; }

  // The first failed write into the message being composed, else the code
  // kept from StartNewMessage or ReadHeader.
  uint16_t LastError() const override;
  FileFailure LastFileFailure() const override { return files_.LastFailure(); }

  // The walk over the directory's names, reading each message file through
  // a handle of its own opened for reading (nothing is locked, as for any
  // reader): names a reader counts but never reads, number 0, a number
  // held by several files, the highest number there is, work files no post
  // stored, message files cut inside their header, a name or subject
  // without its end, text hidden behind a NUL, and a LastRead file cut
  // inside a word. The problems come
  // in the order of their numbers. A directory that cannot be listed stops
  // the walk with its code.
  uint16_t CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) override;

  // Mends what the walk finds and a repair can be sure of, without a lock
  // (the format has none): removes the work file of a killed post once it
  // is kStaleWorkFileMinutes old, gives each name a reader counts but never
  // opens a name it reads (its own number when no file has that number,
  // else the next free one), and cuts a LastRead file back to whole words.
  // A younger work file (a post may be writing it) makes it unsure. What
  // lies inside a message file, and names a reader never counts, it
  // leaves as they are.
  uint16_t RepairArea(bool dryRun, std::vector<AreaProblem>* steps) override;
  // Older than a post takes and than a shift of the clock for daylight
  // saving time.
  static constexpr int32_t kStaleWorkFileMinutes = 4 * 60;

 private:
  // Control lines of the text.
  void ParseIntlLine(const std::string& line);
  void ParsePointLine(const std::string& line);
  void ParseControlLine(const std::string& line);
  // Date and time from the header's date text; false when its layout is
  // none of the known ones.
  bool ParseHeaderDate();
  // Date and time from the stamp of the date written, in either order of
  // its words; false when it is no valid date.
  bool ReadWrittenStamp();
  // Header access through the open file; reads give 0 or "" when they
  // cannot be done, writes are skipped when the seek fails.
  uint16_t ReadWordAt(int32_t offset);
  uint8_t ReadByteAt(int32_t offset);
  std::string ReadTextAt(int32_t offset, size_t maxLength);
  // Seeks and writes; a failure while composing is kept for WriteMessage.
  void WriteBytesAt(int32_t offset, const void* bytes, size_t n);
  void NoteComposeFailure();
  void WriteByteAt(int32_t offset, uint8_t value);
  void WriteWordAt(int32_t offset, uint16_t value);
  void WriteStampAt(int32_t offset, util::PackedStamp stamp);
  void WriteTextAt(int32_t offset, const std::string& text);

  void SetAttribute(uint16_t bit, bool on);
  bool HasAttribute(uint16_t bit);
  // CR first when the text so far does not end in one, then the line.
  void AppendControlLine(const std::string& line);
  void AddIntlLineOnceBothZonesKnown();
  // Closes the message file, or deletes the work file, whichever is open.
  void ReleaseFile();
  void DropWorkFile();
  int32_t FindTextEnd();
  std::string MessageFileName(int32_t number, const char* extension) const;
  std::string LastReadName() const { return areaPath_ + "LastRead"; }
  // Calls visit with the number of every message file of the directory;
  // 0 when the walk got to the end, else the error that stopped it.
  template <typename Visit>
  uint16_t ForEachMessageNumber(Visit visit);
  // The highest number, never below 1; the walk's code.
  uint16_t FindHighestNumber(int32_t* highest);
  // One pass over the directory's names into listed_, for a walk that
  // SeekNext and SeekPrior go on with and ReadHeader opens by name.
  void ListMessages();
  // The name ReadHeader opens for the number as the last listing saw it:
  // "N.Msg" when it is there, else the lowest in byte order of the names
  // that equal it without case (as a path lookup finds it); "" when the
  // listing holds no such name.
  std::string ListedName(int32_t number) const;
  // The first number of the listing above `number`; 0 for none.
  int32_t NextListed(int32_t number) const;
  // Opens the current message's file for ReadHeader: 0, kNoMessageFile
  // or kOpenFailed.
  uint16_t OpenMessageFile();
  // Renames `from` to the number above the highest, or above a number
  // another writer took meanwhile.
  uint16_t RenameToNumberAbove(const std::string& from, int32_t highest, int32_t* number);

  // --- The consistency walk (fido_check.cpp)
  // The names of one number, sorted by byte value; *messages counts the
  // number when a reader finds a file for it.
  void CheckNumber(int32_t number, const std::vector<std::string>& names,
                   std::vector<AreaProblem>* problems, int32_t* messages);
  // false when the file went away since the listing.
  bool CheckMessageFile(int32_t number, const std::string& name,
                        std::vector<AreaProblem>* problems);
  void CheckLastRead(std::vector<AreaProblem>* problems);
  // The file a reader opens for the number among its names (sorted by
  // byte value); "" when there is none.
  static std::string NameReadFor(int32_t number, const std::vector<std::string>& names);

  // --- The repair (fido_repair.cpp)
  enum class RepairKind { kRemoveWorkFile, kRenameToOwnNumber, kRenameAboveHighest, kCutLastRead };
  // One change of the repair: the file (its name in the directory) and the
  // number a reader counts it under.
  struct RepairAction {
    RepairKind kind;
    int32_t number;
    std::string name;
  };
  // The actions the directory needs, in the order of the walk's problems;
  // *unsure what the repair cannot be sure of (a work file a post may
  // still be writing, a name no free number is left for); *highest the
  // highest number listed.
  uint16_t PlanRepair(std::vector<RepairAction>* actions, std::vector<AreaProblem>* unsure,
                      int32_t* highest);
  uint16_t PlanWorkFile(const std::string& name, std::vector<RepairAction>* actions,
                        std::vector<AreaProblem>* unsure);
  uint16_t PlanUnreadNames(std::vector<RepairAction>* actions, int32_t* highest);
  // Does the action (with dryRun: only tells it); *highest follows the
  // numbers given.
  uint16_t CarryOut(const RepairAction& action, bool dryRun, int32_t* highest,
                    AreaProblem* step);
  uint16_t CutLastReadToWords();

  FileAccess files_;
  BufferedFile file_;
  int32_t textPos_ = kHeaderSize;
  std::string workFileName_;
  bool workFileExists_ = false;
  bool messageFileOpen_ = false;
  uint16_t error_ = 0;
  uint16_t composeError_ = 0;  // first failed write into the work file
  std::string areaPath_;
  NetAddress dest_, orig_;
  int32_t textEnd_ = 0;
  std::string date_, time_;
  bool endOfText_ = false;
  int32_t current_ = 0;
  // The numbers and names of the message files at the last SeekFirst, by
  // number, then name.
  std::vector<std::pair<int32_t, std::string>> listed_;
  bool deletedCurrent_ = false;  // DeleteMessage took the current message
  std::string userName_, userAlias_;
};

}  // namespace qv::msgbase
