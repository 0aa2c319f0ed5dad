/*
 * Checks the command line parser of the area tool on its own, without touching a message base. One
 * test reads the fields of accepted lines, the other pairs rejected lines with words their message
 * must contain. ASSERT_TRUE guards most results, because reading fields of an empty one would be
 * undefined.
 */
#include "area_tool/area_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::area_tool {
namespace {

TEST(AreaOptions, VerbsSpecsAndTheirOptions) {
  std::string error;
  // Covers both ways to give a value, as the next word and after "=", with the options standing
  // before the operand.
  auto line = ParseAreaCommandLine({"list", "--last", "5", "--since=2026-12-24", "--json",
                                    "FC:\\MSG"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->verb, AreaVerb::kList);
  EXPECT_EQ(line->spec, "FC:\\MSG");
  EXPECT_EQ(line->last, 5);
  EXPECT_TRUE(line->since.has_value());
  EXPECT_TRUE(line->json);

  line = ParseAreaCommandLine({"show", "--no-kludges", "JC:\\MSG\\JAM", "12"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->number, 12);
  EXPECT_TRUE(line->noKludges);
  // After "--" a word starting with "-" is an operand. "last" is stored as number 0, which cannot
  // clash with a typed number, since "show F 0" is refused below.
  line = ParseAreaCommandLine({"show", "--", "-odd-spec", "last"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->spec, "-odd-spec");
  EXPECT_EQ(line->number, 0);
  line = ParseAreaCommandLine({"repair", "--dry-run", "SC:\\MSG\\SQ"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->verb, AreaVerb::kRepair);
  EXPECT_TRUE(line->dryRun);
  // --help ends the parse, so the unknown option after it raises no error.
  EXPECT_EQ(ParseAreaCommandLine({"list", "--help", "--bogus"}, &error)->verb, AreaVerb::kHelp);
}

TEST(AreaOptions, UsageErrorsSayWhy) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "which verb?"},
      {{"lsit", "FC:\\MSG"}, "unknown verb lsit"},
      {{"list"}, "list needs SPEC"},
      {{"list", "F1", "F2"}, "list needs SPEC and nothing more"},
      {{"show", "F", "x"}, "show: x is no message number"},
      {{"show", "F", "0"}, "show: 0 is no message number"},
      {{"list", "--last", "0", "F"}, "--last 0 is no number of messages"},
      {{"list", "--last"}, "--last needs a value"},
      {{"list", "--since", "24.12.2026", "F"}, "--since 24.12.2026 is no date"},
      {{"list", "--raw", "F"}, "--raw does not go with list"},
      {{"create", "--json", "F"}, "--json does not go with create"},
      {{"show", "--raw", "--json", "F"}, "--raw shows the stored bytes alone"},
      {{"list", "--json=yes", "F"}, "--json takes no value"},
      {{"list", "-x", "F"}, "unknown option -x"},
      {{"list", "--dry-run", "F"}, "--dry-run does not go with list"},
  };
  for (const auto& [args, said] : cases) {
    // A fresh string for each case keeps an earlier message from satisfying the search.
    std::string error;
    EXPECT_FALSE(ParseAreaCommandLine(args, &error));
    EXPECT_NE(error.find(said), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace qv::area_tool
