// Posts killed at every file operation (the process ends there without any
// cleanup), in the states a Squish post can meet: appending, reusing a
// free frame, behind unused index records, in a base whose index is longer
// than what a post reads of it. Before any repair a reader of
// messageCount records sees the old messages, and the killed one only
// whole; the next post, under the lock, rolls back what the killed one
// left and leaves a consistent base.
#include <gtest/gtest.h>

#include <functional>

#include "msgbase/squish/squish_area.h"
#include "tests/msgbase/squish/squish_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"

namespace qv::test::squish {
namespace {

struct CrashCase {
  const char* what;
  std::function<void(const SquishBase&)> setup;
  size_t length;  // of the killed message's text
};

// Every indexed frame is a whole message frame whose text is the one
// expected in that place.
void ExpectReadersSeeWholeMessages(const RawBase& raw, const std::vector<std::string>& stored,
                                   const std::string& killed) {
  const std::vector<std::string> texts = Texts(raw);
  ASSERT_GE(texts.size(), stored.size());
  ASSERT_LE(texts.size(), stored.size() + 1);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i], i < stored.size() ? stored[i] : killed) << i;
    const RawFrame f = raw.FrameAt(raw.index[i].frameOffset);
    EXPECT_EQ(f.id, msgbase::kSquishFrameId) << i;
    EXPECT_EQ(f.type, 0) << i;
  }
}

TEST(SquishCrash, PostKilledAtEveryFileOperation) {
  const CrashCase cases[] = {
      {"appending",
       [](const SquishBase& base) {
         ASSERT_EQ(base.Create(), 0);
         ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(30)), 0);
         ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(40)), 0);
       },
       50},
      {"into a free frame", [](const SquishBase& base) { base.CopyFixture("read"); }, 20},
      {"behind an unused index record",
       [](const SquishBase& base) { base.CopyFixture("deleted"); }, 400},
      {"into the first message of an empty base",
       [](const SquishBase& base) { ASSERT_EQ(base.Create(), 0); }, 10},
      // More messages than a post reads of the index.
      {"appending to a base of 300", [](const SquishBase& base) { BuildBase(base, 300, 0); },
       50},
      {"into a free frame of a base of 300",
       [](const SquishBase& base) {
         BuildBase(base, 300, 0);
         Delete(base, 10);
       },
       2},
  };
  for (const CrashCase& c : cases) {
    bool completed = false;
    for (uint64_t cut = 1; !completed && !HasFailure(); ++cut) {
      for (uint32_t keep : {0u, 1u, 7u}) {
        SCOPED_TRACE(std::string(c.what) + ", killed at operation " + std::to_string(cut) +
                     " keeping " + std::to_string(keep) + " bytes");
        SquishBase base;
        c.setup(base);
        const RawBase before = ReadRaw(base);
        const std::vector<std::string> stored = Texts(before);
        const int exit = ExitCodeInChild([&] {
          FaultEnv env(Real());
          env.DieAt(Operation::kAny, cut, keep);
          return PostOnce(env, AreaFormat::kSquish,
                          base.Path(), OfLength(c.length)) == 0 ? 0 : 1;
        });
        completed = exit != FaultEnv::kDiedExitCode;
        if (completed) {
          EXPECT_EQ(exit, 0);
        }
        const RawBase killed = ReadRaw(base);
        const std::string text = std::string(c.length - 1, 'x') + std::string("\r\0", 2);
        ASSERT_NO_FATAL_FAILURE(ExpectReadersSeeWholeMessages(killed, stored, text));
        if (completed) {
          EXPECT_EQ(killed.index.size(), stored.size() + 1);
        }

        int32_t uid = 0;
        ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(5), &uid), 0);
        const RawBase after = ReadRaw(base);
        EXPECT_EQ(CheckBase(after), "");
        EXPECT_EQ(after.index.size(), killed.index.size() + 1);
        EXPECT_EQ(static_cast<uint32_t>(uid), after.index.back().uid);
        EXPECT_EQ(Texts(after).back(), std::string(4, 'x') + std::string("\r\0", 2));
        if (completed || HasFailure()) break;
      }
    }
  }
}

}  // namespace
}  // namespace qv::test::squish
