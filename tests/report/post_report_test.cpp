// The poster's own results: the address parser and the outcome of a post
// (the message itself and the screen are checked with the posting step).
#include "report/post_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace qv::report
