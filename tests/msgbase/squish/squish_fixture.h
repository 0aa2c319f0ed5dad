// Squish bases for the tests: a base in its own temporary directory and a
// reader of the raw files that knows the layout on its own (it does not
// use the module's decoders) and checks both chains. Messages are posted
// with tests/support/area_messages.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/squish/squish_area.h"
#include "platform/env.h"
#include "tests/support/area_messages.h"
#include "tests/support/temp_dir.h"

namespace qv::test::squish {

using msgbase::AreaFormat;

platform::Env& Real();

// The directory of the byte-built fixtures.
std::string DataPath(const std::string& name);

// A base called "area" in a fresh temporary directory.
class SquishBase {
 public:
  SquishBase() = default;
  // The path given to SetAreaPath (a host path without extension).
  std::string Path() const { return dir_ / "area"; }
  std::string Bytes(const std::string& extension) const;
  void Put(const std::string& extension, const std::string& bytes) const;
  // Copies the fixture files <name>.sqd/.sqi/.sql that exist.
  void CopyFixture(const std::string& name) const;
  // Creates the base through CreateArea; the result code.
  uint16_t Create(uint16_t maxMsgs = 0) const;
  // Changes a 32-bit field of the stored base header.
  void SetHeaderLong(size_t offset, uint32_t value) const;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// The message of these tests: the shared test message from "Quorvane",
// subject "Report", one line "a line", dated 03-05-96 14:30:25.
TestMessage ShortReport();

// A message with a given number of text characters ("x" repeated; its
// frame then needs 238 + length + 1 bytes).
TestMessage OfLength(size_t length);

// Deletes the message with this uid through SeekFirst, ReadHeader and
// DeleteMessage.
void Delete(const SquishBase& base, int32_t uid);

uint32_t Le32(const std::string& bytes, size_t at);
uint16_t Le16(const std::string& bytes, size_t at);
void PutLe32(std::string& bytes, size_t at, uint32_t value);

struct RawFrame {
  uint32_t offset = 0;
  uint32_t id = 0, next = 0, prev = 0, frameLength = 0, messageLength = 0,
           controlLength = 0;
  uint16_t type = 0;
};

struct RawIndex {
  uint32_t frameOffset = 0, uid = 0, hash = 0;
};

// The files of a base as bytes, with the fields read at their offsets.
struct RawBase {
  std::string sqd, sqi;
  uint16_t baseLength = 0;
  uint32_t messageCount = 0, highMessage = 0, keepFirst = 0, nextUid = 0;
  uint32_t firstFrame = 0, lastFrame = 0, firstFree = 0, lastFree = 0,
           endOfData = 0, maxMessages = 0;
  uint16_t frameHeaderSize = 0;
  // The first messageCount records of ".SQI", and the records behind them.
  std::vector<RawIndex> index;
  std::vector<RawIndex> freeRoom;

  // The frame header at offset (all zero past the end of the file).
  RawFrame FrameAt(uint32_t offset) const;
  // 238 bytes of message header of the frame.
  std::string MessageHeaderOf(const RawFrame& frame) const;
  std::string ToNameOf(const RawFrame& frame) const;
  // The text after the control information, up to messageLength.
  std::string TextOf(const RawFrame& frame) const;
  // The frames of a chain from its first frame, at most as many as could
  // fit in the file (a loop ends the walk).
  std::vector<RawFrame> Chain(uint32_t first) const;
};

RawBase ReadRaw(const SquishBase& base);

// "" when the base is consistent, else what is wrong: both chains walk
// forward and back, the message chain is the index in order, the free
// chain holds free frames, no frames overlap, the counters agree, uids
// grow, the index hashes are those of the recipients (or 0 for a received
// message), the records behind those in use are unused records.
std::string CheckBase(const RawBase& raw);
// What a reader sees: the base header, the index, and every frame header,
// message header and text of the message chain and every free frame
// header. Equal descriptions read the same.
std::string Describe(const RawBase& raw);

// The texts of the messages in index order (as stored, NUL included).
std::vector<std::string> Texts(const RawBase& raw);

// What the consistency walk gives for a base.
struct CheckResult {
  uint16_t code = 0;
  std::vector<msgbase::AreaProblem> problems;
  int32_t messages = -1;
  msgbase::FileFailure failure;
};
CheckResult Check(const SquishBase& base, platform::Env& env = Real());
// One line per problem (or step): file, message and text.
std::string Lines(const std::vector<msgbase::AreaProblem>& problems);
// The bytes of every file of the base.
std::string Files(const SquishBase& base);

// A consistent base of `count` messages (uids 1..count, text "m<uid>\r\0",
// recipient "Sysop") built from bytes, for sizes posting would take long
// to reach.
void BuildBase(const SquishBase& base, uint32_t count, uint32_t maxMessages);

}  // namespace qv::test::squish
