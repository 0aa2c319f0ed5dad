// The repair of a Squish base: each damage it can be sure of is mended
// (the walk is then clean, the whole messages read the same, a dry run
// says the same steps and writes nothing), a clean base is left as it is,
// damage it cannot be sure of changes nothing, a held lock stops it, and
// a repair killed at any file operation leaves a base the next repair
// mends.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>

#include "msgbase/squish/squish_area.h"
#include "tests/msgbase/squish/squish_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::test::squish {
namespace {

using msgbase::AreaProblem;
using msgbase::SquishArea;

struct RepairResult {
  uint16_t code = 0;
  std::vector<AreaProblem> steps;
};

RepairResult Repair(const SquishBase& base, bool dryRun, platform::Env& env = Real()) {
  SquishArea area(env);
  area.SetAreaPath(base.Path());
  RepairResult result;
  result.code = area.RepairArea(dryRun, &result.steps);
  return result;
}

// The fixture "read" (another program's messages, which keep their
// numbers only in the index), or three messages posted here, one of them
// into the frame of a deleted one (their headers hold their numbers).
void MakeBase(const SquishBase& base, const std::string& name) {
  if (name == "read") {
    base.CopyFixture("read");
    return;
  }
  ASSERT_EQ(base.Create(), 0);
  for (size_t length : {300, 40, 60}) {
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(length)), 0);
  }
  Delete(base, 1);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(20)), 0);
}

struct Fixture {
  RawBase raw;
  uint32_t Frame(size_t place) const { return raw.index[place].frameOffset; }
};

using Damage = std::function<void(const Fixture&, std::string& sqd, std::string& sqi)>;

// The files of a clean base, damaged, in another base; its base header
// keeps the clean base's name.
void PutDamaged(const SquishBase& base, const RawBase& clean, const Damage& damage) {
  std::string sqd = clean.sqd;
  std::string sqi = clean.sqi;
  damage(Fixture{clean}, sqd, sqi);
  base.Put(".sqd", sqd);
  base.Put(".sqi", sqi);
}

RawBase CleanBase(const std::string& name) {
  SquishBase base;
  MakeBase(base, name);
  return ReadRaw(base);
}

struct Mendable {
  const char* what;
  const char* base;
  Damage damage;
  const char* step;  // words of one of its steps
  // The repaired base is the base as it was; else it holds its first
  // `messages` messages, reading as before.
  bool restored;
  size_t messages;
};

const Mendable kMendable[] = {
    {"the count above the index", "read",
     [](const Fixture&, std::string& sqd, std::string&) { PutLe32(sqd, 4, 4); },
     "message count recounted: 3", true, 3},
    {"the count at zero", "read",
     [](const Fixture&, std::string& sqd, std::string&) { PutLe32(sqd, 4, 0); },
     "message count recounted: 3", true, 3},
    {"a wrong index hash", "read",
     [](const Fixture&, std::string&, std::string& sqi) { PutLe32(sqi, 8, 1234); },
     "the index rebuilt from the message chain: 3 messages", true, 3},
    {"the next number behind the index", "read",
     [](const Fixture&, std::string& sqd, std::string&) { PutLe32(sqd, 20, 5); },
     "next number raised to 6", true, 3},
    {"a partial index record behind the last", "read",
     [](const Fixture&, std::string&, std::string& sqi) { sqi += std::string(7, '\0'); },
     "the partial record at the end of the index cut off", true, 3},
    {"a partial index record behind a damaged one", "read",
     [](const Fixture&, std::string&, std::string& sqi) {
       sqi += std::string(12, '\xff') + std::string(5, '\0');
     },
     "the partial record at the end of the index cut off", false, 3},
    {"the index out of order", "posted",
     [](const Fixture&, std::string&, std::string& sqi) { PutLe32(sqi, 16, 1); },
     "the index rebuilt", true, 3},
    {"an index record out of the data", "posted",
     [](const Fixture&, std::string&, std::string& sqi) { PutLe32(sqi, 12, 90000); },
     "the index rebuilt", true, 3},
    {"an index record naming a free frame", "posted",
     [](const Fixture& f, std::string&, std::string& sqi) { PutLe32(sqi, 12, f.raw.firstFree); },
     "the index rebuilt", true, 3},
    {"an index record naming no frame", "posted",
     [](const Fixture& f, std::string&, std::string& sqi) { PutLe32(sqi, 24, f.Frame(2) + 4); },
     "the index rebuilt", true, 3},
    // What a post killed while writing the base header leaves.
    {"the header's last frame one behind", "read",
     [](const Fixture& f, std::string& sqd, std::string&) { PutLe32(sqd, 108, f.Frame(1)); },
     "the header completed", true, 3},
};

TEST(SquishRepair, MendsEachDamageItIsSureOf) {
  for (const Mendable& c : kMendable) {
    SCOPED_TRACE(c.what);
    const RawBase fixture = CleanBase(c.base);
    const std::vector<std::string> texts = Texts(fixture);
    SquishBase base;
    PutDamaged(base, fixture, c.damage);
    const std::string damaged = Files(base);
    const RepairResult dry = Repair(base, true);
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(Files(base), damaged);

    const RepairResult done = Repair(base, false);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(Lines(done.steps), Lines(dry.steps));
    EXPECT_NE(Lines(done.steps).find(c.step), std::string::npos) << Lines(done.steps);
    const CheckResult after = Check(base);
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(Lines(after.problems), "");
    const RawBase raw = ReadRaw(base);
    EXPECT_EQ(CheckBase(raw), "");
    if (c.restored) {
      EXPECT_EQ(Describe(raw), Describe(fixture));
    }
    EXPECT_EQ(Texts(raw), std::vector<std::string>(texts.begin(), texts.begin() + c.messages));

    const std::string repaired = Files(base);
    const RepairResult again = Repair(base, false);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(Lines(again.steps), "");
    EXPECT_EQ(Files(base), repaired);
  }
}

TEST(SquishRepair, LeavesACleanBaseAsItIs) {
  for (const char* name : {"read", "deleted", "purged", "long_header", ""}) {
    SCOPED_TRACE(name);
    SquishBase base;
    if (*name != '\0') {
      base.CopyFixture(name);
    } else {
      ASSERT_EQ(base.Create(), 0);
    }
    const std::string before = Files(base);
    for (bool dryRun : {true, false}) {
      FaultEnv env(Real());
      const RepairResult result = Repair(base, dryRun, env);
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(Lines(result.steps), "");
      EXPECT_EQ(env.Calls(Operation::kWrite), 0u);
      EXPECT_EQ(env.OpenHandles(), 0u);
      EXPECT_EQ(Files(base), before);
    }
  }
}

// Damage the repair cannot be sure of: the steps say why, and nothing is
// written, with or without a dry run.
TEST(SquishRepair, ChangesNothingItCannotBeSureOf) {
  struct Unsure {
    const char* what;
    std::function<void(const SquishBase&)> make;
    const char* word;
  };
  const auto damaged = [](Damage damage) {
    return [damage](const SquishBase& base) { PutDamaged(base, CleanBase("read"), damage); };
  };
  const Unsure cases[] = {
      {"a frame id damaged",
       damaged([](const Fixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, f.Frame(1), 0x12345678);
       }),
       "no frame"},
      {"a text longer than its frame",
       damaged([](const Fixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, f.Frame(0) + 16, Le32(sqd, f.Frame(0) + 12) + 1);
       }),
       "runs past the end of its frame"},
      {"two records naming one frame",
       damaged([](const Fixture& f, std::string&, std::string& sqi) {
         PutLe32(sqi, 24, f.Frame(1));
       }),
       "overlaps"},
      {"the header's last frame wrong",
       damaged([](const Fixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, 108, f.Frame(0));
       }),
       "does not end at the base header's last message frame"},
      // The index counts message 5, which the chain no longer reaches: a
      // rebuilt index would drop it.
      {"the chain cut before the last message",
       damaged([](const Fixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, f.Frame(1) + 4, 0);
         PutLe32(sqd, 108, f.Frame(1));
       }),
       "outside the message chain"},
      // Another program's messages: only the index numbers them.
      {"the index out of order",
       damaged([](const Fixture&, std::string&, std::string& sqi) { PutLe32(sqi, 16, 1); }),
       "does not follow"},
      // Just as a post killed while writing its index record leaves it,
      // but for the count.
      {"the last record cut short",
       damaged([](const Fixture&, std::string&, std::string& sqi) { sqi.resize(sqi.size() - 5); }),
       "the index holds 2"},
      // Not what a killed post leaves: its base header would still name
      // the frame before.
      {"the count below the index",
       damaged([](const Fixture&, std::string& sqd, std::string&) { PutLe32(sqd, 4, 2); }),
       "last message frame"},
      {"a post cut short beside a wrong index hash",
       damaged([](const Fixture&, std::string& sqd, std::string& sqi) {
         PutLe32(sqd, 4, 2);
         PutLe32(sqi, 8, 1234);
       }),
       "index hash"},
      {"the end of the data past the file",
       damaged([](const Fixture&, std::string& sqd, std::string&) {
         PutLe32(sqd, 120, static_cast<uint32_t>(sqd.size()) + 10);
       }),
       "past the end of the file"},
      {"a free chain that loops", [](const SquishBase& b) { b.CopyFixture("free_loop"); },
       "links back"},
  };
  for (const Unsure& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase base;
    ASSERT_NO_FATAL_FAILURE(c.make(base));
    const std::string before = Files(base);
    for (bool dryRun : {true, false}) {
      FaultEnv env(Real());
      const RepairResult result = Repair(base, dryRun, env);
      EXPECT_EQ(result.code, msgbase::kRepairUnsure);
      EXPECT_NE(Lines(result.steps).find(c.word), std::string::npos) << Lines(result.steps);
      EXPECT_EQ(env.Calls(Operation::kWrite), 0u);
      EXPECT_EQ(Files(base), before);
    }
  }
}

TEST(SquishRepair, AHeldWriteLockStopsIt) {
  SquishBase base;
  PutDamaged(base, CleanBase(kMendable[2].base), kMendable[2].damage);
  const std::string before = Files(base);
  LockHolder holder(base.Path() + ".sqd", 0, 1);
  ASSERT_TRUE(holder.locked());
  FaultEnv env(Real());
  const RepairResult result = Repair(base, false, env);
  EXPECT_EQ(result.code, platform::kAccessDenied);
  EXPECT_EQ(Lines(result.steps), "");
  EXPECT_EQ(Files(base), before);
  EXPECT_EQ(env.OpenHandles(), 0u);
}

// Kills the repair of the base at every file operation; after each, a
// second repair mends it: the walk is clean and the messages read as after
// a repair that was not killed. A write killed keeps `keeps` bytes (0:
// none, as a kill at the seek before it leaves the base, too).
void ExpectEveryKilledRepairMended(const std::function<void(const SquishBase&)>& make,
                                   std::initializer_list<uint32_t> keeps = {0, 7}) {
  SquishBase reference;
  make(reference);
  ASSERT_EQ(Repair(reference, false).code, 0);
  const std::vector<std::string> texts = Texts(ReadRaw(reference));
  bool completed = false;
  for (uint64_t cut = 1; !completed && !testing::Test::HasFailure(); ++cut) {
    for (uint32_t keep : keeps) {
      SCOPED_TRACE("the repair killed at operation " + std::to_string(cut) + " keeping " +
                   std::to_string(keep) + " bytes");
      SquishBase base;
      make(base);
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, cut, keep);
        return Repair(base, false, env).code == 0 ? 0 : 1;
      });
      completed = exit != FaultEnv::kDiedExitCode;
      EXPECT_TRUE(completed || exit == FaultEnv::kDiedExitCode) << exit;
      EXPECT_EQ(Repair(base, false).code, 0);
      const CheckResult after = Check(base);
      EXPECT_EQ(Lines(after.problems), "");
      EXPECT_EQ(after.messages, static_cast<int32_t>(texts.size()));
      EXPECT_EQ(Texts(ReadRaw(base)), texts);
      if (completed || testing::Test::HasFailure()) break;
    }
  }
}

TEST(SquishRepair, KilledAtEveryOperationTheNextRepairMendsIt) {
  for (const Mendable& c : kMendable) {
    SCOPED_TRACE(c.what);
    const RawBase clean = CleanBase(c.base);
    ExpectEveryKilledRepairMended(
        [&](const SquishBase& base) { PutDamaged(base, clean, c.damage); });
  }
}

// The states a post killed at each of its operations leaves (a frame
// taken out of the free chain half linked among them), each repaired with
// the repair killed at each of its operations; no message a reader sees
// whole before the repair is lost. Each state is repaired once.
TEST(SquishRepair, MendsWhatAKilledPostLeftEvenWhenKilledItself) {
  for (const char* fixture : {"read", "deleted"}) {
    std::set<std::string> states;
    bool completed = false;
    for (uint64_t cut = 1; !completed && !HasFailure(); ++cut) {
      SCOPED_TRACE(std::string(fixture) + ", the post killed at operation " +
                   std::to_string(cut));
      const auto make = [&](const SquishBase& base) {
        base.CopyFixture(fixture);
        const int exit = ExitCodeInChild([&] {
          FaultEnv env(Real());
          env.DieAt(Operation::kAny, cut, 7);
          return PostOnce(env, AreaFormat::kSquish, base.Path(), OfLength(20)) == 0 ? 0 : 1;
        });
        completed = exit != FaultEnv::kDiedExitCode;
      };
      SquishBase killed;
      make(killed);
      // A kill between two writes leaves a state already met.
      if (!states.insert(Files(killed)).second) continue;
      const std::vector<std::string> whole = Texts(ReadRaw(killed));
      ASSERT_EQ(Repair(killed, false).code, 0);
      EXPECT_EQ(Lines(Check(killed).problems), "");
      EXPECT_EQ(Texts(ReadRaw(killed)), whole);
      ExpectEveryKilledRepairMended(make, {7});
    }
  }
}

}  // namespace
}  // namespace qv::test::squish
