// LogLines against the line rules: every way a line can end, cut and span
// blocks, for every block size from one byte on.
#include "logscan/log_lines.h"

#include <gtest/gtest.h>

#include <stdexcept>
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

// A marker set and the texts of its markers, in order.
struct Markers {
  MarkerSet set;
  std::vector<std::string_view> texts;
};

// The markers of a line by a plain search of its first kLogLineLength
// characters.
uint32_t SearchMarkers(std::string_view line, const std::vector<std::string_view>& texts) {
  line = line.substr(0, std::min(line.size(), kLogLineLength));
  uint32_t found = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (Contains(line, texts[i])) found |= 1u << i;
  }
  return found;
}

// Reads with NextWatchedLine: the lines read past and the lines handed out
// must be the lines of the text in order, handed out exactly when a search
// finds a marker in them or they begin with the opening byte, with the
// markers the search finds.
void ExpectWatchedLinesOfASearch(std::string_view text, size_t blockSize, const Markers& markers,
                                 char opening) {
  MemoryLines lines(text, blockSize);
  lines.Watch(markers.set, opening);
  const std::vector<std::string> all = SplitLines(text);
  size_t at = 0;
  std::string_view line;
  uint32_t found = 0;
  uint64_t passed = 0;
  for (;;) {
    const bool watched = lines.NextWatchedLine(&line, &found, &passed);
    for (uint64_t i = 0; i < passed; ++i, ++at) {
      ASSERT_LT(at, all.size());
      EXPECT_EQ(SearchMarkers(all[at], markers.texts), 0u) << all[at];
      EXPECT_FALSE(!all[at].empty() && all[at][0] == opening) << all[at];
    }
    if (!watched) break;
    ASSERT_LT(at, all.size());
    EXPECT_EQ(line, all[at]) << at;
    const uint32_t expected = SearchMarkers(all[at], markers.texts);
    EXPECT_EQ(found, expected) << all[at];
    EXPECT_TRUE(expected != 0 || (!line.empty() && line[0] == opening)) << all[at];
    ++at;
  }
  EXPECT_EQ(at, all.size());
  EXPECT_TRUE(lines.AtEnd());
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

TEST(LogLines, HandOutTheWatchedLinesAndPassOverTheRest) {
  std::string mixed;
  for (int i = 0; i < 200; ++i) {
    mixed += i % 7 == 0   ? "+ watched\r\n"
              : i % 5 == 0 ? "lone cr\r"
              : i % 3 == 0 ? "we\n"
              : i % 11 == 0 ? std::string(250, ' ') + "we\n"  // past the cut
                           : "quiet\n";
  }
  // Eleven pairs share the seven groups of the block pass: some other
  // places are marked too, and must not count.
  const Markers many = {{{"we", 0}, {"xy", 0}, {"yz", 0}, {"z-", 0}, {"ee", 0}, {"ff", 0},
                         {"gg", 0}, {"hh", 0}, {"ii", 0}, {"jj", 0}, {"kk", 0}},
                        {"we", "xy", "yz", "z-", "ee", "ff", "gg", "hh", "ii", "jj", "kk"}};
  const Markers two = {{{"we", 0}, {"--", 0}}, {"we", "--"}};
  const Markers words = {{{"watched", 3}, {"lone cr", 5}, {"FREQ:", 3}},
                         {"watched", "lone cr", "FREQ:"}};
  for (const std::string& text : {mixed, kTexts[5], kTexts[8], kTexts[10]}) {
    for (size_t blockSize : {1, 2, 3, 63, 64, 65, 1000, 100000}) {
      SCOPED_TRACE(blockSize);
      ExpectWatchedLinesOfASearch(text, blockSize, two, '+');
      ExpectWatchedLinesOfASearch(text, blockSize, many, '-');
      ExpectWatchedLinesOfASearch(text, blockSize, words, '+');
      ExpectWatchedLinesOfASearch(text, blockSize, words, 'q');
    }
  }
}

// A marker is found wherever its line begins in the block and wherever it
// stands in the line's words, and not past the line's first
// kLogLineLength characters.
TEST(LogLines, FindTheMarkersWhereverTheLineStands) {
  const MarkerSet markers = {{"SysOp", 2}};
  for (size_t before : {0, 1, 57, 63, 64, 65, 127}) {
    for (size_t at : {0, 62, 63, 64, 65, 126, 127, 128, 191, 250}) {
      std::string line(255, ' ');
      line.replace(at, 5, "SysOp");
      // The last line holds the marker across the cut.
      const std::string text = std::string(before, '.') + "\n" + line + "\r\nquiet\n" +
                               std::string(251, ' ') + "SysOp\n";
      for (size_t blockSize : {1, 64, 100, 4096}) {
        SCOPED_TRACE(testing::Message() << before << " / " << at << " / " << blockSize);
        MemoryLines lines(text, blockSize);
        lines.Watch(markers);
        std::string_view read;
        uint32_t found = 0;
        uint64_t passed = 0;
        ASSERT_TRUE(lines.NextWatchedLine(&read, &found, &passed));
        EXPECT_EQ(read, line);
        EXPECT_EQ(found, 1u);
        EXPECT_EQ(passed, 1u);
        EXPECT_FALSE(lines.NextWatchedLine(&read, &found, &passed));
        EXPECT_EQ(passed, 2u);
      }
    }
  }
}

// A text in blocks whose read or keep of block `failAt` (0-based) throws.
class FailingBlocks : public logscan::BlockSource {
 public:
  FailingBlocks(std::string_view text, size_t blockSize, size_t failAt, bool inKeep)
      : blocks_(text, blockSize), failAt_(failAt), inKeep_(inKeep) {}
  size_t ReadBlock(char* buffer, size_t capacity) override {
    if (!inKeep_ && read_ == failAt_) throw std::runtime_error("read");
    ++read_;
    return blocks_.ReadBlock(buffer, capacity);
  }
  void KeepBlock(const char*, size_t) override {
    if (inKeep_ && kept_ == failAt_) throw std::runtime_error("keep");
    ++kept_;
  }

 private:
  test::MemoryBlocks blocks_;
  size_t failAt_;
  bool inKeep_;
  size_t read_ = 0;
  size_t kept_ = 0;
};

// The lines of the blocks before a failing read or keep, then the failure,
// also for a reader that stops early and asks for the rest; the lines
// after it never come.
TEST(LogLines, GiveTheLinesBeforeAFailureOfTheSourceThenTheFailure) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(100 + i) + "\r\n";  // 10 bytes
  for (bool inKeep : {false, true}) {
    for (size_t failAt : {0, 1, 5, 39}) {
      SCOPED_TRACE(testing::Message() << (inKeep ? "keep " : "read ") << failAt);
      FailingBlocks source(text, 10, failAt, inKeep);
      LogLines lines(source, 10);
      size_t read = 0;
      try {
        while (!lines.AtEnd()) {
          EXPECT_EQ(lines.ReadLine(), "line " + std::to_string(100 + read));
          ++read;
        }
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), std::string(inKeep ? "keep" : "read"));
      }
      EXPECT_EQ(read, failAt);
      FailingBlocks again(text, 10, failAt, inKeep);
      LogLines early(again, 10);
      if (failAt > 0) {
        EXPECT_EQ(early.ReadLine(), "line 100");
      }
      EXPECT_THROW(early.ReadToEnd(), std::runtime_error);
    }
  }
}

// The marker sets find exactly what a search of the line finds.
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
    EXPECT_EQ(markers.Find(line), SearchMarkers(line, texts)) << line;
  }
}

}  // namespace
}  // namespace qv::logscan
