// The journals of periods whose work is not done, on real files.
#include "quorvane/pending_work.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "config/work_files.h"
#include "platform/run_end.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "util/text.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;
using test::FaultEnv;
using test::Operation;

// The host name of a file the run made: in lower case.
std::string Made(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

PendingPeriod APeriod(const std::string& config = "/srv/bbs/c/quorvane/quorvane.cfg") {
  PendingPeriod period;
  period.config = config;
  period.area = "FC:\\MSG\\REP\tORTS 100%";  // a tab and a % survive
  period.point = {0x58A64C21, logscan::LastLogLine{0x58A64C20, 33, 2}};
  period.raiseCounters = true;
  period.postReport = true;
  return period;
}

TEST(PeriodJournal, RecordsReadBackAsTheStepsDone) {
  test::TempDir dir;
  platform::Env& env = platform::DefaultEnv();
  {
    PeriodJournal journal(env, 7);
    journal.Begin(APeriod());
    journal.Temporary("C:\\FILES\\A\\12345678");
    journal.List("1 C:\\FILES\\A\\FILES.BBS", ListStep::kReplacing, "C:\\FILES\\A\\12345678");
    journal.List("1 C:\\FILES\\A\\FILES.BBS", ListStep::kRaised);
    journal.List("1 C:\\FILES\\B\\FILES.BBS", ListStep::kCopying, "C:\\FILES\\B\\87654321");
    journal.Posting({1, 2, 41, 0x58A64C30, 0xdeadbeef, "FC:\\MSG"});
    journal.Posted(1);
    journal.Posting({2, 2, 42, 0x58A64C30, 0x12345678, "FC:\\MSG"});
    journal.Failed("message not written\tto area FC:\\MSG");
  }
  PeriodJournal reread(env, 7);
  const std::optional<PendingPeriod> period = reread.Load();
  ASSERT_TRUE(period.has_value());
  EXPECT_EQ(period->number, 7);
  EXPECT_EQ(period->config, APeriod().config);
  EXPECT_EQ(period->area, APeriod().area);
  EXPECT_EQ(period->point, APeriod().point);
  EXPECT_TRUE(period->raiseCounters);
  EXPECT_TRUE(period->postReport);
  EXPECT_EQ(period->temporaries, std::set<std::string>{"C:\\FILES\\A\\12345678"});
  EXPECT_EQ(period->lists.at("1 C:\\FILES\\A\\FILES.BBS").step, ListStep::kRaised);
  EXPECT_EQ(period->lists.at("1 C:\\FILES\\B\\FILES.BBS").step, ListStep::kCopying);
  EXPECT_EQ(period->lists.at("1 C:\\FILES\\B\\FILES.BBS").temporary, "C:\\FILES\\B\\87654321");
  EXPECT_EQ(period->partsPosted, 1);
  EXPECT_EQ(period->partsTotal, 2);
  ASSERT_TRUE(period->posting.has_value());
  EXPECT_EQ(period->posting->part, 2);
  EXPECT_EQ(period->posting->highest, 42);
  EXPECT_EQ(period->posting->serial, 0x12345678u);
  EXPECT_EQ(period->firstAttempt->serial, 0xdeadbeefu);
  EXPECT_EQ(period->lastFailure, "message not written\tto area FC:\\MSG");
  EXPECT_TRUE(period->PostWaiting());
  // Done: the kept report becomes the report text left in place.
  dir.Write(PeriodReportName(7), "report");
  reread.End();
  EXPECT_FALSE(dir.Exists(Made(PeriodJournalName(7))));
  EXPECT_FALSE(dir.Exists(PeriodReportName(7)));
  EXPECT_EQ(dir.Read(Made(config::kReportName)), "report");
}

// A record cut by a crash counts as never written, and the next record
// is not glued to its remains.
TEST(PeriodJournal, ARecordCutShortIsDropped) {
  test::TempDir dir;
  PeriodJournal journal(platform::DefaultEnv(), 1);
  journal.Begin(APeriod());
  const int died = test::ExitCodeInChild([] {
    FaultEnv env(platform::DefaultEnv());
    PeriodJournal stopped(env, 1);
    stopped.Load();
    env.DieAt(Operation::kWrite, 1, 9);
    stopped.List("key A", ListStep::kRaised);
    return 0;
  });
  ASSERT_EQ(died, FaultEnv::kDiedExitCode);
  EXPECT_TRUE(journal.Load()->lists.empty());
  journal.List("key B", ListStep::kRaised);
  EXPECT_EQ(journal.Load()->lists.size(), 1u);
  EXPECT_EQ(journal.period().lists.count("key B"), 1u);
}

TEST(PeriodJournal, AFailedRecordEndsTheRunNamingTheJournal) {
  test::TempDir dir;
  FaultEnv env(platform::DefaultEnv());
  {
    PeriodJournal journal(env, 3);
    journal.Begin(APeriod());
    env.FailCall(Operation::kWrite, 1, platform::kDiskWriteError);
    try {
      journal.Posted(1);
      FAIL() << "the run went on";
    } catch (const platform::RunEnd& end) {
      EXPECT_EQ(end.exitCode, 101);
      EXPECT_EQ(end.file, PeriodJournalName(3));
    }
  }
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(PeriodJournal(env, 3).Load()->partsPosted, 0);
}

// Each configuration finds its own periods, oldest first; the files of a
// period that never got its journal go, when they are this user's.
TEST(PendingWork, PeriodsByConfigurationAndNoOrphans) {
  test::TempDir dir;
  platform::Env& env = platform::DefaultEnv();
  for (const auto& [number, config] : std::vector<std::pair<int, std::string>>{
           {4, "/a.cfg"}, {2, "/a.cfg"}, {3, "/b.cfg"}}) {
    PeriodJournal(env, number).Begin(APeriod(config));
    dir.Write(PeriodReportName(number), "report");
  }
  dir.Write(PeriodJournalName(5), "");          // begun, no first record
  dir.Write(PeriodReportName(5), "report");
  dir.Write(PeriodSentListName(6), "C:\\X\r\n");  // renamed, no journal
  const PendingWork work = LoadPendingWork(env, "/a.cfg");
  ASSERT_EQ(work.mine.size(), 2u);
  EXPECT_EQ(work.mine[0].number, 2);
  EXPECT_EQ(work.mine[1].number, 4);
  ASSERT_EQ(work.others.size(), 1u);
  EXPECT_EQ(work.others[0].config, "/b.cfg");
  EXPECT_FALSE(dir.Exists(PeriodJournalName(5)));
  EXPECT_FALSE(dir.Exists(PeriodReportName(5)));
  EXPECT_FALSE(dir.Exists(PeriodSentListName(6)));
  EXPECT_EQ(dir.Read(PeriodReportName(3)), "report");
  // A new period comes after the newest, past every name in use.
  dir.Write(PeriodSentListName(8), "C:\\X\r\n");
  EXPECT_EQ(FreePeriodNumber(env), 9);
}

// A period file that another user could have written is never used, and
// finding one ends the run before anything in the directory changes: a
// torn journal and an orphan before it stay as they are.
TEST(PendingWork, AnUntrustedPeriodFileEndsTheRunChangingNothing) {
  struct Case {
    std::string name;
    void (*plant)(const fs::path& file);
  };
  const Case cases[] = {
      {Made(PeriodJournalName(3)), [](const fs::path& f) { fs::permissions(f, fs::perms(0666)); }},
      {PeriodReportName(4),
       [](const fs::path& f) { ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0); }},
      {PeriodSentListName(4), [](const fs::path& f) { fs::permissions(f, fs::perms(0646)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    platform::Env& env = platform::DefaultEnv();
    dir.Write(PeriodJournalName(1), "PERI");  // torn before its first record
    dir.Write(PeriodReportName(1), "report");
    dir.Write(PeriodSentListName(2), "C:\\X\r\n");
    PeriodJournal(env, 3).Begin(APeriod("/a.cfg"));
    if (!dir.Exists(c.name)) dir.Write(c.name, "planted");
    c.plant(dir.path() / c.name);
    try {
      LoadPendingWork(env, "/a.cfg");
      FAIL() << "the planted file was taken";
    } catch (const platform::RunEnd& end) {
      EXPECT_EQ(end.exitCode, 5);
      EXPECT_EQ(util::UpperCase(end.file), util::UpperCase(c.name));
    }
    EXPECT_EQ(dir.Read(PeriodJournalName(1)), "PERI");
    EXPECT_EQ(dir.Read(PeriodReportName(1)), "report");
    EXPECT_TRUE(dir.Exists(PeriodSentListName(2)));
  }
}

}  // namespace
}  // namespace qv::quorvane
