/*
 * Creates, fills and reads back message areas for tests and turns the results into forms that
 * compare easily. A test gets a path from PrepareArea, posts with PostOnce and reads with
 * ReadArea; the latter two each open an area object of their own, so what is read has gone through
 * the files. Codes are passed on as the area gives them, with 0 for success. Texts read back end
 * each line with CR, which TextOfLines produces and BodyLinesOf takes apart.
 */
#include "tests/support/area_messages.h"

#include <filesystem>
#include <memory>

#include "tests/support/temp_dir.h"

namespace qv::test {

namespace fs = std::filesystem;
using msgbase::MessageArea;

namespace {

// Creates the files of the base and closes them again, so that a later object can open the area by
// its path.
std::string EmptyBase(msgbase::AreaFormat format, const std::string& path) {
  std::unique_ptr<MessageArea> area = msgbase::NewMessageArea(platform::DefaultEnv(), format);
  area->SetAreaPath(path);
  area->CreateArea(0, 0);
  area->CloseArea();
  return path;
}

}  // namespace

std::string PrepareArea(msgbase::AreaFormat format, const fs::path& dir) {
  using msgbase::AreaFormat;
  switch (format) {
    case AreaFormat::kFido:
      fs::create_directories(dir / "msgs");
      return (dir / "msgs").string();
    case AreaFormat::kHudson:
      fs::create_directories(dir / "base");
      // Three digits for the board stand directly before the directory; Ezycom below takes four.
      return "001" + (dir / "base").string();
    case AreaFormat::kEzycom:
      fs::create_directories(dir / "base" / "AREA1");
      return "0001" + (dir / "base").string();
    case AreaFormat::kSquish:
    case AreaFormat::kJam:
      return EmptyBase(format, (dir / "area").string());
    case AreaFormat::kImproper:
      break;
  }
  // An improper format has no area to prepare and gets an empty path.
  return {};
}

uint16_t PostMessage(MessageArea& area, const TestMessage& m) {
  area.SetMailType(m.mailType);
  area.StartNewMessage();
  area.SetDestAddress(m.dest);
  area.SetOrigAddress(m.orig);
  area.SetFromName(m.from);
  area.SetToName(m.to);
  area.SetSubject(m.subject);
  area.SetDate(m.date);
  area.SetTime(m.time);
  area.SetLocal(true);
  if (m.isPrivate) area.SetPrivate(true);
  if (m.killSent) area.SetKillSent(true);
  area.SetExportPending(m.exportPending);
  // Tests whether a value is held, so a reply number of 0 would be passed on too.
  if (m.replyTo) area.SetReplyTo(*m.replyTo);
  for (const std::string& line : m.lines) area.AddLine(line);
  return area.WriteMessage();
}

uint16_t PostOnce(platform::Env& env, msgbase::AreaFormat format,
                  const std::string& path, const TestMessage& message,
                  int32_t* number) {
  std::unique_ptr<MessageArea> area = msgbase::NewMessageArea(env, format);
  area->SetAreaPath(path);
  uint16_t code = area->OpenArea();
  // When opening fails, *number keeps the value the caller gave it.
  if (code != 0) return code;
  code = PostMessage(*area, message);
  // Asked before closing, while the area still stands on the new message.
  if (number != nullptr) *number = area->GetMsgNumber();
  const uint16_t closed = area->CloseArea();
  // The area is closed even after a failed post, whose code takes precedence: a post with 0 and a
  // close with 5 give 5.
  return code != 0 ? code : closed;
}

std::vector<ReadMessage> ReadAllMessages(MessageArea& area) {
  std::vector<ReadMessage> messages;
  for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) {
    // The header must be read before the fields are asked for, and the text rewound before its
    // first line.
    area.ReadHeader();
    ReadMessage m;
    m.number = area.GetMsgNumber();
    m.from = area.GetFromName();
    m.to = area.GetToName();
    m.subject = area.GetSubject();
    area.RewindText();
    while (!area.EndOfText()) m.text += area.GetLine(255) + "\r";
    messages.push_back(m);
  }
  return messages;
}

std::vector<ReadMessage> ReadArea(platform::Env& env, msgbase::AreaFormat format,
                                  const std::string& path, uint16_t* code) {
  std::unique_ptr<MessageArea> area = msgbase::NewMessageArea(env, format);
  area->SetAreaPath(path);
  const uint16_t opened = area->OpenArea();
  // Lets the caller tell an area that did not open from an empty one, as both return no messages.
  if (code != nullptr) *code = opened;
  if (opened != 0) return {};
  std::vector<ReadMessage> messages = ReadAllMessages(*area);
  area->CloseArea();
  return messages;
}

std::string TextOfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r";
  return text;
}

std::vector<std::string> BodyLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\r', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    // Empty lines are kept here because they may stand between paragraphs; only those at the end
    // are dropped below.
    if (line.empty() || line[0] != '\x01') lines.push_back(line);
  }
  // Text after the last CR still counts as a line.
  if (start < text.size()) lines.push_back(text.substr(start));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string WithoutMsgIdSerials(std::string bytes) {
  static const std::string kMsgId = "\x01MSGID: ";
  for (size_t at = bytes.find(kMsgId); at != std::string::npos;
       at = bytes.find(kMsgId, at + 1)) {
    // The search starts behind the prefix, so it finds the space between address and serial: in
    // "MSGID: 2:250/1 1234abcd" the eight characters after it are replaced. The length stays the
    // same, so all other offsets still compare.
    const size_t serial = bytes.find(' ', at + kMsgId.size());
    // A line without a full serial before the end of the bytes ends the search.
    if (serial == std::string::npos || serial + 9 > bytes.size()) break;
    bytes.replace(serial + 1, 8, "????????");
  }
  return bytes;
}

FileSnapshot SnapshotOf(const std::string& hostDirectory) {
  FileSnapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(hostDirectory)) {
    const std::string name = fs::relative(entry.path(), hostDirectory).string();
    // The map sorts by name, so the order in which the directory is walked does not affect a
    // comparison.
    files[name] = entry.is_regular_file() ? ReadHostFile(entry.path()) : "<dir>";
  }
  return files;
}

}  // namespace qv::test
