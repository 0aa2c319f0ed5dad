// What a poster needs of a message area, whatever its format: open it,
// write messages one after the other, and ask whether a message of ours
// is already stored. The report is posted through this interface alone
// (area_factory.h: NewMessageWriter); the reading, searching, rewriting
// and maintenance of an area are MessageArea's (message_area.h).
//
// Nothing here throws: an exception inside a format (an allocation that
// failed) becomes kNoMemory, a message whose composing failed that way is
// not written, and the writer refuses every operation after it but Close.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "msgbase/message_types.h"

namespace qv::msgbase {

// The header of a message to post. Dates are "MM-DD-YY", times "HH:MM";
// texts are code page 437. A message posted is always local.
struct OutgoingHeader {
  NetAddress from, to;
  std::string fromName, toName, subject;
  std::string date, time;
  // The area's mail type for the message; none: the format's own.
  std::optional<uint16_t> mailType;
  bool privateMail = false;
  bool killSent = false;
};

class MessageWriter {
 public:
  MessageWriter() = default;
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;
  virtual ~MessageWriter() = default;

  // 0: the area is open; else the area's code (LastFileFailure names the
  // file it met it on).
  virtual uint16_t Open() = 0;
  // Whether the base is there (formats whose base is a set of files; the
  // others give false).
  virtual bool BaseExists() = 0;
  virtual uint16_t Close() = 0;

  // The most bytes of text one message stores whole (kNoTextLimit: no
  // limit); a longer report is posted as several messages.
  virtual uint32_t TextCapacity() const = 0;
  // The highest message number of the open area.
  virtual int32_t HighestNumber() = 0;
  // Whether the area holds a message numbered above `number` that carries
  // the control line `controlLine` (the control lines come before the
  // text in every format).
  virtual bool HoldsAbove(int32_t number, const std::string& controlLine) = 0;

  // Composing: the header, then control lines and lines in their order.
  virtual void StartMessage(const OutgoingHeader& header) = 0;
  virtual void AddKludge(const std::string& line) = 0;
  virtual void AddLine(const std::string& line) = 0;
  // 0: stored, *number its number; else the area's code.
  virtual uint16_t WriteMessage(int32_t* number) = 0;

  // The last failure the file layer gave the area.
  virtual FileFailure LastFileFailure() const = 0;
};

}  // namespace qv::msgbase
