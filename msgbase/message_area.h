// Every operation on a message area, whatever the format of the message
// base: composing and writing, reading, searching, rewriting, deleting,
// last-read values and maintenance. Each format implements all of it; the
// poster uses the narrow MessageWriter (message_writer.h) built over it.
//
// A writer follows this order, and the formats rely on it:
//   construct (the format's object, see area_factory.h); SetAreaPath;
//   OpenArea (nonzero: the area cannot be used, destroy the object);
//   SetMailType; StartNewMessage (it does not reset the mail type);
//   SetDestAddress and SetOrigAddress before any text (the Fido format
//   writes its address control lines into the text at these calls);
//   the other header setters in any order; the text (lines end in CR, 13);
//   WriteMessage (0: stored, GetMsgNumber gives its number; nonzero: not
//   stored); CloseArea; destroy.
// Formats that keep a write lock take and release it inside WriteMessage;
// a writer of a single message need not call LockArea/UnlockArea.
//
// A reader: SeekFirst(n); while SeekFound: ReadHeader, the getters,
// GetLine/GetChar for the text, SeekNext.
//
// Value conventions: texts are at most 255 characters of code page 437;
// dates are "MM-DD-YY", times "HH:MM" (SetTime accepts a longer text and
// uses its first five characters); message numbers, positions, reply links
// and last-read values are signed 32-bit; mail type 0 normal, 1 echomail,
// 2 netmail.
//
// Result codes are 0 for success, else a DOS error number passed through
// from the file layer (platform/env.h: 2, 3, 5, 6, 33, 100, 101, 103, ...),
// a code of this layer (message_types.h), or a format's own code, named next to the
// format's class in its own range, so that no number has two meanings:
//   Ezycom 400-499, JAM 500-599, Fido 1000-1099, Hudson 5000-5099,
//   Squish 6000-6099, this layer 8800-8899.
//
// The formats return codes for their own failures and throw nothing of
// their own; an allocation can still throw (MessageWriter catches it).
// Operations without a result keep a failure in the object's state, where
// WriteMessage reports it and LastError tells it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_types.h"

namespace qv::msgbase {

// Every format provides all of these operations. A format may add
// operations of its own; they are never called through this interface.
class MessageArea {
 public:
  MessageArea() = default;
  MessageArea(const MessageArea&) = delete;
  MessageArea& operator=(const MessageArea&) = delete;

  // Releases the format's buffers. The Fido and Squish formats
  // first close files still open; the others leave closing to CloseArea.
  virtual ~MessageArea() = default;

  // The area specification without its format letter.
  virtual void SetAreaPath(const std::string& path) = 0;
  virtual uint16_t OpenArea() = 0;
  virtual uint16_t CloseArea() = 0;
  // An empty base with these limits (formats without limits ignore them).
  virtual uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) = 0;
  // The base versions are stubs for formats that have nothing to
  // check or lock: AreaExists gives false, LockArea and UnlockArea give
  // true (there is no lock to take, so taking it cannot fail).
  virtual bool AreaExists();
  virtual bool LockArea();
  virtual bool UnlockArea();

  // Composing.
  virtual void SetDestAddress(const NetAddress& address) = 0;
  virtual void SetOrigAddress(const NetAddress& address) = 0;
  virtual void SetFromName(const std::string& name) = 0;
  virtual void SetToName(const std::string& name) = 0;
  virtual void SetSubject(const std::string& subject) = 0;
  virtual void SetCost(uint16_t cost);  // base: ignored
  virtual void SetReplyTo(int32_t number) = 0;
  virtual void SetFirstReply(int32_t number) = 0;
  virtual void SetDate(const std::string& date) = 0;
  virtual void SetTime(const std::string& time) = 0;
  virtual void SetLocal(bool on) = 0;
  virtual void SetReceived(bool on) = 0;
  virtual void SetPrivate(bool on) = 0;
  virtual void SetCrash(bool on) = 0;
  virtual void SetKillSent(bool on) = 0;
  virtual void SetSent(bool on) = 0;
  virtual void SetFileAttach(bool on) = 0;
  virtual void SetReceiptRequest(bool on) = 0;
  virtual void SetConfirmRequest(bool on) = 0;
  virtual void SetIsReceipt(bool on) = 0;
  virtual void SetFreq(bool on) = 0;
  // AddChar for each character, first to last.
  virtual void AddText(const std::string& text);
  virtual void AddChar(char c) = 0;
  // AddText, then AddChar(CR).
  virtual void AddLine(const std::string& text);
  // A control line; base: AddLine with the text.
  virtual void AddKludge(const std::string& text);
  virtual uint16_t WriteMessage() = 0;

  // Reading the text of the current message.
  // The next character; at the end 0, and EndOfText becomes true.
  virtual char GetChar() = 0;
  virtual bool EndOfText() = 0;
  // The next line, word-wrapped at maxLen (at most MaxLineLength); CR ends
  // a line, the characters SkipsInLine names (NUL, LF and soft CR) are
  // skipped. One algorithm for every format, over the hooks below.
  virtual std::string GetLine(uint16_t maxLen);
  // The last GetLine was cut at the limit before a CR.
  virtual bool LineWasWrapped();

  // Header of the current message.
  virtual std::string GetFromName() = 0;
  virtual std::string GetToName() = 0;
  virtual std::string GetSubject() = 0;
  virtual uint16_t GetCost();  // base: 0
  virtual std::string GetDate() = 0;
  virtual std::string GetTime() = 0;
  virtual int32_t GetReplyTo() = 0;
  virtual int32_t GetFirstReply() = 0;
  virtual int32_t GetNextReply();  // base: 0
  virtual void SetNextReply(int32_t number);  // base: ignored
  virtual int32_t GetMsgNumber() = 0;
  virtual NetAddress GetOrigAddress() = 0;
  virtual NetAddress GetDestAddress() = 0;
  virtual bool IsLocal() = 0;
  virtual bool IsCrash() = 0;
  virtual bool IsKillSent() = 0;
  virtual bool IsSent() = 0;
  virtual bool IsFileAttach() = 0;
  virtual bool IsReceiptRequest() = 0;
  virtual bool IsConfirmRequest() = 0;
  virtual bool IsReceipt() = 0;
  virtual bool IsFreq() = 0;
  virtual bool IsReceived() = 0;
  virtual bool IsPrivate() = 0;
  virtual bool IsDeleted() = 0;
  virtual bool IsExportPending() = 0;

  // Walking the area.
  // A value that SetPosition accepts to come back to this message.
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t position) = 0;
  // Loads the current message's header and prepares its text.
  virtual void ReadHeader() = 0;
  virtual void RewindText() = 0;
  // Begins a new message: empty header, empty text.
  virtual void StartNewMessage() = 0;
  // The first existing message numbered n or higher.
  virtual void SeekFirst(int32_t n) = 0;
  virtual void SeekNext() = 0;
  virtual void SeekPrior() = 0;
  virtual bool SeekFound() = 0;
  // The first message to name or alias that is not yet received.
  virtual void FindFirstForUser(const std::string& name,
                                const std::string& alias) = 0;
  virtual void FindNextForUser() = 0;
  virtual bool FoundForUser() = 0;
  virtual int32_t GetHighestNumber() = 0;
  virtual void SetMailType(uint16_t type) = 0;
  // Board number inside a base shared by several areas, else 0.
  virtual uint16_t GetBoardNumber() = 0;
  virtual void RewriteHeader() = 0;
  virtual void DeleteMessage() = 0;
  virtual void SetExportPending(bool on);  // base: ignored
  virtual int32_t GetMessageCount() = 0;
  virtual int32_t GetLastRead(int32_t userIndex) = 0;
  virtual void SetLastRead(int32_t userIndex, int32_t value) = 0;
  // The number shown to users; base: GetMsgNumber.
  virtual int32_t GetDisplayNumber();
  virtual int32_t GetTextPosition() = 0;
  virtual void SetTextPosition(int32_t position) = 0;

  // The code of the last failure kept in the object's state (0: none);
  // base: 0, for a format that keeps none.
  virtual uint16_t LastError() const;
  // The last failure the file layer gave the area, so that a caller can
  // tell which file failed and why; base: none.
  virtual FileFailure LastFileFailure() const;

  // The format's whole consistency walk, on an object given its path and
  // not opened: the base is opened for reading only, with the locks a
  // reader takes, read, closed, and nothing is written. Each problem found
  // is appended; *messages is the number of messages the walk found. 0, or
  // the code of a failure that kept the walk from reading the base.
  virtual uint16_t CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) = 0;

  // What the writers do on open, done on request: a half post rolled
  // back, cut records trimmed, counts recounted, an index rebuilt from
  // whole headers. On an object given its path and not opened; under the
  // format's write lock; crash-safe (killed at any write, the base is one
  // the next repair or writer accepts); never dropping a message that
  // CheckArea reads whole. Each step is appended as it is done (with
  // dryRun: as it would be, and nothing is written). 0 (also when there is
  // nothing to mend); kRepairUnsure when the repair cannot be sure, with
  // nothing changed and *steps saying why; else the code of the failure.
  virtual uint16_t RepairArea(bool dryRun, std::vector<AreaProblem>* steps) = 0;

  // The most bytes of text (lines with their CRs, control lines included)
  // that one message of this format stores whole; a writer with a longer
  // text posts it as several messages. Base: kNoTextLimit.
  virtual uint32_t TextCapacity() const;

 protected:
  // The parts of GetLine a format changes.
  // The next character of the text, false when the text has none. Base:
  // GetChar, then EndOfText, for a text whose end shows once a read went
  // past it.
  virtual bool NextLineChar(char* c);
  // A place in the text that GetLine steps back to; base: GetTextPosition
  // and SetTextPosition.
  virtual int64_t LinePosition();
  virtual void SetLinePosition(int64_t position);
  // The longest line; base: no limit below maxLen.
  virtual uint16_t MaxLineLength() const;
  // Whether GetLine drops the character instead of putting it in the
  // line; base: true for NUL, LF and soft CR.
  virtual bool SkipsInLine(char c);

  // Set by GetLine when the line it returned was cut at the limit before a
  // CR; the next GetLine then drops one leading blank of the continued
  // line. A format may also use it while composing.
  bool lineWrapped_ = false;
};

}  // namespace qv::msgbase
