// Creating a Squish base and writing messages into it: the bytes of the
// frame, the message header, the index and the base header; free frames
// reused best-fit; the purge; a full index; the base path.
#include <gtest/gtest.h>

#include <filesystem>

#include "msgbase/squish/squish_area.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/squish/squish_fixture.h"

namespace qv::test::squish {
namespace {

namespace fs = std::filesystem;
using msgbase::SquishArea;
using msgbase::SquishHash;

// Posts messages through SquishArea, or through PostOnce for a single post, then reads the raw
// files with ReadRaw and compares fields at their offsets; CheckBase returning an empty string
// means that the base is consistent. A case that needs an unusual base patches a header field or
// copies a fixture before it posts. An area object needs its path first, and a base has to be
// created and opened before it can be written. Expected places are computed from message sizes:
// Needed(100) is 238 + 100 + 1 = 339, counting the message header, the text with its CRs and the
// closing NUL, but not the 28 bytes of the frame header.
uint32_t Needed(size_t textLength) { return 238 + static_cast<uint32_t>(textLength) + 1; }

// Seven bits of years since 1980, four of month, five of day. 5 March 1996 is 16 << 9 | 3 << 5 | 5
// = 0x2065.
uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Five bits of hours, six of minutes, five of seconds in steps of two, so an odd second is rounded
// down. 14:30:00 gives 0x73C0.
uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Gives 0 for a uid that is not in the index. That cannot be mistaken for a frame, as the base
// header lies at offset 0.
uint32_t OffsetOf(const RawBase& raw, uint32_t uid) {
  for (const RawIndex& r : raw.index) {
    if (r.uid == uid) return r.frameOffset;
  }
  return 0;
}

// Keeps the order of the index, so comparing the result checks the order of the messages as well
// as their numbers.
std::vector<uint32_t> Uids(const RawBase& raw) {
  std::vector<uint32_t> uids;
  for (const RawIndex& r : raw.index) uids.push_back(r.uid);
  return uids;
}

// Keeps the order in which the chain was walked, so comparing the result also checks how the
// frames are linked.
std::vector<uint32_t> Offsets(const std::vector<RawFrame>& frames) {
  std::vector<uint32_t> offsets;
  for (const RawFrame& f : frames) offsets.push_back(f.offset);
  return offsets;
}

TEST(SquishCreate, WritesAnEmptyBase) {
  SquishBase base;
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.CreateArea(200, 14), 0);
  RawBase raw = ReadRaw(base);
  // Only the base header is written, so endOfData is the length of the file and the first frame
  // will start at 256.
  EXPECT_EQ(raw.sqd.size(), 256u);
  EXPECT_EQ(raw.baseLength, 256);
  EXPECT_EQ(raw.messageCount, 0u);
  EXPECT_EQ(raw.nextUid, 1u);
  EXPECT_EQ(raw.endOfData, 256u);
  EXPECT_EQ(raw.frameHeaderSize, 28);
  EXPECT_EQ(raw.maxMessages, 200u);
  EXPECT_EQ(Le16(raw.sqd, 128), 14);
  // The name field is 80 bytes long, from byte 24 to byte 103, so this comparison needs a test
  // path of at most 79 characters.
  EXPECT_EQ(raw.sqd.substr(24, base.Path().size() + 1), base.Path() + '\0');
  // The bytes behind the last field, 132 to 255, are written as zeros.
  EXPECT_EQ(raw.sqd.substr(132), std::string(124, '\0'));
  EXPECT_TRUE(base.dir().Exists("area.sqi"));
  EXPECT_EQ(raw.sqi, "");
  EXPECT_TRUE(base.dir().Exists("area.sql"));
  EXPECT_EQ(CheckBase(raw), "");

  ASSERT_EQ(area.OpenArea(), 0);
  // Seeking in an empty base has to end as not found, without an error from the open before it.
  area.SeekFirst(0);
  EXPECT_FALSE(area.SeekFound());
  EXPECT_EQ(area.GetHighestNumber(), 0);
  EXPECT_EQ(area.GetMessageCount(), 0);
  EXPECT_TRUE(area.AreaExists());
  // With the base open in this same object the answer is kDataFileOpen, not the kBaseExists that a
  // closed object gets.
  EXPECT_EQ(area.CreateArea(0, 0), SquishArea::kDataFileOpen);
}

// Creating over a base would cut its messages loose.
TEST(SquishCreate, NeverOverAnExistingBase) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  // With a message in the base both files hold something that a second create could destroy.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport()), 0);
  const std::string sqd = base.Bytes(".sqd"), sqi = base.Bytes(".sqi");
  EXPECT_EQ(base.Create(), SquishArea::kBaseExists);
  EXPECT_EQ(base.Bytes(".sqd"), sqd);
  EXPECT_EQ(base.Bytes(".sqi"), sqi);
}

TEST(SquishCreate, EmptiesAStrayIndexAndKeepsLastRead) {
  SquishBase base;
  // As long as two index records of 12 bytes. A fresh base has no messages, so nothing of this may
  // stay.
  base.Put(".sqi", std::string(24, 'i'));
  // The length is passed because the literal holds zero bytes; without it the string would end
  // after the first byte.
  base.Put(".sql", std::string("\x05\0\0\0", 4));
  ASSERT_EQ(base.Create(), 0);
  EXPECT_EQ(base.Bytes(".sqi"), "");
  EXPECT_EQ(base.Bytes(".sql"), std::string("\x05\0\0\0", 4));
}

TEST(SquishWrite, FirstMessageOfAFreshBase) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  test::FaultEnv env(Real());
  // The arrival date and time in the message header come from this clock, so it is fixed. The
  // second is even and survives the two-second steps of the DOS time.
  env.SetTime({2026, 12, 22, 10, 11, 12, 2});
  SquishArea area(env);
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  TestMessage m = ShortReport();
  m.from = "Jane Sysop";
  m.to = "Joe User";
  m.subject = "Files requested";
  m.lines = {"first line", "second"};
  ASSERT_EQ(PostMessage(area, m), 0);
  EXPECT_EQ(area.GetMsgNumber(), 1);
  EXPECT_EQ(area.GetDisplayNumber(), 1);
  EXPECT_EQ(area.GetHighestNumber(), 1);
  area.CloseArea();

  // Both lines end in a CR and one NUL closes the text: 11 + 7 + 1 = 19 bytes. The explicit length
  // keeps that NUL in the string.
  const std::string text = std::string("first line\rsecond\r\0", 19);
  const uint32_t needed = 238 + static_cast<uint32_t>(text.size());
  RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.firstFrame, 256u);
  EXPECT_EQ(raw.lastFrame, 256u);
  // 256 for the base header, 28 for the frame header and 238 + 19 = 257 for the message: 541.
  EXPECT_EQ(raw.endOfData, 256 + 28 + needed);
  EXPECT_EQ(raw.sqd.size(), raw.endOfData);
  EXPECT_EQ(raw.messageCount, 1u);
  EXPECT_EQ(raw.highMessage, 1u);
  EXPECT_EQ(raw.nextUid, 2u);
  ASSERT_EQ(raw.index.size(), 1u);
  EXPECT_EQ(raw.index[0].frameOffset, 256u);
  EXPECT_EQ(raw.index[0].uid, 1u);
  // The index hashes the name of the receiver, not of the sender.
  EXPECT_EQ(raw.index[0].hash, SquishHash("Joe User"));
  RawFrame f = raw.FrameAt(256);
  EXPECT_EQ(f.id, msgbase::kSquishFrameId);
  EXPECT_EQ(f.next, 0u);
  EXPECT_EQ(f.prev, 0u);
  // An appended frame is cut to its message, so both lengths agree. They differ once a larger free
  // frame is reused.
  EXPECT_EQ(f.frameLength, needed);
  EXPECT_EQ(f.messageLength, needed);
  EXPECT_EQ(f.controlLength, 0u);
  EXPECT_EQ(f.type, 0);
  const std::string h = raw.MessageHeaderOf(f);
  EXPECT_EQ(Le32(h, 0), 0x00030100u);  // local, already scanned, uid valid
  EXPECT_EQ(Le32(h, 214), 1u);          // umsgid: the uid
  // The lengths here take in the closing NUL, so a name that is not ended would fail.
  EXPECT_EQ(h.substr(4, 11), std::string("Jane Sysop\0", 11));
  EXPECT_EQ(h.substr(40, 9), std::string("Joe User\0", 9));
  EXPECT_EQ(h.substr(76, 16), std::string("Files requested\0", 16));
  EXPECT_EQ(Le16(h, 148), 2);
  EXPECT_EQ(Le16(h, 150), 250);
  EXPECT_EQ(Le16(h, 152), 1);
  EXPECT_EQ(Le16(h, 164), DosDate(1996, 3, 5));
  EXPECT_EQ(Le16(h, 166), DosTime(14, 30, 0));  // seconds are not kept
  EXPECT_EQ(Le16(h, 168), DosDate(2026, 12, 22));
  EXPECT_EQ(Le16(h, 170), DosTime(10, 11, 12));
  EXPECT_EQ(h.substr(218, 20), std::string("05 Mar 96  14:30:00\0", 20));
  EXPECT_EQ(raw.TextOf(f), text);
}

TEST(SquishWrite, DatesOfTheHeader) {
  struct Case {
    const char* date;
    const char* time;
    uint16_t dosDate, dosTime;
    const char* ftsc;
  };
  // Two-digit years turn at 80, the first year a DOS date can hold: 79 is read as 2079 and 80 as
  // 1980. A time may come with or without seconds, and they are stored as zero either way.
  const Case cases[] = {
      {"03-05-96", "14:30:25", DosDate(1996, 3, 5), DosTime(14, 30, 0), "05 Mar 96  14:30:00"},
      {"12-31-79", "23:59", DosDate(2079, 12, 31), DosTime(23, 59, 0), "31 Dec 79  23:59:00"},
      {"01-01-80", "00:00", DosDate(1980, 1, 1), DosTime(0, 0, 0), "01 Jan 80  00:00:00"},
  };
  for (const Case& c : cases) {
    SquishBase base;
    ASSERT_EQ(base.Create(), 0);
    TestMessage m = ShortReport();
    m.date = c.date;
    m.time = c.time;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), m), 0);
    RawBase raw = ReadRaw(base);
    // The base was made for this case, so its only frame directly follows the 256-byte header.
    const std::string h = raw.MessageHeaderOf(raw.FrameAt(256));
    EXPECT_EQ(Le16(h, 164), c.dosDate) << c.date;
    EXPECT_EQ(Le16(h, 166), c.dosTime) << c.time;
    // The text has 19 characters and its NUL fills the last byte of the 20-byte field.
    EXPECT_EQ(h.substr(218, 20), std::string(c.ftsc) + '\0') << c.date;

    SquishArea area(Real());
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.SeekFirst(1);
    area.ReadHeader();
    EXPECT_EQ(area.GetDate(), c.date);
    // The time is read back as hours and minutes, so "14:30:25" comes back as "14:30".
    EXPECT_EQ(area.GetTime(), std::string(c.time).substr(0, 5));
  }
}

TEST(SquishWrite, AttributesOneByOne) {
  using Setter = void (SquishArea::*)(bool);
  using Getter = bool (SquishArea::*)();
  struct Case {
    Setter set;
    Getter get;
    uint32_t bit;
  };
  // A setter, its getter and the bit of the stored attribute word they share. Both sides are
  // checked, as a pair that agreed on a wrong bit would otherwise pass.
  const Case cases[] = {
      {&SquishArea::SetPrivate, &SquishArea::IsPrivate, 0x0001},
      {&SquishArea::SetCrash, &SquishArea::IsCrash, 0x0002},
      {&SquishArea::SetReceived, &SquishArea::IsReceived, 0x0004},
      {&SquishArea::SetSent, &SquishArea::IsSent, 0x0008},
      {&SquishArea::SetFileAttach, &SquishArea::IsFileAttach, 0x0010},
      {&SquishArea::SetKillSent, &SquishArea::IsKillSent, 0x0080},
      {&SquishArea::SetLocal, &SquishArea::IsLocal, 0x0100},
      {&SquishArea::SetFreq, &SquishArea::IsFreq, 0x0800},
      {&SquishArea::SetReceiptRequest, &SquishArea::IsReceiptRequest, 0x1000},
      {&SquishArea::SetIsReceipt, &SquishArea::IsReceipt, 0x2000},
      {&SquishArea::SetConfirmRequest, &SquishArea::IsConfirmRequest, 0x4000},
  };
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  for (const Case& c : cases) {
    // A new message starts without the attributes of the round before, which the exact comparison
    // of the whole word below relies on. The attribute is then set, cleared and set again:
    // clearing must not keep a later set from taking effect.
    area.StartNewMessage();
    (area.*c.set)(true);
    (area.*c.set)(false);
    (area.*c.set)(true);
    ASSERT_EQ(area.WriteMessage(), 0);
    RawBase raw = ReadRaw(base);
    const RawFrame f = raw.FrameAt(raw.lastFrame);
    // Only this bit and "uid is valid", and export pending (the scanned
    // bit is clear).
    EXPECT_EQ(Le32(raw.MessageHeaderOf(f), 0), c.bit | 0x00020000u);
    EXPECT_EQ(Le32(raw.MessageHeaderOf(f), 214), static_cast<uint32_t>(area.GetMsgNumber()));
    // After the write the object knows the number of the new message; seeking to it and reading
    // the header lets the getters answer from the stored bytes.
    area.SeekFirst(area.GetMsgNumber());
    area.ReadHeader();
    EXPECT_TRUE((area.*c.get)());
    EXPECT_TRUE(area.IsExportPending());
    EXPECT_FALSE(area.IsDeleted());
  }
  area.StartNewMessage();
  // Export no longer pending is stored as the scanned bit, 0x10000. With private 0x1, kill-sent
  // 0x80, local 0x100 and the valid uid 0x20000 the word becomes 0x00030181.
  area.SetExportPending(false);
  area.SetPrivate(true);
  area.SetKillSent(true);
  area.SetLocal(true);
  ASSERT_EQ(area.WriteMessage(), 0);
  RawBase raw = ReadRaw(base);
  EXPECT_EQ(Le32(raw.MessageHeaderOf(raw.FrameAt(raw.lastFrame)), 0), 0x00030181u);
}

TEST(SquishWrite, MessagesChainInOrder) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  for (int i = 0; i < 3; ++i) {
    int32_t uid = 0;
    // Texts of 10, 11 and 12 characters give frames of different lengths, so an offset computed
    // from the wrong message would not match.
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(10 + i), &uid), 0);
    EXPECT_EQ(uid, i + 1);
  }
  RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(Uids(raw), (std::vector<uint32_t>{1, 2, 3}));
  // The second frame starts where the first one ends: 256 + 28 + 249 = 533.
  EXPECT_EQ(raw.index[1].frameOffset, 256 + 28 + Needed(10));
  EXPECT_EQ(raw.FrameAt(raw.index[1].frameOffset).prev, 256u);
  EXPECT_EQ(raw.FrameAt(raw.index[1].frameOffset).next, raw.index[2].frameOffset);
}

// Free frames of the given text lengths are made in this order; the new
// message needs the frame of a 100-character text.
TEST(SquishWrite, FreeFrameReusedBestFit) {
  struct Case {
    const char* what;
    std::vector<size_t> freed;
    int used;  // index into freed, -1: appended at endOfData
  };
  // The message needs 339 bytes, and a free frame has to be longer than that. Texts of 300, 150
  // and 200 characters leave frames of 539, 389 and 439 bytes, so the one of 389 is taken. Texts
  // of 100 and 50 leave 339 and 289, and neither will do.
  const Case cases[] = {
      {"exactly as long is not used", {100, 150}, 1},
      {"the smallest larger one", {300, 150, 200}, 1},
      {"the first of equal ones", {150, 150}, 0},
      {"none larger: appended", {100, 50}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase base;
    ASSERT_EQ(base.Create(), 0);
    // This message stays, so the ones to be freed have the uids from 2 on.
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(5)), 0);
    for (size_t length : c.freed) {
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(length)), 0);
    }
    // Deleting in the order of posting puts the frames into the free chain in the order of
    // `freed`, which lets `used` index both lists.
    for (size_t i = 0; i < c.freed.size(); ++i) Delete(base, static_cast<int32_t>(i + 2));
    const RawBase before = ReadRaw(base);
    ASSERT_EQ(CheckBase(before), "");
    const std::vector<RawFrame> freeBefore = before.Chain(before.firstFree);
    ASSERT_EQ(freeBefore.size(), c.freed.size());

    int32_t uid = 0;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(100), &uid), 0);
    RawBase after = ReadRaw(base);
    EXPECT_EQ(CheckBase(after), "");
    const RawFrame placed = after.FrameAt(OffsetOf(after, uid));
    EXPECT_EQ(placed.messageLength, Needed(100));
    std::vector<uint32_t> freeLeft = Offsets(freeBefore);
    if (c.used < 0) {
      EXPECT_EQ(placed.offset, before.endOfData);
      EXPECT_EQ(after.endOfData, before.endOfData + 28 + Needed(100));
    } else {
      EXPECT_EQ(placed.offset, freeBefore[c.used].offset);
      // The frame is not split: a 389-byte frame that takes a 339-byte message keeps 50 spare
      // bytes, and only messageLength tells where the message ends.
      EXPECT_EQ(placed.frameLength, freeBefore[c.used].frameLength);  // kept whole
      EXPECT_EQ(after.endOfData, before.endOfData);
      // Taking a frame out must join its neighbours and leave the order of the others alone.
      freeLeft.erase(freeLeft.begin() + c.used);
    }
    EXPECT_EQ(Offsets(after.Chain(after.firstFree)), freeLeft);
  }
}

TEST(SquishWrite, PurgeKeepsTheFirstAndFreesTheOldestAfterThem) {
  SquishBase base;
  // The limit is five messages, and the first two are exempt from the purge once keepFirst is set
  // below.
  ASSERT_EQ(base.Create(5), 0);
  base.SetHeaderLong(12, 2);  // keepFirst
  // The lengths decide which frame is reused later: uid 3 leaves 289 bytes, uid 4 leaves 249 and
  // uid 5 leaves 319.
  const size_t lengths[] = {10, 10, 50, 10, 80};
  for (size_t length : lengths) {
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(length)), 0);
  }
  RawBase raw = ReadRaw(base);
  // Taken now, because the index no longer lists these uids once their frames are free.
  const uint32_t f3 = OffsetOf(raw, 3), f4 = OffsetOf(raw, 4), f5 = OffsetOf(raw, 5);

  // A free frame first, so that the purge appends to a chain.
  Delete(base, 5);
  // uid 6, 5 messages: no purge
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(200)), 0);
  // uid 7: uid 3 goes
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(200)), 0);
  // Texts of 200 characters need 439 bytes, more than any free frame had, so both were appended
  // and the free chain holds just the deleted frame and the purged one.
  raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(Uids(raw), (std::vector<uint32_t>{1, 2, 4, 6, 7}));
  EXPECT_EQ(Offsets(raw.Chain(raw.firstFree)), (std::vector<uint32_t>{f5, f3}));
  // The base header has to follow the new end of the chain, as later frames are linked on there.
  EXPECT_EQ(raw.lastFree, f3);

  // The next short message takes the smaller of the two frames (uid 3's);
  // its purge then frees uid 4's frame at the end of the chain.
  int32_t uid = 0;
  // This needs 279 bytes: 289 is the tighter fit against 319.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(40), &uid), 0);
  raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(uid, 8);
  EXPECT_EQ(OffsetOf(raw, 8), f3);
  EXPECT_EQ(Uids(raw), (std::vector<uint32_t>{1, 2, 6, 7, 8}));
  EXPECT_EQ(Offsets(raw.Chain(raw.firstFree)), (std::vector<uint32_t>{f5, f4}));

  // The same object, writing twice: the free list it keeps follows the
  // purge and the reuse.
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  // The lock is held over both posts, so the second one works with what the first left in this
  // object.
  ASSERT_EQ(area.LockArea(), true);
  // Needs 244 bytes, so the 249 of f4 is the closest fit. For the next post the choice is between
  // f5 with 319 bytes and the purged frame of uid 6 with 439.
  ASSERT_EQ(PostMessage(area, OfLength(5)), 0);   // into f4 (smaller), purges uid 6
  ASSERT_EQ(PostMessage(area, OfLength(5)), 0);   // into f5, purges uid 7
  ASSERT_TRUE(area.UnlockArea());
  area.CloseArea();
  raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(Uids(raw), (std::vector<uint32_t>{1, 2, 8, 9, 10}));
  EXPECT_EQ(OffsetOf(raw, 9), f4);
  EXPECT_EQ(OffsetOf(raw, 10), f5);
}

TEST(SquishWrite, NoPurgeWithoutALimitOrWhenKeepFirstCoversIt) {
  struct Case {
    uint32_t maxMessages, keepFirst;
  };
  // A limit of 0 means no limit. In the other two cases the messages to keep reach or pass the
  // limit, so there is none left that may be purged.
  for (Case c : {Case{0, 0}, Case{5, 5}, Case{5, 9}}) {
    SquishBase base;
    ASSERT_EQ(base.Create(static_cast<uint16_t>(c.maxMessages)), 0);
    base.SetHeaderLong(12, c.keepFirst);
    // Seven posts pass the limit of five by two, enough for a purge to show.
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport()), 0);
    }
    RawBase raw = ReadRaw(base);
    EXPECT_EQ(raw.index.size(), 7u) << c.maxMessages << "/" << c.keepFirst;
    EXPECT_EQ(CheckBase(raw), "");
  }
}

// The index has no limit of its own: a base past 5200 messages takes more,
// reads them all and deletes from them.
TEST(SquishWrite, IndexWithoutALimit) {
  SquishBase base;
  BuildBase(base, 5300, 0);
  ASSERT_EQ(CheckBase(ReadRaw(base)), "");
  int32_t uid = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport(), &uid), 0);
  EXPECT_EQ(uid, 5301);
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.SeekFirst(5300);
  EXPECT_EQ(area.GetMsgNumber(), 5300);
  // Stepping on from the last built message has to reach the one posted after it.
  area.SeekNext();
  EXPECT_EQ(area.GetMsgNumber(), 5301);
  area.ReadHeader();
  EXPECT_EQ(area.GetLine(79), "a line");
  area.SeekFirst(10);
  // The delete works on the message at hand, so it is sought and its header read first.
  area.ReadHeader();
  area.DeleteMessage();
  EXPECT_EQ(area.LastError(), 0);
  area.CloseArea();
  RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  // 5300 built and one posted, less the deleted one. The next check shows that the index file did
  // not shrink with the count.
  EXPECT_EQ(raw.index.size(), 5300u);
  EXPECT_EQ(raw.sqi.size(), 5301u * 12);  // the place given up is an unused record
  EXPECT_EQ(raw.index.back().uid, 5301u);
}

TEST(SquishWrite, PurgeOfALargeBaseKeepsItAtItsLimit) {
  SquishBase base;
  BuildBase(base, 5200, 5200);
  int32_t uid = 0;
  // This makes 5201 messages against a limit of 5200, so just the oldest one, uid 1, has to go.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport(), &uid), 0);
  EXPECT_EQ(uid, 5201);
  RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.index.size(), 5200u);
  EXPECT_EQ(raw.index.front().uid, 2u);
}

// Bases as another program leaves them after a delete and after a purge:
// ".SQI" holds unused records behind the records in use. Only messageCount
// records are read; a new record takes the first unused place and the file
// keeps its length.
TEST(SquishWrite, UnusedIndexRecordsAreFreeRoom) {
  struct Case {
    const char* fixture;
    std::vector<uint32_t> uidsBefore, uidsAfter;
  };
  const Case cases[] = {
      {"deleted", {1, 3}, {1, 3, 4}},
      {"purged", {4, 5}, {5, 6}},  // maxMessages 2: uid 4 is purged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    SquishBase base;
    base.CopyFixture(c.fixture);
    const RawBase before = ReadRaw(base);
    ASSERT_EQ(CheckBase(before), "");
    ASSERT_EQ(Uids(before), c.uidsBefore);
    // Without unused records in the fixture the checks below would prove nothing about them.
    ASSERT_FALSE(before.freeRoom.empty());
    SquishArea area(Real());
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    std::vector<uint32_t> walked;
    // A reader that went by the length of the index file instead of the message count would also
    // visit the unused records.
    for (area.SeekFirst(0); area.SeekFound(); area.SeekNext()) {
      walked.push_back(static_cast<uint32_t>(area.GetMsgNumber()));
    }
    EXPECT_EQ(walked, c.uidsBefore);
    ASSERT_EQ(PostMessage(area, OfLength(20)), 0);
    EXPECT_EQ(area.GetMsgNumber(), static_cast<int32_t>(c.uidsAfter.back()));
    area.CloseArea();
    const RawBase after = ReadRaw(base);
    EXPECT_EQ(CheckBase(after), "");
    EXPECT_EQ(Uids(after), c.uidsAfter);
    // In the purged base one message comes and one goes, so the count stays at 2 while nextUid
    // still moves on.
    EXPECT_EQ(after.messageCount, c.uidsAfter.size());
    EXPECT_EQ(after.nextUid, c.uidsAfter.back() + 1);
    EXPECT_EQ(after.sqi.size(), before.sqi.size());
    // A second post from a fresh object shows that the files alone, without the state of the first
    // object, can be built on.
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(5)), 0);
    EXPECT_EQ(CheckBase(ReadRaw(base)), "");
  }
}

// The record of the new message overwrites the first unused one; the
// unused ones behind it stay as they were.
TEST(SquishWrite, NewIndexRecordTakesTheFirstUnusedPlace) {
  SquishBase base;
  base.CopyFixture("purged");
  // With the limit at 0 the records in use stay where they are, so the index can be compared byte
  // for byte.
  base.SetHeaderLong(124, 0);  // no purge
  const std::string sqi = base.Bytes(".sqi");
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(20)), 0);
  const RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  // Two records of 12 bytes are in use; the new one takes bytes 24 to 35, and what follows from
  // byte 36 on must not change.
  EXPECT_EQ(raw.sqi.substr(0, 24), sqi.substr(0, 24));
  EXPECT_EQ(raw.index[2].uid, 6u);
  EXPECT_EQ(raw.index[2].hash, SquishHash("Sysop"));
  EXPECT_EQ(raw.sqi.substr(36), sqi.substr(36));
  EXPECT_EQ(raw.freeRoom.size(), 2u);
}

TEST(SquishWrite, LongerBaseHeaderIsKeptWhole) {
  SquishBase base;
  base.CopyFixture("long_header");
  const std::string before = base.Bytes(".sqd");
  ASSERT_EQ(CheckBase(ReadRaw(base)), "");
  int32_t uid = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(20), &uid), 0);
  EXPECT_EQ(uid, 2);
  RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.baseLength, 300);
  // 132 + 168 = 300, the end of this header. Rewriting it as a 256-byte header would lose the last
  // 44 bytes.
  EXPECT_EQ(raw.sqd.substr(132, 168), before.substr(132, 168));  // reserved and extra bytes
  // The new frame starts at the old end of the file.
  EXPECT_EQ(raw.index[1].frameOffset, before.size());

  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.SeekFirst(1);
  area.ReadHeader();
  // The message that was there before still reads correctly, so its frame was not touched when the
  // header was written.
  EXPECT_EQ(area.GetSubject(), "Kept");
  EXPECT_EQ(area.GetLine(79), "kept");
}

TEST(SquishWrite, BaseHeaderLengthsThatCannotBeUsed) {
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
    uint16_t openCode;
  };
  // 356 is the longest header there is room for, and its fields reach to byte 132, so 357 and 100
  // are both refused. A length of 0 stands for the usual one and must open and take messages.
  const Case cases[] = {
      {"longer than 356", 0, 357, SquishArea::kBadBaseHeader},
      {"shorter than its fields", 0, 100, SquishArea::kBadBaseHeader},
      {"frame header below 28", 130, 20, SquishArea::kBadBaseHeader},
      {"length 0 is taken as 256", 0, 0, 0},
      {"frame header length 0 is taken as 28", 130, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase base;
    ASSERT_EQ(base.Create(), 0);
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport()), 0);
    std::string sqd = base.Bytes(".sqd");
    // Both bytes are patched, low byte first: 357 becomes 0x65, 0x01.
    sqd[c.offset] = static_cast<char>(c.value);
    sqd[c.offset + 1] = static_cast<char>(c.value >> 8);
    base.Put(".sqd", sqd);
    const std::string sqi = base.Bytes(".sqi");
    SquishArea area(Real());
    area.SetAreaPath(base.Path());
    EXPECT_EQ(area.OpenArea(), c.openCode);
    // After a refused open the post fails with the same code; after a good one it returns 0.
    EXPECT_EQ(PostMessage(area, ShortReport()), c.openCode);
    area.CloseArea();
    if (c.openCode != 0) {
      // A refused base must come through the attempt byte for byte.
      EXPECT_EQ(base.Bytes(".sqd"), sqd);
      EXPECT_EQ(base.Bytes(".sqi"), sqi);
    } else {
      EXPECT_EQ(ReadRaw(base).index.size(), 2u);
    }
  }
}

TEST(SquishWrite, BasePathLosesOnlyTheExtensionOfItsName) {
  // A dot in a directory name, even a leading one, is no extension. In the last part everything
  // from its first dot on is dropped, so "area.x.y" becomes "area". A backslash separates
  // directories too, and "AREA" is stored in lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"mail.d/area", "mail.d/area.sqd"},
      {".fido/mail/area", ".fido/mail/area.sqd"},
      {"bbs.1\\AREA", "bbs.1/area.sqd"},
      {"mail/area.sqd", "mail/area.sqd"},
      {"mail/area.x.y", "mail/area.sqd"},
  };
  for (auto [spec, file] : cases) {
    TempDir dir;
    // Creating a base does not have to make directories, so they are made here. The paths are
    // relative and must resolve inside the temporary directory.
    fs::create_directories(dir.path() / fs::path(file).parent_path());
    SquishArea area(Real());
    area.SetAreaPath(spec);
    EXPECT_EQ(area.CreateArea(0, 0), 0) << spec;
    EXPECT_TRUE(dir.Exists(file)) << spec;
    EXPECT_EQ(area.OpenArea(), 0) << spec;
  }
}

// Paths as long as an area record holds (255 characters), and just past
// the old 80: the base files are named with the whole path.
TEST(SquishWrite, LongAreaPaths) {
  for (size_t length : {81u, 200u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    std::string path = dir.path().string();
    // Adds directories of 39 characters and a slash while room stays for a slash and a name. From
    // 50 characters towards 200 the path grows to 90, 130 and 170, and the name gets the remaining
    // 29. The temporary path must be under 80 characters, or the name for length 81 has no room.
    while (path.size() + 1 + 40 < length) {
      path += "/" + std::string(39, 'd');
      fs::create_directory(path);
    }
    path += "/" + std::string(length - path.size() - 1, 'a');
    ASSERT_EQ(path.size(), length);
    SquishArea area(Real());
    area.SetAreaPath(path);
    ASSERT_EQ(area.CreateArea(0, 0), 0);
    EXPECT_TRUE(fs::exists(path + ".sqd"));
    int32_t uid = 0;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, path, ShortReport(), &uid), 0);
    EXPECT_EQ(uid, 1);
    ASSERT_EQ(area.OpenArea(), 0);
    area.SeekFirst(1);
    EXPECT_EQ(area.GetMsgNumber(), 1);
    area.CloseArea();
  }
}

TEST(SquishWrite, UidsStayUniqueWhenTheHeaderFellBehind) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport()), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport()), 0);
  // The header now offers uid 1 again, though the index already holds 1 and 2. The next uid has to
  // follow the highest one in the index.
  base.SetHeaderLong(20, 1);  // nextUid
  int32_t uid = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport(), &uid), 0);
  EXPECT_EQ(uid, 3);
  // A header that is ahead of the index is believed, and the gap in the numbers is no damage.
  base.SetHeaderLong(20, 100);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), ShortReport(), &uid), 0);
  EXPECT_EQ(uid, 100);
  EXPECT_EQ(CheckBase(ReadRaw(base)), "");
}

// TextCapacity is what is stored whole: the text and its closing NUL.
TEST(SquishWrite, TextOfTheCapacityIsStoredWhole) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  SquishArea area(Real());
  EXPECT_EQ(area.TextCapacity(), 33999u);
  // 33999 characters, the last CR included, and the NUL make exactly 34000 bytes.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish,
                     base.Path(), OfLength(area.TextCapacity())), 0);
  const RawBase raw = ReadRaw(base);
  const std::string text = raw.TextOf(raw.FrameAt(256));
  ASSERT_EQ(text.size(), 34000u);
  // The last two bytes show that neither the final CR nor the NUL was cut.
  EXPECT_EQ(text.substr(33998), std::string("\r\0", 2));
}

TEST(SquishWrite, TextIsCutAt34000) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  TestMessage m = ShortReport();
  m.lines.assign(350, std::string(99, 'y'));  // 35000 characters with the CRs
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), m), 0);
  RawBase raw = ReadRaw(base);
  const RawFrame f = raw.FrameAt(256);
  EXPECT_EQ(f.messageLength, 238u + 34000);
  const std::string text = raw.TextOf(f);
  EXPECT_EQ(text.size(), 34000u);
  EXPECT_EQ(text.find('\0'), std::string::npos);  // the NUL did not fit

  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.SeekFirst(1);
  area.ReadHeader();
  size_t chars = 0;
  while (area.GetChar() != 0) ++chars;
  // The stored text has no NUL to stop at, so the reader has to end by the length of the message
  // and still return 0 there.
  EXPECT_EQ(chars, 34000u);
  EXPECT_TRUE(area.EndOfText());
}

TEST(SquishWrite, WithoutOpeningTheLockCannotBeTaken) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  EXPECT_EQ(PostMessage(area, ShortReport()), 5);
  // The failed post leaves the data file with nothing but its header.
  EXPECT_EQ(base.Bytes(".sqd").size(), 256u);
}

TEST(SquishWrite, MissingBaseDoesNotOpen) {
  SquishBase base;
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  EXPECT_FALSE(area.AreaExists());
  // Both files are missing here, and the index is the one reported. Once it exists, the missing
  // data file gives its own code.
  EXPECT_EQ(area.OpenArea(), SquishArea::kNoIndexFile);
  base.Put(".sqi", "");
  EXPECT_EQ(area.OpenArea(), 2);  // no ".SQD"
}

}  // namespace
}  // namespace qv::test::squish
