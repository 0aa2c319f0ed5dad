// The state of one run of quorvane, passed by reference to every step.
#pragma once

#include <string>

#include "config/config_record.h"
#include "platform/env.h"

namespace qv::config {

struct RunState {
  explicit RunState(platform::Env& e) : env(e) {}

  platform::Env& env;
  std::string configFileName = "QUORVANE.CFG";
  ConfigRecord config;
};

}  // namespace qv::config
