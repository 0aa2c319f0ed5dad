// Helpers of the libFuzzer targets. A target has no test framework: a
// broken rule aborts, which the fuzzer reports as a crash with its input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "msgbase/message_types.h"
#include "platform/env.h"

namespace qv::test {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Bytes of a host file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The consistency walk of whatever base the files hold reads it and
// changes none of their bytes; a repair of it ends, and leaves a base the
// walk reads again. `Area` is a format's MessageArea.
template <typename Area>
void CheckThenRepair(const std::string& basePath, const std::vector<std::string>& files) {
  std::vector<std::string> before;
  for (const std::string& file : files) before.push_back(ReadFile(file));
  std::vector<msgbase::AreaProblem> found;
  int32_t messages = 0;
  Area checked(platform::DefaultEnv());
  checked.SetAreaPath(basePath);
  checked.CheckArea(&found, &messages);
  for (size_t i = 0; i < files.size(); ++i) Require(ReadFile(files[i]) == before[i]);
  Area mended(platform::DefaultEnv());
  mended.SetAreaPath(basePath);
  mended.RepairArea(false, &found);
  Area again(platform::DefaultEnv());
  again.SetAreaPath(basePath);
  again.CheckArea(&found, &messages);
}

}  // namespace qv::test
