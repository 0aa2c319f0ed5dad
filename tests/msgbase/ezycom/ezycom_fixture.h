// Helpers of the Ezycom tests: a base directory in a fresh temporary
// directory, a reader of the files that knows the layout by its own
// offsets (independent of the module's decoder), and a poster.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/ezycom_area.h"
#include "platform/env.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace qv::test::ezycom {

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
  // Every file below the temporary directory with its bytes, sorted.
  std::vector<std::pair<std::string, std::string>> Snapshot() const;

 private:
  TempDir dir_;
};

struct Message {
  std::string from = "Sysop";
  std::string to = "Sysop";
  std::string subject = "Quorvane Report";
  std::vector<std::string> lines = {"line one", "line two"};
  std::string date = "05-14-24";
  std::string time = "21:07:33";
  uint16_t mailType = 0;
};

std::string AreaName(int area, char kind);  // "AREA1\MsgH007.BBS"

// Composes the message in the poster's order and writes it; the code of
// WriteMessage.
uint16_t Post(msgbase::EzycomArea& area, const Message& message);
// Opens the area through env, posts, closes; the code of OpenArea or of
// WriteMessage.
uint16_t PostOnce(platform::Env& env, const std::string& spec,
                  const Message& message, int32_t* number = nullptr);

}  // namespace qv::test::ezycom
