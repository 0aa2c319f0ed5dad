// Helpers of the libFuzzer targets. A target has no test framework: a
// broken rule aborts, which the fuzzer reports as a crash with its input.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace qv::test
