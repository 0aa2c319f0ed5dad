#include "report/report_text.h"

#include <initializer_list>
#include <string_view>

#include "platform/run_end.h"
#include "util/text.h"

namespace qv::report {

namespace {

void AddLine(std::string& text, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) text += piece;
  text += "\r\n";
}

// A name line per name, each fitted to kNameWidth, the first
// kMaxBlockNames of them.
template <typename Names, typename NameOf>
void AddNameLines(std::string& text, const Names& names, NameOf nameOf) {
  size_t listed = 0;
  for (const auto& name : names) {
    if (listed++ == kMaxBlockNames) break;
    AddLine(text, {"     ", util::FitText(nameOf(name), kNameWidth, ' ')});
  }
}

}  // namespace

std::string OriginLine(const std::string& bbsName, const std::string& address) {
  return " * Origin: " + bbsName + " (" + address + ") ";
}

void AppendReportBlock(const logscan::RequestRecord& request, ReportLayout layout,
                       std::string* out) {
  std::string& text = *out;
  AddLine(text, {request.date, "    ", request.time});
  const bool frontDoor = layout == ReportLayout::kFrontDoor;
  if (frontDoor) {
    AddLine(text, {request.sysop, "   ", request.system});
    AddLine(text, {"   "});
  } else {
    AddLine(text, {request.sysop});
    AddLine(text, {"   "});
    AddLine(text, {request.system});
    AddLine(text, {"   "});
  }
  AddLine(text, {"Requested: "});
  AddNameLines(text, request.requested, [](const std::string& name) { return name; });
  AddLine(text, {frontDoor ? " " : "   "});
  AddLine(text, {"Sent: "});
  AddNameLines(text, request.sent, [](const logscan::SentFile& file) { return file.name; });
  AddLine(text, {" "});
  AddLine(text, {kReportBlockEnd});
}

// The block is put together first and written with one call.
void ReportWriter::Add(const logscan::RequestRecord& request) {
  block_.clear();
  AppendReportBlock(request, layout_, &block_);
  platform::CheckIo(writer_.Write(block_), fileName_);
}

void PartPlanner::Add(const std::string& line) {
  block_.push_back(line.size() + 1);
  if (line == kReportBlockEnd) AddBlock();
}

std::vector<size_t> PartPlanner::Parts() {
  AddBlock();
  return parts_;
}

// The block goes whole into the current part, or into a new one when it
// does not fit; a block longer than a whole part is cut between its lines.
void PartPlanner::AddBlock() {
  uint64_t size = 0;
  for (uint64_t line : block_) size += line;
  if (size <= budget_ && used_ + size > budget_ && parts_.back() > 0) NewPart();
  for (uint64_t line : block_) {
    if (used_ + line > budget_ && parts_.back() > 0) NewPart();
    ++parts_.back();
    used_ += line;
  }
  block_.clear();
}

void PartPlanner::NewPart() {
  parts_.push_back(0);
  used_ = 0;
}

std::string PartSubject(const std::string& subject, size_t i, size_t n) {
  if (n == 1) return subject;
  return subject + " (" + std::to_string(i) + "/" + std::to_string(n) + ")";
}

}  // namespace qv::report
