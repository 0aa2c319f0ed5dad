// Helpers of the Ezycom tests: a base directory in a fresh temporary
// directory and a reader of the files that knows the layout by its own
// offsets (independent of the module's decoder). Messages are posted and
// bases snapshot with tests/support/area_messages.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/ezycom/ezycom_area.h"
#include "platform/env.h"
#include "tests/support/area_messages.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace qv::test::ezycom {

using msgbase::AreaFormat;

inline std::string Pascal(const std::string& bytes, size_t at) {
  return bytes.substr(at + 1, uint8_t(bytes.at(at)));
}

// One header record as the tests see it.
struct RawHeader {
  uint16_t replyTo = 0, firstReply = 0;
  uint32_t textStart = 0, textLength = 0;
  uint16_t dest[4] = {}, orig[4] = {};
  uint16_t cost = 0;
  uint8_t attributes = 0, netAttributes = 0, extraAttributes = 0;
  uint32_t postStamp = 0, receivedStamp = 0;
  std::string toName, fromName, subject;
};

RawHeader ParseHeader(const std::string& record);
// The test's own encoder, for bases built byte by byte.
std::string HeaderBytes(const RawHeader& header);

// A base directory "base" with the group subdirectory "AREA1" inside a
// fresh temporary directory (the current directory while it lives).
class EzycomBase {
 public:
  EzycomBase();
  const TempDir& dir() const { return dir_; }
  std::string BaseDir() const { return (dir_.path() / "base").string(); }
  // "0007" + base directory for area 7.
  std::string Spec(int area) const;
  // The host path of a file named DOS-style below the base directory
  // ("AREA1\MsgH007.BBS"), found without case; "" when it does not exist.
  std::string HostFile(const std::string& name) const;
  std::string Bytes(const std::string& name) const;
  // Writes the file found without case, or a new one in lower case.
  void Put(const std::string& name, const std::string& bytes) const;
  std::vector<RawHeader> Headers(int area) const;
  std::string Text(int area) const;

 private:
  TempDir dir_;
};

std::string AreaName(int area, char kind);  // "AREA1\MsgH007.BBS"

// A message to `to` whose one line tells its number.
TestMessage MessageTo(int n, const std::string& to = "Sysop");
// Area 7 with three posted messages, the second to Joe.
void PostThree(const EzycomBase& base);
// An entry of MsgFast.Bbs, as the format stores it.
std::string FastEntry(const std::string& to, uint16_t area, uint16_t number);
// Problems (or a repair's steps) one per line: "file: number: text".
std::string Listed(const std::vector<msgbase::AreaProblem>& problems);

}  // namespace qv::test::ezycom
