// The run's command line: a start date before the configuration file.
#include "quorvane/options.h"

#include <gtest/gtest.h>

namespace qv::quorvane {
namespace {

TEST(RunArguments, StartDateAndConfigurationFile) {
  util::PackedStamp day = 0, minute = 0;
  ASSERT_TRUE(util::ParseStampText("2026-12-20", &day));
  ASSERT_TRUE(util::ParseStampText("2026-12-20 10:15", &minute));
  struct Case {
    std::vector<std::string> args;
    bool valid;
    std::optional<util::PackedStamp> since;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, true, std::nullopt, {}},
      {{"my.cfg"}, true, std::nullopt, {"my.cfg"}},
      {{"--since", "2026-12-20", "my.cfg"}, true, day, {"my.cfg"}},
      {{"--since=2026-12-20 10:15"}, true, minute, {}},
      {{"--since", "2026-12-20", "--since", "2026-12-20 10:15"}, true, minute, {}},
      {{"--", "--since"}, true, std::nullopt, {"--since"}},
      {{"my.cfg", "--since", "2026-12-20"}, true, std::nullopt, {"my.cfg", "--since", "2026-12-20"}},
      {{"--since"}, false, std::nullopt, {}},
      {{"--since", "yesterday"}, false, std::nullopt, {}},
      {{"--since=2026-12-32"}, false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::string all;
    for (const std::string& arg : c.args) all += "[" + arg + "]";
    SCOPED_TRACE(all);
    std::string error;
    const std::optional<RunArguments> parsed = ParseRunArguments(c.args, &error);
    ASSERT_EQ(parsed.has_value(), c.valid) << error;
    if (!parsed) {
      EXPECT_NE(error.find("--since"), std::string::npos);
      continue;
    }
    EXPECT_EQ(parsed->since, c.since);
    EXPECT_EQ(parsed->rest, c.rest);
  }
}

}  // namespace
}  // namespace qv::quorvane
