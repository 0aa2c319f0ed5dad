// libFuzzer target: the counter raise and the name test of the list
// rewrite. The input is names, one a line, then a NUL byte, then list
// lines. Each list line must come out of RaiseMatches exactly as out of a
// test of every name in turn, and a raise must keep the text before the
// "[" and from the "]" on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filelists/counter_field.h"
#include "tests/support/fuzz_support.h"

namespace {

using qv::test::Require;

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::vector<std::string> names = Lines(input.substr(0, split));
  // The same name in a row is sent once with its count, as the counter
  // update groups it.
  std::vector<qv::filelists::SentName> sent;
  for (const std::string& name : names) {
    if (!sent.empty() && sent.back().name == name) {
      ++sent.back().times;
    } else {
      sent.push_back({name});
    }
  }
  const qv::filelists::NameSet set(sent);
  for (const std::string& line : Lines(input.substr(split + 1))) {
    std::string expected = line;
    for (const std::string& name : names) {
      if (!name.empty() && expected.find(name) != std::string::npos) {
        expected = qv::filelists::RaiseCounter(expected);
      }
    }
    Require(qv::filelists::RaiseMatches(line, sent, set) == expected);

    const std::string raised = qv::filelists::RaiseCounter(line);
    const size_t open = line.find('[');
    const size_t close = open == std::string::npos ? open : line.find(']', open + 1);
    if (close == std::string::npos) {
      Require(raised == line);
      continue;
    }
    const std::string_view tail = std::string_view(line).substr(close);
    Require(raised.compare(0, open + 1, line, 0, open + 1) == 0);
    Require(raised.size() >= open + 1 + tail.size());
    Require(std::string_view(raised).substr(raised.size() - tail.size()) == tail);
  }
  return 0;
}
