#include "report/post_report.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "msgbase/area_factory.h"
#include "msgbase/support.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "report/report_text.h"
#include "util/text.h"

namespace qv::report {

using msgbase::AddressRule;
using msgbase::MessageArea;
using msgbase::ParseNodeAddress;

namespace {

// The mail type by name, compared without case; -1 for any other text.
int MailTypeOf(const std::string& name) {
  std::string upper = util::UpperCase(name);
  if (upper == "NORMAL") return msgbase::kMailNormal;
  if (upper == "ECHOMAIL") return msgbase::kMailEcho;
  if (upper == "NETMAIL") return msgbase::kMailNet;
  return -1;
}

PostOutcome OutcomeOf(PostResult result) {
  PostOutcome outcome;
  outcome.result = result;
  return outcome;
}

// A post that failed with the area's `code`, and the file it was met on;
// `sofar` tells what was stored before.
PostOutcome FailedPost(PostResult result, uint16_t code, const MessageArea& area,
                       PostOutcome sofar = {}) {
  sofar.result = result;
  sofar.code = code;
  sofar.file = area.LastFileFailure();
  return sofar;
}

// The format's object with its path set and the area open, or null when
// the format is not built into the program or the area did not open
// (*failed says why).
std::unique_ptr<MessageArea> OpenReportArea(platform::Env& env,
                                            msgbase::AreaFormat format,
                                            const std::string& spec, PostOutcome* failed) {
  std::unique_ptr<MessageArea> area = msgbase::NewMessageArea(env, format);
  *failed = OutcomeOf(PostResult::kCannotOpen);
  if (!area) return nullptr;
  area->SetAreaPath(msgbase::LocationOfSpec(spec));
  if (const uint16_t code = area->OpenArea(); code != 0) {
    *failed = FailedPost(PostResult::kCannotOpen, code, *area);
    failed->baseMissing = failed->file.code == platform::kFileNotFound && !area->AreaExists();
    return nullptr;
  }
  return area;
}

// Room kept for the control lines a format writes into the text itself
// (addresses, ids), which the poster does not see.
constexpr uint64_t kControlLineRoom = 512;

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

// The lines of the report text, cut to 255 characters, as message lines,
// read one at a time so that a report of any size takes no more memory
// than a line; no lines when the file is absent. Read errors end the run;
// the reader closes the file.
class ReportText {
 public:
  ReportText(platform::Env& env, const std::string& fileName)
      : reader_(env), fileName_(fileName) {
    open_ = util::FileExists(env, fileName);
    if (open_) platform::CheckIo(reader_.OpenWorkFile(fileName), fileName);
  }
  ReportText(const ReportText&) = delete;
  ReportText& operator=(const ReportText&) = delete;

  bool Next(std::string* line) {
    if (!open_) return false;
    bool atEnd = false;
    platform::CheckIo(reader_.ReadLine(line, &atEnd, 255), fileName_);
    if (atEnd) return false;
    *line = MessageLineOf(std::move(*line));
    return true;
  }

 private:
  platform::TextReader reader_;
  std::string fileName_;
  bool open_ = false;
};

// The text bytes one message may give the report's lines.
uint64_t ReportBudget(const MessageArea& area, const ReportPost& post) {
  const uint32_t capacity = area.TextCapacity();
  if (capacity == msgbase::kNoTextLimit) return UINT64_MAX;
  const uint64_t reserved =
      post.tearLine.size() + post.originLine.size() + 2 + kControlLineRoom;
  return capacity > reserved ? capacity - reserved : 1;
}

void SetHeader(MessageArea& area, const ReportPost& post, int mailType,
               const std::string& subject, int32_t now) {
  area.StartNewMessage();
  // Destination first: the Fido format writes its INTL line at the
  // second of the two calls.
  area.SetDestAddress(ParseNodeAddress(post.recipientAddress, AddressRule::kBoardAddress));
  area.SetOrigAddress(ParseNodeAddress(post.senderAddress, AddressRule::kBoardAddress));
  area.SetFromName(post.senderName);
  area.SetToName(post.recipientName);
  area.SetSubject(subject);
  area.SetLocal(true);
  if (mailType == msgbase::kMailNet) {
    area.SetPrivate(true);
    area.SetKillSent(true);
  }
  area.SetDate(msgbase::PackedToDateText(now));
  area.SetTime(msgbase::PackedToTimeText(now));
  area.SetLocal(true);
  area.SetExportPending(false);
  area.SetReplyTo(0);
}

// A serial for a message's MSGID: drawn at random, so that neither another
// run of ours nor another poster is likely ever to use it; never 0. A
// forked process inherits the generator: it draws from a seed of its own.
uint32_t NewSerial() {
  static std::mt19937 draw;
  static uint32_t seededIn = 0;
  if (seededIn != platform::ProcessId()) {
    draw.seed(std::random_device{}());
    seededIn = platform::ProcessId();
  }
  uint32_t serial = 0;
  while (serial == 0) serial = static_cast<uint32_t>(draw());
  return serial;
}

// Whether the message just read carries the control line: the control
// lines come before the text in every format.
bool CarriesLine(MessageArea& area, const std::string& controlLine) {
  area.RewindText();
  while (!area.EndOfText()) {
    const std::string line = area.GetLine(255);
    if (line == controlLine) return true;
    if (!line.empty() && line[0] != '\x01') return false;
  }
  return false;
}

// Whether the area holds the part that a stopped run was writing: a
// message above the highest number before it with that part's MSGID.
bool PartIsStored(MessageArea& area, const ReportPost& post, const PostResume& resume) {
  const std::string msgId = MsgIdLine(post.senderAddress, resume.serialWriting);
  for (area.SeekFirst(resume.highestBefore + 1); area.SeekFound(); area.SeekNext()) {
    area.ReadHeader();
    if (CarriesLine(area, msgId)) return true;
  }
  return false;
}

// The parts already stored by the run that stopped.
size_t PartsStored(MessageArea& area, const ReportPost& post, const PostResume& resume) {
  const size_t stored = static_cast<size_t>(std::max(resume.partsStored, 0));
  if (resume.partWriting > 0 && static_cast<size_t>(resume.partWriting) == stored + 1 &&
      resume.serialWriting != 0 && PartIsStored(area, post, resume)) {
    return stored + 1;
  }
  return stored;
}

// How many lines each message takes: one pass over the report text for a
// format with a capacity, the whole text in one message for the others.
std::vector<size_t> PlanParts(platform::Env& env, const ReportPost& post, uint64_t budget) {
  if (budget == UINT64_MAX) return {SIZE_MAX};
  PartPlanner planner(budget);
  ReportText text(env, post.textFileName);
  for (std::string line; text.Next(&line);) planner.Add(line);
  return planner.Parts();
}

}  // namespace

std::string MsgIdLine(const std::string& address, uint32_t serial) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", serial);
  const msgbase::NetAddress from = ParseNodeAddress(address, AddressRule::kBoardAddress);
  return "\x01MSGID: " + msgbase::AddressToText(from) + " " + text;
}

PostOutcome PostReport(platform::Env& env, const ReportPost& post,
                       PostProgress* progress, const PostResume* resume) {
  const msgbase::AreaFormat format = msgbase::FormatOfSpec(post.areaSpec);
  if (format == msgbase::AreaFormat::kImproper) {
    return OutcomeOf(PostResult::kImproperFormat);
  }
  PostOutcome failed;
  std::unique_ptr<MessageArea> area = OpenReportArea(env, format, post.areaSpec, &failed);
  if (!area) return failed;
  const int mailType = MailTypeOf(post.mailType);
  if (mailType >= 0) area->SetMailType(static_cast<uint16_t>(mailType));
  const std::vector<size_t> parts = PlanParts(env, post, ReportBudget(*area, post));
  // One reading of the clock for the date and the time of every part, so
  // that a post at midnight does not get the old day with the new time.
  const int32_t now =
      resume != nullptr && resume->now != 0 ? resume->now : msgbase::PackedNow(env);
  const size_t first = resume != nullptr ? PartsStored(*area, post, *resume) : 0;
  // A part found stored is noted as such, so that the journal never takes
  // the post for one that stored nothing.
  if (progress != nullptr && resume != nullptr &&
      first > static_cast<size_t>(std::max(resume->partsStored, 0))) {
    progress->Written(static_cast<int>(first));
  }
  ReportText text(env, post.textFileName);
  std::string line;
  for (size_t i = 0; i < first; ++i) {
    for (size_t k = 0; k < parts[i] && text.Next(&line); ++k) {}
  }
  PostOutcome outcome;
  // Below the number of the part about to be written: the area's highest
  // before the first part (asked once: for some formats it is a walk of the
  // area), the number of the previous part after it.
  int32_t below = -1;
  for (size_t i = first; i < parts.size(); ++i) {
    const int part = static_cast<int>(i + 1);
    const uint32_t serial = NewSerial();
    if (progress != nullptr) {
      if (below < 0) below = area->GetHighestNumber();
      progress->Writing(part, static_cast<int>(parts.size()), below, now, serial);
    }
    SetHeader(*area, post, mailType, PartSubject(post.subject, i + 1, parts.size()), now);
    area->AddKludge(MsgIdLine(post.senderAddress, serial));
    for (size_t k = 0; k < parts[i] && text.Next(&line); ++k) area->AddLine(line);
    area->AddLine(post.tearLine);
    area->AddLine(post.originLine);
    if (const uint16_t code = area->WriteMessage(); code != 0) {
      return FailedPost(PostResult::kNotStored, code, *area, outcome);
    }
    if (progress != nullptr) progress->Written(part);
    below = area->GetMsgNumber();
    if (outcome.messagesPosted == 0) outcome.messageNumber = area->GetMsgNumber();
    ++outcome.messagesPosted;
  }
  area->CloseArea();
  return outcome;
}

}  // namespace qv::report
