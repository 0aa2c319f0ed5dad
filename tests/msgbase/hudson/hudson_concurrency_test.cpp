// Several processes posting into one base at the same time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "msgbase/hudson_area.h"
#include "tests/msgbase/hudson/hudson_fixture.h"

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
    Message m;
    m.lines = LinesOf(writer, i);
    if (Post(area, m) != 0) ++failures;
  }
  if (area.CloseArea() != 0) ++failures;
  return failures;
}

TEST(HudsonConcurrency, WritersPostingAtOnceKeepTheBaseExact) {
  HudsonBase base;
  // The base exists before the writers start, as it does for a running
  // board; each writer opens it itself.
  ASSERT_EQ(PostOnce(platform::DefaultEnv(), base.Spec(3), Message()), 0);

  // The writers wait at a gate (a pipe) that opens for all of them at once.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      if (read(gate[0], &c, 1) != 0) _exit(101);
      _exit(RunWriter(base.Spec(1 + w % 2), w));
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const int total = 1 + kWriters * kMessagesEach;
  HudsonArea check(platform::DefaultEnv());
  check.SetAreaPath(base.Spec(1));
  EXPECT_EQ(check.CheckBaseFiles(), HudsonArea::kBaseConsistent);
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

}  // namespace
}  // namespace qv::test::hudson
