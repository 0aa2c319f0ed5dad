/*
 * Posts the report and turns the outcome into a screen line, an entry in the notes and, on
 * failure, the end of the run. PostAndShowReport switches on the result of report::PostReport. A
 * stored report returns to the caller, while the failures leave through EndPosting. Their note is
 * written first, because nothing after EndPosting is reached.
 */
#include "quorvane/post_step.h"

#include <string>

#include "platform/run_end.h"

namespace qv::quorvane {

namespace {

using console::Console;
using report::PostResult;

constexpr int kCannotOpenCode = 3;
constexpr int kNotStoredCode = 4;
constexpr uint32_t kImproperPause = 10000;  // milliseconds

// The switch below relies on this not returning: its failure cases have no break, so a version
// that came back would run on from the improper format case into the one for an area that cannot
// be opened.
[[noreturn]] void EndPosting(Console& console, const std::string& text,
                             int exitCode) {
  console.PlaceCursor(12, 12);
  console.WriteLine(text);
  console.RestoreCursor();
  platform::EndRun(exitCode);
}

// "... as MSG # 7." for one message, "... as MSG # 7 (3 messages)." for
// a report posted as several.
std::string PostedLine(const report::ReportPost& post,
                       const report::PostOutcome& outcome) {
  // The number is that of the first message written by this call, so "MSG # 7 (3 messages)" starts
  // at 7.
  std::string line = "File " + post.subject + " posted to Area " + post.areaSpec +
                     " as MSG # " + std::to_string(outcome.messageNumber);
  if (outcome.messagesPosted > 1) {
    line += " (" + std::to_string(outcome.messagesPosted) + " messages)";
  }
  return line + ".";
}

// The area as the notes name it; an empty area spec says so.
std::string AreaName(const std::string& spec) {
  return spec.empty() ? "(none given)" : spec;
}

}  // namespace

void PostAndShowReport(platform::Env& env, Console& console,
                       const report::ReportPost& post, RunNotes& notes,
                       report::PostProgress* progress, const report::PostResume* resume) {
  const report::PostOutcome outcome = report::PostReport(env, post, progress, resume);
  switch (outcome.result) {
    case PostResult::kImproperFormat:
      notes.Failed("improper format for message area " + AreaName(post.areaSpec) +
                   " (its first letter must be S, H, F, E or J)");
      console.PlaceCursor(15, 10);
      console.WriteLine("Improper format for Message Directory");
      // Without the flush the message might not be on the screen while the pause runs.
      console.Flush();
      env.Pause(kImproperPause);
      EndPosting(console, "Cannot Open Message Area " + post.areaSpec + "!",
                 kCannotOpenCode);
    case PostResult::kCannotOpen:
      notes.Failed("cannot open message area " + AreaName(post.areaSpec));
      EndPosting(console, "Cannot Open Message Area " + post.areaSpec + "!",
                 kCannotOpenCode);
    case PostResult::kNotStored:
      notes.Failed("message not written to area " + AreaName(post.areaSpec));
      EndPosting(console, "Message Creation Error!", kNotStoredCode);
    case PostResult::kPosted:
      if (resume == nullptr) {
        console.PlaceCursor(1, 20);
        console.WriteLine(PostedLine(post, outcome));
      }
      // Zero messages with kPosted comes from a resumed post whose parts were all stored before:
      // with 3 parts and 3 stored, PostReport's loop starts at 3 and writes nothing. There is no
      // new message number to tell then.
      if (outcome.messagesPosted == 0) {
        notes.Done("report already posted to area " + post.areaSpec);
        return;
      }
      notes.Done("report posted to area " + post.areaSpec + " as message " +
                 std::to_string(outcome.messageNumber) +
                 (outcome.messagesPosted > 1
                      ? " (" + std::to_string(outcome.messagesPosted) + " messages)"
                      : ""));
      return;
  }
}

}  // namespace qv::quorvane
