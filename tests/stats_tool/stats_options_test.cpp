/*
 * Checks how a command line of the statistics tool becomes a parsed line, and how that line
 * becomes a range of days. ParseStatsCommandLine gives a line or nothing; when it gives nothing,
 * the reason is in the error string passed to it. Accepted lines are checked field by field,
 * refused ones by a piece of their error text. RangeOf then takes a parsed line and today's day
 * number, so the expected ranges hold whatever day the tests run.
 */
#include "stats_tool/stats_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/dates.h"

namespace qv::stats_tool {
namespace {

// Day numbers run on by one per day, so the tests reach other dates by adding to this one or
// subtracting from it.
const uint32_t kDec21 = util::DayNumberFromDate(2026, 12, 21);

TEST(StatsOptions, CommandsOperandsAndOptions) {
  std::string error;
  // An option's value may follow as the next argument or after "=", and the mailer is given in
  // lower case but comes back in capitals.
  auto line = ParseStatsCommandLine({"import", "C:\\FD\\FD.LOG", "--mailer", "frontdoor",
                                     "--history=h.db"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->command, StatsCommand::kImport);
  EXPECT_EQ(line->operand, "C:\\FD\\FD.LOG");
  EXPECT_EQ(line->mailer, "FRONTDOOR");
  EXPECT_EQ(line->history, "h.db");

  // Options may stand before the command, and a limit of 0 is accepted and kept as 0.
  line = ParseStatsCommandLine({"--history", "h.db", "top-files", "--since", "2026-12-21",
                                "--until=2026-12-31", "--limit", "0", "--csv"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->command, StatsCommand::kTopFiles);
  EXPECT_EQ(line->since, kDec21);
  EXPECT_EQ(line->until, kDec21 + 10);
  EXPECT_EQ(line->limit, 0u);
  EXPECT_EQ(line->form, OutputForm::kCsv);

  // After "--" an argument that begins with a dash is taken as the operand, not as an option.
  line = ParseStatsCommandLine({"bulletin", "--config", "Q.CFG", "--days", "7", "--",
                                "-odd-spec"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->operand, "-odd-spec");
  EXPECT_EQ(line->configFile, "Q.CFG");
  EXPECT_EQ(line->days, 7u);
  // Asking for help wins over the command and over the unknown option after it.
  EXPECT_EQ(ParseStatsCommandLine({"daily", "--help", "--bogus"}, &error)->command,
            StatsCommand::kHelp);
}

TEST(StatsOptions, UsageErrorsSayWhy) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "which command?"},
      {{"top-file"}, "unknown command top-file"},
      {{"import", "--mailer", "FRONTDOOR"}, "import needs LOG and nothing more"},
      {{"import", "fd.log"}, "import needs --mailer"},
      {{"import", "fd.log", "--mailer", "binkley"}, "--mailer binkley is neither"},
      {{"daily", "extra"}, "daily takes no operand"},
      {{"bulletin"}, "bulletin needs SPEC"},
      {{"daily", "--limit", "5"}, "--limit does not go with daily"},
      {{"import", "l", "--mailer", "INTERMAIL", "--json"}, "--json does not go with import"},
      {{"top-files", "--config", "Q.CFG"}, "--config does not go with top-files"},
      {{"unmet", "--since", "21.12.2026"}, "--since 21.12.2026 is no date"},
      {{"unmet", "--until", "2026-02-30"}, "--until 2026-02-30 is no date"},
      {{"unmet", "--since", "2026-12-21 10:00"}, "is no date (YYYY-MM-DD)"},
      {{"weekly", "--days", "0"}, "--days 0 is no number of days"},
      {{"top-systems", "--limit", "-1"}, "--limit -1 is no number of rows"},
      {{"top-files", "--since", "2026-12-01", "--days", "3"}, "--since and --days"},
      {{"top-files", "--since", "2026-12-02", "--until", "2026-12-01"}, "--since is after"},
      {{"top-files", "--json", "--csv"}, "one output form at a time"},
      {{"top-files", "--json=yes"}, "--json takes no value"},
      {{"top-files", "--limit"}, "--limit needs a value"},
      {{"top-files", "--history="}, "--history needs a file name"},
      {{"top-files", "-x"}, "unknown option -x"},
  };
  for (const auto& [args, said] : cases) {
    // A fresh string for each case, so that the text of an earlier refusal cannot satisfy a later
    // one.
    std::string error;
    EXPECT_FALSE(ParseStatsCommandLine(args, &error)) << said;
    // Only a part of the message has to match, so its other wording may change freely.
    EXPECT_NE(error.find(said), std::string::npos) << error;
  }
}

// --days counts back from --until or today; a bulletin covers 30 days
// up to today unless told otherwise; the reports are open-ended.
TEST(StatsOptions, TheRangeOfTheDays) {
  // This is 2 January 2027, so the ranges cross the end of a year.
  const uint32_t today = kDec21 + 12;
  struct Case {
    std::vector<std::string> args;
    // An empty value means that the range is open on that side.
    std::optional<uint32_t> first, last;
  };
  // Both ends count: 7 days up to today start at today - 6, which is 27 December, and --days 1
  // gives the same first and last day.
  const Case cases[] = {
      {{"daily"}, std::nullopt, std::nullopt},
      {{"daily", "--since", "2026-12-21"}, kDec21, std::nullopt},
      {{"daily", "--until", "2026-12-21"}, std::nullopt, kDec21},
      {{"daily", "--days", "7"}, today - 6, today},
      {{"daily", "--days", "1", "--until", "2026-12-21"}, kDec21, kDec21},
      {{"bulletin", "F"}, today - 29, today},
      {{"bulletin", "F", "--until", "2026-12-21"}, kDec21 - 29, kDec21},
      {{"bulletin", "F", "--since", "2026-12-21"}, kDec21, today},
      {{"bulletin", "F", "--days", "7"}, today - 6, today},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto line = ParseStatsCommandLine(c.args, &error);
    ASSERT_TRUE(line) << error;
    const history::DayRange range = RangeOf(*line, today);
    EXPECT_EQ(range.first, c.first) << c.args.size() << " " << c.args.back();
    EXPECT_EQ(range.last, c.last) << c.args.size() << " " << c.args.back();
  }
}

}  // namespace
}  // namespace qv::stats_tool
