// The state of one run of quorvane, passed by reference to every step.
#pragma once

#include <string>

#include "platform/env.h"
#include "config/config_record.h"
#include "console/console.h"
#include "util/dates.h"

namespace qv::report {

// What the log scan knows at the line it is reading; kept for the whole
// scan, never reset between requests.
struct ScanState {
  std::string currentDate;  // as the log's date line gives it
  std::string currentTime;  // "HH:MM:SS"
  util::PackedStamp currentStamp = 0;
  std::string systemName;
  std::string sysopName;
};

struct RunState {
  RunState(platform::Env& e, Console& c) : env(e), console(c) {}

  platform::Env& env;
  Console& console;
  std::string configFileName = "QUORVANE.CFG";
  ConfigRecord config;
  ScanState scan;
};

}  // namespace qv::report
