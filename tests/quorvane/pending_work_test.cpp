// The journal of a period's unfinished work, on real files.
#include "quorvane/pending_work.h"

#include <gtest/gtest.h>

#include "platform/run_end.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::quorvane {
namespace {

using test::FaultEnv;
using test::Operation;

PendingPeriod APeriod() {
  PendingPeriod period;
  period.stamp = 0x58A64C21;
  period.raiseCounters = true;
  period.postReport = true;
  return period;
}

TEST(PendingWork, RecordsReadBackAsTheStepsDone) {
  test::TempDir dir;
  PendingWork journal(platform::DefaultEnv());
  // Without a journal there is no period to resume, which is told apart from a period with no
  // steps done.
  EXPECT_FALSE(journal.Load().has_value());
  journal.Begin(APeriod());
  // Raised takes a list out of those being replaced. A gets both records and ends up in
  // listsRaised alone; B gets only the first and stays in listsReplacing with its work file's
  // name.
  journal.Replacing("C:\\FILES\\A\\FILES.BBS", "C:\\FILES\\A\\1a2b3c4d");
  journal.Raised("C:\\FILES\\A\\FILES.BBS");
  journal.Replacing("C:\\FILES\\B\\FILES.BBS", "C:\\FILES\\B\\5e6f7a8b");
  // Part 1 is announced and then posted, part 2 only announced. Loading therefore gives one part
  // posted and leaves part 2 open, with its own highest number 42.
  journal.Posting({1, 2, 41, 0x58A64C30});
  journal.Posted(1);
  journal.Posting({2, 2, 42, 0x58A64C30});
  const std::optional<PendingPeriod> period = journal.Load();
  ASSERT_TRUE(period.has_value());
  EXPECT_EQ(period->stamp, 0x58A64C21);
  EXPECT_TRUE(period->raiseCounters);
  EXPECT_TRUE(period->postReport);
  EXPECT_EQ(period->listsRaised, std::set<std::string>{"C:\\FILES\\A\\FILES.BBS"});
  EXPECT_EQ(period->listsReplacing,
            (std::map<std::string, std::string>{{"C:\\FILES\\B\\FILES.BBS", "C:\\FILES\\B\\5e6f7a8b"}}));
  EXPECT_EQ(period->partsPosted, 1);
  ASSERT_TRUE(period->posting.has_value());
  EXPECT_EQ(period->posting->part, 2);
  EXPECT_EQ(period->posting->highest, 42);
  EXPECT_EQ(period->posting->now, 0x58A64C30);
  journal.End();
  EXPECT_FALSE(dir.Exists(kPendingWorkName));
}

// A record cut by a crash counts as never written, and the next record
// is not glued to its remains.
TEST(PendingWork, ARecordCutShortIsDropped) {
  test::TempDir dir;
  PendingWork journal(platform::DefaultEnv());
  journal.Begin(APeriod());
  // The death takes the whole process with it, so it happens in a child; the 0 returned at the end
  // would mean that the write was survived.
  const int died = test::ExitCodeInChild([] {
    FaultEnv env(platform::DefaultEnv());
    PendingWork stopped(env);
    // Loading comes before DieAt, so the write that is cut is the one made by Raised.
    stopped.Load();
    env.DieAt(Operation::kWrite, 1, 9);
    stopped.Raised("C:\\FILES\\A\\FILES.BBS");
    return 0;
  });
  ASSERT_EQ(died, FaultEnv::kDiedExitCode);
  EXPECT_TRUE(journal.Load()->listsRaised.empty());
  journal.Raised("C:\\FILES\\B\\FILES.BBS");
  // B alone is read back: the remains of A's record neither count nor spoil the one after them.
  EXPECT_EQ(journal.Load()->listsRaised, std::set<std::string>{"C:\\FILES\\B\\FILES.BBS"});
}

TEST(PendingWork, AFailedRecordEndsTheRunNamingTheJournal) {
  test::TempDir dir;
  FaultEnv env(platform::DefaultEnv());
  {
    PendingWork journal(env);
    journal.Begin(APeriod());
    // Begin has already written its record, so the next write is that of Posted.
    env.FailCall(Operation::kWrite, 1, platform::kDiskWriteError);
    try {
      journal.Posted(1);
      FAIL() << "the run went on";
    } catch (const platform::RunEnd& end) {
      EXPECT_EQ(end.exitCode, 101);
      EXPECT_EQ(end.file, kPendingWorkName);
    }
  }
  // The journal is gone by the end of the block above, so a handle it failed to give back would
  // show here.
  EXPECT_EQ(env.OpenHandles(), 0u);
  // The period itself is still readable, and the part whose record failed does not count as
  // posted.
  EXPECT_EQ(PendingWork(env).Load()->partsPosted, 0);
}

}  // namespace
}  // namespace qv::quorvane
