// qv-area: the example's look into a message area.
//
//   qv-area create SPEC   makes an empty base (formats that need one made)
//   qv-area show SPEC     prints the last message of the area
//
// SPEC is an area specification as the configuration holds it, such as
// "FC:\MSG\REPORTS" or "JC:\MSG\JAM\REPORTS".
#include <cstdio>
#include <memory>
#include <string>

#include "msgbase/area_factory.h"
#include "msgbase/support.h"
#include "platform/env.h"
#include "util/cp437.h"

namespace {

using qv::msgbase::MessageArea;

// Turns message text into terminal text a byte at a time. Byte 1 comes out as the two visible
// characters "^A"; the cast keeps bytes from 128 up from turning negative where char is signed.
std::string Utf8(const std::string& cp437) {
  std::string text;
  for (char c : cp437) text += c == 1 ? "^A" : qv::util::Cp437ToUtf8(static_cast<uint8_t>(c));
  return text;
}

// Null when no message-base class fits the specification's format, which main must test before
// use. Otherwise the area knows its path but is neither created nor opened yet.
std::unique_ptr<MessageArea> AreaOf(const std::string& spec) {
  auto format = qv::msgbase::FormatOfSpec(spec);
  auto area = qv::msgbase::NewMessageArea(qv::platform::DefaultEnv(), format);
  if (area) area->SetAreaPath(qv::msgbase::LocationOfSpec(spec));
  return area;
}

int Create(MessageArea& area) {
  const uint16_t code = area.CreateArea(0, 0);
  if (code != 0) std::fprintf(stderr, "cannot create the area: error %u\n", code);
  return code == 0 ? 0 : 1;
}

// Needs an open area with a successful seek behind it. The header is read first, since the fields
// printed below come from it.
void PrintMessage(MessageArea& area) {
  area.ReadHeader();
  std::printf("Message #%d (the area holds %d)\n", area.GetMsgNumber(), area.GetMessageCount());
  std::printf("  From:    %s (%s)\n", Utf8(area.GetFromName()).c_str(),
              qv::msgbase::AddressToText(area.GetOrigAddress()).c_str());
  std::printf("  To:      %s (%s)\n", Utf8(area.GetToName()).c_str(),
              qv::msgbase::AddressToText(area.GetDestAddress()).c_str());
  std::printf("  Subject: %s\n", Utf8(area.GetSubject()).c_str());
  std::printf("  Date:    %s %s%s\n", area.GetDate().c_str(), area.GetTime().c_str(),
              area.IsLocal() ? ", local" : "");
  area.RewindText();
  while (!area.EndOfText()) {
    const std::string line = area.GetLine(79);
    // The end may show only after a read that brought nothing, and that empty line is dropped; an
    // empty line inside the text still prints as a bare "  | ".
    if (area.EndOfText() && line.empty()) break;
    std::printf("  | %s\n", Utf8(line).c_str());
  }
}

int Show(MessageArea& area) {
  const uint16_t code = area.OpenArea();
  if (code != 0) {
    std::fprintf(stderr, "cannot open the area: error %u\n", code);
    return 1;
  }
  // Seeking from the highest number lands on the last message. An area without one is no error: it
  // is closed and the status is 0.
  area.SeekFirst(area.GetHighestNumber());
  if (area.SeekFound()) {
    PrintMessage(area);
  } else {
    std::printf("The area holds no message.\n");
  }
  area.CloseArea();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv-area create|show AREA-SPECIFICATION\n");
    return 2;
  }
  const std::string verb = argv[1];
  // Made before the verb is looked at, so an unknown format is reported even when the verb is
  // wrong too. Both give 2, while a failed create or open gives 1.
  std::unique_ptr<MessageArea> area = AreaOf(argv[2]);
  if (!area) {
    std::fprintf(stderr, "%s: not a known message-base format\n", argv[2]);
    return 2;
  }
  if (verb == "create") return Create(*area);
  if (verb == "show") return Show(*area);
  std::fprintf(stderr, "usage: qv-area create|show AREA-SPECIFICATION\n");
  return 2;
}
