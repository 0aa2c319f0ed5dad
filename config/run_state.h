// The state of one run of quorvane, passed by reference to every step.
#pragma once

#include <optional>
#include <string>

#include "config/config_record.h"
#include "platform/env.h"
#include "util/dates.h"

namespace qv::config {

struct RunState {
  explicit RunState(platform::Env& e) : env(e) {}

  platform::Env& env;
  std::string configFileName = "QUORVANE.CFG";
  ConfigRecord config;
  // A start date chosen for this run: the log scan reports from it as from
  // an old resume stamp of that time, instead of from the stamp file.
  std::optional<util::PackedStamp> since;
  // A period without requests posts no report.
  bool skipEmpty = false;
  // The history's host path, where the run records its period; "" for none.
  std::string history;
};

}  // namespace qv::config
