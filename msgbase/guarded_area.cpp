/*
 * Forwards the operations of a message base to the wrapped object inner_, running them inside
 * Guard so that an exception becomes a stored code instead of leaving the call. The methods share
 * one piece of state, failure_: Guard sets it, a later success leaves it alone, and
 * StartNewMessage puts it back to 0. Composing therefore has an order: StartNewMessage, then the
 * setters and Add calls, which fail silently, then WriteMessage, which looks at failure_ before
 * the inner object may write. Methods with a result also give Guard the fallback to return;
 * LastError and TextCapacity reach inner_ without Guard.
 */
#include "msgbase/guarded_area.h"

namespace qv::msgbase {

void GuardedArea::SetAreaPath(const std::string& path) {
  // Capturing path by reference is enough, because Guard runs the lambda before it returns and
  // keeps no copy of it.
  Guard([&] { inner_->SetAreaPath(path); });
}

uint16_t GuardedArea::OpenArea() {
  // The fallback is the error code itself, so a caller that checks only the returned code still
  // notices the exception. An older failure_ neither stops the open nor is cleared by a successful
  // one.
  return Guard(kNoMemory, [&] { return inner_->OpenArea(); });
}

uint16_t GuardedArea::CloseArea() {
  return Guard(kNoMemory, [&] { return inner_->CloseArea(); });
}

uint16_t GuardedArea::CreateArea(uint16_t maxMsgs, uint16_t keepDays) {
  // What the two limits do is up to the format: HudsonArea ignores both, and closes its open files
  // before it creates the base.
  return Guard(kNoMemory, [&] { return inner_->CreateArea(maxMsgs, keepDays); });
}

bool GuardedArea::AreaExists() {
  return Guard(false, [&] { return inner_->AreaExists(); });
}

bool GuardedArea::LockArea() {
  // False covers a lock the format could not get as well as an exception on the way to it.
  return Guard(false, [&] { return inner_->LockArea(); });
}

bool GuardedArea::UnlockArea() {
  // False does not mean that the lock is still held: HudsonArea drops its locked_ flag even when
  // writing the counters or releasing the region failed.
  return Guard(false, [&] { return inner_->UnlockArea(); });
}

void GuardedArea::SetDestAddress(const NetAddress& address) {
  // A setter can do more than store a value: for a point other than 0, say 5, HudsonArea also adds
  // the control line "TOPT 5" to the text. So addresses belong after StartNewMessage, which
  // empties the text there.
  Guard([&] { inner_->SetDestAddress(address); });
}

void GuardedArea::SetOrigAddress(const NetAddress& address) {
  Guard([&] { inner_->SetOrigAddress(address); });
}

void GuardedArea::SetFromName(const std::string& name) {
  Guard([&] { inner_->SetFromName(name); });
}

void GuardedArea::SetToName(const std::string& name) {
  Guard([&] { inner_->SetToName(name); });
}

void GuardedArea::SetSubject(const std::string& subject) {
  Guard([&] { inner_->SetSubject(subject); });
}

void GuardedArea::SetCost(uint16_t cost) {
  Guard([&] { inner_->SetCost(cost); });
}

void GuardedArea::SetReplyTo(int32_t number) {
  Guard([&] { inner_->SetReplyTo(number); });
}

void GuardedArea::SetFirstReply(int32_t number) {
  Guard([&] { inner_->SetFirstReply(number); });
}

void GuardedArea::SetDate(const std::string& date) {
  Guard([&] { inner_->SetDate(date); });
}

void GuardedArea::SetTime(const std::string& time) {
  Guard([&] { inner_->SetTime(time); });
}

void GuardedArea::SetLocal(bool on) {
  Guard([&] { inner_->SetLocal(on); });
}

void GuardedArea::SetReceived(bool on) {
  Guard([&] { inner_->SetReceived(on); });
}

void GuardedArea::SetPrivate(bool on) {
  Guard([&] { inner_->SetPrivate(on); });
}

void GuardedArea::SetCrash(bool on) {
  Guard([&] { inner_->SetCrash(on); });
}

void GuardedArea::SetKillSent(bool on) {
  Guard([&] { inner_->SetKillSent(on); });
}

void GuardedArea::SetSent(bool on) {
  Guard([&] { inner_->SetSent(on); });
}

void GuardedArea::SetFileAttach(bool on) {
  Guard([&] { inner_->SetFileAttach(on); });
}

void GuardedArea::SetReceiptRequest(bool on) {
  Guard([&] { inner_->SetReceiptRequest(on); });
}

void GuardedArea::SetConfirmRequest(bool on) {
  Guard([&] { inner_->SetConfirmRequest(on); });
}

void GuardedArea::SetIsReceipt(bool on) {
  Guard([&] { inner_->SetIsReceipt(on); });
}

void GuardedArea::SetFreq(bool on) {
  Guard([&] { inner_->SetFreq(on); });
}

void GuardedArea::AddText(const std::string& text) {
  // If the second of three AddText calls throws, the third is still forwarded and may succeed, but
  // failure_ stays at kNoMemory, so the text with the gap is refused by WriteMessage.
  Guard([&] { inner_->AddText(text); });
}

void GuardedArea::AddChar(char c) {
  Guard([&] { inner_->AddChar(c); });
}

void GuardedArea::AddLine(const std::string& text) {
  Guard([&] { inner_->AddLine(text); });
}

void GuardedArea::AddKludge(const std::string& text) {
  Guard([&] { inner_->AddKludge(text); });
}

// A message whose composition failed is incomplete: it is not written.
uint16_t GuardedArea::WriteMessage() {
  // The test does not ask where the failure came from: an exception in a getter or a seek since
  // the last StartNewMessage holds the message back too.
  if (failure_ != 0) return failure_;
  // An exception in here sets failure_ as well, so a second WriteMessage returns kNoMemory at once
  // until StartNewMessage has run.
  return Guard(kNoMemory, [&] { return inner_->WriteMessage(); });
}

char GuardedArea::GetChar() {
  return Guard(0, [&] { return inner_->GetChar(); });
}

bool GuardedArea::EndOfText() {
  // After an exception the result is false too, so false alone does not prove that more text
  // follows.
  return Guard(false, [&] { return inner_->EndOfText(); });
}

std::string GuardedArea::GetLine(uint16_t maxLen) {
  // An empty string can be the fallback; after an exception LastError gives kNoMemory.
  return Guard(std::string(), [&] { return inner_->GetLine(maxLen); });
}

bool GuardedArea::LineWasWrapped() {
  return Guard(false, [&] { return inner_->LineWasWrapped(); });
}

std::string GuardedArea::GetFromName() {
  return Guard(std::string(), [&] { return inner_->GetFromName(); });
}

std::string GuardedArea::GetToName() {
  return Guard(std::string(), [&] { return inner_->GetToName(); });
}

std::string GuardedArea::GetSubject() {
  return Guard(std::string(), [&] { return inner_->GetSubject(); });
}

uint16_t GuardedArea::GetCost() {
  // The literal 0 makes this Guard return int: a cost of 65535 fits in it and narrows back to
  // 65535.
  return Guard(0, [&] { return inner_->GetCost(); });
}

std::string GuardedArea::GetDate() {
  return Guard(std::string(), [&] { return inner_->GetDate(); });
}

std::string GuardedArea::GetTime() {
  return Guard(std::string(), [&] { return inner_->GetTime(); });
}

int32_t GuardedArea::GetReplyTo() {
  return Guard(0, [&] { return inner_->GetReplyTo(); });
}

int32_t GuardedArea::GetFirstReply() {
  return Guard(0, [&] { return inner_->GetFirstReply(); });
}

int32_t GuardedArea::GetNextReply() {
  return Guard(0, [&] { return inner_->GetNextReply(); });
}

void GuardedArea::SetNextReply(int32_t number) {
  Guard([&] { inner_->SetNextReply(number); });
}

int32_t GuardedArea::GetMsgNumber() {
  return Guard(0, [&] { return inner_->GetMsgNumber(); });
}

NetAddress GuardedArea::GetOrigAddress() {
  // NetAddress() is built before Guard enters its try block, so the catch does not cover its
  // construction.
  return Guard(NetAddress(), [&] { return inner_->GetOrigAddress(); });
}

NetAddress GuardedArea::GetDestAddress() {
  return Guard(NetAddress(), [&] { return inner_->GetDestAddress(); });
}

bool GuardedArea::IsLocal() {
  return Guard(false, [&] { return inner_->IsLocal(); });
}

bool GuardedArea::IsCrash() {
  return Guard(false, [&] { return inner_->IsCrash(); });
}

bool GuardedArea::IsKillSent() {
  return Guard(false, [&] { return inner_->IsKillSent(); });
}

bool GuardedArea::IsSent() {
  return Guard(false, [&] { return inner_->IsSent(); });
}

bool GuardedArea::IsFileAttach() {
  return Guard(false, [&] { return inner_->IsFileAttach(); });
}

bool GuardedArea::IsReceiptRequest() {
  return Guard(false, [&] { return inner_->IsReceiptRequest(); });
}

bool GuardedArea::IsConfirmRequest() {
  return Guard(false, [&] { return inner_->IsConfirmRequest(); });
}

bool GuardedArea::IsReceipt() {
  return Guard(false, [&] { return inner_->IsReceipt(); });
}

bool GuardedArea::IsFreq() {
  return Guard(false, [&] { return inner_->IsFreq(); });
}

bool GuardedArea::IsReceived() {
  return Guard(false, [&] { return inner_->IsReceived(); });
}

bool GuardedArea::IsPrivate() {
  return Guard(false, [&] { return inner_->IsPrivate(); });
}

bool GuardedArea::IsDeleted() {
  return Guard(false, [&] { return inner_->IsDeleted(); });
}

bool GuardedArea::IsExportPending() {
  return Guard(false, [&] { return inner_->IsExportPending(); });
}

int32_t GuardedArea::GetPosition() {
  return Guard(0, [&] { return inner_->GetPosition(); });
}

void GuardedArea::SetPosition(int32_t position) {
  Guard([&] { inner_->SetPosition(position); });
}

void GuardedArea::ReadHeader() {
  Guard([&] { inner_->ReadHeader(); });
}

void GuardedArea::RewindText() {
  Guard([&] { inner_->RewindText(); });
}

void GuardedArea::StartNewMessage() {
  // Cleared before the call, not after it: if the inner StartNewMessage throws, Guard sets
  // failure_ again and the next WriteMessage is refused. The other order would erase that failure.
  failure_ = 0;
  Guard([&] { inner_->StartNewMessage(); });
}

void GuardedArea::SeekFirst(int32_t n) {
  // After an exception here SeekFound still asks inner_, which answers from whatever state the
  // broken-off seek left.
  Guard([&] { inner_->SeekFirst(n); });
}

void GuardedArea::SeekNext() {
  Guard([&] { inner_->SeekNext(); });
}

void GuardedArea::SeekPrior() {
  Guard([&] { inner_->SeekPrior(); });
}

bool GuardedArea::SeekFound() {
  // The false fallback ends a loop that runs while SeekFound is true, should the test itself
  // throw.
  return Guard(false, [&] { return inner_->SeekFound(); });
}

void GuardedArea::FindFirstForUser(const std::string& name, const std::string& alias) {
  Guard([&] { inner_->FindFirstForUser(name, alias); });
}

void GuardedArea::FindNextForUser() {
  Guard([&] { inner_->FindNextForUser(); });
}

bool GuardedArea::FoundForUser() {
  return Guard(false, [&] { return inner_->FoundForUser(); });
}

int32_t GuardedArea::GetHighestNumber() {
  return Guard(0, [&] { return inner_->GetHighestNumber(); });
}

void GuardedArea::SetMailType(uint16_t type) {
  Guard([&] { inner_->SetMailType(type); });
}

uint16_t GuardedArea::GetBoardNumber() {
  return Guard(0, [&] { return inner_->GetBoardNumber(); });
}

void GuardedArea::RewriteHeader() {
  Guard([&] { inner_->RewriteHeader(); });
}

void GuardedArea::DeleteMessage() {
  Guard([&] { inner_->DeleteMessage(); });
}

void GuardedArea::SetExportPending(bool on) {
  Guard([&] { inner_->SetExportPending(on); });
}

int32_t GuardedArea::GetMessageCount() {
  return Guard(0, [&] { return inner_->GetMessageCount(); });
}

int32_t GuardedArea::GetLastRead(int32_t userIndex) {
  return Guard(0, [&] { return inner_->GetLastRead(userIndex); });
}

void GuardedArea::SetLastRead(int32_t userIndex, int32_t value) {
  Guard([&] { inner_->SetLastRead(userIndex, value); });
}

int32_t GuardedArea::GetDisplayNumber() {
  return Guard(0, [&] { return inner_->GetDisplayNumber(); });
}

int32_t GuardedArea::GetTextPosition() {
  return Guard(0, [&] { return inner_->GetTextPosition(); });
}

void GuardedArea::SetTextPosition(int32_t position) {
  Guard([&] { inner_->SetTextPosition(position); });
}

uint16_t GuardedArea::LastError() const {
  // failure_ goes first because inner_ does not know that its exception was caught here: with 0 in
  // inner_ and kNoMemory in failure_, the answer is kNoMemory. Until StartNewMessage it also hides
  // newer codes of inner_.
  return failure_ != 0 ? failure_ : inner_->LastError();
}

// No fallback exists for this one. In HudsonArea it is a subtraction of two constants.
uint32_t GuardedArea::TextCapacity() const { return inner_->TextCapacity(); }

}  // namespace qv::msgbase
