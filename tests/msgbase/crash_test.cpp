// A post killed at any file operation, for every format as one table
// (format x cut point): the process ends there without any cleanup, then a
// fresh area object must find the base whole. The killed message is either
// completely there or completely absent, the counts agree with what a walk
// finds, and the next post is stored under the next number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/area_factory.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using msgbase::AreaFormat;

struct CrashFormat {
  const char* name;
  AreaFormat format;
};

void PrintTo(const CrashFormat& f, std::ostream* os) { *os << f.name; }

const CrashFormat kFormats[] = {
    {"Fido", AreaFormat::kFido},     {"Hudson", AreaFormat::kHudson},
    {"Ezycom", AreaFormat::kEzycom}, {"Squish", AreaFormat::kSquish},
    {"Jam", AreaFormat::kJam},
};

TestMessage MessageSaying(const std::string& what) {
  TestMessage m;
  m.subject = what;
  // Long enough for several records or blocks of text in every format.
  m.lines = {what + " first line", std::string(200, what[0]), what + " last line"};
  return m;
}

// What a fresh reader must find after a killed post: the stored messages,
// and the killed one only if it is there whole.
void ExpectWhole(const CrashFormat& f, const std::string& path,
                 const std::vector<TestMessage>& stored, const TestMessage& killed,
                 std::vector<ReadMessage>* found) {
  uint16_t code = 0;
  *found = ReadArea(platform::DefaultEnv(), f.format, path, &code);
  ASSERT_EQ(code, 0);
  ASSERT_GE(found->size(), stored.size());
  ASSERT_LE(found->size(), stored.size() + 1);
  for (size_t i = 0; i < found->size(); ++i) {
    const TestMessage& m = i < stored.size() ? stored[i] : killed;
    EXPECT_EQ((*found)[i].subject, m.subject) << i;
    EXPECT_EQ(BodyLinesOf((*found)[i].text), m.lines) << i;
    if (i > 0) {
      EXPECT_GT((*found)[i].number, (*found)[i - 1].number) << i;
    }
  }
  std::unique_ptr<msgbase::MessageArea> area =
      msgbase::NewMessageArea(platform::DefaultEnv(), f.format);
  area->SetAreaPath(path);
  ASSERT_EQ(area->OpenArea(), 0);
  EXPECT_EQ(area->GetMessageCount(), static_cast<int32_t>(found->size()));
  EXPECT_EQ(area->GetHighestNumber(), found->back().number);
  area->CloseArea();
}

class PostKilled : public ::testing::TestWithParam<CrashFormat> {};

TEST_P(PostKilled, AtEveryFileOperationLeavesABaseThatWorks) {
  const CrashFormat& f = GetParam();
  const std::vector<TestMessage> stored = {MessageSaying("alpha"), MessageSaying("bravo")};
  const TestMessage killed = MessageSaying("killed");
  const TestMessage next = MessageSaying("next");
  bool completed = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    for (uint32_t keep : {0u, 1u, 7u}) {
      SCOPED_TRACE(std::string(f.name) + " cut at operation " + std::to_string(cut) +
                   " keeping " + std::to_string(keep) + " bytes");
      TempDir dir;
      const std::string path = PrepareArea(f.format, dir.path());
      for (const TestMessage& m : stored) {
        ASSERT_EQ(PostOnce(platform::DefaultEnv(), f.format, path, m), 0);
      }
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(platform::DefaultEnv());
        env.DieAt(Operation::kAny, cut, keep);
        return PostOnce(env, f.format, path, killed) == 0 ? 0 : 1;
      });
      if (exit != FaultEnv::kDiedExitCode) {
        EXPECT_EQ(exit, 0);
        completed = true;
      }
      std::vector<ReadMessage> found;
      ASSERT_NO_FATAL_FAILURE(ExpectWhole(f, path, stored, killed, &found));
      if (completed) {
        EXPECT_EQ(found.size(), stored.size() + 1);
      }
      int32_t number = 0;
      ASSERT_EQ(PostOnce(platform::DefaultEnv(), f.format, path, next, &number), 0);
      EXPECT_EQ(number, found.back().number + 1);
      std::vector<TestMessage> after = stored;
      if (found.size() > stored.size()) after.push_back(killed);
      std::vector<ReadMessage> again;
      ASSERT_NO_FATAL_FAILURE(ExpectWhole(f, path, after, next, &again));
      EXPECT_EQ(again.size(), after.size() + 1);
      if (completed || HasFailure()) break;
    }
    if (HasFailure()) break;  // one failing cut point is enough to show
  }
}

// Eight runs posting into one area at the same moment, the first posts
// into an empty one among them: every post is stored under its own number.
TEST_P(PostKilled, EightWritersAtOnceAreAllStored) {
  const CrashFormat& f = GetParam();
  TempDir dir;
  const std::string path = PrepareArea(f.format, dir.path());
  const std::vector<int> codes = RunAtOnce(8, [&](int i) {
    return PostOnce(platform::DefaultEnv(), f.format, path,
                    MessageSaying("writer " + std::to_string(i)));
  });
  EXPECT_EQ(codes, std::vector<int>(8, 0));
  const std::vector<ReadMessage> found = ReadArea(platform::DefaultEnv(), f.format, path);
  ASSERT_EQ(found.size(), 8u);
  // Consecutive numbers from the format's first (Fido keeps 1.MSG free).
  for (size_t i = 1; i < found.size(); ++i) {
    EXPECT_EQ(found[i].number, found[0].number + int32_t(i));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PostKilled, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
