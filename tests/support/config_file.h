// The bytes of a configuration file, for tests that write one.
#pragma once

#include <string>

#include "config/config_record.h"

namespace qv::test {

inline std::string ConfigFileBytes(const report::ConfigBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline std::string ConfigFileBytes(const report::ConfigRecord& record) {
  return ConfigFileBytes(report::EncodeConfig(record));
}

}  // namespace qv::test
