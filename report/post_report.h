// Posting the report text as one message into the configured area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_types.h"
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
  int32_t messageNumber = 0;  // the first message's, when posted
  int messagesPosted = 0;     // stored, also before a failure
  // A failure to open the area or to store a message: the area's code and
  // the file the area met it on (no name when it knows none); whether the
  // area did not open for want of its base (a file missing where the
  // format finds no base).
  uint16_t code = 0;
  msgbase::FileFailure file;
  bool baseMissing = false;
};

// A post's steps as they happen, for a journal that lets a stopped run
// finish the post exactly once.
class PostProgress {
 public:
  virtual ~PostProgress() = default;
  // Part `part` (from 1) of `parts` is about to be written, under a number
  // above `highest` (the area's highest, or the previous part's number),
  // carrying the MSGID serial `serial`; every part is dated `now`.
  virtual void Writing(int part, int parts, int32_t highest, int32_t now, uint32_t serial) = 0;
  // Part `part` is stored: just written, or found in the area where a
  // stopped run was writing it.
  virtual void Written(int part) = 0;
};

// Where an earlier run of the same post stopped: the parts it stored, the
// date of its parts (0: it stored none, the clock dates them), and the
// part it was writing (0: none) under a number above `highestBefore`,
// with the MSGID serial `serialWriting`.
struct PostResume {
  int partsStored = 0;
  int32_t now = 0;
  int partWriting = 0;
  int32_t highestBefore = 0;
  uint32_t serialWriting = 0;
};

// Posts the report into the area of `post.areaSpec`: one message, or
// several when the text does not fit what one message of the format
// stores whole (TextCapacity). Each message has the same header fields, a
// MSGID control line of its own (the sender's address and a serial that
// no other message shares), its own tear and origin lines, and the subject
// with " (i/n)" appended when there are several. With `resume`, the parts
// an earlier run stored are not posted again: a part it was writing counts
// as stored when the area holds a message after highestBefore with its
// MSGID, which no other poster can have written.
// A failure to read the report text file ends the run by the run-time
// error rule; every other failure is the outcome's.
PostOutcome PostReport(platform::Env& env, const ReportPost& post,
                       PostProgress* progress = nullptr,
                       const PostResume* resume = nullptr);

// The words for an area whose base is not there.
inline constexpr const char* kNoSuchBase = "no such base";

// Where a post that failed met its failure and why, for the line that says
// so: " (<host>): <reason>" of the file the area met it on, else of the
// area's location with the area's code; a base that is not there is said
// as such.
std::string PostWhereAndWhy(platform::Env& env, const ReportPost& post,
                            const PostOutcome& outcome);

// "\x01MSGID: 2:250/1 1a2b3c4d": the control line of a message of ours.
std::string MsgIdLine(const std::string& address, uint32_t serial);

}  // namespace qv::report
