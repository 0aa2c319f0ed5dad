// libFuzzer target: the skipping and the two main loops over any bytes.
//
// The first input byte chooses: bit 0 InterMail (else FrontDoor), bit 1
// skip old lines first (against a stamp taken from the next four bytes),
// bits 2 and 3 unused (the report and the sent list are always made), bit 4
// whether that stamp is the last line of an earlier copy (its second the
// stamp's even one plus bit 5, its count 1 to 4 from bits 6 and 7); the
// sixth byte is the size of the blocks the log is read in (plus one). The
// rest is the log. Besides crashes and sanitizer reports it checks what the output
// must look like: every report block in its layout with at most 50 names
// per table, no more blocks than request lines, every sent-list entry a
// piece of the log; that the log read in those blocks gives the lines of
// the line rules; and that the scan gives the same read in one block and,
// for a short log, in blocks of one byte, where every line spans blocks
// and the scan looks at each itself (none is found by the block search).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/log_fields.h"
#include "logscan/scan_loop.h"
#include "logscan/scanners.h"
#include "tests/logscan/memory_lines.h"
#include "tests/support/fuzz_support.h"

namespace {

using namespace qv;

using qv::test::Require;

std::vector<std::string_view> SplitCrLf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    Require(end != std::string_view::npos);  // every line ends in CR LF
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

// Name lines of a table up to the line that ends it; their number.
size_t NameLines(const std::vector<std::string_view>& lines, size_t* at,
                 std::string_view end) {
  size_t names = 0;
  while (*at < lines.size() && lines[*at] != end) {
    Require(lines[*at].size() == 18 && lines[*at].substr(0, 5) == "     ");
    ++names;
    ++*at;
  }
  Require(*at < lines.size());
  ++*at;
  Require(names <= report::kMaxBlockNames);
  return names;
}

// The number of blocks in a report, each checked against its layout.
size_t CheckReport(std::string_view report, bool interMail) {
  const std::vector<std::string_view> lines = SplitCrLf(report);
  const std::string dashes(40, '-');
  size_t at = 0, blocks = 0;
  while (at < lines.size()) {
    at += 2;  // date and time; operator (and system)
    Require(at < lines.size() && lines[at++] == "   ");
    if (interMail) {
      at += 1;  // system
      Require(at < lines.size() && lines[at++] == "   ");
    }
    Require(at < lines.size() && lines[at++] == "Requested: ");
    Require(NameLines(lines, &at, interMail ? "   " : " ") >= 1);
    Require(at < lines.size() && lines[at++] == "Sent: ");
    NameLines(lines, &at, " ");
    Require(at < lines.size() && lines[at++] == dashes);
    ++blocks;
  }
  return blocks;
}

size_t CountLinesWith(std::string_view log, std::string_view marker) {
  size_t count = 0;
  for (const std::string& line : test::SplitLines(log)) {
    if (logscan::Contains(line, marker)) ++count;
  }
  return count;
}

struct ScanResult {
  std::string report, sentList;
  uint32_t requests = 0, sentFiles = 0;
  uint64_t lines = 0;
  bool operator==(const ScanResult&) const = default;
};

ScanResult Scan(uint8_t choice, const logscan::ResumePoint& saved, std::string_view log,
                size_t blockSize) {
  const bool interMail = choice & 1;
  const logscan::Scanner& scanner =
      interMail ? logscan::kInterMailScanner : logscan::kFrontDoorScanner;
  logscan::ScanState state;
  test::MemoryLines lines(log, blockSize);
  if (choice & 2) logscan::SkipOldLines(lines, scanner.dateText, saved, state);
  const test::LoopRun run = test::RunMainLoop(interMail, lines, state);
  Require(lines.AtEnd());
  return {run.report, run.sentList, run.requests, run.sentFiles, run.lines};
}

// Blocks of one byte cost a read and a block pass each.
constexpr size_t kShortLog = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t choice = data[0];
  const bool interMail = choice & 1;
  const util::PackedStamp stamp = static_cast<util::PackedStamp>(
      data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint32_t>(data[4]) << 24);
  logscan::ResumePoint saved{stamp, std::nullopt};
  if (choice & 16) {
    const int second = (stamp & 31) * 2 + (choice >> 5 & 1);
    saved.last = logscan::LastLogLine{stamp, static_cast<uint16_t>(second),
                                      static_cast<uint16_t>(1 + (choice >> 6))};
  }
  const size_t blockSize = size_t{data[5]} + 1;
  const std::string_view log(reinterpret_cast<const char*>(data + 6), size - 6);

  {
    test::MemoryLines lines(log, blockSize);
    std::vector<std::string> read;
    while (!lines.AtEnd()) read.emplace_back(lines.ReadLine());
    Require(read == test::SplitLines(log));
  }
  const ScanResult result = Scan(choice, saved, log, blockSize);
  Require(result == Scan(choice, saved, log, log.size() + 1));
  if (log.size() <= kShortLog) Require(result == Scan(choice, saved, log, 1));

  const size_t blocks = CheckReport(result.report, interMail);
  Require(blocks <= CountLinesWith(log, interMail ? "requested" : "FREQ:"));
  Require(blocks == result.requests);
  Require(SplitCrLf(result.sentList).size() == result.sentFiles);
  for (std::string_view entry : SplitCrLf(result.sentList)) {
    Require(entry.size() <= logscan::kLogLineLength);
    Require(log.find(entry) != std::string_view::npos);
  }
  return 0;
}
