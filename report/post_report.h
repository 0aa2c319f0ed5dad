// Posting the report text as one message into the configured area.
#pragma once

#include <string>

#include "msgbase/message_area.h"
#include "config/run_state.h"

namespace qv::report {

struct ReportPost {
  std::string senderName, senderAddress;
  std::string recipientName, recipientAddress;
  std::string subject;
  std::string textFileName;
  std::string tearLine, originLine;
  std::string mailType;  // "NORMAL", "ECHOMAIL" or "NETMAIL", any case
  std::string areaSpec;
};

// Posts the message and shows its number on row 20; ends the run with
// exit code 3 (the area cannot be opened, or its format letter is none of
// S, H, F, E, J) or 4 (the message was not stored). A failure to read the
// report text file ends it by the run-time error rule.
void PostReport(RunState& run, const ReportPost& post);

// "zone:net/node" or "zone:net/node.point". A part that is missing, not a
// decimal number or above 65535 gives 0: "250/1" has zone 0, a text
// without "/" has net 0 and node 0.
msgbase::NetAddress ParseNodeAddress(const std::string& text);

}  // namespace qv::report
