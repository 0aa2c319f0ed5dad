// The real quorvane in an 80 x 25 terminal: what the screen shows.
#include <gtest/gtest.h>

#include "config/config_record.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace qv::quorvane {
namespace {

using config::ConfigRecord;

using test::TmuxSession;

// Setting LANG through env fixes the locale for the child alone, so the screen text does not
// depend on the locale of the machine that runs the tests.
std::string Quorvane() { return "env LANG=C.UTF-8 " + test::BinDir() + "/quorvane/quorvane"; }

class QuorvaneTerminalTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so no session is started where tmux
  // is absent.
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  test::TempDir dir;
};

TEST_F(QuorvaneTerminalTest, MissingConfigurationLineOnRow10) {
  TmuxSession run(dir, "run", Quorvane());
  ASSERT_EQ(run.ExitCode(), 0);
  const std::string line = "ERROR - Configuration file QUORVANE.CFG not found.";
  ASSERT_TRUE(run.WaitForText(10, line));
  // The line has 50 characters, so centring starts it at column 40 - 25 = 15; find counts from 0,
  // hence the further - 1, giving 14.
  EXPECT_EQ(run.Row(10).find(line), size_t(40 - line.size() / 2 - 1));
}

TEST_F(QuorvaneTerminalTest, QuietRunShowsTheStatusScreenAndFinished) {
  ConfigRecord record;
  record.MailerName = "FRONTDOOR ";
  dir.Write("my.cfg", test::ConfigFileBytes(record));
  TmuxSession run(dir, "run", Quorvane() + " my.cfg");
  ASSERT_EQ(run.ExitCode(), 0);
  ASSERT_TRUE(run.WaitForText(15, "FINISHED"));
  EXPECT_EQ(run.Row(15).find("FINISHED"), 35u);
  EXPECT_EQ(run.Row(1).find("Quorvane"), 35u);
  EXPECT_EQ(run.Row(2).find("v 3.0"), 37u);
  EXPECT_EQ(run.Row(6).find("Working on log file"), 0u);
  // Reaching FINISHED means the "Begin" once shown on row 7 must be gone again.
  EXPECT_EQ(run.Row(7).find("Begin"), std::string::npos);
  EXPECT_EQ(run.Errors(), "");
}

TEST_F(QuorvaneTerminalTest, ShortConfigurationPrintsTheRuntimeError) {
  // One byte short of the 1794 a configuration needs.
  dir.Write("QUORVANE.CFG", std::string(1793, '\0'));
  TmuxSession run(dir, "run", Quorvane());
  EXPECT_EQ(run.ExitCode(), 100);
  EXPECT_EQ(run.Errors(),
            "quorvane: QUORVANE.CFG is 1793 bytes; a configuration has 1794\nRuntime error 100\n");
}

}  // namespace
}  // namespace qv::quorvane
