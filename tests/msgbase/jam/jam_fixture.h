// Helpers of the JAM tests: a base in a fresh temporary directory, the
// byte-built bases of data/ (made by data/make_fixtures.py from the
// documented layout), and a reader of the files that knows the layout by
// its own offsets (independent of the module's decoder). Messages are
// posted with tests/support/area_messages.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/jam/jam_area.h"
#include "platform/env.h"
#include "tests/support/area_messages.h"
#include "tests/support/le_bytes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace qv::test::jam {

using msgbase::AreaFormat;

// Whether another process gets the region lock on byte 0 of .JHR at once
// (the base path without extension).
inline bool OtherProcessCanLock(const std::string& path) {
  return LockInOtherProcess(path + ".JHR", 0, 1) == platform::kOk;
}

// The bytes of a file of tests/msgbase/jam/data.
std::string DataFile(const std::string& name);

// A message header as the tests see it.
struct RawHeader {
  std::string signature;
  uint16_t revision = 0;
  uint32_t subfieldLength = 0, msgIdCrc = 0, replyIdCrc = 0;
  uint32_t replyTo = 0, writtenTime = 0, processedTime = 0;
  uint32_t messageNumber = 0, attributes = 0;
  uint32_t textOffset = 0, textLength = 0, passwordCrc = 0, cost = 0;
  std::vector<std::pair<uint16_t, std::string>> subfields;
};

struct RawIndex {
  uint32_t toNameCrc = 0;
  int32_t headerOffset = 0;
};

// The header at `offset` of the bytes of a .JHR.
RawHeader HeaderIn(const std::string& jhr, uint32_t offset);

// A base "base" (or a copy of a fixture base) in a fresh temporary
// directory, the current directory while it lives.
class JamBase {
 public:
  JamBase() = default;
  // The four files data/<fixture>.j?? copied, keeping their lower-case
  // names; the base path is then that of <fixture>.
  explicit JamBase(const std::string& fixture);
  const TempDir& dir() const { return dir_; }
  // The base path without extension.
  const std::string& Path() const { return path_; }
  // Bytes of the base file with this extension (".JHR"), found without
  // case; "" when it does not exist.
  std::string Bytes(const std::string& extension) const;
  void Put(const std::string& extension, const std::string& bytes) const;
  std::vector<RawIndex> Index() const;
  RawHeader HeaderAt(uint32_t offset) const;
  // The header the index record of message number n points at (base
  // number from the base header).
  RawHeader HeaderOf(uint32_t number) const;
  std::string TextOf(const RawHeader& header) const;
  // Names of the files in the directory, sorted.
  std::vector<std::string> FileNames() const;

 private:
  TempDir dir_;
  std::string path_ = (dir_.path() / "base").string();
};

// The message of these tests: the shared test message from "Quorvane"
// with the subject "File requests".
TestMessage FileRequests();
// A message whose text tells its number.
TestMessage Numbered(int n);
std::string StoredText(int n);

// A base made by CreateArea holding the messages 1..n.
void Post(const JamBase& base, int n);

// Problems (or a repair's steps) one per line: "file: message n: text".
std::string Lines(const std::vector<msgbase::AreaProblem>& problems);

// The base header and the three messages of Post(base, 3).
struct Layout {
  std::string jhr;
  std::vector<RawIndex> index;
  uint32_t HeaderOffset(int n) const { return uint32_t(index[size_t(n - 1)].headerOffset); }
};

// A problem expected: its number, the extension of its file, a word of it.
struct Expected {
  int32_t number;
  const char* extension;
  const char* word;
};

// A damage of a base of Post(base, 3), and what the walk says of it.
struct Damage {
  const char* name;
  std::function<void(const JamBase&, const Layout&)> apply;
  std::vector<Expected> expected;
};

void Change32(const JamBase& base, const char* extension, size_t at, uint32_t value);
// The file of the extension without its last `bytes` bytes.
void CutBy(const JamBase& base, const char* extension, size_t bytes);

}  // namespace qv::test::jam
