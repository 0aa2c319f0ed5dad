// The work files of a run, kept in the current directory. (The files of a
// period whose work waits are named in quorvane/pending_work.h.)
#pragma once

namespace qv::config {

inline constexpr const char* kWorkCopyName = "FFTMP.$$$";  // copy of the log
inline constexpr const char* kSentListName = "QVN.DAT";    // files sent
inline constexpr const char* kReportName = "QVNLOG.$$$";   // report text
inline constexpr const char* kHistoryStageName = "QVNHIST.$$$";  // requests for the history

}  // namespace qv::config
