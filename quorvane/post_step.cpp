/*
 * Posts one report and turns the outcome into three things: a line in the run's notes, text on the
 * status screen for the run's own report, and a PostFailure for the caller. A stored report gives
 * no failure. Otherwise the failure carries an exit code, which ShowPostFailure later uses to
 * choose the closing line.
 */
#include "quorvane/post_step.h"

#include <string>

#include "msgbase/area_factory.h"

namespace qv::quorvane {

namespace {

using console::Console;
using report::PostResult;

constexpr int kCannotOpenCode = 3;
constexpr int kNotStoredCode = 4;
constexpr uint32_t kImproperPause = 10000;  // milliseconds

// "... as MSG # 7." for one message, "... as MSG # 7 (3 messages)." for
// a report posted as several.
std::string PostedLine(const report::ReportPost& post,
                       const report::PostOutcome& outcome) {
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

// Meant for outcomes other than kPosted, which the caller returns on first; that case is listed
// beside kNotStored and would get the same code 4. The sentence uses the readable area name, while
// the failure's own area keeps the spec as given, even when empty.
PostFailure FailureOf(platform::Env& env, const report::ReportPost& post,
                      const report::PostOutcome& outcome) {
  const std::string area = AreaName(post.areaSpec);
  switch (outcome.result) {
    case PostResult::kImproperFormat:
      // Shares code 3 with an area that cannot be opened, so the two differ only in their sentence
      // and in the extra screen line shown after the post.
      return {kCannotOpenCode,
              "improper format for message area " + area +
                  ": a configuration mistake, its first letter must be S, H, F, E or J (set "
                  "Send Report to NO to post nothing)",
              post.areaSpec};
    case PostResult::kCannotOpen:
      return {kCannotOpenCode,
              "cannot open message area " + area + report::PostWhereAndWhy(env, post, outcome),
              post.areaSpec};
    case PostResult::kNotStored:
    case PostResult::kPosted:
      break;
  }
  return {kNotStoredCode,
          "message not written to area " + area + report::PostWhereAndWhy(env, post, outcome),
          post.areaSpec};
}

}  // namespace

std::optional<PostFailure> PostAndShowReport(platform::Env& env, Console& console,
                                             const report::ReportPost& post, RunNotes& notes,
                                             PostShown shown, report::PostProgress* progress,
                                             const report::PostResume* resume) {
  const report::PostOutcome outcome = report::PostReport(env, post, progress, resume);
  const bool own = shown == PostShown::kOwnReport;
  if (outcome.result == PostResult::kPosted) {
    if (own) {
      // Column first, then row: column 1 of row 20.
      console.PlaceCursor(1, 20);
      console.WriteLine(PostedLine(post, outcome));
    }
    notes.ReportPosted(post, outcome);
    return std::nullopt;
  }
  const PostFailure failure = FailureOf(env, post, outcome);
  notes.Failed(failure.why);
  // Tested on the result, since exit code 3 alone would also match kCannotOpen.
  if (own && outcome.result == PostResult::kImproperFormat) {
    console.PlaceCursor(15, 10);
    console.WriteLine("Improper format for Message Directory");
    // Flushed before the pause, so that the line does not wait out the 10000 ms (ten seconds)
    // unseen.
    console.Flush();
    env.Pause(kImproperPause);
  }
  return failure;
}

void ShowPostFailure(Console& console, const PostFailure& failure) {
  console.PlaceCursor(12, 12);
  // Any code but 4 takes the second line, so an improper format also ends as an area that cannot
  // be opened.
  console.WriteLine(failure.exitCode == kNotStoredCode
                        ? "Message Creation Error!"
                        : "Cannot Open Message Area " + failure.area + "!");
  console.RestoreCursor();
}

}  // namespace qv::quorvane
