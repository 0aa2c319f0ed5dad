// The run's posting step: the report posted through report/, its outcome
// shown on the status screen and turned into the exit code.
#pragma once

#include "console/console.h"
#include "platform/env.h"
#include "quorvane/run_notes.h"
#include "report/post_report.h"

namespace qv::quorvane {

// Posts and shows the message's number on row 20; ends the run with exit
// code 3 (the area cannot be opened, or its format letter is none of S, H,
// F, E, J: "Improper format" is shown for ten seconds first) or 4 (the
// message was not stored). A failure to read the report text file ends it
// by the run-time error rule, naming that file. Each outcome goes to
// `notes`.
// With `progress` and `resume` the post is journalled and resumed
// (report::PostReport); a resumed post of an earlier period does not draw
// its row-20 line, which belongs to this run's own report.
void PostAndShowReport(platform::Env& env, console::Console& console,
                       const report::ReportPost& post, RunNotes& notes,
                       report::PostProgress* progress = nullptr,
                       const report::PostResume* resume = nullptr);

}  // namespace qv::quorvane
