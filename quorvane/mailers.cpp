/*
 * Finds a mailer's log scanner and report layout by name in a fixed table; the match is exact, and
 * an unknown name gives null.
 */
#include "quorvane/mailers.h"

namespace qv::quorvane {

namespace {

const Mailer kMailers[] = {
    {"FRONTDOOR", "FrontDoor", logscan::kFrontDoorScanner, report::ReportLayout::kFrontDoor},
    {"INTERMAIL", "InterMail", logscan::kInterMailScanner, report::ReportLayout::kInterMail},
};

}  // namespace

const Mailer* MailerNamed(const std::string& name) {
  for (const Mailer& mailer : kMailers) {
    if (name == mailer.name) return &mailer;
  }
  return nullptr;
}

}  // namespace qv::quorvane
