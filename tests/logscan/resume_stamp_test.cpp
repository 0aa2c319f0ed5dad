// The resume stamp file: its name beside the configuration, its bytes
// written and read back, damaged files.
#include "logscan/resume_stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/run_end.h"
#include "tests/support/temp_dir.h"

namespace qv::logscan {
namespace {

using test::TempDir;

// Checks how the stamp file is named after the configuration and how its bytes survive writing,
// reading and damage. Only a dot after the last separator, be it a backslash, a slash or a drive
// colon, starts an extension, so C:\BBS.1\QUORVANE gains .DAT and its directory keeps its dot. A
// stamp written by WriteResumePoint must come back equal from ReadResumePoint, and a spoiled
// last-line part must fall back to the stamp alone.
TEST(ResumeStampName, ExtensionOfTheLastComponentBecomesDat) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QUORVANE.CFG", "QUORVANE.DAT"},
      {"C:\\CFG\\QUORVANE.CFG", "C:\\CFG\\QUORVANE.DAT"},
      {"C:\\BBS.1\\Q.CFG", "C:\\BBS.1\\Q.DAT"},
      {"/home/bbs/.config/quorvane.cfg", "/home/bbs/.config/quorvane.DAT"},
      {"QUORVANE", "QUORVANE.DAT"},
      {"C:\\BBS.1\\QUORVANE", "C:\\BBS.1\\QUORVANE.DAT"},
      {"/home/bbs/.quorvane", "/home/bbs/.quorvane.DAT"},
      {"A.B.CFG", "A.B.DAT"},
      {"C:Q.CFG", "C:Q.DAT"},
      {"Q.", "Q.DAT"},
      // Never the configuration file itself.
      {"BBS.DAT", "BBS.DAT.DAT"},
      {"C:\\BBS\\bbs.dat", "C:\\BBS\\bbs.dat.DAT"},
  };
  for (const auto& [config, stamp] : cases) {
    EXPECT_EQ(ResumeStampName(config), stamp) << config;
  }
}

// The stamp file written and read back, and every file cut short or with
// a damaged extension: the stamp alone is read then; only a file shorter
// than a stamp ends the run.
TEST(ResumePointFile, RoundTripAndDamagedExtensions) {
  TempDir dir;
  platform::Env& env = platform::DefaultEnv();
  const ResumePoint point{0x58A64C21, LastLogLine{0x1C8E4D05, 11, 3}};
  // Numbers are stored low byte first: the stamp 0x58A64C21 begins with 21, second 11 is 0B 00 and
  // count 3 is 03 00. The length is given because the text holds zero bytes, which would otherwise
  // end it early.
  const std::string bytes("\x21\x4C\xA6\x58" "QVL\x01" "\x05\x4D\x8E\x1C" "\x0B\x00\x03\x00", 16);
  WriteResumePoint(env, "QV.DAT", point);
  EXPECT_EQ(dir.Read("qv.dat"), bytes);
  const ResumePoint stampAlone{point.stamp, std::nullopt};
  // This writes over the longer file, so it also proves that the old tail is cut off; left in
  // place, those twelve bytes would be read back as a valid last line.
  WriteResumePoint(env, "QV.DAT", stampAlone);
  EXPECT_EQ(dir.Read("qv.dat"), bytes.substr(0, 4));

  // Replaces as many bytes as it is given, so the file keeps its full length and only the contents
  // can make the extension invalid.
  const auto changed = [&bytes](size_t at, const std::string& part) {
    return std::string(bytes).replace(at, part.size(), part);
  };
  const auto withLast = [&point](uint16_t second, uint16_t count) {
    return ResumePoint{point.stamp, LastLogLine{point.last->stamp, second, count}};
  };
  std::vector<std::pair<std::string, ResumePoint>> cases;
  for (size_t size = kStampSize; size < kResumePointSize; ++size) {
    cases.push_back({bytes.substr(0, size), stampAlone});
  }
  // Bytes past the full record are ignored. The tag starts at offset 4, the second at 12 and the
  // count at 14; 59 and 65535 are the highest values still accepted.
  cases.insert(cases.end(), {
      {bytes, point},
      {bytes + "JUNK", point},
      {changed(4, "qVL"), stampAlone},
      {changed(7, "\x02"), stampAlone},
      {changed(12, std::string("\x3C\x00", 2)), stampAlone},  // second 60
      {changed(12, std::string("\x3B\x00", 2)), withLast(59, 3)},
      {changed(14, std::string("\x00\x00", 2)), stampAlone},  // count 0
      {changed(14, "\xFF\xFF"), withLast(11, 65535)},
  });
  for (const auto& [file, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(file));
    dir.Write("qv.dat", file);
    ResumePoint read;
    ASSERT_TRUE(ReadResumePoint(env, "QV.DAT", &read));
    EXPECT_EQ(read, expected);
  }
  // An empty file is an error like any other short one, whereas a file that does not exist just
  // gives false below.
  for (size_t size = 0; size < kStampSize; ++size) {
    dir.Write("qv.dat", bytes.substr(0, size));
    ResumePoint read;
    try {
      ReadResumePoint(env, "QV.DAT", &read);
      ADD_FAILURE() << size;
    } catch (const platform::RunEnd& end) {
      EXPECT_EQ(end.exitCode, platform::kReadPastEnd);
    }
  }
  ResumePoint read;
  EXPECT_FALSE(ReadResumePoint(env, "NONE.DAT", &read));
}

}  // namespace
}  // namespace qv::logscan
