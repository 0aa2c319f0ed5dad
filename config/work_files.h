// The work files of a run, kept in the current directory, and the layout
// of the report text that the log scan writes and the poster reads. (The
// files of a period whose work waits are named in quorvane/pending_work.h.)
#pragma once

namespace qv::config {

inline constexpr const char* kWorkCopyName = "FFTMP.$$$";  // copy of the log
inline constexpr const char* kSentListName = "QVN.DAT";    // files sent
inline constexpr const char* kReportName = "QVNLOG.$$$";   // report text

// The line that ends each block of the report text (one block per
// request).
inline constexpr const char* kReportBlockEnd = "----------------------------------------";

}  // namespace qv::config
