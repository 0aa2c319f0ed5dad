// Posting the report text as one message into the configured area.
#pragma once

#include <string>

#include "report/run_state.h"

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
// exit code 3 (area cannot be opened) or 4 (message not written).
void PostReport(RunState& run, const ReportPost& post);

}  // namespace qv::report
