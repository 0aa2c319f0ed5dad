// The consistency walk: clean bases, a table of damaged ones, posts killed
// at every step, a base it cannot read, and that it only reads (no write,
// no lock, not even beside a writer holding the lock).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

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

// The walk's result, and what it did: it must not write, lock, pause or
// leave a handle open.
struct Checked {
  uint16_t code = 0;
  std::vector<AreaProblem> problems;
  int32_t messages = -1;
};

Checked Check(const JamBase& base) {
  const FileSnapshot before = SnapshotOf(base.dir().path().string());
  FaultEnv env(Real());
  Checked result;
  {
    JamArea area(env);
    area.SetAreaPath(base.Path());
    result.code = area.CheckArea(&result.problems, &result.messages);
    EXPECT_EQ(env.OpenHandles(), 0u);
  }
  for (Operation op : {Operation::kWrite, Operation::kTruncate, Operation::kCreate,
                       Operation::kLock, Operation::kUnlock}) {
    EXPECT_EQ(env.Calls(op), 0u) << int(op);
  }
  EXPECT_EQ(env.PauseCount(), 0u);
  EXPECT_EQ(SnapshotOf(base.dir().path().string()), before);
  return result;
}

TEST(JamCheck, CleanBases) {
  struct Case {
    const char* fixture;
    int32_t messages;
  };
  for (const Case& c : {Case{"other", 5}, Case{"posted", 1}}) {
    SCOPED_TRACE(c.fixture);
    JamBase base(c.fixture);
    Checked result = Check(base);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Lines(result.problems), "");
    EXPECT_EQ(result.messages, c.messages);
  }
  JamBase posted;
  Post(posted, 4);
  Checked result = Check(posted);
  EXPECT_EQ(Lines(result.problems), "");
  EXPECT_EQ(result.messages, 4);
  // A deleted message is no problem and is not counted.
  JamArea area(Real());
  area.SetAreaPath(posted.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.SetPosition(2);
  area.DeleteMessage();
  ASSERT_EQ(area.LastError(), 0);
  ASSERT_EQ(area.CloseArea(), 0);
  result = Check(posted);
  EXPECT_EQ(Lines(result.problems), "");
  EXPECT_EQ(result.messages, 3);
}

// Message header fields.
constexpr size_t kSubfieldLengthAt = 8, kNumberAt = 48, kTextOffsetAt = 60;
const Expected kCount{0, ".JHR", "counts 3 messages; the walk finds 2"};

std::vector<Damage> Damages() {
  return {
      {"base signature", [](auto& b, auto&) { Change32(b, ".JHR", 0, 0x12345678); },
       {{0, ".JHR", "signature"}}},
      {"active count", [](auto& b, auto&) { Change32(b, ".JHR", 12, 9); },
       {{0, ".JHR", "counts 9 messages; the walk finds 3"}}},
      {"index record cut", [](auto& b, auto&) { CutBy(b, ".JDX", 3); },
       {kCount,
        {2, ".JDX", "5 bytes of a record: a post cut short behind message 2"},
        {3, ".JHR", "no index record"}}},
      {"index into the base header",
       [](auto& b, auto&) { Change32(b, ".JDX", 8 + 4, 500); },
       {kCount, {2, ".JDX", "into the base header"}}},
      {"index past the header file",
       [](auto& b, auto& l) { Change32(b, ".JDX", 8 + 4, uint32_t(l.jhr.size() + 10)); },
       {kCount, {2, ".JHR", "past the end of the header file"}}},
      {"header file cut in a fixed part",
       [](auto& b, auto& l) { b.Put(".JHR", l.jhr.substr(0, l.HeaderOffset(3) + 40)); },
       {kCount, {3, ".JHR", "cut short by the end"}}},
      {"header file cut in subfields",
       [](auto& b, auto& l) { b.Put(".JHR", l.jhr.substr(0, l.HeaderOffset(3) + 80)); },
       {kCount, {3, ".JHR", "subfields (offset"}}},
      {"no header there",
       [](auto& b, auto& l) { Change32(b, ".JHR", l.HeaderOffset(2), 0); },
       {kCount, {2, ".JHR", "no message header"}}},
      {"number in the header",
       [](auto& b, auto& l) { Change32(b, ".JHR", l.HeaderOffset(2) + kNumberAt, 7); },
       {{2, ".JHR", "carries number 7"}}},
      {"first subfield too long",
       [](auto& b, auto& l) { Change32(b, ".JHR", l.HeaderOffset(2) + 76 + 4, 60000); },
       {{2, ".JHR", "damaged at byte 0"}}},
      {"index checksum", [](auto& b, auto&) { Change32(b, ".JDX", 8, 0x1234); },
       {{2, ".JDX", "search for the recipient misses it"}}},
      {"text file cut", [](auto& b, auto&) { CutBy(b, ".JDT", 2); },
       {{3, ".JDT", "runs past the end of the text file"}}},
      {"texts overlap",
       [](auto& b, auto& l) {
         const uint32_t second = Le32(l.jhr, l.HeaderOffset(2) + kTextOffsetAt);
         Change32(b, ".JHR", l.HeaderOffset(3) + kTextOffsetAt, second + 1);
       },
       {{3, ".JDT", "overlaps message 2's"}}},
      {"part of a fixed part behind the last header",
       [](auto& b, auto& l) { b.Put(".JHR", l.jhr + l.jhr.substr(l.HeaderOffset(3), 40)); },
       {{3, ".JHR", "post cut short behind message 3 left 40 bytes"}}},
      {"a header without its subfields behind the last one",
       [](auto& b, auto& l) {
         std::string next = l.jhr.substr(l.HeaderOffset(3));
         PutLe32(next, kNumberAt, 4);
         b.Put(".JHR", l.jhr + next.substr(0, next.size() - 5));
       },
       {{3, ".JHR", "without all its subfields: the next writer cuts it"}}},
      {"a whole header behind the last one, counted",
       [](auto& b, auto& l) {
         std::string next = l.jhr.substr(l.HeaderOffset(3));
         PutLe32(next, kNumberAt, 4);
         std::string jhr = l.jhr + next;
         PutLe32(jhr, 12, 4);
         b.Put(".JHR", jhr);
       },
       {{0, ".JHR", "counts 4 messages; the walk finds 3"}, {4, ".JHR", "no index record"}}},
      {"last-read record cut", [](auto& b, auto&) { b.Put(".JLR", std::string(21, 'x')); },
       {{0, ".JLR", "ends in 5 bytes of a record"}}},
  };
}

TEST(JamCheck, EachDamageIsFound) {
  JamBase model;
  Post(model, 3);
  const Layout layout{model.Bytes(".JHR"), model.Index()};
  ASSERT_EQ(layout.index.size(), 3u);
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    JamBase base;
    for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
      base.Put(extension, model.Bytes(extension));
    }
    damage.apply(base, layout);
    Checked result = Check(base);
    EXPECT_EQ(result.code, 0);
    ASSERT_EQ(result.problems.size(), damage.expected.size()) << Lines(result.problems);
    for (size_t i = 0; i < damage.expected.size(); ++i) {
      const Expected& e = damage.expected[i];
      const AreaProblem& p = result.problems[i];
      EXPECT_EQ(p.number, e.number) << Lines(result.problems);
      EXPECT_EQ(p.file, base.Path() + e.extension);
      EXPECT_NE(p.text.find(e.word), std::string::npos) << p.text;
    }
  }
}

// Every prefix of each file is found: a .JHR shorter than the base header
// cannot be read (100); any other cut leaves a problem to report.
TEST(JamCheck, EveryPrefixIsFound) {
  JamBase model;
  Post(model, 3);
  for (const char* extension : {".JHR", ".JDX", ".JDT"}) {
    const std::string whole = model.Bytes(extension);
    for (size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(std::string(extension) + " of " + std::to_string(length) + " bytes");
      model.Put(extension, whole.substr(0, length));
      Checked result = Check(model);
      const bool unreadable = std::string(extension) == ".JHR" && length < 1024;
      EXPECT_EQ(result.code, unreadable ? platform::kReadPastEnd : 0);
      if (!unreadable) {
        EXPECT_FALSE(result.problems.empty());
      }
      if (HasFailure()) break;
    }
    model.Put(extension, whole);
  }
  EXPECT_EQ(Lines(Check(model).problems), "");
}

// Any byte of the index and of the message headers changed: the walk ends,
// reads only, and never reports a problem of a number the index lacks.
TEST(JamCheck, EveryChangedByteEnds) {
  JamBase model;
  Post(model, 3);
  for (const char* extension : {".JHR", ".JDX"}) {
    const std::string whole = model.Bytes(extension);
    for (size_t at = std::string(extension) == ".JHR" ? 1024 : 0; at < whole.size(); ++at) {
      SCOPED_TRACE(std::string(extension) + " byte " + std::to_string(at));
      std::string damaged = whole;
      damaged[at] = char(~damaged[at]);
      model.Put(extension, damaged);
      Checked result = Check(model);
      EXPECT_EQ(result.code, 0);
      for (const AreaProblem& p : result.problems) EXPECT_LE(p.number, 4) << p.text;
      if (HasFailure()) break;
    }
    model.Put(extension, whole);
  }
}

// A post killed at each of its file operations: the walk reports only what
// the killed post left (never a message that reads whole), and after the
// next writer's post the base is clean.
TEST(JamCheck, KilledPostsAndTheNextWriter) {
  constexpr int kHeld = 3;
  JamBase model;
  Post(model, kHeld);
  bool completed = false;
  for (uint64_t cut = 1; !completed && cut < 200; ++cut) {
    for (uint32_t keep : {0u, 3u}) {
      SCOPED_TRACE("killed at operation " + std::to_string(cut) + " keeping " +
                   std::to_string(keep));
      JamBase base;
      for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
        base.Put(extension, model.Bytes(extension));
      }
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, cut, keep);
        return PostOnce(env, AreaFormat::kJam, base.Path(), Numbered(kHeld + 1));
      });
      completed = exit != FaultEnv::kDiedExitCode;
      Checked result = Check(base);
      EXPECT_EQ(result.code, 0);
      EXPECT_GE(result.messages, kHeld);
      for (const AreaProblem& p : result.problems) {
        const bool leftover = p.number >= kHeld && (p.text.find("cut short") != std::string::npos ||
                                                    p.text.find("no index record") != std::string::npos);
        const bool count = p.number == 0 && p.text.find("counts") != std::string::npos;
        EXPECT_TRUE(leftover || count) << Lines(result.problems);
      }
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(kHeld + 2)), 0);
      EXPECT_EQ(Lines(Check(base).problems), "");
      if (completed || HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed);
}

// A base it cannot read: the code, and the file it failed on.
TEST(JamCheck, UnreadableBases) {
  struct Case {
    const char* name;
    const char* extension;
    std::optional<std::string> bytes;  // none: the file is removed
    uint16_t code;
  };
  for (const Case& c : {Case{"no index", ".JDX", std::nullopt, platform::kFileNotFound},
                        Case{"short base header", ".JHR", std::string(1023, '\0'),
                             platform::kReadPastEnd}}) {
    SCOPED_TRACE(c.name);
    JamBase base("posted");
    if (c.bytes) {
      base.Put(c.extension, *c.bytes);
    } else {
      std::filesystem::remove(base.dir().path() / "posted.jdx");
    }
    JamArea area(Real());
    area.SetAreaPath(base.Path());
    std::vector<AreaProblem> problems;
    int32_t messages = -1;
    EXPECT_EQ(area.CheckArea(&problems, &messages), c.code);
    EXPECT_EQ(area.LastFileFailure().name, base.Path() + c.extension);
    EXPECT_EQ(messages, 0);
  }
}

// Any read failing: the walk gives its code and names a file, and closes
// what it opened; once nothing fails it is clean.
TEST(JamCheck, AnyReadFails) {
  JamBase base("other");
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    FaultEnv env(Real());
    env.FailCall(Operation::kRead, n, platform::kAccessDenied, true);
    JamArea area(env);
    area.SetAreaPath(base.Path());
    std::vector<AreaProblem> problems;
    int32_t messages = 0;
    const uint16_t code = area.CheckArea(&problems, &messages);
    area.CloseArea();
    EXPECT_EQ(env.OpenHandles(), 0u);
    if (code == 0) {
      EXPECT_EQ(Lines(problems), "");
      break;
    }
    EXPECT_EQ(code, platform::kAccessDenied);
    EXPECT_FALSE(area.LastFileFailure().name.empty());
    ASSERT_LT(n, 100u);
  }
}

// Beside another process holding the write lock the walk reads as ever:
// it takes no lock, so it neither waits nor fails.
TEST(JamCheck, BesideAHeldWriteLock) {
  JamBase base("other");
  LockHolder holder(base.Path() + ".JHR", 0, 1);
  ASSERT_TRUE(holder.locked());
  Checked result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(Lines(result.problems), "");
  EXPECT_EQ(result.messages, 5);
}

}  // namespace
}  // namespace qv::test::jam
