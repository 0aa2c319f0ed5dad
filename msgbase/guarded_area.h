// The boundary of the message bases: a format's object wrapped so that no
// exception leaves it. The formats return codes for every failure of
// their own, but allocating (a text buffer, an index) can still throw;
// GuardedArea turns any exception of an operation into kNoMemory, the
// result of that operation and LastError, and a message whose composition
// failed that way is not written. NewMessageArea hands out formats wrapped
// in it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "msgbase/message_area.h"

namespace qv::msgbase {

// Stands in for one format object behind the same MessageArea interface, so a caller uses the
// wrapper exactly as it would the format. The area, the current message and the text cursor all
// live in the inner object; the only state added here is the code of a caught exception.
// Operations run through one of the two Guard helpers, chosen by whether they give a result. An
// exception ends an operation where it stood and nothing here undoes what the inner object had
// already changed.
class GuardedArea : public MessageArea {
 public:
  // Takes sole ownership. The pointer must not be null: inner() and LastFileFailure dereference it
  // without a test.
  explicit GuardedArea(std::unique_ptr<MessageArea> inner) : inner_(std::move(inner)) {}
  // Valid only as long as the wrapper lives; calls made through it bypass Guard.
  const MessageArea& inner() const { return *inner_; }

  void SetAreaPath(const std::string& path) override;
  uint16_t OpenArea() override;
  uint16_t CloseArea() override;
  uint16_t CreateArea(uint16_t maxMsgs, uint16_t keepDays) override;
  bool AreaExists() override;
  bool LockArea() override;
  bool UnlockArea() override;
  void SetDestAddress(const NetAddress& address) override;
  void SetOrigAddress(const NetAddress& address) override;
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetCost(uint16_t cost) override;
  void SetReplyTo(int32_t number) override;
  void SetFirstReply(int32_t number) override;
  void SetDate(const std::string& date) override;
  void SetTime(const std::string& time) override;
  void SetLocal(bool on) override;
  void SetReceived(bool on) override;
  void SetPrivate(bool on) override;
  void SetCrash(bool on) override;
  void SetKillSent(bool on) override;
  void SetSent(bool on) override;
  void SetFileAttach(bool on) override;
  void SetReceiptRequest(bool on) override;
  void SetConfirmRequest(bool on) override;
  void SetIsReceipt(bool on) override;
  void SetFreq(bool on) override;
  void AddText(const std::string& text) override;
  void AddChar(char c) override;
  void AddLine(const std::string& text) override;
  void AddKludge(const std::string& text) override;
  uint16_t WriteMessage() override;
  char GetChar() override;
  bool EndOfText() override;
  std::string GetLine(uint16_t maxLen) override;
  bool LineWasWrapped() override;
  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  uint16_t GetCost() override;
  std::string GetDate() override;
  std::string GetTime() override;
  int32_t GetReplyTo() override;
  int32_t GetFirstReply() override;
  int32_t GetNextReply() override;
  void SetNextReply(int32_t number) override;
  int32_t GetMsgNumber() override;
  NetAddress GetOrigAddress() override;
  NetAddress GetDestAddress() override;
  bool IsLocal() override;
  bool IsCrash() override;
  bool IsKillSent() override;
  bool IsSent() override;
  bool IsFileAttach() override;
  bool IsReceiptRequest() override;
  bool IsConfirmRequest() override;
  bool IsReceipt() override;
  bool IsFreq() override;
  bool IsReceived() override;
  bool IsPrivate() override;
  bool IsDeleted() override;
  bool IsExportPending() override;
  int32_t GetPosition() override;
  void SetPosition(int32_t position) override;
  void ReadHeader() override;
  void RewindText() override;
  void StartNewMessage() override;
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  void FindFirstForUser(const std::string& name, const std::string& alias) override;
  void FindNextForUser() override;
  bool FoundForUser() override;
  int32_t GetHighestNumber() override;
  void SetMailType(uint16_t type) override;
  uint16_t GetBoardNumber() override;
  void RewriteHeader() override;
  void DeleteMessage() override;
  void SetExportPending(bool on) override;
  int32_t GetMessageCount() override;
  int32_t GetLastRead(int32_t userIndex) override;
  void SetLastRead(int32_t userIndex, int32_t value) override;
  int32_t GetDisplayNumber() override;
  int32_t GetTextPosition() override;
  void SetTextPosition(int32_t position) override;
  // Const, as TextCapacity is, while Guard is not because it sets failure_; neither can therefore
  // run through Guard.
  uint16_t LastError() const override;
  // Guard notes no file, so after a caught exception this still gives the format's own last file
  // failure, which may have nothing to do with the kNoMemory.
  FileFailure LastFileFailure() const override { return inner_->LastFileFailure(); }
  uint32_t TextCapacity() const override;

 private:
  // For operations without a result. Success leaves failure_ alone, so a code noted earlier is not
  // cleared by a later call that works.
  template <typename Operation>
  void Guard(Operation operation) {
    try {
      operation();
    } catch (...) {
      // A plain integer store, which allocates nothing and so cannot throw again while memory is
      // short.
      failure_ = kNoMemory;
    }
  }
  // Result is deduced from the fallback alone and the operation's value is converted to it: with
  // the fallback false, an operation returning 5 would come back as true. Give the fallback the
  // exact type of the method's result.
  template <typename Result, typename Operation>
  Result Guard(Result fallback, Operation operation) {
    try {
      return operation();
    } catch (...) {
      failure_ = kNoMemory;
      // A by-value parameter is moved out, so a string fallback needs no new allocation here.
      return fallback;
    }
  }

  std::unique_ptr<MessageArea> inner_;
  // 0 while none was caught; kept apart from the format's own error code, which an exception may
  // leave unset.
  uint16_t failure_ = 0;  // the code of the last exception caught
};

}  // namespace qv::msgbase
