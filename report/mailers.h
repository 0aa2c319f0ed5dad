// The mailers whose logs quorvane reads: a scanner and a layout of the
// report each, by the name the configuration gives. Another mailer is its
// scanner (logscan/scanners.h) and one row here.
#pragma once

#include <string>

#include "logscan/scanners.h"
#include "report/report_text.h"

namespace qv::report {

struct Mailer {
  const char* name;     // as the configuration names it
  const char* logKind;  // as the program log names its log
  const logscan::Scanner& scanner;
  ReportLayout layout;
};

// The mailer of that name, compared exactly (only the upper-case names the
// editor stores select one); null for any other name.
const Mailer* MailerNamed(const std::string& name);

}  // namespace qv::report
