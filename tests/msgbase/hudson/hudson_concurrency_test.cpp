// Several processes posting into one base at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "msgbase/hudson/hudson_area.h"
#include "tests/msgbase/hudson/hudson_fixture.h"
#include "tests/support/processes.h"

namespace qv::test::hudson {
namespace {

using msgbase::HudsonArea;

constexpr int kWriters = 4;
constexpr int kMessagesEach = 25;

// The text of message i of writer w: unique in the base, and long enough
// for two blocks every third message, so that the text positions of the
// writers interleave as well.
std::vector<std::string> LinesOf(int writer, int i) {
  std::vector<std::string> lines = {"writer " + std::to_string(writer) + " message " +
                                    std::to_string(i)};
  if (i % 3 == 0) lines.push_back(std::string(300, char('a' + writer)));
  return lines;
}

// Each writer opens the base once and posts its messages one after
// another, to board 1 or 2, through the real file system and the real
// lock waits; it exits with the number of failed posts.
int RunWriter(const std::string& spec, int writer) {
  HudsonArea area(platform::DefaultEnv());
  area.SetAreaPath(spec);
  if (area.OpenArea() != 0) return 100;
  int failures = 0;
  for (int i = 0; i < kMessagesEach; ++i) {
    TestMessage m = PrivateMessage();
    m.lines = LinesOf(writer, i);
    if (PostMessage(area, m) != 0) ++failures;
  }
  if (area.CloseArea() != 0) ++failures;
  return failures;
}

TEST(HudsonConcurrency, WritersPostingAtOnceKeepTheBaseExact) {
  HudsonBase base;
  // The base exists before the writers start, as it does for a running
  // board; each writer opens it itself.
  ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kHudson,
                     base.Spec(3), PrivateMessage()), 0);

  std::vector<int> exits =
      RunAtOnce(kWriters, [&](int w) { return RunWriter(base.Spec(1 + w % 2), w); });
  for (int exit : exits) EXPECT_EQ(exit, 0);

  const int total = 1 + kWriters * kMessagesEach;
  EXPECT_TRUE(base.Whole());
  RawInfo info = base.Info();
  EXPECT_EQ(info.highest, total);
  EXPECT_EQ(info.active, total);
  EXPECT_EQ(info.perBoard[1], kWriters / 2 * kMessagesEach);
  EXPECT_EQ(info.perBoard[2], kWriters / 2 * kMessagesEach);
  EXPECT_EQ(info.perBoard[3], 1);

  // Numbers 1..N in record order, every record in step with its index
  // entries, the text blocks one after another without overlap, and every
  // message's text stored exactly once and whole.
  std::vector<RawHeader> headers = base.Headers();
  std::vector<RawIndex> index = base.Index();
  std::vector<std::string> to = base.ToIndex();
  ASSERT_EQ(headers.size(), size_t(total));
  ASSERT_EQ(index.size(), size_t(total));
  ASSERT_EQ(to.size(), size_t(total));
  uint32_t nextBlock = 0;
  std::map<std::string, int> seen;
  for (int r = 0; r < total; ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    EXPECT_EQ(headers[r].number, r + 1);
    EXPECT_EQ(index[r].number, r + 1);
    EXPECT_EQ(index[r].board, headers[r].board);
    EXPECT_EQ(to[r], "Sysop");
    EXPECT_EQ(headers[r].firstBlock, nextBlock);
    nextBlock += headers[r].blockCount;
    ++seen[base.TextOf(headers[r])];
  }
  EXPECT_EQ(base.Bytes("MSGTXT.BBS").size(), nextBlock * 256u);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kMessagesEach; ++i) {
      std::string text;
      for (const std::string& line : LinesOf(w, i)) text += line + "\r";
      EXPECT_EQ(seen[text], 1) << "writer " << w << " message " << i;
    }
  }
  // Each writer's messages went to its board, in its own order.
  HudsonArea check(platform::DefaultEnv());
  check.SetAreaPath(base.Spec(1));
  ASSERT_EQ(check.OpenArea(), 0);
  std::map<int, int> lastOfWriter;
  for (check.SeekFirst(1); check.SeekFound(); check.SeekNext()) {
    check.ReadHeader();
    check.RewindText();
    std::string first = check.GetLine(79);
    int writer = first[7] - '0';
    int i = std::stoi(first.substr(first.rfind(' ') + 1));
    EXPECT_EQ(writer % 2, 0);
    EXPECT_TRUE(lastOfWriter.count(writer) == 0 || lastOfWriter[writer] < i);
    lastOfWriter[writer] = i;
  }
  EXPECT_EQ(lastOfWriter.size(), size_t(kWriters / 2));
}

// Eight runs post their first message into an empty directory at the same
// moment: each one that finds the base being created by another completes
// or opens it, none calls it damaged.
TEST(HudsonConcurrency, RunsCreatingTheBaseAtOnceAllPost) {
  constexpr int kRuns = 8;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HudsonBase base;
    std::vector<int> exits = RunAtOnce(kRuns, [&](int run) {
      TestMessage m = PrivateMessage();
      m.lines = {"run " + std::to_string(run)};
      int32_t number = 0;
      uint16_t code = PostOnce(platform::DefaultEnv(), AreaFormat::kHudson,
                               base.Spec(1), m, &number);
      return code != 0 ? 100 + code % 100 : number;
    });
    std::sort(exits.begin(), exits.end());
    for (int i = 0; i < kRuns; ++i) EXPECT_EQ(exits[i], i + 1);
    EXPECT_TRUE(base.Whole());
    EXPECT_EQ(base.Info().highest, kRuns);
    EXPECT_EQ(base.Info().active, kRuns);
    std::map<std::string, int> texts;
    for (const RawHeader& h : base.Headers()) ++texts[base.TextOf(h)];
    for (int run = 0; run < kRuns; ++run) {
      EXPECT_EQ(texts["run " + std::to_string(run) + "\r"], 1) << run;
    }
  }
}

}  // namespace
}  // namespace qv::test::hudson
