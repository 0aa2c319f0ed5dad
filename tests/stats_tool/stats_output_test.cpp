#include "stats_tool/stats_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::stats_tool {
namespace {

// Nothing of a recorded text reaches a terminal as a control: C0, DEL and
// C1 controls and bytes that are no UTF-8 are shown, never sent.
TEST(StatsOutput, TextsAreMadeSafeForTheTerminal) {
  struct Case {
    const char* text;
    const char* utf8Terminal;
    const char* otherTerminal;
  };
  const Case cases[] = {
      {"Night Owl BBS", "Night Owl BBS", "Night Owl BBS"},
      {"Owl \x1b[2J\r\n", "Owl ^[[2J^M^J", "Owl ^[[2J^M^J"},
      {"del\x7f", "del^?", "del^?"},
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e", "Gr??e"},
      {"csi\xc2\x9b" "2J", "csi?2J", "csi?2J"},
      {"bad\xff\xc3", "bad??", "bad??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleText(c.text, true), c.utf8Terminal);
    EXPECT_EQ(VisibleText(c.text, false), c.otherTerminal);
  }
}

// Every line fits the width; the longest text column is cut first, at a
// character's boundary; numbers stand right-aligned under their header.
TEST(StatsOutput, TablesFitTheirWidth) {
  const std::vector<Column> columns = {
      {"Address", "address", false}, {"System", "name", false}, {"Calls", "calls", true}};
  const std::string longName = "Gr\xc3\xbc\xc3\x9f" "e " + std::string(90, 'x');
  const std::vector<std::vector<Cell>> rows = {
      {TextCell("2:280/1234"), TextCell(longName), NumberCell(12345)},
      {TextCell("1:234/567"), TextCell("Owl"), NumberCell(7)}};
  const std::vector<std::string> lines = TableLines(columns, rows, 40, true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Address     System                 Calls");
  EXPECT_EQ(lines[1], "2:280/1234  Gr\xc3\xbc\xc3\x9f" "e xxxxxxxxxxxxxxx  12345");
  EXPECT_EQ(lines[2], "1:234/567   Owl                        7");
  for (const std::string& line : lines) EXPECT_EQ(CharCount(line), 40u) << line;
}

TEST(StatsOutput, BarsAreScaledToTheLargestCount) {
  EXPECT_EQ(Bar(10, 10, 8, false), "########");
  EXPECT_EQ(Bar(5, 10, 8, false), "####");
  EXPECT_EQ(Bar(1, 1000, 8, false), "#");
  EXPECT_EQ(Bar(0, 1000, 8, false), "");
  EXPECT_EQ(Bar(2, 4, 4, true), "\u2588\u2588");
}

TEST(StatsOutput, CsvQuotesAsRfc4180) {
  Report report{"unmet", "Requested, nothing sent", "names", {},
                {{"Name", "name", false}, {"Times", "times", true}}, {}, std::nullopt};
  report.rows = {{TextCell("A,B.ZIP"), NumberCell(2)},
                 {TextCell("SAY\"HI\".TXT"), NumberCell(1)},
                 {TextCell("PLAIN.ZIP"), NumberCell(1)}};
  EXPECT_EQ(ReportCsv(report),
            "name,times\n\"A,B.ZIP\",2\n\"SAY\"\"HI\"\".TXT\",1\nPLAIN.ZIP,1\n");
}

}  // namespace
}  // namespace qv::stats_tool
