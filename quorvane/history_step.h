// A period's requests recorded in the history, exactly once: the history
// commits the period under the key its journal holds, and only then does
// the journal note it recorded, so a run stopped in between records it
// again as nothing new. A history that fails (it cannot be opened, is
// locked past its timeout, is damaged, its disk is full) costs the run
// nothing: one warning, and the period waits for the next run.
#pragma once

#include "platform/env.h"
#include "quorvane/pending_work.h"
#include "quorvane/run_notes.h"

namespace qv::quorvane {

// True when the period's history is done: recorded now or before, or
// none kept.
bool RecordPeriodHistory(platform::Env& env, PeriodJournal& journal, RunNotes& notes);

// A key no other period has, for a period's journal.
std::string NewHistoryKey();

}  // namespace qv::quorvane
