// The one interface through which the programs read and write messages,
// whatever the format of the message base.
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
// 2 netmail. Error codes are 0 for success, else a DOS error number passed
// through from the file layer or a format's own code (8888: a file to read
// does not exist; 10: no memory for a zero-fill buffer; others per format).
//
// Nothing here throws. Operations without a result keep a failure in the
// object's state, where WriteMessage reports it.
#pragma once

#include <cstdint>
#include <string>

namespace qv::msgbase {

// A FidoNet address; point 0 means the address is not a point.
struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

inline constexpr char kCarriageReturn = 13;
inline constexpr char kSoftCarriageReturn = static_cast<char>(0x8D);
inline constexpr uint16_t kMailNormal = 0;
inline constexpr uint16_t kMailEcho = 1;
inline constexpr uint16_t kMailNet = 2;

// The operations are declared in their fixed slot order (0 to 87); every
// format provides all of them. A format may add private operations of its
// own; they are never called through this interface.
class MessageArea {
 public:
  MessageArea() = default;
  MessageArea(const MessageArea&) = delete;
  MessageArea& operator=(const MessageArea&) = delete;

  // 0 Destroy: releases the format's buffers. The Fido and Squish formats
  // first close files still open; the others leave closing to CloseArea.
  virtual ~MessageArea() = default;

  // 1: the area specification without its format letter.
  virtual void SetAreaPath(const std::string& path) = 0;
  virtual uint16_t OpenArea() = 0;                                      // 2
  virtual uint16_t CloseArea() = 0;                                     // 3
  // 4: an empty base with these limits (formats without limits ignore them).
  virtual uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) = 0;
  // 5-7: the base versions are stubs for formats that have nothing to
  // check or lock: AreaExists gives false, LockArea and UnlockArea give
  // true (there is no lock to take, so taking it cannot fail).
  virtual bool AreaExists();
  virtual bool LockArea();
  virtual bool UnlockArea();

  // Composing.
  virtual void SetDestAddress(const NetAddress& address) = 0;           // 8
  virtual void SetOrigAddress(const NetAddress& address) = 0;           // 9
  virtual void SetFromName(const std::string& name) = 0;                // 10
  virtual void SetToName(const std::string& name) = 0;                  // 11
  virtual void SetSubject(const std::string& subject) = 0;              // 12
  virtual void SetCost(uint16_t cost);                  // 13, base: ignored
  virtual void SetReplyTo(int32_t number) = 0;                          // 14
  virtual void SetFirstReply(int32_t number) = 0;                       // 15
  virtual void SetDate(const std::string& date) = 0;                    // 16
  virtual void SetTime(const std::string& time) = 0;                    // 17
  virtual void SetLocal(bool on) = 0;                                   // 18
  virtual void SetReceived(bool on) = 0;                                // 19
  virtual void SetPrivate(bool on) = 0;                                 // 20
  virtual void SetCrash(bool on) = 0;                                   // 21
  virtual void SetKillSent(bool on) = 0;                                // 22
  virtual void SetSent(bool on) = 0;                                    // 23
  virtual void SetFileAttach(bool on) = 0;                              // 24
  virtual void SetReceiptRequest(bool on) = 0;                          // 25
  virtual void SetConfirmRequest(bool on) = 0;                          // 26
  virtual void SetIsReceipt(bool on) = 0;                               // 27
  virtual void SetFreq(bool on) = 0;                                    // 28
  // 29: AddChar for each character, first to last.
  virtual void AddText(const std::string& text);
  virtual void AddChar(char c) = 0;                                     // 30
  // 31: AddText, then AddChar(CR).
  virtual void AddLine(const std::string& text);
  // 32: a control line; base: AddLine with the text.
  virtual void AddKludge(const std::string& text);
  virtual uint16_t WriteMessage() = 0;                                  // 33

  // Reading the text of the current message.
  // 34: the next character; at the end 0, and EndOfText becomes true.
  virtual char GetChar() = 0;
  virtual bool EndOfText() = 0;                                         // 35
  // 36: the next line, word-wrapped at maxLen; CR ends a line, the
  // characters SkipsInLine names (NUL, LF and soft CR) are skipped. The
  // base version is the generic algorithm over GetChar, EndOfText,
  // GetTextPosition and SetTextPosition.
  virtual std::string GetLine(uint16_t maxLen);
  // 37: the last GetLine was cut at the limit before a CR.
  virtual bool LineWasWrapped();

  // Header of the current message.
  virtual std::string GetFromName() = 0;                                // 38
  virtual std::string GetToName() = 0;                                  // 39
  virtual std::string GetSubject() = 0;                                 // 40
  virtual uint16_t GetCost();                               // 41, base: 0
  virtual std::string GetDate() = 0;                                    // 42
  virtual std::string GetTime() = 0;                                    // 43
  virtual int32_t GetReplyTo() = 0;                                     // 44
  virtual int32_t GetFirstReply() = 0;                                  // 45
  virtual int32_t GetNextReply();                           // 46, base: 0
  virtual void SetNextReply(int32_t number);          // 47, base: ignored
  virtual int32_t GetMsgNumber() = 0;                                   // 48
  virtual NetAddress GetOrigAddress() = 0;                              // 49
  virtual NetAddress GetDestAddress() = 0;                              // 50
  virtual bool IsLocal() = 0;                                           // 51
  virtual bool IsCrash() = 0;                                           // 52
  virtual bool IsKillSent() = 0;                                        // 53
  virtual bool IsSent() = 0;                                            // 54
  virtual bool IsFileAttach() = 0;                                      // 55
  virtual bool IsReceiptRequest() = 0;                                  // 56
  virtual bool IsConfirmRequest() = 0;                                  // 57
  virtual bool IsReceipt() = 0;                                         // 58
  virtual bool IsFreq() = 0;                                            // 59
  virtual bool IsReceived() = 0;                                        // 60
  virtual bool IsPrivate() = 0;                                         // 61
  virtual bool IsDeleted() = 0;                                         // 62
  virtual bool IsExportPending() = 0;                                   // 63

  // Walking the area.
  // 64/65: a value that SetPosition accepts to come back to this message.
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t position) = 0;
  // 66: loads the current message's header and prepares its text.
  virtual void ReadHeader() = 0;
  virtual void RewindText() = 0;                                        // 67
  // 68: begins a new message: empty header, empty text.
  virtual void StartNewMessage() = 0;
  // 69: the first existing message numbered n or higher.
  virtual void SeekFirst(int32_t n) = 0;
  virtual void SeekNext() = 0;                                          // 70
  virtual void SeekPrior() = 0;                                         // 71
  virtual bool SeekFound() = 0;                                         // 72
  // 73: the first message to name or alias that is not yet received.
  virtual void FindFirstForUser(const std::string& name,
                                const std::string& alias) = 0;
  virtual void FindNextForUser() = 0;                                   // 74
  virtual bool FoundForUser() = 0;                                      // 75
  virtual int32_t GetHighestNumber() = 0;                               // 76
  virtual void SetMailType(uint16_t type) = 0;                          // 77
  // 78: board number inside a base shared by several areas, else 0.
  virtual uint16_t GetBoardNumber() = 0;
  virtual void RewriteHeader() = 0;                                     // 79
  virtual void DeleteMessage() = 0;                                     // 80
  virtual void SetExportPending(bool on);             // 81, base: ignored
  virtual int32_t GetMessageCount() = 0;                                // 82
  virtual int32_t GetLastRead(int32_t userIndex) = 0;                   // 83
  virtual void SetLastRead(int32_t userIndex, int32_t value) = 0;       // 84
  // 85: the number shown to users; base: GetMsgNumber.
  virtual int32_t GetDisplayNumber();
  virtual int32_t GetTextPosition() = 0;                                // 86
  virtual void SetTextPosition(int32_t position) = 0;                   // 87

 protected:
  // Whether the base GetLine drops the character instead of putting it in
  // the line; base: true for NUL, LF and soft CR.
  virtual bool SkipsInLine(char c);

  // Set by GetLine when the line it returned was cut at the limit before a
  // CR; the next GetLine then drops one leading blank of the continued
  // line. A format may also use it while composing.
  bool lineWrapped_ = false;
};

}  // namespace qv::msgbase
