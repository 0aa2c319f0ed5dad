// The command line: options anywhere before "--", the first other word the
// configuration file, every wrong word a usage error.
#include "quorvane/options.h"

#include <gtest/gtest.h>

namespace qv::quorvane {
namespace {

// Passes argument lists to ParseCommandLine and compares the parsed line or the error text with a
// table. A row with an error expects no CommandLine at all; a row without one has all five fields
// compared, so what it leaves out is checked against the defaults of Case. The two stamps are
// parsed before the table because its rows hold them as expected values.
TEST(CommandLine, OptionsAndTheConfigurationFile) {
  util::PackedStamp day = 0, minute = 0;
  ASSERT_TRUE(util::ParseStampText("2026-12-20", &day));
  ASSERT_TRUE(util::ParseStampText("2026-12-20 10:15", &minute));
  struct Case {
    std::vector<std::string> args;
    std::string error;  // a part of it; empty for a valid line
    Command command = Command::kRun;
    std::string configFile = {};
    std::optional<util::PackedStamp> since = {};
    bool skipEmpty = false;
    bool json = false;
  };
  // Order matters in several rows: "--bogus --help" is an error but "--help --bogus" is kHelp, and
  // of two --since the last one counts.
  const Case cases[] = {
      {{}, ""},
      {{"my.cfg", "more", "words"}, "", Command::kRun, "my.cfg"},
      {{"--since", "2026-12-20", "my.cfg"}, "", Command::kRun, "my.cfg", day},
      {{"my.cfg", "--since=2026-12-20 10:15"}, "", Command::kRun, "my.cfg", minute},
      {{"--since", "2026-12-20", "--since", "2026-12-20 10:15"}, "", Command::kRun, "", minute},
      {{"--", "--since"}, "", Command::kRun, "--since"},
      {{"-"}, "", Command::kRun, "-"},
      {{"--skip-empty", "x.cfg"}, "", Command::kRun, "x.cfg", std::nullopt, true},
      {{"--status", "--json"}, "", Command::kStatus, "", std::nullopt, false, true},
      {{"x.cfg", "--dry-run", "--skip-empty"}, "", Command::kDryRun, "x.cfg", std::nullopt, true},
      {{"--status", "--status"}, "", Command::kStatus},
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"--help", "--bogus"}, "", Command::kHelp},
      {{"x.cfg", "-V"}, "", Command::kVersion, "x.cfg"},
      {{"-help"}, "unknown option -help"},
      {{"--HELP"}, "unknown option --HELP"},
      {{"--status", "--dry-run"}, "--dry-run does not go with --status"},
      {{"--json"}, "--json goes with --status or --dry-run"},
      {{"--since"}, "--since needs a date"},
      {{"--since", "yesterday"}, "--since yesterday is no date"},
      {{"--since=2026-12-32"}, "--since 2026-12-32 is no date"},
  };
  for (const Case& c : cases) {
    // Brackets keep word limits visible in the trace: [--since=2026-12-20 10:15] is one argument,
    // not two.
    std::string all;
    for (const std::string& arg : c.args) all += "[" + arg + "]";
    SCOPED_TRACE(all);
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(c.args, &error);
    // Checks both directions, and stops the whole test at the first row that differs, so the code
    // below can rely on line and c.error agreeing.
    ASSERT_EQ(line.has_value(), c.error.empty()) << error;
    if (!line) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(line->command, c.command);
    EXPECT_EQ(line->configFile, c.configFile);
    // An empty optional equals only another empty one, so rows without a date also prove that none
    // was set.
    EXPECT_EQ(line->since, c.since);
    EXPECT_EQ(line->skipEmpty, c.skipEmpty);
    EXPECT_EQ(line->json, c.json);
  }
}

}  // namespace
}  // namespace qv::quorvane
