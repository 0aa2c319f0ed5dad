// What a run would trip over in a configuration: its values (the node
// address, the mailer, the area and whether it goes with Send Report) and
// the places it names on this machine. Each finding is an error (a run
// fails or does something else than meant) or a warning (a run goes on, but
// maybe not as meant).
#pragma once

#include <string>
#include <vector>

#include "config/config_record.h"
#include "platform/env.h"

namespace qv::config {

enum class Severity { kError, kWarning };

struct Finding {
  Severity severity;
  std::string key;   // of the text form (config_text.h); empty for the file
  std::string text;  // what is wrong and what to do, in UTF-8
};

// The values alone: an address that is no zone:net/node[.point] with its
// numbers in range; a mailer that is none of FRONTDOOR, INTERMAIL and NONE
// (a run scans no log); an area of no format, or not of its format's shape
// (Hudson: a board 1-200 in three characters, Ezycom: an area 1-999 in
// four, then the directory), which is an error when Send Report is YES.
std::vector<Finding> CheckValues(const ConfigRecord& record);

// The places on this machine, through the drive map: the mailer log (when
// a mailer is named), the program log's directory, the area's directory
// (when a report is posted) and the directory of `configFile`, which holds
// the resume stamp; each missing one an error with the host path looked at
// and why (a drive not mapped included).
std::vector<Finding> CheckPlaces(platform::Env& env, const ConfigRecord& record,
                                 const std::string& configFile);

// The directory an area's base lies in, by its format (the Fido
// directory, the Hudson or Ezycom base directory after the number, the
// Squish or JAM base's directory), with a separator at its end; empty for
// an area of no format.
std::string AreaDirectory(const std::string& spec);

// "error: <text>" or "warning: <text>".
std::string FindingLine(const Finding& finding);

bool HasErrors(const std::vector<Finding>& findings);

}  // namespace qv::config
