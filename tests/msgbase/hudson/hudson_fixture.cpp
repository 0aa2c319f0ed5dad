/*
 * Builds the five files of a message base byte by byte and reads them back, each field at a fixed
 * offset. Build turns a list of messages into header, index, recipient and text records plus the
 * counters, and stores them with Put. The readers fetch a whole file with Bytes and cut it into
 * records; TextOf follows a header's block range into the text file. HudsonBase keeps no file
 * content between calls, so each call reads the directory as it is then.
 */
#include "tests/msgbase/hudson/hudson_fixture.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "util/text.h"

namespace qv::test::hudson {

namespace fs = std::filesystem;

// The length byte is capped at capacity, so a damaged one, say 200 in a field of 35, does not run
// into the next field. An offset past the end makes at() throw.
std::string Pascal(const std::string& bytes, size_t at, size_t capacity) {
  return bytes.substr(at + 1, std::min<size_t>(uint8_t(bytes.at(at)), capacity));
}

// Longer text is cut to capacity. Bytes of the field behind the text keep their old values, which
// are zero here because the callers start from a zero-filled record.
void PutPascal(std::string& bytes, size_t at, size_t capacity,
               const std::string& text) {
  size_t n = std::min(text.size(), capacity);
  bytes.at(at) = char(n);
  bytes.replace(at + 1, n, text.substr(0, n));
}

RawInfo ParseInfo(const std::string& bytes) {
  RawInfo info;
  info.lowest = Le16(bytes, 0);
  info.highest = Le16(bytes, 2);
  info.active = Le16(bytes, 4);
  // Board 1 has its word at offset 6 and board 200 at 404, which ends the record at 406 bytes.
  for (int b = 1; b <= 200; ++b) info.perBoard[b] = Le16(bytes, 6 + 2 * (b - 1));
  return info;
}

std::string InfoBytes(const RawInfo& info) {
  std::string bytes(406, '\0');
  PutLe16(bytes, 0, info.lowest);
  PutLe16(bytes, 2, info.highest);
  PutLe16(bytes, 4, info.active);
  for (int b = 1; b <= 200; ++b) PutLe16(bytes, 6 + 2 * (b - 1), info.perBoard[b]);
  return bytes;
}

RawHeader ParseHeader(const std::string& r) {
  RawHeader h;
  h.number = Le16(r, 0);
  h.replyTo = Le16(r, 2);
  h.firstReply = Le16(r, 4);
  h.timesRead = Le16(r, 6);
  h.firstBlock = Le16(r, 8);
  h.blockCount = Le16(r, 10);
  h.destNet = Le16(r, 12);
  h.destNode = Le16(r, 14);
  h.origNet = Le16(r, 16);
  h.origNode = Le16(r, 18);
  h.destZone = uint8_t(r.at(20));
  h.origZone = uint8_t(r.at(21));
  h.cost = Le16(r, 22);
  h.attributes = uint8_t(r.at(24));
  h.netAttributes = uint8_t(r.at(25));
  h.board = uint8_t(r.at(26));
  // A string takes one byte more than its capacity: the time at 27 ends where the date starts, at
  // 33, and the subject at 114 ends the record at 187.
  h.time = Pascal(r, 27, 5);
  h.date = Pascal(r, 33, 8);
  h.to = Pascal(r, 42, 35);
  h.from = Pascal(r, 78, 35);
  h.subject = Pascal(r, 114, 72);
  return h;
}

std::string HeaderBytes(const RawHeader& h) {
  std::string r(187, '\0');
  PutLe16(r, 0, h.number);
  PutLe16(r, 2, h.replyTo);
  PutLe16(r, 4, h.firstReply);
  PutLe16(r, 6, h.timesRead);
  PutLe16(r, 8, h.firstBlock);
  PutLe16(r, 10, h.blockCount);
  PutLe16(r, 12, h.destNet);
  PutLe16(r, 14, h.destNode);
  PutLe16(r, 16, h.origNet);
  PutLe16(r, 18, h.origNode);
  r[20] = char(h.destZone);
  r[21] = char(h.origZone);
  PutLe16(r, 22, h.cost);
  r[24] = char(h.attributes);
  r[25] = char(h.netAttributes);
  r[26] = char(h.board);
  PutPascal(r, 27, 5, h.time);
  PutPascal(r, 33, 8, h.date);
  PutPascal(r, 42, 35, h.to);
  PutPascal(r, 78, 35, h.from);
  PutPascal(r, 114, 72, h.subject);
  return r;
}

HudsonBase::HudsonBase() { fs::create_directory(dir_.path() / "base"); }

std::string HudsonBase::Spec(int board) const {
  std::string digits = std::to_string(board);
  // Board 5 gives "005" before the directory. The min keeps the unsigned subtraction from wrapping
  // when there are more than three digits.
  return std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits + BaseDir();
}

std::string HudsonBase::HostFile(const std::string& name) const {
  std::string wanted = util::UpperCase(name);
  for (const auto& entry : fs::directory_iterator(BaseDir())) {
    std::string n = entry.path().filename().string();
    if (util::UpperCase(n) == wanted) return entry.path().string();
  }
  return {};
}

std::string HudsonBase::Bytes(const std::string& name) const {
  std::string host = HostFile(name);
  return host.empty() ? std::string() : ReadHostFile(host);
}

void HudsonBase::Put(const std::string& name, const std::string& bytes) const {
  std::string host = HostFile(name);
  // An existing file is written under the name it has, so no second one differing just in case
  // appears beside it.
  if (host.empty()) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    host = (fs::path(BaseDir()) / lower).string();
  }
  WriteHostFile(host, bytes);
}

std::vector<RawHeader> HudsonBase::Headers() const {
  std::string bytes = Bytes("MSGHDR.BBS");
  std::vector<RawHeader> headers;
  // A partial record at the end is dropped: 400 bytes give two headers.
  for (size_t at = 0; at + 187 <= bytes.size(); at += 187) {
    headers.push_back(ParseHeader(bytes.substr(at, 187)));
  }
  return headers;
}

std::vector<RawIndex> HudsonBase::Index() const {
  std::string bytes = Bytes("MSGIDX.BBS");
  std::vector<RawIndex> index;
  for (size_t at = 0; at + 3 <= bytes.size(); at += 3) {
    index.push_back(RawIndex{Le16(bytes, at), uint8_t(bytes[at + 2])});
  }
  return index;
}

std::vector<std::string> HudsonBase::ToIndex() const {
  std::string bytes = Bytes("MSGTOIDX.BBS");
  std::vector<std::string> names;
  for (size_t at = 0; at + 36 <= bytes.size(); at += 36) {
    names.push_back(Pascal(bytes, at, 35));
  }
  return names;
}

std::string HudsonBase::TextOf(const RawHeader& header) const {
  std::string blocks = Bytes("MSGTXT.BBS");
  std::string text;
  // The range is walked in 32 bits: 65535 plus 2 blocks ends at 65537, which a 16-bit counter
  // could not reach.
  for (uint32_t b = header.firstBlock;
       b < uint32_t{header.firstBlock} + header.blockCount; ++b) {
    if ((b + 1) * 256 > blocks.size()) break;
    text += blocks.substr(b * 256 + 1, uint8_t(blocks[b * 256]));
  }
  return text;
}

std::vector<SeenMessage> HudsonBase::SeenBySize() const {
  std::vector<SeenMessage> seen;
  for (const RawHeader& h : Headers()) seen.push_back(SeenMessage{h, TextOf(h)});
  return seen;
}

bool HudsonBase::Whole() const {
  // Presence is checked first because Bytes gives "" for a missing file, whose zero records would
  // agree with those of an empty base.
  for (const char* name :
       {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}) {
    if (!Has(name)) return false;
  }
  const size_t headers = Headers().size();
  return Bytes("MSGINFO.BBS").size() == 406 && Index().size() == headers &&
         ToIndex().size() == headers;
}

void HudsonBase::Build(const std::vector<RawMessage>& messages) const {
  RawInfo info;
  std::string hdr, idx, toidx, txt;
  for (RawMessage m : messages) {
    m.header.firstBlock = uint16_t(txt.size() / 256);
    size_t blocks = 0;
    // An empty text still gets one block, of length 0. 255 characters fill one block and 256 take
    // two.
    for (size_t at = 0; at < m.text.size() || blocks == 0; at += 255, ++blocks) {
      std::string part = m.text.substr(std::min(at, m.text.size()), 255);
      std::string block(256, '\0');
      block[0] = char(part.size());
      block.replace(1, part.size(), part);
      txt += block;
    }
    m.header.blockCount = uint16_t(blocks);
    if (m.deleted) m.header.attributes |= 0x01;
    hdr += HeaderBytes(m.header);
    std::string entry(3, '\0');
    // The index entry loses the number of a deleted message, while the header record keeps it.
    PutLe16(entry, 0, m.deleted ? 0xFFFF : m.header.number);
    entry[2] = char(m.header.board);
    idx += entry;
    std::string to(36, '\0');
    std::string name = m.deleted ? "* Deleted *"
                       : (m.header.attributes & 0x10) ? "* Received *"
                                                      : m.header.to;
    PutPascal(to, 0, 35, name);
    toidx += to;
    // Deleted messages raise the highest number too, though they are left out of the counts below.
    info.highest = std::max(info.highest, m.header.number);
    if (!m.deleted) {
      ++info.active;
      // Boards outside 1 to 200 count in the total alone; perBoard has no element past 200.
      if (m.header.board >= 1 && m.header.board <= 200) ++info.perBoard[m.header.board];
    }
  }
  Put("MSGINFO.BBS", InfoBytes(info));
  Put("MSGHDR.BBS", hdr);
  Put("MSGIDX.BBS", idx);
  Put("MSGTOIDX.BBS", toidx);
  Put("MSGTXT.BBS", txt);
}

void SetWord(const HudsonBase& base, const std::string& name, size_t at, uint16_t value) {
  std::string bytes = base.Bytes(name);
  PutLe16(bytes, at, value);
  base.Put(name, bytes);
}

void Append(const HudsonBase& base, const std::string& name, const std::string& bytes) {
  base.Put(name, base.Bytes(name) + bytes);
}

void Cut(const HudsonBase& base, const std::string& name, size_t bytesOff) {
  std::string bytes = base.Bytes(name);
  base.Put(name, bytes.substr(0, bytes.size() - bytesOff));
}

TestMessage PrivateMessage() {
  TestMessage m;
  m.isPrivate = true;
  return m;
}

// Each line gets a CR, also one wrapped at 79, so a returned text can hold more of them than the
// stored one. The loops rely on the area to report an end, even on damaged files.
std::vector<std::string> ReadEverything(msgbase::HudsonArea& area) {
  std::vector<std::string> texts;
  for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) {
    area.ReadHeader();
    area.GetFromName();
    area.GetOrigAddress();
    area.GetBoardNumber();
    area.RewindText();
    std::string text;
    while (!area.EndOfText()) text += area.GetLine(79) + "\r";
    texts.push_back(text);
    area.RewindText();
    while (!area.EndOfText()) area.GetChar();
  }
  // The walk back goes on from where the forward walk ran out, without a new SeekFirst.
  for (area.SeekPrior(); area.SeekFound(); area.SeekPrior()) area.ReadHeader();
  for (area.FindFirstForUser("Sysop", "Alias"); area.FoundForUser();
       area.FindNextForUser()) {
    area.RewindText();
    while (!area.EndOfText()) area.GetLine(30);
  }
  area.GetMessageCount();
  area.GetLastRead(0);
  return texts;
}

}  // namespace qv::test::hudson
