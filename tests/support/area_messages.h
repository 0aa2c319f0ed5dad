// Messages through the MessageArea interface, the same for every format:
// one message of a test, posting it in the writer's order, reading every
// message of an area back, and the bytes of every file of a base.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/area_factory.h"
#include "msgbase/message_area.h"
#include "platform/env.h"

namespace qv::test {

struct TestMessage {
  std::string from = "Sysop";
  std::string to = "Sysop";
  std::string subject = "Quorvane Report";
  std::vector<std::string> lines = {"line one", "line two"};
  std::string date = "05-14-24";
  std::string time = "21:07:33";
  uint16_t mailType = msgbase::kMailNormal;
  bool exportPending = false;
  msgbase::NetAddress dest{2, 250, 1, 0};
  msgbase::NetAddress orig{2, 250, 1, 0};
  // Set only when true or held, so that a format which writes each field
  // as it is set (Fido) sees no other calls.
  bool isPrivate = false;
  bool killSent = false;
  std::optional<int32_t> replyTo;
};

// Makes in the host directory what an area of the format needs before its
// first post (a directory, or an empty base) and returns the path that
// SetAreaPath is given (for Hudson and Ezycom with board or area 1).
std::string PrepareArea(msgbase::AreaFormat format, const std::filesystem::path& dir);

// Composes the message in the writer's order (message_area.h) and writes
// it; the code of WriteMessage.
uint16_t PostMessage(msgbase::MessageArea& area, const TestMessage& message);

// Opens the area of `path` in the format through env, posts, closes; the
// code of OpenArea or of WriteMessage (else of CloseArea). *number
// receives the message's number.
uint16_t PostOnce(platform::Env& env, msgbase::AreaFormat format,
                  const std::string& path, const TestMessage& message,
                  int32_t* number = nullptr);

// A message as a reader of the area sees it.
struct ReadMessage {
  int32_t number = 0;
  std::string from, to, subject;
  std::string text;  // the lines read with GetLine(255), each ended by CR
  friend bool operator==(const ReadMessage&, const ReadMessage&) = default;
};

// Every message a walk from the first finds, in order.
std::vector<ReadMessage> ReadAllMessages(msgbase::MessageArea& area);
// Opens the area, reads every message, closes; *code gets OpenArea's code.
std::vector<ReadMessage> ReadArea(platform::Env& env, msgbase::AreaFormat format,
                                  const std::string& path, uint16_t* code = nullptr);

// The text a ReadMessage holds for these lines.
std::string TextOfLines(const std::vector<std::string>& lines);
// The lines of a text read back without the control lines (starting with
// byte 1) a format adds and without empty lines at its end.
std::vector<std::string> BodyLinesOf(const std::string& text);

// The bytes with the serial of every MSGID control line (drawn at random
// for each message posted) as "????????", so that posts compare.
std::string WithoutMsgIdSerials(std::string bytes);

// Every file and directory below the directory, at any depth, by its name
// relative to it: a file with its bytes, a directory as "<dir>".
using FileSnapshot = std::map<std::string, std::string>;
FileSnapshot SnapshotOf(const std::string& hostDirectory);

}  // namespace qv::test
