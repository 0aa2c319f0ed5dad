// The bytes of a configuration file, for tests that write one.
#pragma once

#include <string>

#include "config/config_record.h"

namespace qv::test {

inline std::string ConfigFileBytes(const config::ConfigBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline std::string ConfigFileBytes(const config::ConfigRecord& record) {
  return ConfigFileBytes(config::EncodeConfig(record));
}

}  // namespace qv::test
