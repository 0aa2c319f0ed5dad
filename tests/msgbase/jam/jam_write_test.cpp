// Creating a base and posting into it: the bytes of every append, the
// counters, the control lines, the composed text in memory and spilled,
// and the nested lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "msgbase/area_factory.h"
#include "platform/posix_env.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/jam/jam_fixture.h"

namespace qv::test::jam {
namespace {

using msgbase::JamArea;
using msgbase::NetAddress;
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

const platform::LocalTime kClock{2024, 5, 14, 21, 7, 32};

// A fresh base made by CreateArea.
struct FreshBase {
  JamBase base;
  FreshBase() {
    JamArea area(Real());
    area.SetAreaPath(base.Path());
    EXPECT_EQ(area.CreateArea(0, 0), 0);
  }
};

// The report as the poster writes it, into a base that CreateArea made,
// with the clock fixed: byte for byte the documented layout.
TEST(JamWrite, PostMatchesDocumentedBytes) {
  JamBase base;
  FaultEnv env(Real());
  env.SetTime(kClock);
  JamArea area(env);
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.CreateArea(100, 30), 0);
  ASSERT_EQ(area.OpenArea(), 0);
  EXPECT_EQ(area.GetHighestNumber(), 0);
  TestMessage m = FileRequests();
  m.mailType = msgbase::kMailEcho;
  m.orig = {2, 250, 1, 5};
  m.lines = {"Line one", "", "--- Quorvane", " * Origin: Quorvane Demo BBS (2:250/1)"};
  ASSERT_EQ(PostMessage(area, m), 0);
  EXPECT_EQ(area.GetMsgNumber(), 1);
  EXPECT_EQ(area.GetHighestNumber(), 1);
  EXPECT_EQ(area.GetMessageCount(), 1);
  EXPECT_EQ(area.CloseArea(), 0);
  EXPECT_EQ(env.OpenHandles(), 0u);

  EXPECT_EQ(base.Bytes(".JHR"), DataFile("posted.jhr"));
  EXPECT_EQ(base.Bytes(".JDT"), DataFile("posted.jdt"));
  EXPECT_EQ(base.Bytes(".JDX"), DataFile("posted.jdx"));
  EXPECT_EQ(base.Bytes(".JLR"), DataFile("posted.jlr"));
  // New files get lower-case names; nothing else is left behind.
  EXPECT_EQ(base.FileNames(),
            (std::vector<std::string>{"base.jdt", "base.jdx", "base.jhr", "base.jlr"}));
}

TEST(JamWrite, NumbersFollowTheIndex) {
  FreshBase fresh;
  for (int n = 1; n <= 7; ++n) {
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, fresh.base.Path(), Numbered(n)), 0);
  }
  int32_t number = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, fresh.base.Path(), Numbered(8), &number), 0);
  EXPECT_EQ(number, 8);
  std::vector<RawIndex> index = fresh.base.Index();
  ASSERT_EQ(index.size(), 8u);
  std::string jhr = fresh.base.Bytes(".JHR");
  EXPECT_EQ(Le32(jhr, 8), 8u);   // modCounter
  EXPECT_EQ(Le32(jhr, 12), 8u);  // activeCount
  uint32_t textEnd = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    RawHeader h = fresh.base.HeaderAt(uint32_t(index[i].headerOffset));
    EXPECT_EQ(h.messageNumber, i + 1);
    EXPECT_EQ(index[i].toNameCrc, msgbase::JamNameCrc("sysop"));
    EXPECT_EQ(h.textOffset, textEnd);
    EXPECT_EQ(fresh.base.TextOf(h), StoredText(int(i + 1)));
    textEnd += h.textLength;
  }
  EXPECT_EQ(index[0].headerOffset, 1024);
}

struct TypeCase {
  uint16_t mailType;
  uint32_t attributes;
};

TEST(JamWrite, AttributesByMailType) {
  const TypeCase cases[] = {
      {msgbase::kMailNormal, 0x00800001},
      {msgbase::kMailEcho, 0x01000001},
      {msgbase::kMailNet, 0x02000025},
      {7, 0x00000001},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.mailType);
    FreshBase fresh;
    TestMessage m = FileRequests();
    m.mailType = c.mailType;
    // Net mail is posted private and kill/sent, as the report poster does.
    m.isPrivate = m.killSent = c.mailType == msgbase::kMailNet;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, fresh.base.Path(), m), 0);
    RawHeader h = fresh.base.HeaderOf(1);
    EXPECT_EQ(h.attributes, c.attributes);
    EXPECT_EQ(h.msgIdCrc, 0xFFFFFFFFu);
    EXPECT_EQ(h.replyIdCrc, 0xFFFFFFFFu);
    EXPECT_EQ(h.passwordCrc, 0xFFFFFFFFu);
    EXPECT_EQ(h.revision, 1);
  }
}

// Attribute setters and tests agree, and false clears the bit again.
TEST(JamWrite, AttributeSettersAndTests) {
  JamArea area(Real());
  area.StartNewMessage();
  using Set = void (JamArea::*)(bool);
  using Is = bool (JamArea::*)();
  const std::pair<Set, Is> pairs[] = {
      {&JamArea::SetLocal, &JamArea::IsLocal},
      {&JamArea::SetReceived, &JamArea::IsReceived},
      {&JamArea::SetPrivate, &JamArea::IsPrivate},
      {&JamArea::SetCrash, &JamArea::IsCrash},
      {&JamArea::SetKillSent, &JamArea::IsKillSent},
      {&JamArea::SetSent, &JamArea::IsSent},
      {&JamArea::SetFileAttach, &JamArea::IsFileAttach},
      {&JamArea::SetReceiptRequest, &JamArea::IsReceiptRequest},
      {&JamArea::SetConfirmRequest, &JamArea::IsConfirmRequest},
      {&JamArea::SetFreq, &JamArea::IsFreq},
  };
  for (const auto& [set, is] : pairs) {
    (area.*set)(true);
    EXPECT_TRUE((area.*is)());
  }
  for (const auto& [set, is] : pairs) {
    (area.*set)(false);
    EXPECT_FALSE((area.*is)());
  }
  area.SetIsReceipt(true);
  EXPECT_FALSE(area.IsReceipt());
  EXPECT_TRUE(area.IsExportPending());
}

// What WriteMessage makes of the composed text, the names and addresses.
TEST(JamWrite, TextEndingsNamesAndAddresses) {
  FreshBase fresh;
  JamArea area(Real());
  area.SetAreaPath(fresh.base.Path());
  ASSERT_EQ(area.OpenArea(), 0);

  // No CR at the end: CR and LF are added and counted.
  area.StartNewMessage();
  area.SetToName("Sysop");
  area.AddText("no line end");
  ASSERT_EQ(area.WriteMessage(), 0);
  RawHeader h = fresh.base.HeaderOf(1);
  EXPECT_EQ(fresh.base.TextOf(h), "no line end\r\n");
  EXPECT_EQ(h.textLength, 13u);

  // An empty text: length 0 at the end of the text file, nothing written.
  area.StartNewMessage();
  area.SetToName("");
  area.SetDestAddress({2, 280, 1, 0});
  area.SetOrigAddress({0, 0, 0, 0});
  area.SetDate("01-01-80");
  area.SetTime("00:00");
  ASSERT_EQ(area.WriteMessage(), 0);
  h = fresh.base.HeaderOf(2);
  EXPECT_EQ(h.textLength, 0u);
  EXPECT_EQ(h.textOffset, 13u);
  EXPECT_EQ(fresh.base.Bytes(".JDT").size(), 13u);
  EXPECT_EQ(h.writtenTime, 315532800u);
  // No recipient: the index entry carries the mark of an unused entry,
  // yet the message counts.
  EXPECT_EQ(fresh.base.Index()[1].toNameCrc, 0xFFFFFFFFu);
  EXPECT_EQ(Le32(fresh.base.Bytes(".JHR"), 12), 2u);
  // Only the destination: zero addresses give no subfield.
  ASSERT_EQ(h.subfields.size(), 1u);
  EXPECT_EQ(h.subfields[0], std::make_pair(uint16_t(1), std::string("2:280/1")));

  // A year below 80 lies in this century; names and subject are cut.
  area.StartNewMessage();
  area.SetDate("12-31-79");
  area.SetTime("23:59:58");
  area.SetToName(std::string(70, 't'));
  area.SetFromName(std::string(70, 'f'));
  area.SetSubject(std::string(120, 's'));
  area.SetFreq(true);
  area.SetOrigAddress({2, 280, 1, 5});
  ASSERT_EQ(area.WriteMessage(), 0);
  h = fresh.base.HeaderOf(3);
  EXPECT_EQ(h.writtenTime, msgbase::JamTimeFromDateTime({2079, 12, 31, 23, 59, 0}));
  ASSERT_EQ(h.subfields.size(), 4u);
  EXPECT_EQ(h.subfields[0], std::make_pair(uint16_t(3), std::string(65, 't')));
  EXPECT_EQ(h.subfields[1], std::make_pair(uint16_t(2), std::string(65, 'f')));
  // A file request stores its subject as the requested file.
  EXPECT_EQ(h.subfields[2], std::make_pair(uint16_t(11), std::string(100, 's')));
  EXPECT_EQ(h.subfields[3], std::make_pair(uint16_t(0), std::string("2:280/1.5")));
  EXPECT_EQ(area.CloseArea(), 0);
}

struct KludgeCase {
  const char* line;
  int kind;  // -1: no subfield
  const char* data;
};

TEST(JamWrite, ControlLinesBecomeSubfields) {
  const KludgeCase cases[] = {
      {"\x01MSGID: 1:2/3 12345678", 4, "1:2/3 12345678"},
      {"\x01REPLY: 1:2/3 87654321", 5, "1:2/3 87654321"},
      {"REPLY:1:2/3 87654321", 5, "1:2/3 87654321"},
      {"\x01PID: Quorvane 1.0", 7, "Quorvane 1.0"},
      {"\x01PATH: 250/1 280/1", 2002, "250/1 280/1"},
      {"\x01INTL 1:2/3 1:4/5", -1, ""},
      {"\x01TOPT 5", -1, ""},
      {"\x01" "FMPT 7", -1, ""},
      {"\x01TZUTC: 0100", 2000, "TZUTC: 0100"},
      {"  \x01TZUTC: 0100", 2000, "\x01TZUTC: 0100"},
      {"\x01REPLYTO 2:250/1 UUCP", 2000, "REPLYTO 2:250/1 UUCP"},
      {"\x01REPLYADDR joe@example.org", 2000, "REPLYADDR joe@example.org"},
      {"\x01PIDX something", 2000, "PIDX something"},
      {"\x01msgid: lower case", 2000, "msgid: lower case"},
      {"\x01PID: " "0123456789012345678901234567890123456789XYZ", 7,
       "0123456789012345678901234567890123456789"},
  };
  for (const KludgeCase& c : cases) {
    SCOPED_TRACE(c.line);
    FreshBase fresh;
    JamArea area(Real());
    area.SetAreaPath(fresh.base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddKludge(c.line);
    area.AddLine("body");
    ASSERT_EQ(area.WriteMessage(), 0);
    area.CloseArea();
    RawHeader h = fresh.base.HeaderOf(1);
    EXPECT_EQ(fresh.base.TextOf(h), "body\r");
    if (c.kind < 0) {
      EXPECT_TRUE(h.subfields.empty());
    } else {
      ASSERT_EQ(h.subfields.size(), 1u);
      EXPECT_EQ(h.subfields[0].first, c.kind);
      EXPECT_EQ(h.subfields[0].second, c.data);
    }
    EXPECT_EQ(h.msgIdCrc, c.kind == 4 ? msgbase::JamNameCrc(c.data) : 0xFFFFFFFFu);
    EXPECT_EQ(h.replyIdCrc, c.kind == 5 ? msgbase::JamNameCrc(c.data) : 0xFFFFFFFFu);
  }
}

// Subfields go up to 3999 bytes; one that would reach 4000 is dropped and
// a smaller one after it may still fit. Control lines come first.
TEST(JamWrite, SubfieldLimit) {
  FreshBase fresh;
  JamArea area(Real());
  area.SetAreaPath(fresh.base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.StartNewMessage();
  area.AddKludge(std::string(3950, 'X'));  // 3958 bytes
  area.AddKludge(std::string(34, 'Y'));    // 3958 + 42 = 4000: dropped
  area.AddKludge(std::string(20, 'Z'));    // 3986
  area.SetToName("Sysop");                 // 3999
  area.SetFromName("Q");                   // would be 4008: dropped
  area.AddLine("body");
  ASSERT_EQ(area.WriteMessage(), 0);
  area.CloseArea();
  RawHeader h = fresh.base.HeaderOf(1);
  EXPECT_EQ(h.subfieldLength, 3999u);
  ASSERT_EQ(h.subfields.size(), 3u);
  EXPECT_EQ(h.subfields[0].second, std::string(3950, 'X'));
  EXPECT_EQ(h.subfields[1].second, std::string(20, 'Z'));
  EXPECT_EQ(h.subfields[2], std::make_pair(uint16_t(3), std::string("Sysop")));
  EXPECT_EQ(fresh.base.Bytes(".JHR").size(), 1024u + 76u + 3999u);
}

std::string Letters(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += char('a' + i % 26);
  return text;
}

// Up to 4000 characters stay in memory; beyond, they go through one
// temporary file in the current directory, which WriteMessage erases.
TEST(JamWrite, ComposedTextInMemoryAndSpilled) {
  for (size_t length : {4000u, 4001u, 8000u, 8001u, 12345u}) {
    SCOPED_TRACE(length);
    FreshBase fresh;
    FaultEnv env(Real());
    JamArea area(env);
    area.SetAreaPath(fresh.base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    std::string text = Letters(length - 1) + "\r";
    area.AddText(text);
    EXPECT_EQ(env.Calls(Operation::kCreateUnique), length > 4000 ? 1u : 0u);
    ASSERT_EQ(area.WriteMessage(), 0);
    area.CloseArea();
    EXPECT_EQ(env.OpenHandles(), 0u);
    RawHeader h = fresh.base.HeaderOf(1);
    EXPECT_EQ(h.textLength, length);
    EXPECT_EQ(fresh.base.TextOf(h), text);
    EXPECT_EQ(fresh.base.FileNames().size(), 4u);
  }
}

// A temporary file that cannot be created or written: the message fails
// with that code and nothing is appended; no file is left behind.
TEST(JamWrite, SpillFileFailures) {
  for (Operation op : {Operation::kCreateUnique, Operation::kWrite}) {
    FreshBase fresh;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, fresh.base.Path(), Numbered(1)), 0);
    std::string jhr = fresh.base.Bytes(".JHR");
    std::string jdt = fresh.base.Bytes(".JDT");
    std::string jdx = fresh.base.Bytes(".JDX");
    FaultEnv env(Real());
    JamArea area(env);
    area.SetAreaPath(fresh.base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    env.FailCall(op, 1, 29);
    area.AddText(Letters(9000) + "\r");
    EXPECT_EQ(area.WriteMessage(), 29);
    area.CloseArea();
    EXPECT_EQ(env.OpenHandles(), 0u);
    EXPECT_EQ(fresh.base.Bytes(".JHR"), jhr);
    EXPECT_EQ(fresh.base.Bytes(".JDT"), jdt);
    EXPECT_EQ(fresh.base.Bytes(".JDX"), jdx);
    EXPECT_EQ(fresh.base.FileNames().size(), 4u);
  }
}

// A message composed and never written leaves no temporary file.
TEST(JamWrite, AbandonedSpillFileIsErased) {
  FreshBase fresh;
  {
    JamArea area(Real());
    area.SetAreaPath(fresh.base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddText(Letters(5000));
    EXPECT_EQ(fresh.base.FileNames().size(), 5u);
    area.StartNewMessage();
    EXPECT_EQ(fresh.base.FileNames().size(), 4u);
    area.AddText(Letters(5000));
    EXPECT_EQ(fresh.base.FileNames().size(), 5u);
  }
  EXPECT_EQ(fresh.base.FileNames().size(), 4u);
}

// Paths as long as the area record's 255 characters, with a drive letter or
// without: the four files get the whole name, and a post reads back.
TEST(JamWrite, AreaPathsOfTheRecordsFullLength) {
  for (bool driveLetter : {false, true}) {
    SCOPED_TRACE(driveLetter ? "drive letter" : "host path");
    JamBase base;
    const std::string root = base.dir().path().string();
    std::string prefix = root;
    if (driveLetter) {
      platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + root));
      prefix = "C:";
    }
    std::string relative;
    while (prefix.size() + relative.size() + 51 < 255) {
      relative += "/" + std::string(50, char('a' + relative.size() / 51));
      std::filesystem::create_directory(root + relative);
    }
    const std::string name(254 - prefix.size() - relative.size(), 'n');
    std::string path = prefix + relative + "/" + name;
    if (driveLetter) std::replace(path.begin(), path.end(), '/', '\\');
    ASSERT_EQ(path.size(), 255u);
    JamArea area(Real());
    area.SetAreaPath(path);
    ASSERT_EQ(area.CreateArea(0, 0), 0);
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      EXPECT_TRUE(std::filesystem::exists(root + relative + "/" + name + extension)) << extension;
    }
    int32_t number = 0;
    EXPECT_EQ(PostOnce(Real(), AreaFormat::kJam, path, Numbered(1), &number), 0);
    EXPECT_EQ(number, 1);
    JamArea reader(Real());
    reader.SetAreaPath(path);
    ASSERT_EQ(reader.OpenArea(), 0);
    reader.SeekFirst(1);
    reader.ReadHeader();
    EXPECT_EQ(reader.GetSubject(), "Message 1");
    reader.CloseArea();
    platform::SetDefaultDrives(platform::DriveMap());
  }
}

TEST(JamOpen, MissingShortAndExistingBases) {
  JamBase base;
  JamArea area(Real());
  area.SetAreaPath(base.Path());
  EXPECT_FALSE(area.AreaExists());
  EXPECT_EQ(area.OpenArea(), 2);
  EXPECT_EQ(area.CloseArea(), 0);

  // A header file too short for the base header is not opened as a base,
  // but CreateArea makes one of it.
  base.Put(".JHR", std::string(1000, 'J'));
  EXPECT_TRUE(area.AreaExists());
  EXPECT_EQ(area.OpenArea(), 100);
  area.CloseArea();
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  EXPECT_EQ(base.Bytes(".JHR").substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(Le32(base.Bytes(".JHR"), 20), 1u);

  // CreateArea never resets a base that exists.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(1)), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(2)), 0);
  std::string jhr = base.Bytes(".JHR");
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  EXPECT_EQ(base.Bytes(".JHR"), jhr);
  EXPECT_EQ(base.Index().size(), 2u);

  // The files are found whatever the case of their names.
  JamBase other("other");
  JamArea lower(Real());
  lower.SetAreaPath(other.Path());
  EXPECT_TRUE(lower.AreaExists());
  EXPECT_EQ(lower.OpenArea(), 0);
  EXPECT_EQ(lower.CloseArea(), 0);
}

// Reading may follow writing: the message written is the current one.
TEST(JamWrite, ReadBackWhatWasWritten) {
  FreshBase fresh;
  JamArea area(Real());
  area.SetAreaPath(fresh.base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  TestMessage m = Numbered(1);
  m.orig = {2, 250, 7, 3};
  ASSERT_EQ(PostMessage(area, m), 0);
  area.StartNewMessage();
  area.SetToName("Someone");
  area.AddKludge("\x01MSGID: 2:250/1 abcdef01");
  area.AddText(Letters(6000) + "\r");
  ASSERT_EQ(area.WriteMessage(), 0);
  EXPECT_EQ(area.GetPosition(), 2);
  area.ReadHeader();
  EXPECT_EQ(area.GetToName(), "Someone");
  EXPECT_EQ(area.GetLine(79), "\x01MSGID: 2:250/1 abcdef01");
  std::string text;
  while (!area.EndOfText()) text += area.GetChar();
  EXPECT_EQ(text, Letters(6000) + "\r");
  area.SeekFirst(1);
  area.ReadHeader();
  EXPECT_EQ(area.GetFromName(), "Quorvane");
  EXPECT_EQ(area.GetOrigAddress(), (NetAddress{2, 250, 7, 3}));
  EXPECT_EQ(area.GetDate(), "05-14-24");
  EXPECT_EQ(area.GetTime(), "21:07");
  EXPECT_EQ(area.GetLine(79), "message 1");
  area.CloseArea();
}

// --- The lock

TEST(JamLock, NestedLockTakesAndReleasesOnce) {
  FreshBase fresh;
  FaultEnv env(Real());
  JamArea area(env);
  area.SetAreaPath(fresh.base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  // OpenArea looks for a post cut short under the lock and releases it.
  EXPECT_EQ(env.Calls(Operation::kUnlock), 1u);
  EXPECT_TRUE(OtherProcessCanLock(fresh.base.Path()));
  EXPECT_FALSE(area.UnlockArea());
  EXPECT_EQ(env.Calls(Operation::kWrite), 0u);
  EXPECT_EQ(env.Calls(Operation::kUnlock), 1u);

  ASSERT_TRUE(area.LockArea());
  EXPECT_FALSE(OtherProcessCanLock(fresh.base.Path()));
  // Counters current under the lock: another writer posted meanwhile.
  ASSERT_TRUE(area.UnlockArea());
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, fresh.base.Path(), Numbered(1)), 0);
  EXPECT_EQ(area.GetMessageCount(), 0);
  ASSERT_TRUE(area.LockArea());
  EXPECT_EQ(area.GetMessageCount(), 1);
  ASSERT_TRUE(area.LockArea());
  // A write inside a caller's lock stores its counters itself, before the
  // index record that commits it; the lock stays.
  ASSERT_EQ(PostMessage(area, Numbered(2)), 0);
  EXPECT_EQ(Le32(fresh.base.Bytes(".JHR"), 12), 2u);
  EXPECT_TRUE(area.UnlockArea());
  EXPECT_FALSE(OtherProcessCanLock(fresh.base.Path()));
  EXPECT_EQ(Le32(fresh.base.Bytes(".JHR"), 12), 2u);
  uint64_t unlocks = env.Calls(Operation::kUnlock);
  EXPECT_TRUE(area.UnlockArea());
  EXPECT_EQ(env.Calls(Operation::kUnlock), unlocks + 1);
  EXPECT_TRUE(OtherProcessCanLock(fresh.base.Path()));
  EXPECT_EQ(Le32(fresh.base.Bytes(".JHR"), 12), 2u);
  EXPECT_EQ(Le32(fresh.base.Bytes(".JHR"), 8), 2u);
  EXPECT_FALSE(area.UnlockArea());
  area.CloseArea();
}

// A lock whose base header cannot be read is released at once.
TEST(JamLock, FailedHeaderReadReleasesTheLock) {
  FreshBase fresh;
  FaultEnv env(Real());
  JamArea area(env);
  area.SetAreaPath(fresh.base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  env.FailCall(Operation::kRead, 1, 30);
  EXPECT_FALSE(area.LockArea());
  EXPECT_EQ(area.LastError(), 30);
  EXPECT_TRUE(OtherProcessCanLock(fresh.base.Path()));
  EXPECT_FALSE(area.UnlockArea());
  // Not counted as held: the next LockArea takes it afresh.
  EXPECT_TRUE(area.LockArea());
  EXPECT_TRUE(area.UnlockArea());
  area.CloseArea();
}

// Another process holds the lock for longer than the 150 tries: nothing
// is written and the result is 5; once it lets go, the post goes through.
TEST(JamLock, LockHeldByAnotherProcess) {
  FreshBase fresh;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, fresh.base.Path(), Numbered(1)), 0);
  LockHolder holder(fresh.base.Path() + ".JHR", 0, 1);
  ASSERT_TRUE(holder.locked());
  std::string jhr = fresh.base.Bytes(".JHR");
  std::string jdt = fresh.base.Bytes(".JDT");
  FaultEnv env(Real());
  EXPECT_EQ(PostOnce(env, AreaFormat::kJam, fresh.base.Path(), Numbered(2)), 5);
  EXPECT_EQ(env.PauseCount(), 150u);
  EXPECT_EQ(env.PausedMilliseconds(), 15000u);
  EXPECT_EQ(fresh.base.Bytes(".JHR"), jhr);
  EXPECT_EQ(fresh.base.Bytes(".JDT"), jdt);
  EXPECT_EQ(fresh.base.Index().size(), 1u);
  holder.Exit();
  int32_t number = 0;
  EXPECT_EQ(PostOnce(env, AreaFormat::kJam, fresh.base.Path(), Numbered(2), &number), 0);
  EXPECT_EQ(number, 2);
}

}  // namespace
}  // namespace qv::test::jam
