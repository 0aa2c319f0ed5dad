// The repair: each kind of damage it can mend is mended (the check is then
// clean, every message that was whole reads the same, a second repair
// finds nothing), a dry run tells the same steps and writes nothing, a
// clean base is left alone, a base it cannot be sure of is left as it is,
// and a repair killed at any file operation leaves a base the next repair
// mends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "msgbase/hudson/hudson_area.h"
#include "tests/msgbase/hudson/hudson_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::test::hudson {
namespace {

using msgbase::AreaProblem;
using msgbase::HudsonArea;

platform::Env& Real() { return platform::DefaultEnv(); }

// The steps or problems as "FILE: message N: text", without the directory.
std::vector<std::string> Told(const std::vector<AreaProblem>& steps) {
  std::vector<std::string> told;
  for (const AreaProblem& p : steps) {
    told.push_back(p.file.substr(p.file.rfind('\\') + 1) + ": message " +
                   std::to_string(p.number) + ": " + p.text);
  }
  return told;
}

std::string Listed(const std::vector<AreaProblem>& problems) {
  std::string text;
  for (const std::string& line : Told(problems)) text += line + "\n";
  return text;
}

struct Result {
  uint16_t code = 0;
  std::vector<AreaProblem> steps;
};

Result Repair(const HudsonBase& base, bool dryRun, platform::Env& env = Real()) {
  HudsonArea area(env);
  area.SetAreaPath(base.Spec(4));
  Result result;
  result.code = area.RepairArea(dryRun, &result.steps);
  return result;
}

std::vector<AreaProblem> Problems(const HudsonBase& base) {
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(4));
  std::vector<AreaProblem> problems;
  int32_t messages = 0;
  EXPECT_EQ(area.CheckArea(&problems, &messages), 0);
  return problems;
}

TestMessage Echo(int n) {
  TestMessage m;
  m.lines = {"message " + std::to_string(n)};
  m.mailType = msgbase::kMailEcho;
  m.exportPending = true;
  return m;
}

// Messages 1 to 3 on board 4 (echomail waiting for export), 4 on board 7.
void PostFour(const HudsonBase& base) {
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(n == 4 ? 7 : 4), Echo(n)), 0);
  }
}

// Message 5 posted whole to board 4 and the info record put back: a post
// killed before its commit.
void PostUncommitted(const HudsonBase& base) {
  std::string info = base.Bytes("MSGINFO.BBS");
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(4), Echo(5)), 0);
  base.Put("MSGINFO.BBS", info);
}

// Message 5's header left without its entries, text and export entry: a
// post of a writer that appends the header first, killed.
void CutHeaderLeft(const HudsonBase& base) {
  PostUncommitted(base);
  Cut(base, "MSGIDX.BBS", 3);
  Cut(base, "MSGTOIDX.BBS", 36);
}

struct Damage {
  const char* name;
  std::function<void(const HudsonBase&)> make;
  size_t headersAfter;  // the header records that stay
  AreaProblem step;     // one step of the repair: its text holds this
};

// On PostFour's base.
const Damage kMendable[] = {
    {"total count raised", [](const HudsonBase& b) { SetWord(b, "MSGINFO.BBS", 4, 9); }, 4,
     {0, "MSGINFO.BBS", "4 in all, not 9"}},
    {"board count lowered", [](const HudsonBase& b) { SetWord(b, "MSGINFO.BBS", 6 + 2 * 6, 0); },
     4, {0, "MSGINFO.BBS", "1 on board 7, not 0"}},
    {"counters zeroed",
     [](const HudsonBase& b) { b.Put("MSGINFO.BBS", InfoBytes(RawInfo{})); }, 4,
     {4, "MSGHDR.BBS", "whole: completed"}},
    {"creation cut short",
     [](const HudsonBase& b) {
       for (const char* f : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                             "MSGTXT.BBS", "ECHOMAIL.BBS"}) {
         b.Put(f, "");
       }
     },
     0, {0, "MSGINFO.BBS", "a creation cut short: completed"}},
    {"uncommitted whole post", PostUncommitted, 5, {5, "MSGHDR.BBS", "completed"}},
    {"header without its entries", CutHeaderLeft, 4, {0, "MSGHDR.BBS", "187 bytes"}},
    {"text of a cut header", CutHeaderLeft, 4, {0, "MSGTXT.BBS", "the text of the header"}},
    {"export entry of a cut header", CutHeaderLeft, 4, {0, "ECHOMAIL.BBS", "its last entry"}},
    {"entries without a header",
     [](const HudsonBase& b) {
       PostUncommitted(b);
       Cut(b, "MSGHDR.BBS", 187);
     },
     4, {0, "MSGIDX.BBS", "3 bytes"}},
    {"part of a header", [](const HudsonBase& b) { Append(b, "MSGHDR.BBS", "\x05"); }, 4,
     {0, "MSGHDR.BBS", "1 byte"}},
    {"text without a header", [](const HudsonBase& b) { Append(b, "MSGTXT.BBS", "\x07partial"); },
     4, {0, "MSGTXT.BBS", "8 bytes at the end that no header claims"}},
    {"export entry of no record",
     [](const HudsonBase& b) { Append(b, "ECHOMAIL.BBS", std::string("\x04\x00", 2)); }, 4,
     {0, "ECHOMAIL.BBS", "its last entry names a header record"}},
    {"half an export entry", [](const HudsonBase& b) { Append(b, "ECHOMAIL.BBS", "\x01"); }, 4,
     {0, "ECHOMAIL.BBS", "half an entry"}},
    {"several at once",
     [](const HudsonBase& b) {
       PostUncommitted(b);
       Append(b, "MSGTXT.BBS", std::string(300, 't'));
       Append(b, "ECHOMAIL.BBS", "\x01");
       SetWord(b, "MSGINFO.BBS", 6 + 2 * 6, 3);
     },
     5, {0, "MSGINFO.BBS", "1 on board 7, not 3"}},
};

bool Matches(const AreaProblem& found, const AreaProblem& expected, const HudsonBase& base) {
  return found.number == expected.number &&
         found.file == base.Spec(4).substr(3) + "\\" + expected.file &&
         found.text.find(expected.text) != std::string::npos;
}

// The steps of a real run as a dry run tells them.
std::vector<AreaProblem> AsDryRun(std::vector<AreaProblem> steps) {
  for (AreaProblem& step : steps) step.text.insert(step.text.rfind(": ") + 2, "would be ");
  return steps;
}

// The records that stay read as they did: header record and text alike.
void ExpectStillSeen(const std::vector<SeenMessage>& before, const HudsonBase& base,
                     size_t records) {
  std::vector<SeenMessage> after = base.SeenBySize();
  ASSERT_EQ(after.size(), records);
  for (size_t r = 0; r < records; ++r) EXPECT_EQ(after[r], before[r]) << "record " << r;
}

TEST(HudsonRepair, EachMendableDamageIsMendedAndWholeMessagesStay) {
  for (const Damage& damage : kMendable) {
    SCOPED_TRACE(damage.name);
    HudsonBase base;
    PostFour(base);
    damage.make(base);
    ASSERT_NE(Listed(Problems(base)), "");
    const FileSnapshot damaged = SnapshotOf(base.BaseDir());
    const std::vector<SeenMessage> seen = base.SeenBySize();

    FaultEnv env(Real());
    Result dry = Repair(base, /*dryRun=*/true, env);
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(SnapshotOf(base.BaseDir()), damaged);
    for (Operation op : {Operation::kWrite, Operation::kTruncate, Operation::kCreate,
                         Operation::kCreateNew, Operation::kDelete}) {
      EXPECT_EQ(env.Calls(op), 0u) << int(op);
    }
    EXPECT_EQ(env.OpenHandles(), 0u);

    Result done = Repair(base, /*dryRun=*/false);
    EXPECT_EQ(done.code, 0);
    bool found = false;
    for (const AreaProblem& step : done.steps) found = found || Matches(step, damage.step, base);
    EXPECT_TRUE(found) << Listed(done.steps);
    EXPECT_EQ(Listed(dry.steps), Listed(AsDryRun(done.steps)));
    EXPECT_EQ(Listed(Problems(base)), "");
    ExpectStillSeen(seen, base, damage.headersAfter);
    Result again = Repair(base, /*dryRun=*/false);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(Listed(again.steps), "");
  }
}

TEST(HudsonRepair, CleanBaseHasNothingToMend) {
  HudsonBase base;
  PostFour(base);
  const FileSnapshot before = SnapshotOf(base.BaseDir());
  for (bool dryRun : {true, false}) {
    FaultEnv env(Real());
    Result r = Repair(base, dryRun, env);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Listed(r.steps), "");
    EXPECT_EQ(env.Calls(Operation::kWrite) + env.Calls(Operation::kTruncate), 0u);
    EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
  }
}

// What no interrupted post leaves: the repair cannot tell what belongs
// together, says why and changes nothing, dry or not.
const Damage kUnsure[] = {
    {"records disagree", [](const HudsonBase& b) { Append(b, "MSGIDX.BBS", std::string(6, 4)); },
     4, {0, "MSGHDR.BBS", "4 headers, 6 index records and 4 recipient records"}},
    {"header of no post",
     [](const HudsonBase& b) {
       RawHeader h;
       h.number = 9;
       h.board = 4;
       Append(b, "MSGHDR.BBS", HeaderBytes(h));
     },
     5, {0, "MSGHDR.BBS", "which no interrupted post leaves"}},
    {"info record short", [](const HudsonBase& b) { Cut(b, "MSGINFO.BBS", 6); }, 4,
     {0, "MSGINFO.BBS", "400 bytes, not 406"}},
    {"a file missing",
     [](const HudsonBase& b) { std::filesystem::remove(b.HostFile("MSGTOIDX.BBS")); }, 4,
     {0, "MSGTOIDX.BBS", "the file is missing"}},
};

TEST(HudsonRepair, UnsureBaseIsLeftAsItIs) {
  for (const Damage& damage : kUnsure) {
    SCOPED_TRACE(damage.name);
    HudsonBase base;
    PostFour(base);
    SetWord(base, "MSGINFO.BBS", 4, 9);  // mendable, but not on its own
    damage.make(base);
    const FileSnapshot before = SnapshotOf(base.BaseDir());
    for (bool dryRun : {true, false}) {
      FaultEnv env(Real());
      Result r = Repair(base, dryRun, env);
      EXPECT_EQ(r.code, msgbase::kRepairUnsure);
      ASSERT_EQ(r.steps.size(), 1u) << Listed(r.steps);
      EXPECT_TRUE(Matches(r.steps[0], damage.step, base)) << Listed(r.steps);
      EXPECT_EQ(env.Calls(Operation::kWrite) + env.Calls(Operation::kTruncate), 0u);
      EXPECT_EQ(env.OpenHandles(), 0u);
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
    }
  }
}

TEST(HudsonRepair, NoBaseCannotBeRepaired) {
  HudsonBase base;
  Result r = Repair(base, /*dryRun=*/false);
  EXPECT_EQ(r.code, platform::kFileNotFound);
  EXPECT_TRUE(r.steps.empty());
  EXPECT_FALSE(base.Has("MSGINFO.BBS"));
}

// The repair goes under the writers' lock: while another program holds
// it, the repair gives up after its tries and changes nothing.
TEST(HudsonRepair, WaitsForTheWritersLockAndGivesUpUnchanged) {
  HudsonBase base;
  PostFour(base);
  PostUncommitted(base);
  const FileSnapshot before = SnapshotOf(base.BaseDir());
  LockHolder holder(base.HostFile("MSGINFO.BBS"), HudsonArea::kLockOffset,
                    HudsonArea::kLockLength);
  ASSERT_TRUE(holder.locked());
  FaultEnv env(Real());
  Result r = Repair(base, /*dryRun=*/false, env);
  EXPECT_EQ(r.code, platform::kLockViolation);
  EXPECT_GT(env.PauseCount(), 0u);
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
}

// The Nth file operation of a repair fails: a failure the repair gives
// leaves only the steps of the groups it finished (a start of the steps
// of an undisturbed repair); one it cannot be sure through changes
// nothing; one it gets past leaves fewer of the same steps. No handle
// stays open, and the next repair mends the base.
TEST(HudsonRepair, FailureAtEveryOperationKeepsOnlyTheStepsDone) {
  HudsonBase original;
  PostFour(original);
  PostUncommitted(original);
  Append(original, "MSGTXT.BBS", std::string(300, 't'));
  Append(original, "ECHOMAIL.BBS", "\x01");
  SetWord(original, "MSGINFO.BBS", 6 + 2 * 6, 3);
  const FileSnapshot damaged = SnapshotOf(original.BaseDir());
  const std::vector<SeenMessage> seen = original.SeenBySize();
  const std::vector<std::string> all = Told(Repair(original, /*dryRun=*/false).steps);
  ASSERT_EQ(all.size(), 4u);
  bool completed = false;
  for (uint64_t n = 1; !completed && n < 400; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " fails");
    HudsonBase base;
    for (const auto& [name, bytes] : damaged) base.Put(name, bytes);
    FaultEnv env(Real());
    env.FailCall(Operation::kAny, n, platform::kDiskWriteError);
    Result r = Repair(base, /*dryRun=*/false, env);
    completed = env.FailedCalls().empty();
    const std::vector<std::string> told = Told(r.steps);
    if (r.code == msgbase::kRepairUnsure) {
      EXPECT_EQ(SnapshotOf(base.BaseDir()), damaged);
    } else if (r.code != 0) {
      ASSERT_LT(told.size(), all.size());
      EXPECT_EQ(told, std::vector<std::string>(all.begin(), all.begin() + told.size()));
    } else {
      for (const std::string& step : told) {
        EXPECT_NE(std::find(all.begin(), all.end(), step), all.end()) << step;
      }
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
    EXPECT_EQ(Repair(base, /*dryRun=*/false).code, 0);
    EXPECT_EQ(Listed(Problems(base)), "");
    ExpectStillSeen(seen, base, 5);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
}

// A repair killed at each of its file operations (a write cut after 0 or
// 7 bytes), then a repair that is not disturbed: the check is clean and
// the records that stay read as they did, as after a repair never killed.
TEST(HudsonRepair, RepairKilledAtEveryOperationIsMendedByTheNext) {
  for (const char* name : {"uncommitted whole post", "header without its entries",
                           "several at once"}) {
    const Damage& start = *std::find_if(std::begin(kMendable), std::end(kMendable),
                                        [&](const Damage& d) { return d.name == std::string(name); });
    HudsonBase original;
    PostFour(original);
    start.make(original);
    const FileSnapshot damaged = SnapshotOf(original.BaseDir());
    const std::vector<SeenMessage> seen = original.SeenBySize();
    bool completed = false;
    for (uint64_t cut = 1; !completed && cut < 400; ++cut) {
      for (uint32_t keep : {0u, 7u}) {
        SCOPED_TRACE(std::string(start.name) + ", cut at " + std::to_string(cut) +
                     " keeping " + std::to_string(keep));
        HudsonBase base;
        for (const auto& [name, bytes] : damaged) base.Put(name, bytes);
        const int exit = ExitCodeInChild([&] {
          FaultEnv env(Real());
          env.DieAt(Operation::kAny, cut, keep);
          return Repair(base, /*dryRun=*/false, env).code;
        });
        completed = exit != FaultEnv::kDiedExitCode;
        if (completed) {
          EXPECT_EQ(exit, 0);
        }
        EXPECT_EQ(Repair(base, /*dryRun=*/false).code, 0);
        EXPECT_EQ(Listed(Problems(base)), "");
        ExpectStillSeen(seen, base, start.headersAfter);
        if (completed || HasFailure()) break;
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
}  // namespace qv::test::hudson
