// The consistency walk of an Ezycom area: clean bases, a table of damaged
// ones, posts killed at every file operation, the files left as they were
// and a lock of another writer that the walk does not wait for.
#include <gtest/gtest.h>

#include <filesystem>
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
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

struct CheckResult {
  uint16_t code = 0;
  int32_t messages = -1;
  std::vector<AreaProblem> problems;
  std::string failedFile;
};

// Checks through a FaultEnv and makes sure the walk wrote nothing, left no
// handle open and never paused for a lock.
CheckResult Check(const EzycomBase& base, int area = 7) {
  const FileSnapshot before = SnapshotOf(base.dir().path().string());
  FaultEnv env(Real());
  EzycomArea ezycom(env);
  ezycom.SetAreaPath(base.Spec(area));
  CheckResult result;
  result.code = ezycom.CheckArea(&result.problems, &result.messages);
  result.failedFile = ezycom.LastFileFailure().name;
  for (Operation op : {Operation::kWrite, Operation::kCreate, Operation::kCreateNew,
                       Operation::kTruncate, Operation::kLock, Operation::kMakeDirectory}) {
    EXPECT_EQ(env.Calls(op), 0u) << int(op);
  }
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(env.PauseCount(), 0u);
  EXPECT_EQ(SnapshotOf(base.dir().path().string()), before);
  return result;
}

TEST(EzycomCheck, PostedBaseIsClean) {
  EzycomBase base;
  PostThree(base);
  CheckResult result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.messages, 3);
  EXPECT_EQ(Listed(result.problems), "");
}

TEST(EzycomCheck, CreatedAreaIsCleanAndEmpty) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  CheckResult result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.messages, 0);
  EXPECT_EQ(Listed(result.problems), "");
}

// A base built byte by byte as another program keeps it: a received and a
// deleted message without recipient entries, echomail waiting with the
// area flagged, entries and counts of area 8 beside those of area 7.
TEST(EzycomCheck, ByteBuiltBaseIsClean) {
  EzycomBase base;
  const std::string texts[] = {std::string("one\r\0", 5), std::string("two\r\0", 5),
                               std::string("three\r\0", 7), std::string("four\r\0", 6)};
  const uint8_t attributes[] = {EzycomArea::kLocal, EzycomArea::kReceived, EzycomArea::kDeleted,
                                EzycomArea::kEchoExportPending};
  std::string headers, text;
  for (int i = 0; i < 4; ++i) {
    RawHeader h;
    h.textStart = uint32_t(text.size());
    h.textLength = uint32_t(texts[i].size());
    h.attributes = attributes[i];
    h.toName = i == 3 ? "Joe" : "Sysop";
    headers += HeaderBytes(h);
    text += texts[i];
  }
  base.Put(AreaName(7, 'H'), headers);
  base.Put(AreaName(7, 'T'), text);
  base.Put("MsgFast.Bbs", FastEntry("Sysop", 7, 1) + FastEntry("Sysop", 8, 1) +
                              FastEntry("Sysop", 7, 2) + FastEntry("JOE", 7, 4) +
                              FastEntry("Ann", 8, 2));
  std::string counts(2048, '\0');
  PutLe16(counts, 12, 4);
  PutLe16(counts, 14, 2);
  base.Put("MsgCount.Bbs", counts);
  std::string flags(1024, '\0');
  flags[6] = 1;
  base.Put("MsgExprt.Bbs", flags);
  CheckResult result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.messages, 4);
  EXPECT_EQ(Listed(result.problems), "");
}

// Bytes of the base changed as damage and killed posts leave them; each
// gives the problem named (message, file, a word of its text) and only as
// many problems as listed.
TEST(EzycomCheck, DamagedBasesGiveTheirProblems) {
  const std::string headerFile = AreaName(7, 'H');
  const std::string textFile = AreaName(7, 'T');
  struct Case {
    const char* name;
    std::function<void(const EzycomBase&)> damage;
    int32_t number;
    std::string file;  // below the base directory
    std::string word;
    size_t count;
  } cases[] = {
      {"header cut short",
       [&](const EzycomBase& b) { b.Put(headerFile, b.Bytes(headerFile) + std::string(100, 'x')); },
       0, headerFile, "header", 1},
      {"text without header", [&](const EzycomBase& b) { b.Put(textFile, b.Text(7) + "lost\r"); },
       0, textFile, "cut short behind message 3", 1},
      {"text file cut",
       [&](const EzycomBase& b) { b.Put(textFile, b.Text(7).substr(0, b.Text(7).size() - 3)); }, 3,
       textFile, "runs past the end", 1},
      {"text start far out",
       [&](const EzycomBase& b) {
         std::string h = b.Bytes(headerFile);
         PutLe32(h, 186 + 4, 0x80000000u);
         b.Put(headerFile, h);
       },
       2, textFile, "past the end", 2},  // and its old bytes belong to no one
      {"texts overlap",
       [&](const EzycomBase& b) {
         std::string h = b.Bytes(headerFile);
         PutLe32(h, 2 * 186 + 4, 0);
         PutLe32(h, 2 * 186 + 8, uint32_t(b.Text(7).size()));
         b.Put(headerFile, h);
       },
       3, textFile, "overlaps message 1", 2},  // and message 2's
      {"entry missing",
       [&](const EzycomBase& b) { b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs").substr(0, 16)); }, 3,
       "MsgFast.Bbs", "no entry", 1},
      {"entry cut short",
       [&](const EzycomBase& b) { b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs") + "abc"); }, 0,
       "MsgFast.Bbs", "cut short", 1},
      {"entry of another recipient",
       [&](const EzycomBase& b) {
         std::string f = b.Bytes("MsgFast.Bbs");
         f.replace(8, 8, FastEntry("Ann", 7, 2));
         b.Put("MsgFast.Bbs", f);
       },
       2, "MsgFast.Bbs", "another recipient", 1},
      {"entry twice",
       [&](const EzycomBase& b) {
         b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs") + FastEntry("Joe", 7, 2));
       },
       2, "MsgFast.Bbs", "second entry", 1},
      {"entry of no message",
       [&](const EzycomBase& b) {
         b.Put("MsgFast.Bbs", b.Bytes("MsgFast.Bbs") + FastEntry("Joe", 7, 9));
       },
       0, "MsgFast.Bbs", "message 9", 1},
      {"index missing", [&](const EzycomBase& b) { fs::remove(b.HostFile("MsgFast.Bbs")); }, 0,
       "MsgFast.Bbs", "missing", 1},
      {"counter low",
       [&](const EzycomBase& b) {
         std::string c = b.Bytes("MsgCount.Bbs");
         PutLe16(c, 12, 2);
         b.Put("MsgCount.Bbs", c);
       },
       0, "MsgCount.Bbs", "counter of area 7 is 2", 1},
      {"counters missing", [&](const EzycomBase& b) { fs::remove(b.HostFile("MsgCount.Bbs")); }, 0,
       "MsgCount.Bbs", "missing", 1},
      {"waiting for export unflagged",
       [&](const EzycomBase& b) {
         std::string h = b.Bytes(headerFile);
         h[186 + 30] = char(h[186 + 30] | EzycomArea::kEchoExportPending);
         b.Put(headerFile, h);
       },
       2, "MsgExprt.Bbs", "export flag", 1},
      {"export flags missing", [&](const EzycomBase& b) { fs::remove(b.HostFile("MsgExprt.Bbs")); },
       0, "MsgExprt.Bbs", "missing", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EzycomBase base;
    PostThree(base);
    c.damage(base);
    CheckResult result = Check(base);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.messages, 3);
    EXPECT_EQ(result.problems.size(), c.count) << Listed(result.problems);
    bool found = false;
    for (const AreaProblem& p : result.problems) {
      found = found || (p.number == c.number && p.file == base.BaseDir() + "\\" + c.file &&
                        p.text.find(c.word) != std::string::npos);
    }
    EXPECT_TRUE(found) << Listed(result.problems);
  }
}

// A creation killed between the two area files: the next writer completes
// it, so the walk reports it and reads on.
TEST(EzycomCheck, CreationCutShortIsAProblemNotAFailure) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  fs::remove(base.HostFile(AreaName(7, 'T')));
  CheckResult result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.messages, 0);
  ASSERT_EQ(result.problems.size(), 1u) << Listed(result.problems);
  EXPECT_EQ(result.problems[0].file, base.BaseDir() + "\\" + AreaName(7, 'T'));
  EXPECT_NE(result.problems[0].text.find("creation"), std::string::npos);
}

// What keeps every reader out keeps the walk out: its code and the file.
TEST(EzycomCheck, UnreadableBasesFail) {
  struct Case {
    const char* name;
    int area;
    const char* removed;
    uint16_t code;
    std::string failedFile;
  } cases[] = {
      {"no header file", 7, "H", platform::kFileNotFound, AreaName(7, 'H')},
      {"no text file behind headers", 7, "T", platform::kFileNotFound, AreaName(7, 'T')},
      {"no group directory", 101, "", platform::kPathNotFound, AreaName(101, 'H')},
      {"area number 0", 0, "", EzycomArea::kBadAreaNumber, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EzycomBase base;
    PostThree(base);
    if (*c.removed) fs::remove(base.HostFile(AreaName(7, *c.removed)));
    CheckResult result = Check(base, c.area);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.messages, 0);
    EXPECT_EQ(result.failedFile, c.failedFile.empty() ? "" : base.BaseDir() + "\\" + c.failedFile);
  }
}

// Every prefix of the text file: exactly the messages whose text reaches
// past the cut are reported, and never a message that reads whole.
TEST(EzycomCheck, EveryPrefixOfTheTextFile) {
  EzycomBase base;
  PostThree(base);
  const std::string text = base.Text(7);
  const std::vector<RawHeader> headers = base.Headers(7);
  for (size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE(length);
    base.Put(AreaName(7, 'T'), text.substr(0, length));
    std::vector<int32_t> expected, reported;
    for (size_t i = 0; i < headers.size(); ++i) {
      if (headers[i].textStart + headers[i].textLength > length) expected.push_back(int32_t(i + 1));
    }
    for (const AreaProblem& p : Check(base).problems) reported.push_back(p.number);
    EXPECT_EQ(reported, expected);
  }
}

// Every byte of a header changed: the walk reads on and counts every
// message.
TEST(EzycomCheck, DamagedByteAtEveryHeaderOffset) {
  EzycomBase base;
  PostThree(base);
  const std::string headers = base.Bytes(AreaName(7, 'H'));
  for (size_t at = 0; at < 186; ++at) {
    for (uint8_t value : {0x00, 0x80, 0xFF}) {
      SCOPED_TRACE(std::to_string(at) + " = " + std::to_string(value));
      std::string damaged = headers;
      damaged[186 + at] = char(value);
      base.Put(AreaName(7, 'H'), damaged);
      CheckResult result = Check(base);
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(result.messages, 3);
      for (const AreaProblem& p : result.problems) EXPECT_NE(p.number, 1) << p.text;
    }
  }
}

// A post of message 3 killed at every file operation, its writes cut short
// or not: unless the base is as before or as after a whole post, the walk
// finds what the post left, and it names no message but the killed one.
TEST(EzycomCheck, PostKilledAtEveryOperation) {
  EzycomBase reference;
  PostThree(reference);
  const FileSnapshot whole = SnapshotOf(reference.dir().path().string());
  for (uint32_t keep : {0u, 7u}) {
    bool completed = false;
    for (uint64_t n = 1; !completed && n < 100; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n) + ", keep " + std::to_string(keep));
      EzycomBase base;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), MessageTo(1)), 0);
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), MessageTo(2, "Joe")), 0);
      const FileSnapshot before = SnapshotOf(base.dir().path().string());
      const int exit = ExitCodeInChild([&] {
        FaultEnv env(Real());
        env.DieAt(Operation::kAny, n, keep);
        return int(PostOnce(env, AreaFormat::kEzycom, base.Spec(7), MessageTo(3)));
      });
      completed = exit != FaultEnv::kDiedExitCode;
      const FileSnapshot after = SnapshotOf(base.dir().path().string());
      CheckResult result = Check(base);
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(result.problems.empty(), after == before || after == whole)
          << Listed(result.problems);
      for (const AreaProblem& p : result.problems) {
        EXPECT_TRUE(p.number == 0 || p.number == 3) << Listed(result.problems);
      }
    }
    EXPECT_TRUE(completed);
  }
}

// Writers lock the whole text file and the recipient index while they
// post; a reader takes no lock, and neither does the walk.
TEST(EzycomCheck, WritersLocksDoNotHoldTheWalk) {
  EzycomBase base;
  PostThree(base);
  LockHolder text(base.HostFile(AreaName(7, 'T')), 0, platform::kWholeFile);
  LockHolder fast(base.HostFile("MsgFast.Bbs"), 0, platform::kWholeFile);
  ASSERT_TRUE(text.locked());
  ASSERT_TRUE(fast.locked());
  CheckResult result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.messages, 3);
  EXPECT_EQ(Listed(result.problems), "");
}

}  // namespace
}  // namespace qv::test::ezycom
