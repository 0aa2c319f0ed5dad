// The repair: a table of damaged bases it mends (then the walk finds them
// clean, every message that read whole reads the same, a dry run said the
// same and wrote nothing, a second repair finds nothing), bases it cannot
// be sure of (untouched), clean ones, posts killed at every step, and the
// repair itself killed at every file operation.
#include <gtest/gtest.h>

#include <functional>

#include "tests/msgbase/jam/jam_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"

namespace qv::test::jam {
namespace {

using msgbase::AreaProblem;
using msgbase::JamArea;
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

struct Repaired {
  uint16_t code = 0;
  std::vector<AreaProblem> steps;
};

Repaired Repair(const JamBase& base, bool dryRun = false) {
  FaultEnv env(Real());
  Repaired result;
  {
    JamArea area(env);
    area.SetAreaPath(base.Path());
    result.code = area.RepairArea(dryRun, &result.steps);
    EXPECT_EQ(env.OpenHandles(), 0u);
  }
  EXPECT_TRUE(OtherProcessCanLock(base.Path()));
  return result;
}

std::vector<AreaProblem> Problems(const JamBase& base) {
  JamArea area(Real());
  area.SetAreaPath(base.Path());
  std::vector<AreaProblem> problems;
  int32_t messages = 0;
  EXPECT_EQ(area.CheckArea(&problems, &messages), 0);
  return problems;
}

FileSnapshot Files(const JamBase& base) { return SnapshotOf(base.dir().path().string()); }

void CopyBase(const JamBase& from, const JamBase& to) {
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
    to.Put(extension, from.Bytes(extension));
  }
}

// The messages a reader finds, read from a copy: opening the base itself
// would let the writer's recovery change it.
std::vector<ReadMessage> Messages(const JamBase& base) {
  JamBase copy;
  CopyBase(base, copy);
  return ReadArea(Real(), AreaFormat::kJam, copy.Path());
}

// Every message of `before` reads the same in `after`.
void ExpectKept(const std::vector<ReadMessage>& before, const std::vector<ReadMessage>& after) {
  for (const ReadMessage& m : before) {
    bool found = false;
    for (const ReadMessage& n : after) found = found || n == m;
    EXPECT_TRUE(found) << "message " << m.number << " lost or changed";
  }
}

constexpr size_t kNumberAt = 48, kTextOffsetAt = 60;

void ExpectSteps(const JamBase& base, const std::vector<AreaProblem>& steps,
                 const std::vector<Expected>& expected) {
  ASSERT_EQ(steps.size(), expected.size()) << Lines(steps);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(steps[i].number, expected[i].number) << Lines(steps);
    EXPECT_EQ(steps[i].file, base.Path() + expected[i].extension);
    EXPECT_NE(steps[i].text.find(expected[i].word), std::string::npos) << steps[i].text;
  }
}

// Five messages; the damages below are made to it.
struct Model {
  JamBase base;
  Layout layout;
  Model() {
    Post(base, 5);
    layout = {base.Bytes(".JHR"), base.Index()};
  }
};

std::vector<Damage> Mendable() {
  return {
      {"active count", [](auto& b, auto&) { Change32(b, ".JHR", 12, 9); },
       {{0, ".JHR", "counted 9 messages: recounted, 5"}}},
      {"index record cut", [](auto& b, auto&) { CutBy(b, ".JDX", 3); },
       {{4, ".JDX", "ended in 5 bytes of a record: a post cut short behind message 4: cut"},
        {5, ".JDX", "rebuilt"}}},
      {"index cut by three records", [](auto& b, auto&) { CutBy(b, ".JDX", 24); },
       {{3, ".JDX", "rebuilt"}, {4, ".JDX", "rebuilt"}, {5, ".JDX", "rebuilt"}}},
      {"index gone", [](auto& b, auto&) { b.Put(".JDX", ""); },
       {{1, ".JDX", "rebuilt"}, {2, ".JDX", "rebuilt"}, {3, ".JDX", "rebuilt"},
        {4, ".JDX", "rebuilt"}, {5, ".JDX", "rebuilt"}}},
      {"part of a fixed part behind the last header",
       [](auto& b, auto& l) { b.Put(".JHR", l.jhr + l.jhr.substr(l.HeaderOffset(5), 40)); },
       {{5, ".JHR", "behind message 5 left 40 bytes of a header: cut"}}},
      {"a header without its subfields behind the last one",
       [](auto& b, auto& l) {
         std::string next = l.jhr.substr(l.HeaderOffset(5));
         PutLe32(next, kNumberAt, 6);
         b.Put(".JHR", l.jhr + next.substr(0, next.size() - 5));
       },
       {{5, ".JHR", "without all its subfields: cut"}}},
      {"a deleted message behind a cut index, counted as live",
       [](auto& b, auto& l) {
         std::string jhr = l.jhr;
         PutLe32(jhr, l.HeaderOffset(5) + 52, Le32(jhr, l.HeaderOffset(5) + 52) | 0x80000000u);
         b.Put(".JHR", jhr);
         CutBy(b, ".JDX", 8);
       },
       {{0, ".JHR", "counted 5 messages: recounted, 4"}, {5, ".JDX", "rebuilt"}}},
      {"everything at once",
       [](auto& b, auto& l) {
         std::string jhr = l.jhr + l.jhr.substr(l.HeaderOffset(5), 30);
         PutLe32(jhr, 12, 9);
         b.Put(".JHR", jhr);
         CutBy(b, ".JDX", 19);
       },
       {{2, ".JDX", "ended in 5 bytes of a record"},
        {5, ".JHR", "left 30 bytes of a header: cut"},
        {0, ".JHR", "counted 9 messages: recounted, 5"},
        {3, ".JDX", "rebuilt"}, {4, ".JDX", "rebuilt"}, {5, ".JDX", "rebuilt"}}},
  };
}

TEST(JamRepair, EachMendableDamageIsMended) {
  const Model model;
  const std::vector<ReadMessage> whole = Messages(model.base);
  ASSERT_EQ(whole.size(), 5u);
  for (const Damage& damage : Mendable()) {
    SCOPED_TRACE(damage.name);
    JamBase base;
    CopyBase(model.base, base);
    damage.apply(base, model.layout);
    const std::vector<ReadMessage> before = Messages(base);
    EXPECT_FALSE(Problems(base).empty());

    const FileSnapshot damaged = Files(base);
    const Repaired dry = Repair(base, true);
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(Files(base), damaged);
    ExpectSteps(base, dry.steps, damage.expected);

    const Repaired done = Repair(base);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.steps, dry.steps);
    EXPECT_EQ(Lines(Problems(base)), "");
    ExpectKept(before, Messages(base));
    EXPECT_EQ(Repair(base).steps.size(), 0u);
  }
}

std::vector<Damage> Unsure() {
  return {
      {"base signature", [](auto& b, auto&) { Change32(b, ".JHR", 0, 0x12345678); },
       {{0, ".JHR", "signature"}}},
      {"header file cut in the last fixed part",
       [](auto& b, auto& l) { b.Put(".JHR", l.jhr.substr(0, l.HeaderOffset(5) + 40)); },
       {{0, ".JHR", "is not whole: where the last post ends cannot be told"}}},
      {"index into the base header", [](auto& b, auto&) { Change32(b, ".JDX", 8 + 4, 500); },
       {{2, ".JDX", "into the base header"}}},
      {"an unindexed header with damaged subfields",
       [](auto& b, auto& l) {
         Change32(b, ".JHR", l.HeaderOffset(5) + 76 + 4, 60000);
         CutBy(b, ".JDX", 8);
       },
       {{5, ".JHR", "subfields are damaged"}}},
      {"an unindexed header whose text is cut",
       [](auto& b, auto&) {
         CutBy(b, ".JDT", 2);
         CutBy(b, ".JDX", 8);
       },
       {{5, ".JDT", "runs past the end of the text file"}}},
      {"a copy of the last header behind it, as the next number",
       [](auto& b, auto& l) {
         std::string next = l.jhr.substr(l.HeaderOffset(5));
         PutLe32(next, kNumberAt, 6);
         b.Put(".JHR", l.jhr + next);
       },
       {{6, ".JDT", "inside the text of the message before it"}}},
      {"a rebuilt text behind the text of the one before",
       [](auto& b, auto& l) {
         Change32(b, ".JHR", l.HeaderOffset(5) + kTextOffsetAt,
                  Le32(l.jhr, l.HeaderOffset(4) + kTextOffsetAt));
         CutBy(b, ".JDX", 16);
       },
       {{5, ".JDT", "inside the text"}}},
  };
}

// Each with a wrong count on top, which the repair could mend alone: it
// changes nothing at all.
TEST(JamRepair, UnsureBasesAreLeftAsTheyAre) {
  const Model model;
  for (const Damage& damage : Unsure()) {
    SCOPED_TRACE(damage.name);
    JamBase base;
    CopyBase(model.base, base);
    damage.apply(base, model.layout);
    Change32(base, ".JHR", 12, 7);
    const FileSnapshot damaged = Files(base);
    for (bool dryRun : {true, false}) {
      const Repaired result = Repair(base, dryRun);
      EXPECT_EQ(result.code, msgbase::kRepairUnsure);
      EXPECT_EQ(Files(base), damaged);
      ExpectSteps(base, result.steps, damage.expected);
    }
  }
}

// Clean bases, and damage no repair mends (the walk still reports it):
// nothing to mend, nothing written.
TEST(JamRepair, NothingToMend) {
  JamBase other("other");
  JamBase posted("posted");
  Model model;
  JamBase renumbered;
  CopyBase(model.base, renumbered);
  Change32(renumbered, ".JHR", model.layout.HeaderOffset(2) + kNumberAt, 7);
  for (const JamBase* base : {&other, &posted, &model.base, &renumbered}) {
    const FileSnapshot before = Files(*base);
    for (bool dryRun : {true, false}) {
      const Repaired result = Repair(*base, dryRun);
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(Lines(result.steps), "");
      EXPECT_EQ(Files(*base), before);
    }
  }
  EXPECT_NE(Lines(Problems(renumbered)).find("carries number 7"), std::string::npos);
}

TEST(JamRepair, BaseItCannotUse) {
  JamBase shortHeader("posted");
  shortHeader.Put(".JHR", std::string(1023, '\0'));
  JamArea area(Real());
  area.SetAreaPath(shortHeader.Path());
  std::vector<AreaProblem> steps;
  EXPECT_EQ(area.RepairArea(false, &steps), platform::kReadPastEnd);
  EXPECT_EQ(area.LastFileFailure().name, shortHeader.Path() + ".JHR");
  EXPECT_EQ(shortHeader.Bytes(".JHR"), std::string(1023, '\0'));

  // Another writer holding the lock throughout: the repair gives up with
  // 33 and writes nothing.
  JamBase held("other");
  const FileSnapshot before = Files(held);
  LockHolder holder(held.Path() + ".JHR", 0, 1);
  ASSERT_TRUE(holder.locked());
  FaultEnv env(Real());
  JamArea locked(env);
  locked.SetAreaPath(held.Path());
  EXPECT_EQ(locked.RepairArea(false, &steps), platform::kLockViolation);
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(Files(held), before);
}

// A post killed at each of its file operations, then a repair: clean, the
// messages held before read the same, and a post whose header and text
// were written whole is back as the message it was.
TEST(JamRepair, KilledPostsAreMended) {
  constexpr int kHeld = 3;
  JamBase model;
  Post(model, kHeld);
  const std::vector<ReadMessage> held = Messages(model);
  bool completed = false;
  for (uint64_t cut = 1; !completed && cut < 200; ++cut) {
    for (uint32_t keep : {0u, 3u}) {
      SCOPED_TRACE("killed at operation " + std::to_string(cut) + " keeping " +
                   std::to_string(keep));
      JamBase base;
      CopyBase(model, base);
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, cut, keep);
        return PostOnce(env, AreaFormat::kJam, base.Path(), Numbered(kHeld + 1));
      });
      completed = exit != FaultEnv::kDiedExitCode;
      EXPECT_EQ(Repair(base).code, 0);
      EXPECT_EQ(Lines(Problems(base)), "");
      const std::vector<ReadMessage> after = Messages(base);
      ExpectKept(held, after);
      ASSERT_LE(after.size(), size_t(kHeld + 1));
      if (after.size() == kHeld + 1) {
        EXPECT_EQ(BodyLinesOf(after.back().text), Numbered(kHeld + 1).lines);
      }
      if (completed || HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed);
}

// The repair of the base with every mendable damage at once, killed at
// each of its file operations: a second repair mends the rest, the walk
// is then clean, and all five messages read as before the damage.
TEST(JamRepair, KilledRepairsAreMendedByTheNext) {
  const Model model;
  const std::vector<ReadMessage> whole = Messages(model.base);
  const Damage all = Mendable().back();
  bool completed = false;
  for (uint64_t cut = 1; !completed && cut < 400; ++cut) {
    for (uint32_t keep : {0u, 3u}) {
      SCOPED_TRACE("killed at operation " + std::to_string(cut) + " keeping " +
                   std::to_string(keep));
      JamBase base;
      CopyBase(model.base, base);
      all.apply(base, model.layout);
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, cut, keep);
        JamArea area(env);
        area.SetAreaPath(base.Path());
        std::vector<AreaProblem> steps;
        return int(area.RepairArea(false, &steps));
      });
      completed = exit != FaultEnv::kDiedExitCode;
      if (completed) {
        EXPECT_EQ(exit, 0);
      }
      EXPECT_EQ(Repair(base).code, 0);
      EXPECT_EQ(Lines(Problems(base)), "");
      EXPECT_EQ(Messages(base), whole);
      if (completed || HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace qv::test::jam
