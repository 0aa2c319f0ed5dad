// Helpers of the Hudson tests: a base directory in a fresh temporary
// directory, and a reader and a builder of the five files that know the
// layout by their own offsets (independent of the module's records).
// Messages are posted and bases snapshot with
// tests/support/area_messages.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_area.h"
#include "platform/env.h"
#include "tests/support/area_messages.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace qv::test::hudson {

using msgbase::AreaFormat;

// A length byte and the characters (at most capacity of them).
std::string Pascal(const std::string& bytes, size_t at, size_t capacity);
void PutPascal(std::string& bytes, size_t at, size_t capacity,
               const std::string& text);

struct RawInfo {
  uint16_t lowest = 1, highest = 0, active = 0;
  std::array<uint16_t, 201> perBoard{};  // [b], b = 1..200; [0] unused
};

struct RawHeader {
  uint16_t number = 0, replyTo = 0, firstReply = 0, timesRead = 0;
  uint16_t firstBlock = 0, blockCount = 0;
  uint16_t destNet = 0, destNode = 0, origNet = 0, origNode = 0;
  uint8_t destZone = 0, origZone = 0;
  uint16_t cost = 0;
  uint8_t attributes = 0, netAttributes = 0, board = 0;
  std::string time = "00:00", date = "00-00-00";
  std::string to, from, subject;
  friend bool operator==(const RawHeader&, const RawHeader&) = default;
};

struct RawIndex {
  uint16_t number = 0;
  uint8_t board = 0;
};

RawInfo ParseInfo(const std::string& bytes);
std::string InfoBytes(const RawInfo& info);
RawHeader ParseHeader(const std::string& record);
std::string HeaderBytes(const RawHeader& header);

// A message as a reader that goes by the file sizes sees it: a whole
// header record of MSGHDR.BBS and the text its blocks hold.
struct SeenMessage {
  RawHeader header;
  std::string text;
  friend bool operator==(const SeenMessage&, const SeenMessage&) = default;
};

// A message of a byte-built base: its header (number, board, names ...)
// and its text, which the builder packs into blocks.
struct RawMessage {
  RawHeader header;
  std::string text;
  bool deleted = false;  // index number 0xFFFF, "* Deleted *"
};

// A base directory "base" inside a fresh temporary directory (the current
// directory while it lives).
class HudsonBase {
 public:
  HudsonBase();
  const TempDir& dir() const { return dir_; }
  std::string BaseDir() const { return (dir_.path() / "base").string(); }
  // The board in three digits followed by the base directory.
  std::string Spec(int board) const;

  // The host path of a file of the base directory found without case; ""
  // when there is none.
  std::string HostFile(const std::string& name) const;
  bool Has(const std::string& name) const { return !HostFile(name).empty(); }
  std::string Bytes(const std::string& name) const;
  // Writes the file found without case, or a new one in lower case.
  void Put(const std::string& name, const std::string& bytes) const;

  RawInfo Info() const { return ParseInfo(Bytes("MSGINFO.BBS")); }
  std::vector<RawHeader> Headers() const;
  std::vector<RawIndex> Index() const;
  std::vector<std::string> ToIndex() const;
  // The text of a header as its blocks hold it (blocks past the end of the
  // text file are missing).
  std::string TextOf(const RawHeader& header) const;
  // Every message a reader finds that takes each whole header record of
  // MSGHDR.BBS as a message, without looking at the counters.
  std::vector<SeenMessage> SeenBySize() const;
  // Whether the five files make a whole base by their sizes: all of them
  // there, MSGINFO.BBS 406 bytes, and as many whole records in MSGIDX.BBS
  // and MSGTOIDX.BBS as in MSGHDR.BBS (MSGTXT.BBS of any size).
  bool Whole() const;

  // Writes the five files for these messages: headers in this order, text
  // blocks one after another, counters from the live messages, the highest
  // number from the headers.
  void Build(const std::vector<RawMessage>& messages) const;

 private:
  TempDir dir_;
};

// Byte edits of a file of the base: a little-endian word changed, bytes
// appended, the last bytes cut off.
void SetWord(const HudsonBase& base, const std::string& name, size_t at, uint16_t value);
void Append(const HudsonBase& base, const std::string& name, const std::string& bytes);
void Cut(const HudsonBase& base, const std::string& name, size_t bytesOff);

// The message of these tests: the shared test message, marked private.
TestMessage PrivateMessage();

// Everything a reader can do with an open area, for damaged bases: every
// walk to its end, the text of every message found, the search, the
// counters. Returns the texts read, one per message the walk found.
std::vector<std::string> ReadEverything(msgbase::HudsonArea& area);

}  // namespace qv::test::hudson
