// The run's posting step: the report posted through report/, its outcome
// shown on the status screen and in the notes.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "platform/env.h"
#include "quorvane/run_notes.h"
#include "report/post_report.h"

namespace qv::quorvane {

// A post that did not store the report: the exit code it calls for (3 the
// area cannot be opened, or its format letter is none of S, H, F, E, J;
// 4 the message was not stored) and the line that says why.
struct PostFailure {
  int exitCode = 0;
  std::string why;
  std::string area;  // the area specification it was for
};

// How a post is shown: the run's own report draws its outcome (the number
// on row 20, or the failure's lines, "Improper format" for ten seconds
// first); a report of an earlier period, posted again, draws nothing.
enum class PostShown { kOwnReport, kEarlierReport };

// Posts the report and says how it went in `notes`; nothing when it is
// stored. A failure to read the report text file ends the run by the
// run-time error rule, naming that file. With `progress` and `resume` the
// post is journalled and resumed (report::PostReport).
std::optional<PostFailure> PostAndShowReport(platform::Env& env, console::Console& console,
                                             const report::ReportPost& post, RunNotes& notes,
                                             PostShown shown,
                                             report::PostProgress* progress = nullptr,
                                             const report::PostResume* resume = nullptr);

// Shows the end of a run whose post failed: the failure's line on row 12,
// the cursor given back.
void ShowPostFailure(console::Console& console, const PostFailure& failure);

}  // namespace qv::quorvane
