// Posting the report text as one message into the configured area.
#pragma once

#include <string>

#include "msgbase/message_area.h"
#include "platform/env.h"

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

enum class PostResult {
  kPosted,
  kImproperFormat,  // the format letter is none of S, H, F, E, J
  kCannotOpen,      // the area cannot be opened
  kNotStored,       // the message was not written
};

struct PostOutcome {
  PostResult result = PostResult::kPosted;
  int32_t messageNumber = 0;  // when posted
};

// Posts the message into the area of `post.areaSpec`. A failure to read the
// report text file ends the run by the run-time error rule; every other
// failure is the outcome's.
PostOutcome PostReport(platform::Env& env, const ReportPost& post);

// "zone:net/node" or "zone:net/node.point". A part that is missing, not a
// decimal number or above 65535 gives 0: "250/1" has zone 0, a text
// without "/" has net 0 and node 0.
msgbase::NetAddress ParseNodeAddress(const std::string& text);

}  // namespace qv::report
