#include "report/mailers.h"

namespace qv::report {

namespace {

const Mailer kMailers[] = {
    {"FRONTDOOR", "FrontDoor", logscan::kFrontDoorScanner, ReportLayout::kFrontDoor},
    {"INTERMAIL", "InterMail", logscan::kInterMailScanner, ReportLayout::kInterMail},
};

}  // namespace

const Mailer* MailerNamed(const std::string& name) {
  for (const Mailer& mailer : kMailers) {
    if (name == mailer.name) return &mailer;
  }
  return nullptr;
}

}  // namespace qv::report
