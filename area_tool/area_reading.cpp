/*
 * Walks an open message area, copies each message into a MessageSummary and renders the copy as
 * plain lines or JSON. ForEachMessage moves the area and reads the header before SummaryOf
 * collects the fields; a caller that seeks by itself must keep that order. The rendering functions
 * never touch the area, so they work after it has moved on. A stamp of 0 means "no date"
 * throughout, and each output falls back on it in its own way.
 */
#include "area_tool/area_reading.h"

#include <deque>

#include "msgbase/support.h"
#include "util/cp437.h"
#include "util/text.h"

namespace qv::area_tool {

namespace {

using msgbase::MessageArea;

// The attributes that matter to a sysop, as one word list.
std::string AttributeText(const MessageSummary& message) {
  std::string text;
  auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!text.empty()) text += ',';
    text += word;
  };
  add(message.local, "local");
  add(message.privateMail, "private");
  add(message.received, "received");
  add(message.sent, "sent");
  add(message.deleted, "deleted");
  return text.empty() ? "-" : text;
}

// "2026-12-24 09:05", or the stored texts as they are when they are no
// date.
std::string DateText(const MessageSummary& message) {
  const util::PackedStamp stamp = StampOf(message);
  if (stamp == 0) return util::VisibleDosText(message.date + " " + message.time);
  return util::StampText(stamp);
}

bool IsControlLine(const std::string& line) { return !line.empty() && line[0] == '\x01'; }

// The text's lines, a CR ending each (a last line without one counts too).
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  // "A\rB" and "A\rB\r" both give two lines, because a CR at the very end leaves start at the
  // size. "A\r\rB" gives an empty line in the middle, and an empty text gives none.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(msgbase::kCarriageReturn, start);
    if (end == std::string::npos) end = text.size();
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string TextOf(MessageArea& area) {
  // Rewinding first lets the same message be read again, as show does: once inside SummaryOf for
  // the size, once for the text.
  area.RewindText();
  std::string text;
  while (!area.EndOfText()) {
    const char c = area.GetChar();
    // A zero that arrives together with the end of the text is not counted as text. A zero with
    // more text after it is kept.
    if (c == 0 && area.EndOfText()) break;
    text += c;
  }
  return text;
}

MessageSummary SummaryOf(MessageArea& area) {
  MessageSummary message;
  message.number = area.GetMsgNumber();
  message.date = area.GetDate();
  message.time = area.GetTime();
  message.from = area.GetFromName();
  message.to = area.GetToName();
  message.subject = area.GetSubject();
  message.orig = area.GetOrigAddress();
  message.dest = area.GetDestAddress();
  message.local = area.IsLocal();
  message.privateMail = area.IsPrivate();
  message.received = area.IsReceived();
  message.sent = area.IsSent();
  message.deleted = area.IsDeleted();
  // Measures by reading the whole text, so every summary costs a full read, even one that the
  // since test then leaves out. The size counts the CRs and equals the number of bytes show --raw
  // writes.
  message.textBytes = static_cast<uint32_t>(TextOf(area).size());
  return message;
}

util::PackedStamp StampOf(const MessageSummary& message) {
  const util::DateTimeRecord date = msgbase::DateTimeOfTexts(message.date, message.time);
  // Texts that give, say, month 0 or 13 must not reach PackStamp; they end as 0, the mark for no
  // date.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return 0;
  return util::PackStamp(date);
}

// The last `last` are found by a walk that keeps only the positions of the
// last ones seen, so that memory does not grow with the area.
void ForEachMessage(MessageArea& area, int32_t last, util::PackedStamp since,
                    const std::function<void(const MessageSummary&)>& visit) {
  const auto visitCurrent = [&] {
    area.ReadHeader();
    const MessageSummary message = SummaryOf(area);
    // With since at 0 the comparison is skipped, so messages without a date are visited too.
    if (since == 0 || StampOf(message) >= since) visit(message);
  };
  // last is applied before since: with last 5, the five final messages are picked first and the
  // date test may then leave fewer. With last 0 the deque stays empty and the second loop does
  // nothing.
  std::deque<int32_t> positions;
  for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) {
    if (last == 0) {
      visitCurrent();
      continue;
    }
    // With last 2 and positions 10, 20, 30, the third push makes three entries and 10 is dropped,
    // leaving 20 and 30 in order.
    positions.push_back(area.GetPosition());
    if (positions.size() > static_cast<size_t>(last)) positions.pop_front();
  }
  for (const int32_t position : positions) {
    area.SetPosition(position);
    visitCurrent();
  }
}

std::string ListLine(const MessageSummary& message) {
  return util::IntToText(message.number) + "  " + DateText(message) + "  " +
         util::VisibleDosText(message.from) + " -> " + util::VisibleDosText(message.to) + "  " +
         util::VisibleDosText(message.subject) + "  " + AttributeText(message) + "  " +
         util::IntToText(static_cast<int32_t>(message.textBytes));
}

// Writes members only: the caller opens and closes the object, which lets show add the text to the
// same one.
void WriteSummary(util::JsonWriter& json, const MessageSummary& message) {
  json.Key("number").Number(message.number);
  const util::PackedStamp stamp = StampOf(message);
  json.Key("date");
  // The key stays present as null when there is no date; storedDate carries the texts as the base
  // has them.
  if (stamp == 0) {
    json.Null();
  } else {
    json.String(util::StampText(stamp));
  }
  json.Key("storedDate").String(util::DosTextToUtf8(message.date + " " + message.time));
  json.Key("from").String(util::DosTextToUtf8(message.from));
  json.Key("fromAddress").String(msgbase::AddressToText(message.orig));
  json.Key("to").String(util::DosTextToUtf8(message.to));
  json.Key("toAddress").String(msgbase::AddressToText(message.dest));
  json.Key("subject").String(util::DosTextToUtf8(message.subject));
  json.Key("local").Bool(message.local);
  json.Key("private").Bool(message.privateMail);
  json.Key("received").Bool(message.received);
  json.Key("sent").Bool(message.sent);
  json.Key("deleted").Bool(message.deleted);
  json.Key("textBytes").Number(message.textBytes);
}

std::string ShownMessage(const MessageSummary& message, const std::string& text,
                         bool kludges) {
  std::string shown = "Message: " + util::IntToText(message.number) + "\n" +
                      "Date:    " + DateText(message) + "\n" +
                      "From:    " + util::VisibleDosText(message.from) + " (" +
                      msgbase::AddressToText(message.orig) + ")\n" +
                      "To:      " + util::VisibleDosText(message.to) + " (" +
                      msgbase::AddressToText(message.dest) + ")\n" +
                      "Subject: " + util::VisibleDosText(message.subject) + "\n" +
                      "Flags:   " + AttributeText(message) + "\n\n";
  ForEachLine(text, [&](const std::string& line) {
    // The CR was cut off by ForEachLine, so each line gets a newline here, the last one included.
    if (kludges || !IsControlLine(line)) shown += util::VisibleDosText(line) + "\n";
  });
  return shown;
}

void WriteText(util::JsonWriter& json, const std::string& text, bool kludges) {
  json.Key("text").BeginArray();
  ForEachLine(text, [&](const std::string& line) {
    // Each line becomes one array element without its CR; empty lines stay as empty strings.
    if (kludges || !IsControlLine(line)) json.String(util::DosTextToUtf8(line));
  });
  json.EndArray();
}

}  // namespace qv::area_tool
