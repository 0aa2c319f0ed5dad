#include "report/post_report.h"

#include <memory>

#include "msgbase/area_factory.h"
#include "msgbase/support.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/text.h"

namespace qv::report {

using msgbase::MessageArea;

namespace {

// Characters from..from+count-1 of the text (1-based); none for count < 1.
std::string Chars(const std::string& text, int from, int count) {
  if (count < 1 || from < 1 || static_cast<size_t>(from) > text.size()) {
    return {};
  }
  return text.substr(from - 1, count);
}

// Leading blanks skipped, then decimal digits only, up to 65535; else 0.
uint16_t WordOfAddress(const std::string& text) {
  std::string digits = util::TrimLeft(text);
  if (digits.empty() || digits.size() > 5) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int value = std::stoi(digits);
  return value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

// The mail type by name, compared without case; -1 for any other text.
int MailTypeOf(const std::string& name) {
  std::string upper = util::UpperCase(name);
  if (upper == "NORMAL") return msgbase::kMailNormal;
  if (upper == "ECHOMAIL") return msgbase::kMailEcho;
  if (upper == "NETMAIL") return msgbase::kMailNet;
  return -1;
}

// The format's object with its path set and the area open, or null when
// the format is not built into the program or the area did not open.
std::unique_ptr<MessageArea> OpenReportArea(platform::Env& env,
                                            msgbase::AreaFormat format,
                                            const std::string& spec) {
  std::unique_ptr<MessageArea> area = msgbase::NewMessageArea(env, format);
  if (!area) return nullptr;
  area->SetAreaPath(msgbase::LocationOfSpec(spec));
  if (area->OpenArea() != 0) return nullptr;
  return area;
}

// A report line as a message line. The names in it come from the calling
// system: a control character would let them start a control line of
// their own (^A kludges) or, as a NUL, end a *.MSG text early. Each byte
// below 32 becomes "?".
std::string MessageLineOf(std::string line) {
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return line;
}

// Every line of the report text, cut to 255 characters, as message lines;
// nothing when the file is absent. Read errors end the run.
void AddReportText(platform::Env& env, MessageArea& area,
                   const std::string& fileName) {
  if (!util::FileExists(env, fileName)) return;
  platform::TextReader reader(env);
  platform::CheckIo(reader.Open(fileName));
  std::string line;
  bool atEnd = false;
  for (;;) {
    platform::CheckIo(reader.ReadLine(&line, &atEnd, 255));
    if (atEnd) break;
    area.AddLine(MessageLineOf(line));
  }
  platform::CheckIo(reader.Close());
}

}  // namespace

msgbase::NetAddress ParseNodeAddress(const std::string& text) {
  std::string s = util::TrimBoth(text);
  int colon = static_cast<int>(s.find(':') + 1);  // npos + 1 == 0
  int slash = static_cast<int>(s.find('/') + 1);
  std::string node = Chars(s, slash + 1, static_cast<int>(s.size()) - slash);
  msgbase::NetAddress address;
  address.zone = WordOfAddress(Chars(s, 1, colon - 1));
  address.net = WordOfAddress(Chars(s, colon + 1, slash - colon - 1));
  size_t dot = node.find('.');
  address.node = WordOfAddress(node.substr(0, dot));
  if (dot != std::string::npos) {
    address.point = WordOfAddress(node.substr(dot + 1));
  }
  return address;
}

PostOutcome PostReport(platform::Env& env, const ReportPost& post) {
  const msgbase::AreaFormat format = msgbase::FormatOfSpec(post.areaSpec);
  if (format == msgbase::AreaFormat::kImproper) {
    return {PostResult::kImproperFormat};
  }
  std::unique_ptr<MessageArea> area =
      OpenReportArea(env, format, post.areaSpec);
  if (!area) return {PostResult::kCannotOpen};
  int mailType = MailTypeOf(post.mailType);
  if (mailType >= 0) area->SetMailType(static_cast<uint16_t>(mailType));
  area->StartNewMessage();
  // Destination first: the Fido format writes its INTL line at the
  // second of the two calls.
  area->SetDestAddress(ParseNodeAddress(post.recipientAddress));
  area->SetOrigAddress(ParseNodeAddress(post.senderAddress));
  area->SetFromName(post.senderName);
  area->SetToName(post.recipientName);
  area->SetSubject(post.subject);
  area->SetLocal(true);
  if (mailType == msgbase::kMailNet) {
    area->SetPrivate(true);
    area->SetKillSent(true);
  }
  // One reading of the clock for both, so that a post at midnight does
  // not get the old day with the new time.
  int32_t now = msgbase::PackedNow(env);
  area->SetDate(msgbase::PackedToDateText(now));
  area->SetTime(msgbase::PackedToTimeText(now));
  area->SetLocal(true);
  area->SetExportPending(false);
  area->SetReplyTo(0);
  AddReportText(env, *area, post.textFileName);
  area->AddLine(post.tearLine);
  area->AddLine(post.originLine);
  if (area->WriteMessage() != 0) return {PostResult::kNotStored};
  const PostOutcome posted{PostResult::kPosted, area->GetMsgNumber()};
  area->CloseArea();
  return posted;
}

}  // namespace qv::report
