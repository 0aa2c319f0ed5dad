// LogLines against the line rules: every way a line can end, cut and span
// blocks, for every block size from one byte on.
#include "logscan/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "tests/logscan/memory_lines.h"

namespace qv::logscan {
namespace {

using test::MemoryLines;
using test::SplitLines;

std::vector<std::string> ReadAll(std::string_view text, size_t blockSize) {
  MemoryLines lines(text, blockSize);
  std::vector<std::string> read;
  while (!lines.AtEnd()) read.emplace_back(lines.ReadLine());
  EXPECT_EQ(lines.ReadLine(), "");  // the end gives the empty text
  return read;
}

// Whether a watched place begins in the line: one of the pairs (two bytes
// each) or one of the single bytes.
bool HoldsWatched(const std::string& line, std::string_view pairs, std::string_view singles) {
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (line.find(pairs.substr(i, 2)) != std::string::npos) return true;
  }
  return line.find_first_of(singles) != std::string::npos;
}

// Reads with SkipQuietLines between lines, counting what it passed over:
// the lines left plus those passed over must be the lines of the text.
void ExpectSkipsOnlyQuietLines(std::string_view text, size_t blockSize,
                               std::string_view pairs, std::string_view singles) {
  MemoryLines lines(text, blockSize);
  lines.Watch(pairs, singles);
  const std::vector<std::string> all = SplitLines(text);
  size_t at = 0;
  for (;;) {
    const uint64_t skipped = lines.SkipQuietLines();
    for (uint64_t i = 0; i < skipped; ++i, ++at) {
      ASSERT_LT(at, all.size());
      EXPECT_FALSE(HoldsWatched(all[at], pairs, singles)) << all[at];
    }
    if (lines.AtEnd()) break;
    ASSERT_LT(at, all.size());
    EXPECT_EQ(lines.ReadLine(), all[at]) << at;
    ++at;
  }
  EXPECT_EQ(at, all.size());
}

const std::vector<std::string> kTexts = {
    "",
    "a",
    "a\r\nb\r\n",
    "a\nb\rc\r\nd",
    "\r\r\n\n\r",
    "one\r\n\r\ntwo\n\nthree\r\rfour",
    "ends in a lone CR\r",
    "ends in CR LF\r\n",
    std::string(300, 'x') + "\r\n" + std::string(255, 'y') + "\n" + std::string(256, 'z'),
    std::string("NUL\0inside\r\n\x1a\r\n", 16),
    std::string(1000, '-') + "\r" + std::string(70, '\n') + "+ 09:47:11  FREQ: X\r\n",
};

TEST(LogLines, GiveTheLinesOfTheLineRulesAtEveryBlockSize) {
  for (const std::string& text : kTexts) {
    const std::vector<std::string> expected = SplitLines(text);
    for (size_t blockSize = 1; blockSize <= text.size() + 1; ++blockSize) {
      EXPECT_EQ(ReadAll(text, blockSize), expected)
          << testing::PrintToString(text) << " in blocks of " << blockSize;
    }
  }
}

TEST(LogLines, PassOverQuietLinesOnly) {
  std::string mixed;
  for (int i = 0; i < 200; ++i) {
    mixed += i % 7 == 0   ? "+ watched\r\n"
              : i % 5 == 0 ? "lone cr\r"
              : i % 3 == 0 ? "we\n"
                           : "quiet\n";
  }
  for (const std::string& text : {mixed, kTexts[5], kTexts[8], kTexts[10]}) {
    for (size_t blockSize : {1, 2, 3, 63, 64, 65, 1000}) {
      SCOPED_TRACE(blockSize);
      ExpectSkipsOnlyQuietLines(text, blockSize, "", "+-");
      ExpectSkipsOnlyQuietLines(text, blockSize, "we--ui", "");
      ExpectSkipsOnlyQuietLines(text, blockSize, "wexyyzz-eeffgghhiijjkk", "+");
      ExpectSkipsOnlyQuietLines(text, blockSize, "", "");
    }
  }
}

// A line's marks are where its pairs stand, wherever the line begins in
// the block and wherever the pair stands in the line's words; Marked()
// says whether there is one.
TEST(LogLines, MarkThePairsWhereverTheLineStands) {
  for (size_t before : {0, 1, 57, 63, 64, 65, 127}) {
    for (size_t at : {0, 62, 63, 64, 65, 126, 127, 128, 191, 253}) {
      std::string line(255, ' ');
      line.replace(at, 2, "Op");
      const std::string text = std::string(before, '.') + "\n" + line + "\r\nquiet\n";
      for (size_t blockSize : {1, 64, 100, 4096}) {
        SCOPED_TRACE(testing::Message() << before << " / " << at << " / " << blockSize);
        MemoryLines lines(text, blockSize);
        lines.Watch("Op", "");
        lines.ReadLine();
        EXPECT_FALSE(lines.Marked());
        ASSERT_EQ(lines.ReadLine(), line);
        std::vector<size_t> marks;
        lines.Marks().ForEach([&](size_t position) { marks.push_back(position); });
        EXPECT_EQ(marks, std::vector<size_t>{at});
        EXPECT_TRUE(lines.Marked());
        ASSERT_EQ(lines.ReadLine(), "quiet");
        EXPECT_FALSE(lines.Marked());
        EXPECT_TRUE(lines.Marks().Empty());
      }
    }
    // A pair past the line's first kLogLineLength characters is not in it.
    const std::string text = std::string(before, '.') + "\n" + std::string(255, ' ') + "Op\r\n";
    for (size_t blockSize : {1, 64, 4096}) {
      MemoryLines lines(text, blockSize);
      lines.Watch("Op", "");
      lines.ReadLine();
      lines.ReadLine();
      EXPECT_FALSE(lines.Marked()) << before << " / " << blockSize;
      EXPECT_TRUE(lines.Marks().Empty()) << before << " / " << blockSize;
    }
  }
}

// The marker sets find exactly what a search of the line finds, through
// the marks of the block and on their own.
TEST(MarkerSet, FindsWhatASearchFinds) {
  const MarkerSet markers = {{"----", 0}, {"SysOp:", 1}, {"FREQ:", 3}, {"Phone", 1}};
  const std::vector<std::string_view> texts = {"----", "SysOp:", "FREQ:", "Phone"};
  const std::vector<std::string> lines = {
      "",           "---",          "----",           "x----y",       "SysOp",
      "ysOp:",      "  SysOp: A",   "SysOp:FREQ:",    "FREQ",         "REQ:",
      "* FREQ: A",  "Phon",         "hone Phone",     "yyyyQQQQ----", "SysOSysOp:",
      std::string(250, ' ') + "FREQ:",  // cut to 255 characters with the marker
  };
  for (const std::string& line : lines) {
    uint32_t expected = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (Contains(std::string_view(line).substr(0, kLogLineLength), texts[i])) {
        expected |= 1u << i;
      }
    }
    EXPECT_EQ(markers.Find(line), expected) << line;
    for (size_t blockSize : {1, 7, 64, 300}) {
      const std::string text = "first\r\n" + line + "\r\n";
      MemoryLines source(text, blockSize);
      source.Watch(markers.Pairs(), "");
      source.ReadLine();
      const std::string_view read = source.ReadLine();
      EXPECT_EQ(markers.Find(read, source.Marks()), expected) << line << " / " << blockSize;
    }
  }
}

}  // namespace
}  // namespace qv::logscan
