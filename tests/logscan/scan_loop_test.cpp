// The main loops and the skipping, run over logs held in memory.
#include "logscan/scan_loop.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "logscan/scanners.h"
#include "tests/logscan/memory_lines.h"

namespace qv::logscan {
namespace {

using test::MemoryLines;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kDashes(40, '-');

struct LoopResult {
  std::string report;
  std::string sentList;
  logscan::ScanState state;
};

enum class Format { kFrontDoor, kInterMail };

LoopResult RunLoop(Format format, const std::string& log,
                   logscan::ScanState state = {}) {
  MemoryLines lines(log);
  const test::LoopRun run = test::RunMainLoop(format == Format::kInterMail, lines, state);
  return {run.report, run.sentList, run.state};
}

// One FrontDoor report block; names are fitted to 13 here.
std::string FdBlock(const std::string& dateTime, const std::string& who,
                    const std::vector<std::string>& requested,
                    const std::vector<std::string>& sent) {
  std::vector<std::string> lines = {dateTime, who, "   ", "Requested: "};
  for (const std::string& name : requested) lines.push_back("     " + (name + std::string(13, ' ')).substr(0, 13));
  lines.push_back(" ");
  lines.push_back("Sent: ");
  for (const std::string& name : sent) lines.push_back("     " + (name + std::string(13, ' ')).substr(0, 13));
  lines.push_back(" ");
  lines.push_back(kDashes);
  return Lines(lines);
}

TEST(FrontDoorLoop, RequestBlockByteForByte) {
  const LoopResult result = RunLoop(Format::kFrontDoor, Lines({
      "----------  Thu 14 Apr 94, FrontDoor 2.12",
      "+ 09:47:05  2:280/1234 The Example BBS",
      "  09:47:05  SysOp: John Doe",
      "* 09:47:11  FREQ: FILES",
      "* 09:47:20  Sent C:\\FILES\\ALLFILES.ZIP; 12345b",
      "+ 09:47:30  transfer completed",
  }));
  EXPECT_EQ(result.report,
            "Thu 14 Apr 94    09:47:11\r\n"
            "John Doe    2:280/1234 The Example BBS\r\n"
            "   \r\n"
            "Requested: \r\n"
            "     FILES        \r\n"
            " \r\n"
            "Sent: \r\n"
            "     ALLFILES.ZIP \r\n"
            " \r\n"
            "----------------------------------------\r\n");
  // The entry ends before the ";", so the counter update finds the path.
  EXPECT_EQ(result.sentList, "C:\\FILES\\ALLFILES.ZIP\r\n");
}

TEST(FrontDoorLoop, SentRunsAndTheLinesThatEndThem) {
  const std::string date = "----------  Thu 14 Apr 94, FrontDoor 2.12";
  const LoopResult result = RunLoop(Format::kFrontDoor, Lines({
      date,
      "  09:00:00  SysOp: Ann Smith",
      "+ 09:00:01  2:1/1 One",
      // 1: a bundle in the run keeps it going without being recorded.
      "* 09:00:02  FREQ: A.ZIP",
      "* 09:00:03  FREQ: B.ZIP",
      "* 09:00:04  Sent C:\\F\\A.ZIP; 1b",
      "* 09:00:05  Sent C:\\OUT\\0000FFFE.MO1; 2b",
      "* 09:00:06  Sent-Z C:\\F\\B.ZIP  ; 3b",
      "  09:00:07  SysOp: Never Taken",  // ends the run, not examined
      // 2: the first sent line may stand one line after the run.
      "* 09:01:00  FREQ: C.ZIP",
      "  09:01:01  Processing request",
      "* 09:01:02  Sent C:\\F\\C.ZIP; 4b",
      "----------  Fri 15 Apr 94, not taken either",
      // 3: two lines after the run is too late; the sent line is dropped.
      "* 09:02:00  FREQ: D.ZIP",
      "  09:02:01  Processing request",
      "  09:02:02  Searching",
      "* 09:02:03  Sent C:\\F\\D.ZIP; 5b",
      // 4: a request that ends a sent run is lost with that line.
      "* 09:03:00  FREQ: E.ZIP",
      "* 09:03:01  Sent C:\\F\\E.ZIP",
      "* 09:03:02  FREQ: LOST.ZIP",
      "  09:03:03  Done",
  }));
  EXPECT_EQ(result.report,
            FdBlock("Thu 14 Apr 94    09:00:02", "Ann Smith    2:1/1 One",
                    {"A.ZIP", "B.ZIP"}, {"A.ZIP", "B.ZIP  "}) +
                FdBlock("Thu 14 Apr 94    09:01:00", "Ann Smith    2:1/1 One",
                        {"C.ZIP"}, {"C.ZIP"}) +
                FdBlock("Thu 14 Apr 94    09:02:00", "Ann Smith    2:1/1 One",
                        {"D.ZIP"}, {}) +
                // No ";": the report's name is empty, the entry whole.
                FdBlock("Thu 14 Apr 94    09:03:00", "Ann Smith    2:1/1 One",
                        {"E.ZIP"}, {""}));
  EXPECT_EQ(result.sentList,
            "C:\\F\\A.ZIP\r\nC:\\F\\B.ZIP\r\nC:\\F\\C.ZIP\r\nC:\\F\\E.ZIP\r\n");
  EXPECT_EQ(result.state.currentDate, "Thu 14 Apr 94");
  EXPECT_EQ(result.state.sysopName, "Ann Smith");
}

TEST(FrontDoorLoop, StateCarriesOverAndPlusLines) {
  const LoopResult result = RunLoop(Format::kFrontDoor, Lines({
      "----------  Thu 14 Apr 94, FrontDoor 2.12",
      "+ 10:00:00  2:280/1 First BBS",
      "  10:00:01  SysOp: First Sysop",
      "+ 10:00:02  Incoming call, 14400",
      "+ 10:00:03  Calling: 2:280/9",
      "+ 10:00:04  Event B",
      "+ 10:00:05  Rescan",
      "+ 10:00:06  conference mail",
      "+ 10:00:07  Phone 555",
      "+ 10:00:08  transfer completed",
      " + 10:00:09  not at position 1",
      "* 10:00:10  FREQ: ONE",
      "  10:00:11  nothing sent",
      "  10:00:12  still nothing",
      // A request with no SysOp and no "+" line of its own: the old ones.
      "----------  Fri 15 Apr 94, FrontDoor 2.12",
      "* 11:00:00  FREQ: TWO",
      "  11:00:01  x",
      "  11:00:02  x",
      // A "+" FREQ line names the system as well.
      "+ 12:00:00  FREQ: THREE",
      "  12:00:01  x",
      "  12:00:02  x",
      // A request as the last line of the log.
      "* 13:00:00  FREQ: A-VERY-LONG-FILE-NAME.ZIP",
  }));
  EXPECT_EQ(result.report,
            FdBlock("Thu 14 Apr 94    10:00:10", "First Sysop    2:280/1 First BBS",
                    {"ONE"}, {}) +
                FdBlock("Fri 15 Apr 94    11:00:00", "First Sysop    2:280/1 First BBS",
                        {"TWO"}, {}) +
                FdBlock("Fri 15 Apr 94    12:00:00", "First Sysop    FREQ: THREE",
                        {"THREE"}, {}) +
                FdBlock("Fri 15 Apr 94    13:00:00", "First Sysop    FREQ: THREE",
                        {"A-VERY-LONG-F"}, {}));
  EXPECT_EQ(result.sentList, "");
}

TEST(FrontDoorLoop, BlocksListFiftyNamesAndEverySentFileGoesToTheList) {
  std::vector<std::string> log = {"----------  Thu 14 Apr 94, FrontDoor 2.12"};
  std::vector<std::string> requested, sent;
  std::string expectedList;
  for (int i = 1; i <= 60; ++i) {
    log.push_back("* 09:00:00  FREQ: R" + std::to_string(i));
    if (i <= 50) requested.push_back("R" + std::to_string(i));
  }
  for (int i = 1; i <= 60; ++i) {
    log.push_back("* 09:00:01  Sent C:\\F\\S" + std::to_string(i) + "; 1b");
    if (i <= 50) sent.push_back("S" + std::to_string(i));
    expectedList += "C:\\F\\S" + std::to_string(i) + "\r\n";
  }
  log.push_back("  09:00:02  end");
  const LoopResult result = RunLoop(Format::kFrontDoor, Lines(log));
  EXPECT_EQ(result.report, FdBlock("Thu 14 Apr 94    09:00:00", "   ", requested, sent));
  EXPECT_EQ(result.sentList, expectedList);
}

// Each request is handed on whole: all its names and all its files, each
// sent file with its name for the report and its entry for the sent list.
TEST(FrontDoorLoop, EachRequestIsOneRecord) {
  struct Records : RequestSink {
    void Add(const RequestRecord& request) override { all.push_back(request); }
    std::vector<RequestRecord> all;
  } records;
  const std::string log = Lines({
      "----------  Thu 14 Apr 94, FrontDoor 2.12",
      "+ 09:47:05  2:280/1234 The Example BBS",
      "  09:47:05  SysOp: John Doe",
      "* 09:47:11  FREQ: FILES",
      "* 09:47:11  FREQ: NODELIST.Z*",
      "* 09:47:20  Sent C:\\FILES\\ALLFILES.ZIP; 12345b, 3543 cps",
      "* 09:47:30  Sent C:\\FD\\OUT\\0000FFFE.MO1; 2048b",
      "* 09:47:41  Sent C:\\NODELIST\\NODELIST.Z55; 204800b",
      "+ 09:47:45  transfer completed",
  });
  MemoryLines lines(log);
  test::CountedProgress progress;
  LineCount count(progress);
  ScanResult result;
  ScanOutput out{records, count, result};
  ScanState state;
  kFrontDoorScanner.mainLoop(lines, state, out);
  ASSERT_EQ(records.all.size(), 1u);
  const RequestRecord& request = records.all[0];
  EXPECT_EQ(request.date, "Thu 14 Apr 94");
  EXPECT_EQ(request.time, "09:47:11");
  EXPECT_EQ(request.system, " 2:280/1234 The Example BBS");  // from position 12 on
  EXPECT_EQ(request.sysop, "John Doe");
  EXPECT_EQ(request.requested, (std::vector<std::string>{"FILES", "NODELIST.Z*"}));
  ASSERT_EQ(request.sent.size(), 2u);  // the mail bundle is no requested file
  EXPECT_EQ(request.sent[0].name, "ALLFILES.ZIP");
  EXPECT_EQ(request.sent[0].entry, "C:\\FILES\\ALLFILES.ZIP");
  EXPECT_EQ(request.sent[1].entry, "C:\\NODELIST\\NODELIST.Z55");
  EXPECT_EQ(result.requests, 1u);
  EXPECT_EQ(result.sentFiles, 2u);
}

// One InterMail report block; names are fitted to 13 here.
std::string ImBlock(const std::string& dateTime, const std::string& system,
                    const std::vector<std::string>& requested,
                    const std::vector<std::string>& sent) {
  std::vector<std::string> lines = {dateTime, "", "   ", system, "   ", "Requested: "};
  for (const std::string& name : requested) lines.push_back("     " + (name + std::string(13, ' ')).substr(0, 13));
  lines.push_back("   ");
  lines.push_back("Sent: ");
  for (const std::string& name : sent) lines.push_back("     " + (name + std::string(13, ' ')).substr(0, 13));
  lines.push_back(" ");
  lines.push_back(kDashes);
  return Lines(lines);
}

TEST(InterMailLoop, RequestBlockByteForByte) {
  const LoopResult result = RunLoop(Format::kInterMail, Lines({
      "----------  Thu 14 Apr 94",
      "+ 09:47:05  2:280/1234 The Example BBS",
      "  09:47:11 ALLFILES requested",
      "  09:47:20 Sent C:\\FILES\\ALLFILES.ZIP",
      "  09:47:20 Eff 98%",
      "  09:47:25 Sent C:\\FILES\\NODES.ZIP; 5120b",
      "  09:47:30 Session ended",
  }));
  EXPECT_EQ(result.report,
            "Thu 14 Apr 94    09:47:11\r\n"
            "\r\n"
            "   \r\n"
            "2:280/1234 The Example BBS\r\n"
            "   \r\n"
            "Requested: \r\n"
            "     ALLFILES     \r\n"
            "   \r\n"
            "Sent: \r\n"
            "     ALLFILES.ZIP \r\n"
            "     NODES.ZIP; 51\r\n"
            " \r\n"
            "----------------------------------------\r\n");
  // InterMail entries are kept whole.
  EXPECT_EQ(result.sentList,
            "C:\\FILES\\ALLFILES.ZIP\r\nC:\\FILES\\NODES.ZIP; 5120b\r\n");
}

TEST(InterMailLoop, LineRules) {
  const LoopResult result = RunLoop(Format::kInterMail, Lines({
      "----------  Thu 14 Apr 94",
      "+ 10:00:00  2:280/1 First BBS",
      "+ 10:00:01  Password error",        // no new system
      "+ 10:00:02  Incoming 28800",
      "+ 10:00:03  Calling 2:280/9",
      "  10:00:04  SysOp: Nobody",          // no operator in InterMail
      "  10:00:05 ONE requested",
      "  10:00:06 TWO requested",
      "  10:00:07 Sent C:\\F\\ONE.ZIP",
      "  10:00:08 CPS 1600 Eff 97%",         // "Eff" keeps the run going
      "  10:00:09 Sent C:\\OUT\\00010002.SU0",  // a bundle: not recorded
      "  10:00:10 Sent C:\\F\\TWO.ZIP",
      "  10:00:11 requested? no: ends the run",  // not examined further
      "junk ------ Fri 15 Apr 94",             // "---" anywhere
      "+ 11:00:00 THREE requested",            // a "+" request sets the system
      "  11:00:01 done",
      "  11:00:02 done",
      "  12:00:00 LAST requested",             // the end gives an empty line
  }));
  EXPECT_EQ(result.report,
            ImBlock("Thu 14 Apr 94    10:00:05", "2:280/1 First BBS", {"ONE", "TWO"},
                    {"ONE.ZIP", "TWO.ZIP"}) +
                ImBlock("Fri 15 Apr 94    11:00:00", "HREE requested", {"THREE"}, {}) +
                ImBlock("Fri 15 Apr 94    12:00:00", "HREE requested", {"LAST"}, {}));
  EXPECT_EQ(result.sentList, "C:\\F\\ONE.ZIP\r\nC:\\F\\TWO.ZIP\r\n");
  EXPECT_EQ(result.state.sysopName, "");
}

// A loop's results and its dots, reading the log in blocks of `blockSize`.
test::LoopRun RunLoopInBlocks(Format format, const std::string& log, size_t blockSize) {
  MemoryLines lines(log, blockSize);
  return test::RunMainLoop(format == Format::kInterMail, lines);
}

// The block search finds the watched lines by the marks of their blocks;
// in blocks shorter than any line of the pool every line spans two blocks
// and is looked at by the loop itself. Logs thick with lines that set the
// date, the system and the operator, requests between them and runs that
// swallow such lines must give the same reports, sent lists, dots and last
// state in blocks of any size.
TEST(MainLoops, BlocksOfAnySizeGiveTheSameScan) {
  const std::vector<std::string> pool = {
      "----------  Thu 14 Apr 94, FrontDoor 2.12", "----------  Fri 15 Apr 94",
      "+ 10:00:00  2:280/1 First BBS", "+ 10:00:01  2:280/2 Second", "+ 10:00:02  Incoming call",
      "  10:00:03  SysOp: Ann", "  10:00:04  SysOp: Bob", "+ 10:00:05  SysOp: Plus",
      "* 10:00:06  FREQ: ONE", "+ 10:00:07  FREQ: TWO", "* 10:00:08  Sent C:\\F\\A.ZIP; 1b",
      "  10:00:09 ONE requested", "+ 10:00:10 TWO requested", "  10:00:11 Sent C:\\F\\B.ZIP",
      "  10:00:12 Eff 97%", "  10:00:13  quiet", "+ 10:00:14  transfer completed",
      "+ 10:00:15  Password error", "---- + SysOp: FREQ: requested",
  };
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string log;
    for (int i = 0; i < 100; ++i) {
      log += pool[random() % pool.size()];
      log += random() % 9 == 0 ? "\r" : "\r\n";
    }
    for (Format format : {Format::kFrontDoor, Format::kInterMail}) {
      const test::LoopRun whole = RunLoopInBlocks(format, log, 16);
      for (size_t blockSize : {7, 64, 300, 100000}) {
        SCOPED_TRACE(testing::Message() << round << " in blocks of " << blockSize);
        EXPECT_EQ(RunLoopInBlocks(format, log, blockSize), whole);
      }
    }
  }
}

TEST(SkipOldLines, EndsAfterTheFirstLineNotOlderThanTheStamp) {
  const std::string log = Lines({
      "  08:00:00  before any separator",
      "----------  Thu 14 Apr 94, FrontDoor 2.12",
      "  no time here",
      "  09:47:10  older",
      "----------  Fri 15 Apr 94, FrontDoor 2.12",
      "+ 09:47:10  equal: ends the skipping and is skipped",
      "first line of the main loop",
  });
  const util::PackedStamp saved = LogLineStamp("Fri 15 Apr 94", "09:47:10");
  MemoryLines lines(log);
  logscan::ScanState state;
  SkipOldLines(lines, frontdoor::DateText, {saved, std::nullopt}, state);
  EXPECT_EQ(state.currentDate, "Fri 15 Apr 94");
  EXPECT_EQ(state.currentTime, "09:47:10");
  EXPECT_EQ(state.currentStamp, saved);
  EXPECT_EQ(lines.ReadLine(), "first line of the main loop");
}

// A scan of the whole log loses no line after the first date line, not
// even the first time line.
TEST(SkipOldLines, BeforeEveryLineEndsAtTheFirstDateLine) {
  const std::string log = Lines({
      "  08:00:00  before any separator",
      "----------  Thu 14 Apr 94, FrontDoor 2.12",
      "+ 09:47:05  2:280/1234 The Example BBS",
  });
  MemoryLines lines(log);
  logscan::ScanState state;
  SkipOldLines(lines, frontdoor::DateText, kBeforeEveryLine, state);
  EXPECT_EQ(state.currentDate, "Thu 14 Apr 94");
  EXPECT_EQ(lines.ReadLine(), "+ 09:47:05  2:280/1234 The Example BBS");
}

TEST(SkipOldLines, LogsThatEndWhileSkipping) {
  const util::PackedStamp saved = LogLineStamp("Fri 15 Apr 94", "09:47:10");
  for (const std::string& log :
       {std::string(), Lines({"  09:00:00 no separator", "  23:00:00 at all"}),
        Lines({"----------  Thu 14 Apr 94, x", "  09:00:00 older"}),
        std::string("----------  Thu 14 Apr 94, x")}) {
    MemoryLines lines(log);
    logscan::ScanState state;
    SkipOldLines(lines, intermail::DateText, {saved, std::nullopt}, state);
    EXPECT_TRUE(lines.AtEnd()) << log;
  }
}

// With the last line of the earlier copy the skipping goes by the place of
// that line: it ends after the count-th line equal to it in stamp and
// seconds, whatever the times of the lines after it, or at the first later
// line (another log).
TEST(SkipOldLines, WithTheLastLineEndsAfterItsPlace) {
  const std::string log = Lines({
      "----------  Fri 15 Apr 94, FrontDoor 2.12",
      "  09:47:10  a",
      "+ 09:47:11  b",
      "* 09:47:11  c",
      "  09:47:10  d",
      "  09:47:12  e",
      "  f",
  });
  const util::PackedStamp slot = LogLineStamp("Fri 15 Apr 94", "09:47:11");
  ASSERT_EQ(slot, LogLineStamp("Fri 15 Apr 94", "09:47:10"));
  const struct {
    LastLogLine last;
    std::string next;
  } cases[] = {
      {{slot, 11, 2}, "  09:47:10  d"},
      {{slot, 11, 1}, "* 09:47:11  c"},
      {{slot, 10, 1}, "+ 09:47:11  b"},
      {{slot, 10, 2}, "* 09:47:11  c"},  // b is later, with one 09:47:10 before it
      {{slot, 11, 3}, "  f"},            // e is later: another log
      {{LogLineStamp("Fri 15 Apr 94", "09:47:08"), 8, 1}, "+ 09:47:11  b"},
      {{LogLineStamp("Fri 15 Apr 94", "09:47:13"), 13, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    MemoryLines lines(log);
    logscan::ScanState state;
    // The scan's end is far ahead: only the last line counts.
    SkipOldLines(lines, frontdoor::DateText, {LogLineStamp("Fri 15 Apr 99", "23:00:00"), c.last}, state);
    EXPECT_EQ(lines.ReadLine(), c.next);
  }
}

// The skipping as it reads, line by line: what the passing over of whole
// old dates must agree with.
bool SkipLineByLine(LogLines& lines, DateExtractor dateText, const ResumePoint& saved,
                    ScanState& state) {
  std::string_view line;
  do {
    if (lines.AtEnd()) return false;
    line = lines.ReadLine();
  } while (!Contains(line, "----"));
  state.currentDate = dateText(line);
  int equal = 0;
  while (!lines.AtEnd()) {
    line = lines.ReadLine();
    if (Contains(line, "----")) state.currentDate = dateText(line);
    if (!IsTimeLine(line)) continue;
    state.currentTime = LogTimeText(line);
    state.currentStamp = LogLineStamp(state.currentDate, state.currentTime);
    if (!saved.last) {
      if (state.currentStamp >= saved.stamp) return true;
      continue;
    }
    const int second = LogTimeSecond(state.currentTime);
    if (state.currentStamp > saved.last->stamp ||
        (state.currentStamp == saved.last->stamp && second > saved.last->second)) {
      return true;
    }
    if (state.currentStamp == saved.last->stamp && second == saved.last->second &&
        ++equal == saved.last->count) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> RestOf(LogLines& lines) {
  std::vector<std::string> rest;
  while (!lines.AtEnd()) rest.emplace_back(lines.ReadLine());
  return rest;
}

// Logs of many dates, in and out of order, against stamps before, inside
// and after them, alone and as the last line of a copy (once and twice in
// the log): dates of the usual shape (passed over whole when they are
// old), garbled ones (read line by line), years whose stamps are negative,
// a date line that is also a time line, a separator past the cut.
TEST(SkipOldLines, EndWhereReadingLineByLineEnds) {
  const std::vector<std::string> dates = {"Thu 14 Apr 94", "Fri 15 Apr 94", "Sat 16 Apr 94",
                                          "14 Apr 94",     "Mon 1 Jan 01",  "Tue 02 Jan 50",
                                          "garbled",       "Wed 31 Dec 79"};
  const std::vector<std::string> times = {"00:00:00", "09:47:10", "09:47:11", "23:59:59",
                                          " 9:00:00", "99:99:99"};
  std::mt19937 random(16);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> log = {"  08:00:00  before any separator"};
    for (int day = 0; day < 6; ++day) {
      const std::string& date = dates[random() % dates.size()];
      log.push_back(random() % 5 == 0 ? "--:-- ----  " + date + ", FrontDoor 2.12"
                                      : "----------  " + date + ", FrontDoor 2.12");
      for (int i = random() % 6; i > 0; --i) {
        const std::string& time = times[random() % times.size()];
        const int kind = static_cast<int>(random() % 4);
        log.push_back(kind == 0   ? "+ " + time + "  2:280/1 Board"
                      : kind == 1 ? "  no time here"
                      : kind == 2 ? std::string(260, ' ') + "----  " + dates[0] + ", x"
                                  : "* " + time + "  FREQ: FILES");
      }
    }
    const std::string text = Lines(log);
    for (const std::string& date : dates) {
      for (const std::string& time : {times[0], times[1], times[3]}) {
        const util::PackedStamp stamp = LogLineStamp(date, time);
        const uint16_t second = static_cast<uint16_t>(LogTimeSecond(time));
        for (const ResumePoint& saved :
             {ResumePoint{stamp, std::nullopt}, ResumePoint{0, LastLogLine{stamp, second, 1}},
              ResumePoint{0, LastLogLine{stamp, second, 2}}}) {
          SCOPED_TRACE(testing::Message() << round << " / " << date << " " << time << " / "
                                          << (saved.last ? saved.last->count : 0));
          MemoryLines expected(text, 4096);
          ScanState wanted;
          const bool ended = SkipLineByLine(expected, frontdoor::DateText, saved, wanted);
          const std::vector<std::string> rest = RestOf(expected);
          for (size_t blockSize : {7, 64, 4096}) {
            SCOPED_TRACE(blockSize);
            MemoryLines lines(text, blockSize);
            ScanState state;
            SkipOldLines(lines, frontdoor::DateText, saved, state);
            EXPECT_EQ(state.currentDate, wanted.currentDate);
            if (ended) {
              EXPECT_EQ(state.currentTime, wanted.currentTime);
              EXPECT_EQ(state.currentStamp, wanted.currentStamp);
            }
            EXPECT_EQ(RestOf(lines), rest);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv::logscan
