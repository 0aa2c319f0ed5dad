// The poster's own results: the address parser and the outcome of a post
// (the message itself and the screen are checked with the posting step).
#include "report/post_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/area_factory.h"
#include "platform/posix_env.h"
#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace qv::report {
namespace {

namespace fs = std::filesystem;
using msgbase::NetAddress;

TEST(ParseNodeAddress, ZoneNetNodeAndPoint) {
  struct Case {
    const char* text;
    NetAddress address;
  } cases[] = {
      {"2:250/1", {2, 250, 1, 0}},
      {" 1:234/567 ", {1, 234, 567, 0}},
      {"2: 250/ 1", {2, 250, 1, 0}},
      {"250/1", {0, 250, 1, 0}},
      {"2:250", {2, 0, 0, 0}},
      {"2:250/1.5", {2, 250, 1, 5}},
      {"2:250/1.", {2, 250, 1, 0}},
      {"2:250/x", {2, 250, 0, 0}},
      {"2:250 /1", {2, 0, 1, 0}},
      {"65535:65536/1", {65535, 0, 1, 0}},
      {"-1:2/3", {0, 2, 3, 0}},
      {"1/2:3", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNodeAddress(c.text), c.address) << '"' << c.text << '"';
  }
}

TEST(PostReport, OutcomeOfEachResult) {
  test::TempDir dir;
  platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir.path().string()));
  fs::create_directory(dir.path() / "msgs");
  dir.Write("msgs/1.msg", "x");
  struct Case {
    const char* spec;
    PostResult result;
    int32_t number;
  } cases[] = {
      {"XC:\\MSGS", PostResult::kImproperFormat, 0},
      {"", PostResult::kImproperFormat, 0},
      {"FC:\\NOWHERE", PostResult::kNotStored, 0},
      {"FC:\\MSGS", PostResult::kPosted, 2},
  };
  for (const Case& c : cases) {
    ReportPost post;
    post.areaSpec = c.spec;
    post.textFileName = "QVNLOG.$$$";
    const PostOutcome outcome = PostReport(platform::DefaultEnv(), post);
    EXPECT_EQ(outcome.result, c.result) << c.spec;
    EXPECT_EQ(outcome.messageNumber, c.number) << c.spec;
  }
  platform::SetDefaultDrives(platform::DriveMap());
}

// The names in a report come from the calling system. A report line with
// control characters in it (a forged ^A control line, a NUL, a Ctrl-Z)
// goes into the message of every format with each of them as "?": the
// message holds no control line but the format's own, and all of the
// report, up to the origin line.
TEST(PostReport, ControlCharactersOfTheReportBecomeQuestionMarks) {
  static const char kNamed[] = "  FILE\0NAME.ZIP sent\x1a\t\r\n";
  const std::string hostile = std::string("\x01MSGID: 1:2/3 deadbeef\r\n") +
                              "Sysop: Eve\x01PID: X\x1b[2J\r\n" +
                              std::string(kNamed, sizeof kNamed - 1) + "last line\r\n";
  const std::vector<std::string> expected = {"?MSGID: 1:2/3 deadbeef", "Sysop: Eve?PID: X?[2J",
                                             "  FILE?NAME.ZIP sent??", "last line"};
  for (const char* spec : {"FC:\\MSGS", "H001C:\\MSGS", "SC:\\MSGS\\AREA",
                           "JC:\\MSGS\\AREA", "E0001C:\\MSGS"}) {
    SCOPED_TRACE(spec);
    test::TempDir dir;
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir.path().string()));
    fs::create_directories(dir.path() / "msgs" / "AREA1");  // Ezycom keeps areas 1-100 there
    dir.Write("QVNLOG.$$$", hostile);
    ReportPost post;
    post.areaSpec = spec;
    post.textFileName = "QVNLOG.$$$";
    post.senderName = post.recipientName = "Sysop";
    post.senderAddress = post.recipientAddress = "2:250/1";
    post.subject = "Quorvane Report";
    post.tearLine = "--- Quorvane";
    post.originLine = " * Origin: Board (2:250/1)";
    post.mailType = "NORMAL";
    platform::Env& env = platform::DefaultEnv();
    {
      // Squish and JAM post only into a base that is there.
      std::unique_ptr<msgbase::MessageArea> made =
          msgbase::NewMessageArea(env, msgbase::FormatOfSpec(spec));
      made->SetAreaPath(msgbase::LocationOfSpec(spec));
      if (made->OpenArea() != 0) {
        ASSERT_EQ(made->CreateArea(100, 0), 0);
      }
      made->CloseArea();
    }
    ASSERT_EQ(PostReport(env, post).result, PostResult::kPosted);
    EXPECT_EQ(dir.Read("QVNLOG.$$$"), hostile);  // the work file as the scan wrote it
    std::unique_ptr<msgbase::MessageArea> area =
        msgbase::NewMessageArea(env, msgbase::FormatOfSpec(spec));
    area->SetAreaPath(msgbase::LocationOfSpec(spec));
    ASSERT_EQ(area->OpenArea(), 0);
    area->SeekFirst(1);
    ASSERT_TRUE(area->SeekFound());
    area->ReadHeader();
    area->RewindText();
    std::string text;
    while (!area->EndOfText()) {
      const char c = area->GetChar();
      if (c != 0) text += c;
    }
    area->CloseArea();
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\r', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // The format's own control lines come first; then the report whole.
    size_t first = 0;
    while (first < lines.size() && !lines[first].empty() && lines[first][0] == '\x01') ++first;
    ASSERT_GE(lines.size(), first + expected.size() + 2) << text;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[first + i], expected[i]);
    EXPECT_EQ(lines[first + expected.size()], post.tearLine);
    EXPECT_EQ(lines[first + expected.size() + 1], post.originLine);
    for (size_t i = first; i < lines.size(); ++i)
      for (char c : lines[i]) EXPECT_GE(static_cast<unsigned char>(c), 32) << lines[i];
  }
  platform::SetDefaultDrives(platform::DriveMap());
}

}  // namespace
}  // namespace qv::report
