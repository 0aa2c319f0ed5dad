// The repair of an Ezycom area: damaged bases mended (check clean, every
// message reading as before), clean bases and dry runs left byte for byte,
// bases it cannot be sure of left alone, a writer's lock, and a repair and
// a post killed at every file operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "msgbase/ezycom/ezycom_area.h"
#include "tests/msgbase/ezycom/ezycom_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::test::ezycom {
namespace {

namespace fs = std::filesystem;
using msgbase::AreaProblem;
using msgbase::EzycomArea;
using msgbase::kRepairUnsure;
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

struct RepairResult {
  uint16_t code = 0;
  std::vector<AreaProblem> steps;
};

// Repairs through a FaultEnv, which never sleeps for a lock; no handle may
// stay open.
RepairResult Repair(const EzycomBase& base, bool dryRun = false) {
  FaultEnv env(Real());
  EzycomArea ezycom(env);
  ezycom.SetAreaPath(base.Spec(7));
  RepairResult result;
  result.code = ezycom.RepairArea(dryRun, &result.steps);
  EXPECT_EQ(env.OpenHandles(), 0u);
  return result;
}

std::vector<AreaProblem> Problems(const EzycomBase& base) {
  EzycomArea ezycom(Real());
  ezycom.SetAreaPath(base.Spec(7));
  std::vector<AreaProblem> problems;
  int32_t messages = 0;
  EXPECT_EQ(ezycom.CheckArea(&problems, &messages), 0);
  return problems;
}

// A step of the message (any, by default) whose text holds the word.
bool Names(const std::vector<AreaProblem>& steps, const std::string& word, int32_t number = -1) {
  for (const AreaProblem& step : steps) {
    if ((number < 0 || step.number == number) && step.text.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

FileSnapshot Files(const EzycomBase& base) { return SnapshotOf(base.dir().path().string()); }

std::vector<ReadMessage> Messages(const EzycomBase& base) {
  uint16_t code = 0;
  std::vector<ReadMessage> messages = ReadArea(Real(), AreaFormat::kEzycom, base.Spec(7), &code);
  EXPECT_EQ(code, 0);
  return messages;
}

const std::string kHeaderFile = AreaName(7, 'H');
const std::string kTextFile = AreaName(7, 'T');

// What a post of message 3 killed behind its header leaves (its entry cut
// short, its counter not raised), then a post killed in its header.
void DamageAsKilledPosts(const EzycomBase& b) {
  b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs").substr(0, 16) + "abc");
  b.Put(kHeaderFile, b.Bytes(kHeaderFile) + std::string(100, 'x'));
  b.Put(kTextFile, b.Text(7) + std::string("lost\r\0", 6));
  std::string c = b.Bytes("MsgCount.Bbs");
  PutLe16(c, 12, 2);
  b.Put("MsgCount.Bbs", c);
}

// Each damage a repair can mend: a dry run tells the steps and changes no
// byte, the repair does the same steps, then the walk finds nothing, every
// message reads as before, and a second repair has nothing to mend.
TEST(EzycomRepair, DamagedBasesAreMended) {
  struct Case {
    const char* name;
    std::function<void(const EzycomBase&)> damage;
    std::string word;  // of a step
  } cases[] = {
      {"header cut short",
       [](const EzycomBase& b) { b.Put(kHeaderFile, b.Bytes(kHeaderFile) + std::string(100, 'x')); },
       "of a header: cut off"},
      {"text without header", [](const EzycomBase& b) { b.Put(kTextFile, b.Text(7) + "lost\r"); },
       "belong to no message"},
      {"entry missing",
       [](const EzycomBase& b) { b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs").substr(0, 16)); },
       "no entry for it: added"},
      {"entry cut short",
       [](const EzycomBase& b) { b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs") + "abc"); },
       "of an entry at its end: cut off"},
      {"entry of another recipient",
       [](const EzycomBase& b) {
         std::string f = b.Bytes("MsgFast.Bbs");
         f.replace(8, 8, FastEntry("Ann", 7, 2));
         b.Put("MsgFast.Bbs", f);
       },
       "named another recipient"},
      {"index missing", [](const EzycomBase& b) { fs::remove(b.HostFile("MsgFast.Bbs")); },
       "index is missing"},
      {"counter low",
       [](const EzycomBase& b) {
         std::string c = b.Bytes("MsgCount.Bbs");
         PutLe16(c, 12, 2);
         b.Put("MsgCount.Bbs", c);
       },
       "was 2: recounted, 3 messages"},
      {"counters missing", [](const EzycomBase& b) { fs::remove(b.HostFile("MsgCount.Bbs")); },
       "counters are missing"},
      {"waiting for export unflagged",
       [](const EzycomBase& b) {
         std::string h = b.Bytes(kHeaderFile);
         h[186 + 30] = char(h[186 + 30] | EzycomArea::kEchoExportPending);
         b.Put(kHeaderFile, h);
       },
       "export flag set"},
      {"export flags missing", [](const EzycomBase& b) { fs::remove(b.HostFile("MsgExprt.Bbs")); },
       "flags are missing"},
      {"posts killed", DamageAsKilledPosts, "no entry for it: added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EzycomBase base;
    PostThree(base);
    const std::vector<ReadMessage> before = Messages(base);
    c.damage(base);
    const FileSnapshot damaged = Files(base);
    const RepairResult dry = Repair(base, true);
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(Files(base), damaged);
    const RepairResult done = Repair(base);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.steps, dry.steps);
    EXPECT_TRUE(Names(done.steps, c.word)) << Listed(done.steps);
    EXPECT_EQ(Listed(Problems(base)), "");
    EXPECT_EQ(Messages(base), before);
    const FileSnapshot mended = Files(base);
    EXPECT_EQ(Listed(Repair(base).steps), "");
    EXPECT_EQ(Files(base), mended);
  }
}

TEST(EzycomRepair, CreationCutShortIsCompleted) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  fs::remove(base.HostFile(kTextFile));
  const FileSnapshot cut = Files(base);
  const RepairResult dry = Repair(base, true);
  EXPECT_EQ(dry.code, 0);
  EXPECT_EQ(Files(base), cut);
  const RepairResult done = Repair(base);
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(done.steps, dry.steps);
  EXPECT_TRUE(Names(done.steps, "creation")) << Listed(done.steps);
  EXPECT_EQ(Listed(Problems(base)), "");
}

// A base built byte by byte as another program keeps it: received and
// deleted messages without entries, an entry kept for a received one,
// echomail waiting and flagged, entries and counts of area 8.
TEST(EzycomRepair, CleanBasesAreLeftAsTheyAre) {
  EzycomBase posted;
  PostThree(posted);
  EzycomBase built;
  const uint8_t attributes[] = {EzycomArea::kReceived, EzycomArea::kDeleted,
                                EzycomArea::kEchoExportPending};
  std::string headers, text;
  for (int i = 0; i < 3; ++i) {
    RawHeader h;
    h.textStart = uint32_t(text.size());
    h.textLength = 5;
    h.attributes = attributes[i];
    h.toName = "Sysop";
    headers += HeaderBytes(h);
    text += std::string("one\r\0", 5);
  }
  built.Put(kHeaderFile, headers);
  built.Put(kTextFile, text);
  built.Put("MsgFast.Bbs",
            FastEntry("Sysop", 8, 1) + FastEntry("Sysop", 7, 1) + FastEntry("sysop", 7, 3));
  std::string counts(2048, '\0');
  PutLe16(counts, 12, 3);
  PutLe16(counts, 14, 9);
  built.Put("MsgCount.Bbs", counts);
  std::string flags(1024, '\0');
  flags[6] = 1;
  built.Put("MsgExprt.Bbs", flags);
  for (const EzycomBase* base : {&posted, &built}) {
    ASSERT_EQ(Listed(Problems(*base)), "");
    const FileSnapshot before = Files(*base);
    for (bool dryRun : {true, false}) {
      const RepairResult result = Repair(*base, dryRun);
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(Listed(result.steps), "");
      EXPECT_EQ(Files(*base), before);
    }
  }
}

// Damage whose mend would be a guess: the repair says why and changes no
// byte, not even the counter beside it that it could mend.
TEST(EzycomRepair, WhatItCannotBeSureOfIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const EzycomBase&)> damage;
    int32_t number;
    std::string word;
  } cases[] = {
      {"text file cut",
       [](const EzycomBase& b) { b.Put(kTextFile, b.Text(7).substr(0, b.Text(7).size() - 3)); },
       3, "cut off from one never written"},
      {"text start far out",
       [](const EzycomBase& b) {
         std::string h = b.Bytes(kHeaderFile);
         PutLe32(h, 186 + 4, 0x80000000u);
         b.Put(kHeaderFile, h);
       },
       2, "past the end"},
      {"texts overlap",
       [](const EzycomBase& b) {
         std::string h = b.Bytes(kHeaderFile);
         PutLe32(h, 2 * 186 + 4, 0);
         PutLe32(h, 2 * 186 + 8, uint32_t(b.Text(7).size()));
         b.Put(kHeaderFile, h);
       },
       3, "overlaps message 1"},
      {"entry twice",
       [](const EzycomBase& b) {
         b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs") + FastEntry("Joe", 7, 2));
       },
       2, "second entry"},
      {"entry of no message",
       [](const EzycomBase& b) {
         b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs") + FastEntry("Joe", 7, 9));
       },
       0, "names message 9"},
      {"text file missing", [](const EzycomBase& b) { fs::remove(b.HostFile(kTextFile)); }, 0,
       "missing behind 3 messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EzycomBase base;
    PostThree(base);
    c.damage(base);
    std::string counts = base.Bytes("MsgCount.Bbs");
    PutLe16(counts, 12, 1);
    base.Put("MsgCount.Bbs", counts);
    const FileSnapshot damaged = Files(base);
    for (bool dryRun : {true, false}) {
      const RepairResult result = Repair(base, dryRun);
      EXPECT_EQ(result.code, kRepairUnsure);
      EXPECT_TRUE(Names(result.steps, c.word, c.number)) << Listed(result.steps);
      EXPECT_EQ(Files(base), damaged);
    }
  }
}

// A writer holding the text file's lock, or the recipient index's: the
// repair gives up with the lock's code and has written nothing.
TEST(EzycomRepair, WritersLocksKeepItOut) {
  for (const std::string& locked : {kTextFile, std::string("MsgFast.Bbs")}) {
    SCOPED_TRACE(locked);
    EzycomBase base;
    PostThree(base);
    DamageAsKilledPosts(base);
    const FileSnapshot damaged = Files(base);
    LockHolder holder(base.HostFile(locked), 0, platform::kWholeFile);
    ASSERT_TRUE(holder.locked());
    for (bool dryRun : {true, false}) {
      EXPECT_EQ(Repair(base, dryRun).code, platform::kLockViolation);
      EXPECT_EQ(Files(base), damaged);
    }
  }
}

// Puts the files of the snapshot back in place of the directory's.
void Restore(const EzycomBase& base, const FileSnapshot& snapshot) {
  const fs::path root = base.dir().path();
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) fs::remove_all(entry);
  for (const auto& [name, bytes] : snapshot) {
    if (bytes == "<dir>") {
      fs::create_directories(root / name);
    } else {
      std::ofstream(root / name, std::ios::binary) << bytes;
    }
  }
}

// A repair killed at every file operation, its writes cut short or not:
// a writer still posts into what it left and every message reads as
// before, and a second repair leaves a base the walk finds clean.
TEST(EzycomRepair, RepairKilledAtEveryOperation) {
  for (uint32_t keep : {0u, 1u}) {
    bool completed = false;
    for (uint64_t n = 1; !completed && n < 200; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n) + ", keep " + std::to_string(keep));
      EzycomBase base;
      PostThree(base);
      DamageAsKilledPosts(base);
      const std::vector<ReadMessage> before = Messages(base);
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, n, keep);
        EzycomArea ezycom(env);
        ezycom.SetAreaPath(base.Spec(7));
        std::vector<AreaProblem> steps;
        return int(ezycom.RepairArea(false, &steps));
      });
      completed = exit != FaultEnv::kDiedExitCode;
      if (completed) {
        EXPECT_EQ(exit, 0);
      }
      const FileSnapshot left = Files(base);

      int32_t number = 0;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), MessageTo(5), &number), 0);
      std::vector<ReadMessage> posted = Messages(base);
      ASSERT_EQ(posted.size(), before.size() + 1);
      EXPECT_EQ(posted.back().number, number);
      posted.pop_back();
      EXPECT_EQ(posted, before);

      Restore(base, left);
      EXPECT_EQ(Repair(base).code, 0);
      EXPECT_EQ(Listed(Problems(base)), "");
      EXPECT_EQ(Messages(base), before);
    }
    EXPECT_TRUE(completed);
  }
}

// The writer's kill table: a post of message 3 killed at every file
// operation. The repair leaves a clean base in which messages 1 and 2
// read as before and message 3 whole or not at all.
TEST(EzycomRepair, PostKilledAtEveryOperationIsMended) {
  EzycomBase whole;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, whole.Spec(7), MessageTo(1)), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, whole.Spec(7), MessageTo(2, "Joe")), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, whole.Spec(7), MessageTo(3)), 0);
  const std::vector<ReadMessage> three = Messages(whole);
  for (uint32_t keep : {0u, 7u}) {
    bool completed = false;
    for (uint64_t n = 1; !completed && n < 100; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n) + ", keep " + std::to_string(keep));
      EzycomBase base;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), MessageTo(1)), 0);
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), MessageTo(2, "Joe")), 0);
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, n, keep);
        return int(PostOnce(env, AreaFormat::kEzycom, base.Spec(7), MessageTo(3)));
      });
      completed = exit != FaultEnv::kDiedExitCode;
      const RepairResult result = Repair(base);
      EXPECT_EQ(result.code, 0) << Listed(result.steps);
      EXPECT_EQ(Listed(Problems(base)), "");
      const std::vector<ReadMessage> messages = Messages(base);
      ASSERT_GE(messages.size(), 2u);
      EXPECT_EQ(messages, std::vector<ReadMessage>(three.begin(), three.begin() + messages.size()));
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
}  // namespace qv::test::ezycom
