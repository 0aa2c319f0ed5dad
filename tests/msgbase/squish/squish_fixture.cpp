/*
 * Builds Squish bases for the tests, changes them and reads them back as plain bytes, so that a
 * result can be judged apart from the code that wrote it. The files in a SquishBase directory come
 * from CopyFixture, from CreateArea or from BuildBase. ReadRaw turns them into a RawBase, and
 * CheckBase, Describe and Texts work on that alone. A RawBase is therefore a snapshot and has to
 * be read again after a change. On this raw path only the frame id and the hash function come from
 * the module.
 */
#include "tests/msgbase/squish/squish_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "msgbase/squish/squish_records.h"

namespace qv::test::squish {

namespace fs = std::filesystem;
using msgbase::SquishArea;

platform::Env& Real() { return platform::DefaultEnv(); }

std::string DataPath(const std::string& name) {
  return std::string(QV_SQUISH_DATA) + "/" + name;
}

std::string SquishBase::Bytes(const std::string& extension) const {
  return dir_.Read("area" + extension);
}

void SquishBase::Put(const std::string& extension, const std::string& bytes) const {
  dir_.Write("area" + extension, bytes);
}

// Extensions the fixture lacks are passed over, so a file already stored under such an extension
// stays. A name without any files copies nothing and reports nothing.
void SquishBase::CopyFixture(const std::string& name) const {
  for (const char* extension : {".sqd", ".sqi", ".sql"}) {
    fs::path from = DataPath(name + extension);
    if (fs::exists(from)) Put(extension, ReadHostFile(from));
  }
}

uint16_t SquishBase::Create(uint16_t maxMsgs) const {
  SquishArea area(Real());
  area.SetAreaPath(Path());
  return area.CreateArea(maxMsgs, 0);
}

void SquishBase::SetHeaderLong(size_t offset, uint32_t value) const {
  std::string sqd = Bytes(".sqd");
  PutLe32(sqd, offset, value);
  Put(".sqd", sqd);
}

TestMessage ShortReport() {
  TestMessage m;
  m.from = "Quorvane";
  m.subject = "Report";
  m.date = "03-05-96";
  m.time = "14:30:25";
  m.lines = {"a line"};
  return m;
}

TestMessage OfLength(size_t length) {
  TestMessage m = ShortReport();
  m.lines.clear();
  std::string text(length, 'x');
  // AddLine ends the last line with CR; the length counts it.
  if (length > 0) {
    // OfLength(3) thus carries the line "xx", OfLength(1) an empty line, and OfLength(0) no line
    // at all.
    text.pop_back();
    m.lines.push_back(text);
  }
  return m;
}

void Delete(const SquishBase& base, int32_t uid) {
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.SeekFirst(uid);
  // SeekFirst stops at the next higher uid when the one asked for is missing, so without this
  // check a neighbour would be deleted. A failed ASSERT returns from Delete only; the calling test
  // goes on.
  ASSERT_EQ(area.GetMsgNumber(), uid);
  area.ReadHeader();
  area.DeleteMessage();
  EXPECT_EQ(area.LastError(), 0);
  area.CloseArea();
}

uint32_t Le32(const std::string& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0;
  uint32_t v = 0;
  // Works down from the highest byte: 0E 02 00 00 gives 2, then 2 * 256 + 14 = 526. The cast keeps
  // a byte above 0x7F from being sign-extended over the bytes already gathered.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

uint16_t Le16(const std::string& bytes, size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  // Growing with NULs lets a caller set a field in a string that is still too short.
  if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

RawFrame RawBase::FrameAt(uint32_t offset) const {
  RawFrame f;
  f.offset = offset;
  f.id = Le32(sqd, offset);
  f.next = Le32(sqd, offset + 4);
  f.prev = Le32(sqd, offset + 8);
  f.frameLength = Le32(sqd, offset + 12);
  f.messageLength = Le32(sqd, offset + 16);
  f.controlLength = Le32(sqd, offset + 20);
  f.type = Le16(sqd, offset + 24);
  return f;
}

std::string RawBase::MessageHeaderOf(const RawFrame& frame) const {
  size_t at = size_t{frame.offset} + frameHeaderSize;
  return at < sqd.size() ? sqd.substr(at, 238) : std::string();
}

std::string RawBase::ToNameOf(const RawFrame& frame) const {
  std::string header = MessageHeaderOf(frame);
  std::string name = header.size() >= 76 ? header.substr(40, 36) : "";
  // The field is 36 bytes at offset 40. The name ends at its first NUL; without one, find gives
  // npos and the minimum cuts it to 35 characters.
  return name.substr(0, std::min(name.find('\0'), size_t{35}));
}

std::string RawBase::TextOf(const RawFrame& frame) const {
  size_t at = size_t{frame.offset} + frameHeaderSize + 238 + frame.controlLength;
  // The first test keeps the unsigned subtraction below from wrapping, the second keeps substr
  // from throwing on a damaged offset. Text cut off by the end of the file comes back short.
  if (frame.messageLength < 238 + frame.controlLength || at > sqd.size()) return {};
  return sqd.substr(at, frame.messageLength - 238 - frame.controlLength);
}

std::vector<RawFrame> RawBase::Chain(uint32_t first) const {
  std::vector<RawFrame> frames;
  std::set<uint32_t> seen;
  // The walk stops at a zero link or at an offset already visited. After a loop the last frame
  // still has a nonzero next, which is how CheckChain recognises one. An offset past the file
  // reads as a zero frame and ends the walk too.
  for (uint32_t at = first; at != 0 && seen.insert(at).second; ) {
    frames.push_back(FrameAt(at));
    at = frames.back().next;
  }
  return frames;
}

RawBase ReadRaw(const SquishBase& base) {
  RawBase raw;
  raw.sqd = base.Bytes(".sqd");
  raw.sqi = base.Bytes(".sqi");
  const std::string& h = raw.sqd;
  raw.baseLength = Le16(h, 0);
  raw.messageCount = Le32(h, 4);
  raw.highMessage = Le32(h, 8);
  raw.keepFirst = Le32(h, 12);
  raw.nextUid = Le32(h, 20);
  raw.firstFrame = Le32(h, 104);
  raw.lastFrame = Le32(h, 108);
  raw.firstFree = Le32(h, 112);
  raw.lastFree = Le32(h, 116);
  raw.endOfData = Le32(h, 120);
  raw.maxMessages = Le32(h, 124);
  raw.frameHeaderSize = Le16(h, 130);
  // An incomplete record at the end is left out here; CheckBase finds it by the file size. With
  // fewer records than messageCount, index stays short and CheckBase reports that as well.
  for (size_t at = 0; at + 12 <= raw.sqi.size(); at += 12) {
    RawIndex record{Le32(raw.sqi, at), Le32(raw.sqi, at + 4), Le32(raw.sqi, at + 8)};
    (raw.index.size() < raw.messageCount ? raw.index : raw.freeRoom).push_back(record);
  }
  return raw;
}

namespace {

// Problems of one chain: links both ways, frame ids and types, the ends
// the header names.
void CheckChain(const RawBase& raw, uint32_t first, uint32_t last, uint16_t type,
                const char* name, std::ostringstream& problems,
                std::vector<RawFrame>* frames) {
  *frames = raw.Chain(first);
  uint32_t prev = 0;
  for (const RawFrame& f : *frames) {
    if (f.id != msgbase::kSquishFrameId) problems << name << " frame " << f.offset << " id; ";
    if (f.type != type) problems << name << " frame " << f.offset << " type; ";
    if (f.prev != prev) problems << name << " frame " << f.offset << " prev; ";
    prev = f.offset;
  }
  if (!frames->empty() && frames->back().next != 0) problems << name << " chain loops; ";
  // For an empty chain prev is still 0, so the header must then name 0 as its last frame.
  if (prev != last) problems << name << " last is " << last << " not " << prev << "; ";
}

}  // namespace

std::string CheckBase(const RawBase& raw) {
  std::ostringstream problems;
  std::vector<RawFrame> messages, free;
  CheckChain(raw, raw.firstFrame, raw.lastFrame, 0, "message", problems, &messages);
  CheckChain(raw, raw.firstFree, raw.lastFree, 1, "free", problems, &free);
  if (raw.sqi.size() % 12 != 0) problems << "partial index record; ";
  if (raw.index.size() != raw.messageCount) problems << "messageCount; ";
  for (const RawIndex& r : raw.freeRoom) {
    if (r.frameOffset != 0 || r.uid != 0xFFFFFFFFu || r.hash != 0xFFFFFFFFu) {
      problems << "free room holds a record other than the unused one; ";
    }
  }
  if (raw.highMessage != raw.messageCount) problems << "highMessage; ";
  if (messages.size() != raw.index.size()) {
    problems << "chain of " << messages.size() << " for " << raw.index.size() << " records; ";
  }
  // Only the common part is compared, since the two lengths may differ; that difference was
  // reported above.
  for (size_t i = 0; i < std::min(messages.size(), raw.index.size()); ++i) {
    const RawIndex& r = raw.index[i];
    if (r.frameOffset != messages[i].offset) problems << "index " << i << " offset; ";
    // A received message may have lost its hash by a header rewrite.
    bool received = (Le32(raw.MessageHeaderOf(messages[i]), 0) & 4) != 0;
    // The 0 is accepted only together with the received bit; any other message must carry the hash
    // of its stored recipient.
    if (r.hash != msgbase::SquishHash(raw.ToNameOf(messages[i])) &&
        !(received && r.hash == 0)) {
      problems << "index " << i << " hash; ";
    }
    if (i > 0 && r.uid <= raw.index[i - 1].uid) problems << "uid " << r.uid << " order; ";
    if (r.uid >= raw.nextUid) problems << "uid " << r.uid << " not below nextUid; ";
  }
  std::vector<RawFrame> all = messages;
  all.insert(all.end(), free.begin(), free.end());
  std::sort(all.begin(), all.end(),
            [](const RawFrame& a, const RawFrame& b) { return a.offset < b.offset; });
  // Message and free frames are checked together in file order, starting behind the base header. A
  // frame at 256 with length 242 ends at 256 + 28 + 242 = 526, so the next may start at 526 or
  // later; gaps are allowed. The sum is 64 bits wide so that a damaged length cannot wrap.
  uint64_t end = raw.baseLength;
  for (const RawFrame& f : all) {
    if (f.offset < end) problems << "frame " << f.offset << " overlaps; ";
    if (f.type == 0 && f.messageLength > f.frameLength) problems << "frame " << f.offset << " length; ";
    end = uint64_t{f.offset} + raw.frameHeaderSize + f.frameLength;
  }
  if (end > raw.endOfData) problems << "frames past endOfData; ";
  if (raw.endOfData > raw.sqd.size()) problems << "endOfData past the file; ";
  return problems.str();
}

std::string Describe(const RawBase& raw) {
  std::ostringstream d;
  d << "header " << raw.sqd.substr(0, raw.baseLength) << "\nindex " << raw.sqi << "\n";
  for (const RawFrame& f : raw.Chain(raw.firstFrame)) {
    // Only messageLength bytes are taken, so leftovers in the rest of a reused frame make no
    // difference. substr throws for an offset past the file, so the chains should be sound.
    d << "message " << f.offset << " " << raw.sqd.substr(f.offset, 28)
      << raw.sqd.substr(f.offset + raw.frameHeaderSize, f.messageLength) << "\n";
  }
  for (const RawFrame& f : raw.Chain(raw.firstFree)) {
    d << "free " << f.offset << " " << raw.sqd.substr(f.offset, 28) << "\n";
  }
  return d.str();
}

CheckResult Check(const SquishBase& base, platform::Env& env) {
  msgbase::SquishArea area(env);
  area.SetAreaPath(base.Path());
  CheckResult result;
  result.code = area.CheckArea(&result.problems, &result.messages);
  result.failure = area.LastFileFailure();
  return result;
}

std::string Lines(const std::vector<msgbase::AreaProblem>& problems) {
  std::string lines;
  for (const msgbase::AreaProblem& p : problems) {
    lines += p.file + ": message " + std::to_string(p.number) + ": " + p.text + "\n";
  }
  return lines;
}

std::string Files(const SquishBase& base) {
  return base.Bytes(".sqd") + "|" + base.Bytes(".sqi") + "|" + base.Bytes(".sql");
}

std::vector<std::string> Texts(const RawBase& raw) {
  std::vector<std::string> texts;
  // Goes by the index, not the chain, so the order is that of the records even where the links are
  // wrong.
  for (const RawIndex& r : raw.index) texts.push_back(raw.TextOf(raw.FrameAt(r.frameOffset)));
  return texts;
}

void BuildBase(const SquishBase& base, uint32_t count, uint32_t maxMessages) {
  std::string sqd(256, '\0');
  std::string sqi;
  const uint32_t hash = msgbase::SquishHash("Sysop");
  uint32_t prev = 0;
  for (uint32_t uid = 1; uid <= count; ++uid) {
    // The length is given because the string would otherwise end before the NUL.
    std::string text = "m" + std::to_string(uid) + std::string("\r\0", 2);
    uint32_t length = 238 + static_cast<uint32_t>(text.size());
    uint32_t at = static_cast<uint32_t>(sqd.size());
    std::string frame(28, '\0');
    PutLe32(frame, 0, msgbase::kSquishFrameId);
    // Frames lie back to back, so the next one starts right behind this text: uid 1 has 238 + 4 =
    // 242 bytes at 256, and its next is 526. The last frame gets 0. The type stays 0, which marks
    // a message.
    PutLe32(frame, 4, uid < count ? at + 28 + length : 0);
    PutLe32(frame, 8, prev);
    PutLe32(frame, 12, length);
    PutLe32(frame, 16, length);
    std::string header(238, '\0');
    header.replace(40, 5, "Sysop");
    sqd += frame + header + text;
    std::string record(12, '\0');
    PutLe32(record, 0, at);
    PutLe32(record, 4, uid);
    PutLe32(record, 8, hash);
    sqi += record;
    prev = at;
  }
  PutLe32(sqd, 0, 256);
  PutLe32(sqd, 4, count);
  PutLe32(sqd, 8, count);
  PutLe32(sqd, 20, count + 1);
  // With count 0 both ends of the message chain are 0. The free chain fields stay 0 in either
  // case.
  PutLe32(sqd, 104, count > 0 ? 256 : 0);
  PutLe32(sqd, 108, prev);
  PutLe32(sqd, 120, static_cast<uint32_t>(sqd.size()));
  PutLe32(sqd, 124, maxMessages);
  // One byte is enough for 28; the upper byte of this 16-bit field is already zero.
  sqd[130] = 28;
  base.Put(".sqd", sqd);
  base.Put(".sqi", sqi);
}

}  // namespace qv::test::squish
