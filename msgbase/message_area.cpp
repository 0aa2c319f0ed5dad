#include "msgbase/message_area.h"

#include <algorithm>
#include <cstdint>

namespace qv::msgbase {

bool MessageArea::AreaExists() { return false; }
bool MessageArea::LockArea() { return true; }
bool MessageArea::UnlockArea() { return true; }
void MessageArea::SetCost(uint16_t) {}
uint16_t MessageArea::GetCost() { return 0; }
int32_t MessageArea::GetNextReply() { return 0; }
void MessageArea::SetNextReply(int32_t) {}
void MessageArea::SetExportPending(bool) {}
uint16_t MessageArea::LastError() const { return 0; }
FileFailure MessageArea::LastFileFailure() const { return {}; }
uint32_t MessageArea::TextCapacity() const { return kNoTextLimit; }

int32_t MessageArea::GetDisplayNumber() { return GetMsgNumber(); }
bool MessageArea::LineWasWrapped() { return lineWrapped_; }

void MessageArea::AddText(const std::string& text) {
  for (char c : text) AddChar(c);
}

void MessageArea::AddLine(const std::string& text) {
  AddText(text);
  AddChar(kCarriageReturn);
}

void MessageArea::AddKludge(const std::string& text) { AddLine(text); }

bool MessageArea::NextLineChar(char* c) {
  *c = GetChar();
  return !EndOfText();
}

int64_t MessageArea::LinePosition() { return GetTextPosition(); }

void MessageArea::SetLinePosition(int64_t position) {
  SetTextPosition(static_cast<int32_t>(position));
}

uint16_t MessageArea::MaxLineLength() const { return UINT16_MAX; }

bool MessageArea::SkipsInLine(char c) {
  return c == 0 || c == 10 || c == kSoftCarriageReturn;
}

// A line is cut at the last blank that fits (the blank stays with the
// line) or, without one, at the limit; the character that did not fit is
// read again by the next call. A continued line loses one leading blank.
std::string MessageArea::GetLine(uint16_t maxLen) {
  if (EndOfText()) return {};
  const size_t limit = std::min(maxLen, MaxLineLength());
  std::string line;
  size_t cut = 0;
  int64_t resume = LinePosition();
  bool dropBlank = lineWrapped_;
  bool lineEnded = false;
  lineWrapped_ = true;
  int64_t before = LinePosition();
  char ch = 0;
  bool more = NextLineChar(&ch);
  while (!lineEnded && line.size() < limit && more) {
    if (ch == kCarriageReturn) {
      lineEnded = true;
      lineWrapped_ = false;
    } else if (SkipsInLine(ch)) {
      // never part of a line
    } else if (ch == ' ' && line.empty() && dropBlank) {
      dropBlank = false;
    } else {
      line += ch;
      if (ch == ' ') {
        cut = line.size();
        resume = LinePosition();
      }
    }
    if (!lineEnded) {
      before = LinePosition();
      more = NextLineChar(&ch);
    }
  }
  if (lineEnded || !more) return line;
  if (cut == 0) {
    SetLinePosition(before);
    return line;
  }
  SetLinePosition(resume);
  return line.substr(0, cut);
}

}  // namespace qv::msgbase
