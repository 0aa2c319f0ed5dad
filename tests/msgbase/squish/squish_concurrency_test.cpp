// Several processes posting into one Squish base at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "msgbase/squish/squish_area.h"
#include "tests/msgbase/squish/squish_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"

namespace qv::test::squish {
namespace {

using msgbase::SquishArea;

constexpr int kWriters = 4;
constexpr int kMessagesEach = 25;

// The real file system with a short pause between lock tries, so that the
// writers take turns quickly.
class ShortPauseEnv : public test::EnvWrapper {
 public:
  ShortPauseEnv() : EnvWrapper(Real()) {}
  void Pause(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

// Each writer's later messages are shorter, so that a frame the purge
// frees is strictly longer than some message still to come.
std::string TextOf(int writer, int n) {
  return "writer " + std::to_string(writer) + " message " + std::to_string(n) + " " +
         std::string(2 * (kMessagesEach - n), '.');
}

// A writer process: its messages in order; a write that found the lock
// taken for all its tries changed nothing and is made again.
int Write(const std::string& path, int writer) {
  ShortPauseEnv env;
  SquishArea area(env);
  area.SetAreaPath(path);
  if (area.OpenArea() != 0) return 2;
  for (int n = 0; n < kMessagesEach; ++n) {
    TestMessage m = ShortReport();
    m.to = "Writer " + std::to_string(writer);
    m.lines = {TextOf(writer, n)};
    uint16_t code = PostMessage(area, m);
    for (int again = 0; code == 5 && again < 1000; ++again) code = area.WriteMessage();
    if (code != 0) return 3;
  }
  area.CloseArea();
  return 0;
}

void RunWriters(const SquishBase& base) {
  const std::vector<int> exits =
      RunAtOnce(kWriters, [&](int writer) { return Write(base.Path(), writer); });
  EXPECT_EQ(exits, std::vector<int>(kWriters, 0));
}

// Writer and number of each stored text; -1 for texts of nobody.
std::pair<int, int> Origin(const std::string& stored) {
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int n = 0; n < kMessagesEach; ++n) {
      if (stored == TextOf(writer, n) + std::string("\r\0", 2)) return {writer, n};
    }
  }
  return {-1, -1};
}

TEST(SquishConcurrency, EveryMessageOnceUidsUniqueAndGrowing) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  RunWriters(base);
  const RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");  // chains, counters, uids growing in index order
  ASSERT_EQ(raw.index.size(), size_t{kWriters * kMessagesEach});
  EXPECT_EQ(raw.messageCount, uint32_t{kWriters * kMessagesEach});
  EXPECT_EQ(raw.nextUid, uint32_t{kWriters * kMessagesEach + 1});
  std::map<std::pair<int, int>, int> seen;
  std::map<int, std::pair<int, uint32_t>> lastOfWriter;  // writer -> (n, uid)
  const std::vector<std::string> texts = Texts(raw);
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto origin = Origin(texts[i]);
    ASSERT_GE(origin.first, 0) << texts[i];
    ++seen[origin];
    auto last = lastOfWriter.find(origin.first);
    if (last != lastOfWriter.end()) {
      EXPECT_LT(last->second.first, origin.second);   // in the writer's order
      EXPECT_LT(last->second.second, raw.index[i].uid);
    }
    lastOfWriter[origin.first] = {origin.second, raw.index[i].uid};
  }
  EXPECT_EQ(seen.size(), size_t{kWriters * kMessagesEach});
  for (const auto& [origin, count] : seen) EXPECT_EQ(count, 1);
}

// With a limit the writers purge each other's old messages and reuse the
// frames; the base stays consistent and exactly at its limit.
TEST(SquishConcurrency, PurgingWhileOthersWrite) {
  SquishBase base;
  ASSERT_EQ(base.Create(30), 0);
  base.SetHeaderLong(12, 3);  // keepFirst
  RunWriters(base);
  const RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.index.size(), 30u);
  EXPECT_EQ(raw.nextUid, uint32_t{kWriters * kMessagesEach + 1});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(raw.index[i].uid, uint32_t(i + 1));
  // Every frame is a message or free frame, and some were reused.
  EXPECT_LT(raw.index.size() + raw.Chain(raw.firstFree).size(),
            size_t{kWriters * kMessagesEach});
}

}  // namespace
}  // namespace qv::test::squish
