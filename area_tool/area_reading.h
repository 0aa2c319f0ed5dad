// What quorvane-area reads of a message area, through MessageArea alone:
// each message's header and text, as lines of text or as JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "msgbase/message_area.h"
#include "util/dates.h"
#include "util/json.h"

namespace qv::area_tool {

// A message as list and show give it; texts are code page 437 as stored.
struct MessageSummary {
  int32_t number = 0;
  std::string date, time;  // "MM-DD-YY", "HH:MM" as the format gives them
  std::string from, to, subject;
  msgbase::NetAddress orig, dest;
  bool local = false, privateMail = false, received = false, sent = false, deleted = false;
  uint32_t textBytes = 0;
};

// The current message after ReadHeader, its text measured.
MessageSummary SummaryOf(msgbase::MessageArea& area);

// The current message's text as the format gives it (lines end in CR).
std::string TextOf(msgbase::MessageArea& area);

// The message's stamp (its date and time texts, the two-digit year by the
// programs' rule); 0 when they are no date.
util::PackedStamp StampOf(const MessageSummary& message);

// Calls `visit` with each message's summary, oldest first: only the last
// `last` (0: all) and only those dated at or after `since` (0: any). The
// area is open; one message is read at a time.
void ForEachMessage(msgbase::MessageArea& area, int32_t last, util::PackedStamp since,
                    const std::function<void(const MessageSummary&)>& visit);

// "  12  2026-12-24 09:05  Sysop -> All  Report  local,sent  1234": one
// line of list, in UTF-8, control bytes shown.
std::string ListLine(const MessageSummary& message);
// The message's members of a JSON document (number, date, from, ...).
void WriteSummary(util::JsonWriter& json, const MessageSummary& message);

// The header as lines of "Name: value" and the text, control lines as
// ^A... or left out; in UTF-8, control bytes shown.
std::string ShownMessage(const MessageSummary& message, const std::string& text,
                         bool kludges);
// The text's lines, control lines left out when !kludges.
void WriteText(util::JsonWriter& json, const std::string& text, bool kludges);

}  // namespace qv::area_tool
