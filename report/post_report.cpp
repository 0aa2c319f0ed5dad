#include "report/post_report.h"

namespace qv::report {

// The poster comes with the message bases; until then nothing is posted.
void PostReport(RunState&, const ReportPost&) {}

}  // namespace qv::report
