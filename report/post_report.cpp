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
using msgbase::MessageWriter;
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
PostOutcome FailedPost(PostResult result, uint16_t code, const MessageWriter& area,
                       PostOutcome sofar = {}) {
  sofar.result = result;
  sofar.code = code;
  sofar.file = area.LastFileFailure();
  return sofar;
}

// The format's writer with the area open, or null when the format is not
// built into the program or the area did not open (*failed says why).
std::unique_ptr<MessageWriter> OpenReportArea(platform::Env& env, msgbase::AreaFormat format,
                                              const std::string& spec, PostOutcome* failed) {
  std::unique_ptr<MessageWriter> area =
      msgbase::NewMessageWriter(env, format, msgbase::LocationOfSpec(spec));
  *failed = OutcomeOf(PostResult::kCannotOpen);
  if (!area) return nullptr;
  if (const uint16_t code = area->Open(); code != 0) {
    *failed = FailedPost(PostResult::kCannotOpen, code, *area);
    failed->baseMissing = failed->file.code == platform::kFileNotFound && !area->BaseExists();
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
uint64_t ReportBudget(const MessageWriter& area, const ReportPost& post) {
  const uint32_t capacity = area.TextCapacity();
  if (capacity == msgbase::kNoTextLimit) return UINT64_MAX;
  const uint64_t reserved =
      post.tearLine.size() + post.originLine.size() + 2 + kControlLineRoom;
  return capacity > reserved ? capacity - reserved : 1;
}

// A netmail report is private and killed once sent; a mail type of no
// name leaves the area's own.
msgbase::OutgoingHeader HeaderOf(const ReportPost& post, int mailType,
                                 const std::string& subject, int32_t now) {
  msgbase::OutgoingHeader header;
  header.to = ParseNodeAddress(post.recipientAddress, AddressRule::kBoardAddress);
  header.from = ParseNodeAddress(post.senderAddress, AddressRule::kBoardAddress);
  header.fromName = post.senderName;
  header.toName = post.recipientName;
  header.subject = subject;
  header.date = msgbase::PackedToDateText(now);
  header.time = msgbase::PackedToTimeText(now);
  if (mailType >= 0) header.mailType = static_cast<uint16_t>(mailType);
  header.privateMail = header.killSent = mailType == msgbase::kMailNet;
  return header;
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

// The parts already stored by the run that stopped: the part it was
// writing is stored when a message above the highest number before it
// carries that part's MSGID.
size_t PartsStored(MessageWriter& area, const ReportPost& post, const PostResume& resume) {
  const size_t stored = static_cast<size_t>(std::max(resume.partsStored, 0));
  if (resume.partWriting > 0 && static_cast<size_t>(resume.partWriting) == stored + 1 &&
      resume.serialWriting != 0 &&
      area.HoldsAbove(resume.highestBefore,
                      MsgIdLine(post.senderAddress, resume.serialWriting))) {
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

std::string PostWhereAndWhy(platform::Env& env, const ReportPost& post,
                            const PostOutcome& outcome) {
  const std::string location = msgbase::LocationOfSpec(post.areaSpec);
  const msgbase::FileFailure& file = outcome.file;
  platform::FailureExplained explained;
  if (file.name.empty()) {
    explained = {env.ExplainFailure(location, outcome.code).host,
                 platform::ReasonOfCode(outcome.code)};
  } else if (outcome.baseMissing) {
    explained = {env.ExplainFailure(location, file.code).host, kNoSuchBase};
  } else {
    explained = env.ExplainFailure(file.name, file.code);
  }
  return platform::WhereAndWhy(post.areaSpec, explained);
}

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
  std::unique_ptr<MessageWriter> area = OpenReportArea(env, format, post.areaSpec, &failed);
  if (!area) return failed;
  const int mailType = MailTypeOf(post.mailType);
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
      if (below < 0) below = area->HighestNumber();
      progress->Writing(part, static_cast<int>(parts.size()), below, now, serial);
    }
    area->StartMessage(HeaderOf(post, mailType, PartSubject(post.subject, i + 1, parts.size()),
                                now));
    area->AddKludge(MsgIdLine(post.senderAddress, serial));
    for (size_t k = 0; k < parts[i] && text.Next(&line); ++k) area->AddLine(line);
    area->AddLine(post.tearLine);
    area->AddLine(post.originLine);
    int32_t number = 0;
    if (const uint16_t code = area->WriteMessage(&number); code != 0) {
      return FailedPost(PostResult::kNotStored, code, *area, outcome);
    }
    if (progress != nullptr) progress->Written(part);
    below = number;
    if (outcome.messagesPosted == 0) outcome.messageNumber = number;
    ++outcome.messagesPosted;
  }
  area->Close();
  return outcome;
}

}  // namespace qv::report
