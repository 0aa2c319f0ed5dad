// The consistency walk: clean bases give no problem and the right count,
// each kind of damage (and what a killed post leaves) gives its problem
// on its message and file, and the walk reads only: no byte changes, no
// lock, no waiting for a writer's lock.
#include <gtest/gtest.h>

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

struct Checked {
  uint16_t code = 0;
  std::vector<AreaProblem> problems;
  int32_t messages = -1;
};

Checked Check(const HudsonBase& base, platform::Env& env = platform::DefaultEnv()) {
  HudsonArea area(env);
  area.SetAreaPath(base.Spec(4));
  Checked result;
  result.code = area.CheckArea(&result.problems, &result.messages);
  return result;
}

std::string Listed(const std::vector<AreaProblem>& problems) {
  std::string text;
  for (const AreaProblem& p : problems) {
    text += p.file + ": message " + std::to_string(p.number) + ": " + p.text + "\n";
  }
  return text;
}

// Three messages on boards 1 and 2, one of two blocks, one deleted.
std::vector<RawMessage> SmallBase() {
  std::vector<RawMessage> messages(3);
  for (int i = 0; i < 3; ++i) {
    RawHeader& h = messages[i].header;
    h.number = uint16_t(i + 1);
    h.board = uint8_t(i == 1 ? 2 : 1);
    h.to = "Sysop";
    h.from = "From";
    h.subject = "Subject";
  }
  messages[0].text = "first line\rsecond line\r";
  messages[1].text = std::string(300, 'w') + "\r";
  messages[2].text = "deleted\r";
  messages[2].deleted = true;
  return messages;
}

TestMessage Numbered(int n, uint16_t mailType = msgbase::kMailNormal, bool exportPending = false) {
  TestMessage m;
  m.lines = {"message " + std::to_string(n)};
  m.mailType = mailType;
  m.exportPending = exportPending;
  return m;
}

// Messages 1 to 3 posted to board 4, echomail waiting for export.
void PostThree(const HudsonBase& base) {
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kHudson, base.Spec(4),
                       Numbered(n, msgbase::kMailEcho, true)),
              0);
  }
}

TEST(HudsonCheck, CleanBasesHaveNoProblems) {
  HudsonBase built;
  built.Build(SmallBase());
  Checked c = Check(built);
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(Listed(c.problems), "");
  EXPECT_EQ(c.messages, 2);  // the deleted one is not counted

  HudsonBase posted;
  PostThree(posted);
  ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kHudson, posted.Spec(7),
                     Numbered(4)), 0);
  c = Check(posted);
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(Listed(c.problems), "");
  EXPECT_EQ(c.messages, 4);
}

TEST(HudsonCheck, NoBaseCannotBeRead) {
  HudsonBase base;
  HudsonArea area(platform::DefaultEnv());
  area.SetAreaPath(base.Spec(4));
  std::vector<AreaProblem> problems;
  int32_t messages = -1;
  EXPECT_EQ(area.CheckArea(&problems, &messages), platform::kFileNotFound);
  EXPECT_NE(area.LastFileFailure().name.find(".BBS"), std::string::npos);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(base.Has("MSGINFO.BBS"));
}

// Posts message 4 and puts the info record of the first three back: a post
// killed before its commit, with its records whole.
void PostUncommitted(const HudsonBase& base) {
  std::string info = base.Bytes("MSGINFO.BBS");
  ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kHudson, base.Spec(4),
                     Numbered(4, msgbase::kMailEcho, true)), 0);
  base.Put("MSGINFO.BBS", info);
}

struct Damage {
  const char* name;
  std::function<void(const HudsonBase&)> make;
  AreaProblem expected;  // the text: a word of it
};

// Messages 1 to 3 on board 4 (one text block each); each damage gives at
// least the expected problem.
const Damage kDamages[] = {
    {"total count raised", [](const HudsonBase& b) { SetWord(b, "MSGINFO.BBS", 4, 5); },
     {0, "MSGINFO.BBS", "5 live messages; the headers hold 3"}},
    {"board count lowered", [](const HudsonBase& b) { SetWord(b, "MSGINFO.BBS", 6 + 2 * 3, 2); },
     {0, "MSGINFO.BBS", "on board 4"}},
    {"info record short", [](const HudsonBase& b) { Cut(b, "MSGINFO.BBS", 6); },
     {0, "MSGINFO.BBS", "does not open"}},
    {"creation cut short",
     [](const HudsonBase& b) {
       for (const char* f : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                             "MSGTXT.BBS", "ECHOMAIL.BBS"}) {
         b.Put(f, "");
       }
     },
     {0, "MSGINFO.BBS", "creation cut short"}},
    {"number repeated", [](const HudsonBase& b) { SetWord(b, "MSGHDR.BBS", 187 + 0, 1); },
     {1, "MSGHDR.BBS", "does not rise above message 1"}},
    {"number past the highest", [](const HudsonBase& b) { SetWord(b, "MSGHDR.BBS", 2 * 187, 9); },
     {9, "MSGHDR.BBS", "highest number"}},
    {"board outside 1 to 200",
     [](const HudsonBase& b) {
       std::string h = b.Bytes("MSGHDR.BBS");
       h[187 + 26] = char(201);
       b.Put("MSGHDR.BBS", h);
     },
     {2, "MSGHDR.BBS", "not one of 1 to 200"}},
    {"index number wrong", [](const HudsonBase& b) { SetWord(b, "MSGIDX.BBS", 3, 7); },
     {2, "MSGIDX.BBS", "holds number 7"}},
    {"index marks deleted", [](const HudsonBase& b) { SetWord(b, "MSGIDX.BBS", 3, 0xFFFF); },
     {2, "MSGIDX.BBS", "marks it deleted"}},
    {"index board wrong",
     [](const HudsonBase& b) {
       std::string i = b.Bytes("MSGIDX.BBS");
       i[2] = 5;
       b.Put("MSGIDX.BBS", i);
     },
     {1, "MSGIDX.BBS", "board 5"}},
    {"recipient entry wrong",
     [](const HudsonBase& b) {
       std::string t = b.Bytes("MSGTOIDX.BBS");
       PutPascal(t, 36 * 2, 35, "Somebody");
       b.Put("MSGTOIDX.BBS", t);
     },
     {3, "MSGTOIDX.BBS", "misses it"}},
    {"deleted with its name",
     [](const HudsonBase& b) {
       std::string h = b.Bytes("MSGHDR.BBS");
       h[24] = char(h[24] | 0x01);
       b.Put("MSGHDR.BBS", h);
       SetWord(b, "MSGIDX.BBS", 0, 0xFFFF);
     },
     {1, "MSGTOIDX.BBS", "finds it"}},
    {"text overlaps", [](const HudsonBase& b) { SetWord(b, "MSGHDR.BBS", 2 * 187 + 8, 1); },
     {3, "MSGTXT.BBS", "overlaps message 2's"}},
    {"text file cut short", [](const HudsonBase& b) { Cut(b, "MSGTXT.BBS", 256); },
     {3, "MSGTXT.BBS", "past the end"}},
    {"export entry of no record",
     [](const HudsonBase& b) { Append(b, "ECHOMAIL.BBS", std::string("\x09\x00\x00\x00", 4)); },
     {0, "ECHOMAIL.BBS", "entry 4 names header record 9"}},
    {"records disagree",
     [](const HudsonBase& b) { Append(b, "MSGIDX.BBS", std::string(6, '\x04')); },
     {0, "MSGHDR.BBS", "disagree"}},
    // What a post killed before its commit leaves.
    {"uncommitted whole post", PostUncommitted,
     {4, "MSGHDR.BBS", "the next writer completes it"}},
    {"header without its entries",
     [](const HudsonBase& b) {
       PostUncommitted(b);
       Cut(b, "MSGIDX.BBS", 3);
       Cut(b, "MSGTOIDX.BBS", 36);
     },
     {0, "MSGHDR.BBS", "cut short behind message 3"}},
    {"text of a cut header",
     [](const HudsonBase& b) {
       PostUncommitted(b);
       Cut(b, "MSGIDX.BBS", 3);
       Cut(b, "MSGTOIDX.BBS", 36);
     },
     {0, "MSGTXT.BBS", "left its text"}},
    {"export entry of a cut header",
     [](const HudsonBase& b) {
       PostUncommitted(b);
       Cut(b, "MSGIDX.BBS", 3);
       Cut(b, "MSGTOIDX.BBS", 36);
     },
     {0, "ECHOMAIL.BBS", "left its export entry"}},
    {"entries without a header",
     [](const HudsonBase& b) {
       PostUncommitted(b);
       Cut(b, "MSGHDR.BBS", 187);
     },
     {0, "MSGIDX.BBS", "cut short behind message 3"}},
    {"part of a header", [](const HudsonBase& b) { Append(b, "MSGHDR.BBS", std::string("\x04\x00\x00", 3)); },
     {0, "MSGHDR.BBS", "3 bytes at the end"}},
    {"text without a header", [](const HudsonBase& b) { Append(b, "MSGTXT.BBS", "\x07" "partial"); },
     {0, "MSGTXT.BBS", "no message claims"}},
    {"half an export entry", [](const HudsonBase& b) { Append(b, "ECHOMAIL.BBS", "\x01"); },
     {0, "ECHOMAIL.BBS", "half an entry"}},
};

bool Matches(const AreaProblem& found, const AreaProblem& expected, const HudsonBase& base) {
  return found.number == expected.number &&
         found.file == base.Spec(4).substr(3) + "\\" + expected.file &&
         found.text.find(expected.text) != std::string::npos;
}

TEST(HudsonCheck, EachDamageGivesItsProblem) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    HudsonBase base;
    PostThree(base);
    damage.make(base);
    FileSnapshot before = SnapshotOf(base.BaseDir());
    Checked c = Check(base);
    EXPECT_EQ(c.code, 0);
    bool found = false;
    for (const AreaProblem& p : c.problems) found = found || Matches(p, damage.expected, base);
    EXPECT_TRUE(found) << Listed(c.problems);
    EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
  }
}

// Every prefix of every file of a small base: the walk reads it, finds a
// problem, and changes nothing.
TEST(HudsonCheck, EveryPrefixOfEveryFileIsFound) {
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                           "MSGTXT.BBS"}) {
    HudsonBase base;
    base.Build(SmallBase());
    const std::string bytes = base.Bytes(name);
    for (size_t length = 0; length < bytes.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
      base.Build(SmallBase());
      base.Put(name, bytes.substr(0, length));
      FileSnapshot before = SnapshotOf(base.BaseDir());
      Checked c = Check(base);
      ASSERT_EQ(c.code, 0);
      EXPECT_FALSE(c.problems.empty());
      ASSERT_EQ(SnapshotOf(base.BaseDir()), before);
    }
  }
}

// A damaged byte anywhere in the index files or the structural fields of
// the headers and the info record: the walk reads the base, and a base
// that OpenArea calls damaged has problems.
TEST(HudsonCheck, DamagedBytesThatKeepTheBaseShutAreFound) {
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"}) {
    HudsonBase base;
    base.Build(SmallBase());
    const std::string bytes = base.Bytes(name);
    const size_t record = std::string(name) == "MSGHDR.BBS" ? 187 : 1;
    for (size_t at = 0; at < bytes.size(); ++at) {
      if (record > 1 && at % record > 26) continue;  // names and texts
      for (uint8_t value : {0x00, 0x80, 0xFF}) {
        SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at) + " = " +
                     std::to_string(value));
        base.Build(SmallBase());
        std::string damaged = bytes;
        damaged[at] = char(value);
        base.Put(name, damaged);
        Checked c = Check(base);
        ASSERT_EQ(c.code, 0);
        HudsonArea area(platform::DefaultEnv());
        area.SetAreaPath(base.Spec(1));
        if (area.OpenArea() == HudsonArea::kBaseDamaged) {
          EXPECT_FALSE(c.problems.empty());
        }
        area.CloseArea();
      }
    }
  }
}

// Posts message 3 (echomail to export) in a child that dies at its file
// operation `cut`, a write cut after `keep` bytes.
int PostKilledAt(const HudsonBase& base, uint64_t cut, uint32_t keep) {
  return ExitCodeInChild([&] {
    FaultEnv env(platform::DefaultEnv());
    env.DieAt(Operation::kAny, cut, keep);
    return PostOnce(env, AreaFormat::kHudson, base.Spec(4),
                    Numbered(3, msgbase::kMailEcho, true)) == 0 ? 0 : 1;
  });
}

// A post killed at each of its file operations leaves only what the next
// writer completes or cuts (or text blocks it posts behind): the walk says
// so for each, counts every message a reader finds, and after the next
// post the base is clean.
TEST(HudsonCheck, WhatAKilledPostLeavesIsForTheNextWriter) {
  bool completed = false;
  for (uint64_t cut = 1; !completed && cut < 400; ++cut) {
    for (uint32_t keep : {0u, 7u}) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " keeping " + std::to_string(keep));
      HudsonBase base;
      for (int n = 1; n <= 2; ++n) {
        ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kHudson, base.Spec(4),
                           Numbered(n, msgbase::kMailEcho, true)), 0);
      }
      completed = PostKilledAt(base, cut, keep) != FaultEnv::kDiedExitCode;
      Checked c = Check(base);
      ASSERT_EQ(c.code, 0);
      EXPECT_GE(c.messages, 2);
      for (const AreaProblem& p : c.problems) {
        EXPECT_TRUE(p.text.find("the next writer") != std::string::npos ||
                    p.text.find("the next text goes behind them") != std::string::npos)
            << Listed(c.problems);
      }
      if (completed) {
        EXPECT_EQ(Listed(c.problems), "");
      }
      ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kHudson, base.Spec(4),
                         Numbered(9)), 0);
      c = Check(base);
      EXPECT_EQ(Listed(c.problems), "");
      EXPECT_EQ(c.messages, int32_t(base.Headers().size()));
      if (completed || HasFailure()) break;
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
}

// No write, cut, lock or pause, and every handle closed again, also on a
// base with damage and a killed post's tail.
TEST(HudsonCheck, ReadsOnly) {
  HudsonBase base;
  PostThree(base);
  PostUncommitted(base);
  Cut(base, "MSGHDR.BBS", 187);
  SetWord(base, "MSGINFO.BBS", 4, 9);
  FileSnapshot before = SnapshotOf(base.BaseDir());
  FaultEnv env(platform::DefaultEnv());
  Checked c = Check(base, env);
  EXPECT_EQ(c.code, 0);
  EXPECT_FALSE(c.problems.empty());
  for (Operation op : {Operation::kWrite, Operation::kTruncate, Operation::kCreate,
                       Operation::kCreateNew, Operation::kLock, Operation::kDelete}) {
    EXPECT_EQ(env.Calls(op), 0u) << int(op);
  }
  EXPECT_EQ(env.PauseCount(), 0u);
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
}

// Another program holds the writers' lock: the walk neither waits nor
// fails, as a reader does not.
TEST(HudsonCheck, RunsBesideAHeldWriteLock) {
  HudsonBase base;
  PostThree(base);
  LockHolder holder(base.HostFile("MSGINFO.BBS"), HudsonArea::kLockOffset,
                    HudsonArea::kLockLength);
  ASSERT_TRUE(holder.locked());
  FaultEnv env(platform::DefaultEnv());
  Checked c = Check(base, env);
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(Listed(c.problems), "");
  EXPECT_EQ(c.messages, 3);
  EXPECT_EQ(env.PauseCount(), 0u);
}

}  // namespace
}  // namespace qv::test::hudson
