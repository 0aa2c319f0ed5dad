// The run's scan step on real files: the work files and the work copy,
// the resume stamp, the missing log, first runs and failures of every file
// operation.
#include "quorvane/scan_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/run_state.h"
#include "config/work_files.h"
#include "console/console.h"
#include "console/screen.h"
#include "logscan/log_fields.h"
#include "logscan/log_lines.h"
#include "logscan/resume_stamp.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::quorvane {
namespace {

using config::kReportName;
using config::kWorkCopyName;
using logscan::kLogBlockSize;
using logscan::LogLineStamp;
using logscan::ResumePoint;
using test::FaultEnv;
using test::Operation;
using test::TempDir;

std::string StampBytes(util::PackedStamp stamp) {
  const uint32_t v = static_cast<uint32_t>(stamp);
  return {static_cast<char>(v), static_cast<char>(v >> 8),
          static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

const platform::LocalTime kClock = {2024, 5, 6, 7, 8, 10, 1};

std::string ExpectedNewStamp() {
  return StampBytes(util::PackStamp({2024, 5, 6, 7, 8, 10}));
}

std::string WordBytes(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// The stamp file of a scan at kClock whose copy ends in the time line of
// `date` and `time`, with `count` time lines of that second: the layout
// spelt out.
std::string ExpectedNewPoint(const std::string& date, const std::string& time, uint16_t count) {
  return ExpectedNewStamp() + std::string("QVL\x01", 4) + StampBytes(LogLineStamp(date, time)) +
         WordBytes(static_cast<uint16_t>(std::stoi(time.substr(6, 2)))) + WordBytes(count);
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kFrontDoorLog = Crlf({
    "----------  Thu 14 Apr 94, FrontDoor 2.12",
    "  09:00:00  FD 2.12; begin",
    "* 09:10:00  FREQ: OLD.ZIP",
    "* 09:10:01  Sent C:\\FILES\\OLD.ZIP; 1b",
    "  09:10:02  done",
    "  09:30:00  the stamp is here",
    "* 09:47:11  FREQ: FILES",
    "* 09:47:20  Sent C:\\FILES\\ALLFILES.ZIP; 12345b",
    "  09:47:21  done",
});
const std::string kFrontDoorLogPoint = ExpectedNewPoint("Thu 14 Apr 94", "09:47:21", 1);

// A scan in a fresh directory with the configuration "QUORVANE.CFG", the
// log "FD.LOG" and both work files asked for.
struct ScanRun {
  TempDir dir;
  FaultEnv env{platform::DefaultEnv()};
  console::Screen screen;
  console::Console console{screen, nullptr};
  config::RunState run{env};
  std::ostringstream errors;
  RunNotes notes{env, errors, false};

  ScanRun() {
    env.SetTime(kClock);
    run.config.MailerLogPath = "FD.LOG";
    run.config.UpdateFilesBbs = 1;
    run.config.SendReport = 1;
  }
  // The exit code the scan ended with; 0 when it returned.
  int Scan(bool interMail = false) {
    run.config.MailerName = interMail ? "INTERMAIL" : "FRONTDOOR";
    try {
      summary = *ScanMailerLog(run, console, notes,
                               [](const std::optional<ResumePoint>&, const ResumePoint&,
                                  const logscan::ScanResult&) {});
      return 0;
    } catch (const platform::RunEnd& end) {
      endedFor = end.file;
      return end.exitCode;
    }
  }
  void AppendToLog(const std::string& bytes) const {
    dir.Write("fd.log", dir.Read("fd.log") + bytes);
  }
  logscan::ScanResult summary;
  std::string endedFor;  // the file a run-time error named
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(ScanFrame, MissingLogEndsTheRunWithCodeTwo) {
  for (int flags = 0; flags < 4; ++flags) {
    ScanRun s;
    s.run.config.UpdateFilesBbs = flags & 1;
    s.run.config.SendReport = flags >> 1 & 1;
    s.dir.Write("quorvane.dat", "STMP");
    // Work files of an earlier run that this scan does not create.
    if (!(flags & 1)) s.dir.Write("qvn.dat", "C:\\OLD\\A.ZIP\r\n");
    if (!(flags & 2)) s.dir.Write("qvnlog.$$$", "old report\r\n");
    EXPECT_EQ(s.Scan(), 2);
    EXPECT_EQ(s.screen.RowText(10).substr(27, 24), "Error accessing Log file");
    EXPECT_EQ(s.screen.At(28, 10).attr, s.console.roles().label);
    EXPECT_TRUE(s.screen.cursor.Visible());
    EXPECT_EQ(s.dir.Read("quorvane.dat"), "STMP");
    EXPECT_EQ(s.dir.Exists("qvn.dat"), !(flags & 1));
    EXPECT_EQ(s.dir.Exists("qvnlog.$$$"), !(flags & 2));
    EXPECT_FALSE(s.dir.Exists("fftmp.$$$"));
    EXPECT_EQ(s.env.OpenHandles(), 0u);
  }
}

TEST(ScanFrame, ShortStampFileIsReadPastItsEnd) {
  for (size_t size = 0; size < logscan::kStampSize; ++size) {
    ScanRun s;
    s.dir.Write("fd.log", kFrontDoorLog);
    const std::string stamp = std::string("\x01\x02\x03", size);
    s.dir.Write("quorvane.dat", stamp);
    EXPECT_EQ(s.Scan(), 100) << size;
    EXPECT_EQ(s.dir.Read("quorvane.dat"), stamp);
    EXPECT_EQ(s.env.OpenHandles(), 0u);
  }
}

TEST(ScanFrame, FirstRunOfFrontDoorOnlyRecordsTheStamp) {
  ScanRun s;
  s.dir.Write("fd.log", kFrontDoorLog);
  EXPECT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"fd.log", "quorvane.dat", "qvn.dat",
                                                 "qvnlog.$$$"}));
  EXPECT_EQ(s.dir.Read("qvnlog.$$$"), "");
  EXPECT_EQ(s.dir.Read("qvn.dat"), "");
  EXPECT_EQ(s.dir.Read("quorvane.dat"), kFrontDoorLogPoint);
  EXPECT_EQ(s.dir.Read("fd.log"), kFrontDoorLog);
}

TEST(ScanFrame, FirstRunOfInterMailReportsTheWholeLog) {
  ScanRun s;
  s.dir.Write("fd.log", Crlf({"----------  Thu 14 Apr 94",
                              "  09:47:11 ALLFILES requested",
                              "  09:47:20 Sent C:\\FILES\\ALLFILES.ZIP",
                              "  09:47:21 done"}));
  EXPECT_EQ(s.Scan(true), 0);
  EXPECT_NE(s.dir.Read("qvnlog.$$$").find("     ALLFILES     \r\n"), std::string::npos);
  EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\ALLFILES.ZIP\r\n");
  EXPECT_EQ(s.dir.Read("quorvane.dat"), ExpectedNewPoint("Thu 14 Apr 94", "09:47:21", 1));
  EXPECT_FALSE(s.dir.Exists("fftmp.$$$"));
}

TEST(ScanFrame, ReportsOnlyWhatFollowsTheStamp) {
  ScanRun s;
  s.dir.Write("fd.log", kFrontDoorLog);
  // Written by a stamp eight bytes long: only the first record counts.
  s.dir.Write("quorvane.dat",
              StampBytes(util::StampFromLogText("14 Apr 94  09:30:00")) + "JUNK");
  EXPECT_EQ(s.Scan(), 0);
  const std::string report = s.dir.Read("qvnlog.$$$");
  EXPECT_EQ(report.find("OLD.ZIP"), std::string::npos);
  EXPECT_EQ(report.substr(0, 27), "Thu 14 Apr 94    09:47:11\r\n");
  EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\ALLFILES.ZIP\r\n");
  EXPECT_EQ(s.dir.Read("quorvane.dat"), kFrontDoorLogPoint);
}

TEST(ScanFrame, LogsThatReportNothingStillAdvanceTheStamp) {
  for (const std::string& log :
       {std::string(), Crlf({"  09:47:11  FREQ: NO SEPARATOR", "  09:47:12  Sent C:\\A\\B.C; 1"}),
        std::string(5000, '\0'), std::string(10000, 'x') + "\r\n" + "short\r\n"}) {
    ScanRun s;
    s.dir.Write("fd.log", log);
    s.dir.Write("quorvane.dat", StampBytes(util::StampFromLogText("14 Apr 94  09:30:00")));
    EXPECT_EQ(s.Scan(), 0);
    EXPECT_EQ(s.dir.Read("qvnlog.$$$"), "");
    EXPECT_EQ(s.dir.Read("qvn.dat"), "");
    EXPECT_EQ(s.dir.Read("quorvane.dat"), ExpectedNewStamp());
  }
}

TEST(ScanFrame, ConfigurationInADirectoryKeepsItsStampThere) {
  ScanRun s;
  s.dir.Write("fd.log", kFrontDoorLog);
  std::filesystem::create_directories(s.dir.path() / "cfg.d");
  s.run.configFileName = "CFG.D/QUORVANE.CFG";
  EXPECT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("cfg.d/quorvane.dat"), kFrontDoorLogPoint);
  EXPECT_FALSE(s.dir.Exists("cfg.dat"));
}

TEST(ScanFrame, ConfigurationNamedLikeAStampIsNotOverwritten) {
  ScanRun s;
  s.dir.Write("fd.log", kFrontDoorLog);
  const std::string config(1794, 'c');
  s.dir.Write("bbs.dat", config);
  s.run.configFileName = "BBS.DAT";
  EXPECT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("bbs.dat"), config);
  EXPECT_EQ(s.dir.Read("bbs.dat.dat"), kFrontDoorLogPoint);
}

// Every file operation of a scan failing in turn: the scan ends with the
// error's code (or takes the path a failed directory search means), no
// handle stays open, and the stamp is either the old one or the new one
// (new once the failure comes after it was written).
TEST(ScanFrame, EachFailingOperationLeavesTheStampWhole) {
  const std::string oldStamp = StampBytes(util::StampFromLogText("14 Apr 94  09:30:00"));
  int failures = 0;
  for (uint64_t n = 1;; ++n) {
    ScanRun s;
    s.dir.Write("fd.log", kFrontDoorLog);
    s.dir.Write("quorvane.dat", oldStamp);
    s.env.FailCall(Operation::kAny, n, 29);
    const int code = s.Scan();
    const std::string stamp = s.dir.Read("quorvane.dat");
    EXPECT_TRUE(stamp == oldStamp || stamp == kFrontDoorLogPoint) << n;
    EXPECT_EQ(s.env.OpenHandles(), 0u) << n;
    for (const std::string& name : s.Names()) {
      EXPECT_TRUE(name == "fd.log" || name == "quorvane.dat" || name == "qvn.dat" ||
                  name == "qvnlog.$$$" || name == "fftmp.$$$")
          << n << ": " << name;
    }
    if (code == 29) {
      ++failures;
      continue;
    }
    // A directory search that fails finds nothing: a missing log (2) or a
    // first run (0).
    EXPECT_TRUE(code == 0 || code == 2) << n << ": " << code;
    if (s.env.Calls(Operation::kAny) < n) break;  // the fault was never met
  }
  EXPECT_GT(failures, 20);
}

TEST(ScanFrame, FullDiskEndsTheRunAndKeepsTheStamp) {
  const std::string oldStamp = StampBytes(util::StampFromLogText("14 Apr 94  09:30:00"));
  bool completed = false;
  for (uint64_t space = 0; !completed && space <= 2 * kFrontDoorLog.size() + 400; space += 7) {
    ScanRun s;
    s.dir.Write("fd.log", kFrontDoorLog);
    s.dir.Write("quorvane.dat", oldStamp);
    s.env.SetDiskSpace(space);
    const int code = s.Scan();
    if (code == 0) {
      EXPECT_EQ(s.dir.Read("quorvane.dat"), kFrontDoorLogPoint);
      EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\ALLFILES.ZIP\r\n");
      completed = true;
      continue;
    }
    EXPECT_EQ(code, platform::kDiskWriteError) << space;
    EXPECT_EQ(s.dir.Read("quorvane.dat"), oldStamp) << space;
  }
  EXPECT_TRUE(completed);
}

// One call of a FrontDoor log, all its lines logged at `time`; its request
// and sent file are named `name`.
std::string FdCall(const std::string& time, const std::string& name) {
  return Crlf({"+ " + time + "  2:280/1 " + name + " Board", "  " + time + "  SysOp: Sysop " + name,
               "* " + time + "  FREQ: " + name,
               "* " + time + "  Sent C:\\FILES\\" + name + ".ZIP; 1b",
               "+ " + time + "  transfer completed"});
}

const std::string kMayDate = "----------  Mon 06 May 24, FrontDoor 2.12\r\n";
const std::string kEarlyMayStamp = StampBytes(util::StampFromLogText("06 May 24  05:00:00"));

// A run started right after the mailer's call: the mailer logs in the
// second of the copy, before it and after it, and in the next second. The
// next scan reports what came after the copy, nothing twice.
TEST(ScanFrame, LinesOfTheSecondOfTheCopyAreReportedOnce) {
  ScanRun s;  // the clock at 07:08:10
  s.dir.Write("fd.log", kMayDate + FdCall("07:08:10", "FIRST"));
  s.dir.Write("quorvane.dat", kEarlyMayStamp);
  ASSERT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\FIRST.ZIP\r\n");
  s.AppendToLog(FdCall("07:08:10", "SECOND") + FdCall("07:08:11", "THIRD"));
  s.env.SetTime({2024, 5, 6, 7, 8, 11, 1});
  ASSERT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\SECOND.ZIP\r\nC:\\FILES\\THIRD.ZIP\r\n");
  EXPECT_EQ(s.summary.requests, 2u);
}

// The mailer goes on logging, three calls a second, while scans come each
// second, every other copy ending inside a second the mailer goes on
// logging in: together the scans report what one scan of the whole log
// reports, each request once. Behind a long log the tail the scan reads
// holds no date line.
TEST(ScanFrame, ScansEverySecondTogetherReportTheWholeLog) {
  for (int earlier : {0, 1000}) {
    SCOPED_TRACE(earlier);
    std::string log = kMayDate;
    for (int i = 0; i < earlier; ++i) log += FdCall("06:00:00", "EARLY" + std::to_string(i));
    std::string reports, sentLists;
    {
      ScanRun s;
      s.dir.Write("fd.log", log);
      s.dir.Write("quorvane.dat", kEarlyMayStamp);
      for (int call = 0; call < 30; call += 2) {
        for (int c = call; c < call + 2; ++c) {
          const std::string time = "07:08:" + std::to_string(10 + c / 3);
          const std::string lines = FdCall(time, "F" + std::to_string(c));
          s.AppendToLog(lines);
          log += lines;
        }
        s.env.SetTime({2024, 5, 6, 7, 8, static_cast<uint16_t>(10 + (call + 1) / 3), 1});
        ASSERT_EQ(s.Scan(), 0);
        reports += s.dir.Read("qvnlog.$$$");
        sentLists += s.dir.Read("qvn.dat");
      }
    }
    ScanRun whole;
    whole.dir.Write("fd.log", log);
    whole.dir.Write("quorvane.dat", kEarlyMayStamp);
    ASSERT_EQ(whole.Scan(), 0);
    EXPECT_EQ(whole.summary.requests, static_cast<uint32_t>(earlier + 30));
    EXPECT_EQ(reports, whole.dir.Read("qvnlog.$$$"));
    EXPECT_EQ(sentLists, whole.dir.Read("qvn.dat"));
  }
}

// The log rotated away between two scans: the new log's lines are later
// than the last line of the old one, so the first of them ends the
// skipping (and is passed over, as a line that ends it always is).
TEST(ScanFrame, ANewLogAfterARotationIsReported) {
  ScanRun s;
  s.dir.Write("fd.log", kMayDate + FdCall("07:08:10", "OLD"));
  s.dir.Write("quorvane.dat", kEarlyMayStamp);
  ASSERT_EQ(s.Scan(), 0);
  s.dir.Write("fd.log", kMayDate + "  07:30:00  FD 2.12; begin\r\n" + FdCall("07:31:00", "NEW"));
  s.env.SetTime({2024, 5, 6, 7, 40, 0, 1});
  ASSERT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\NEW.ZIP\r\n");
}

// One scan with the clock a year ahead moves the stamp a year on; the
// lines the mailer logs after that copy, at their right (earlier) times,
// are reported once the clock is right again.
TEST(ScanFrame, AClockThatWasAheadLosesNothing) {
  ScanRun s;
  s.dir.Write("fd.log", kMayDate + FdCall("07:08:10", "BEFORE"));
  s.dir.Write("quorvane.dat", kEarlyMayStamp);
  s.env.SetTime({2025, 5, 6, 7, 8, 10, 2});
  ASSERT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("quorvane.dat").substr(0, 4),
            StampBytes(util::PackStamp({2025, 5, 6, 7, 8, 10})));
  s.AppendToLog(FdCall("07:09:00", "AFTER"));
  s.env.SetTime({2024, 5, 6, 7, 10, 0, 1});
  ASSERT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\AFTER.ZIP\r\n");
}

// A start date chosen for the run takes the place of the stamp file, which
// is not read: the scan reports from that date on, as from a stamp file of
// the stamp alone, and leaves its own point.
TEST(ScanFrame, AChosenStartDateReplacesTheStampFile) {
  for (const std::string& file : {kFrontDoorLogPoint, std::string("ab")}) {
    ScanRun s;
    s.dir.Write("fd.log", kFrontDoorLog);
    s.dir.Write("quorvane.dat", file);
    s.run.since = util::StampFromLogText("14 Apr 94  09:30:00");
    ASSERT_EQ(s.Scan(), 0);
    EXPECT_EQ(s.dir.Read("qvn.dat"), "C:\\FILES\\ALLFILES.ZIP\r\n");
    EXPECT_EQ(s.dir.Read("quorvane.dat"), kFrontDoorLogPoint);
  }
}

// The time of call `i` of a large log: one a second from 10:00:00 on.
std::string CallTime(int i) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", 10 + i / 3600 % 10, i / 60 % 60, i % 60);
  return time;
}

// A FrontDoor log of `calls` calls, each with a request and a sent file,
// in CR LF, LF and lone CR line ends by turns. Far longer than the tail
// the scan reads for its last line, it has one date line, at its start.
std::string LargeFrontDoorLog(int calls) {
  std::string log = "----------  Thu 14 Apr 94, FrontDoor 2.12\r\n";
  const char* ends[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < calls; ++i) {
    const std::string time = CallTime(i);
    const std::string end = ends[i % 3];
    log += "+ " + std::string(time) + "  2:280/" + std::to_string(i) + " Board" + end;
    log += "  " + std::string(time) + "  SysOp: Sysop " + std::to_string(i) + end;
    log += "* " + std::string(time) + "  FREQ: FILE" + std::to_string(i) + end;
    log += "* " + std::string(time) + "  Sent C:\\FILES\\F" + std::to_string(i) + ".ZIP; 1b" + end;
    log += "+ " + std::string(time) + "  transfer completed" + end;
  }
  return log;
}

const std::string kOldStamp = StampBytes(util::StampFromLogText("14 Apr 94  09:30:00"));

// The stamp file after a scan of LargeFrontDoorLog(calls): its last call's
// five lines share their time, and its date is the one the scan read (the
// tail holds no date line).
std::string LargeLogPoint(int calls) {
  return ExpectedNewPoint("Thu 14 Apr 94", CallTime(calls - 1), 5);
}

TEST(ScanFrame, SummaryCountsRequestsAndListedFiles) {
  ScanRun s;
  s.dir.Write("fd.log", kFrontDoorLog);
  s.dir.Write("quorvane.dat", kOldStamp);
  EXPECT_EQ(s.Scan(), 0);
  EXPECT_EQ(s.summary.requests, 1u);
  EXPECT_EQ(s.summary.sentFiles, 1u);
  ScanRun t;
  t.run.config.UpdateFilesBbs = 0;
  t.dir.Write("fd.log", LargeFrontDoorLog(100));
  t.dir.Write("quorvane.dat", kOldStamp);
  EXPECT_EQ(t.Scan(), 0);
  EXPECT_EQ(t.summary.requests, 100u);
  EXPECT_EQ(t.summary.sentFiles, 100u);  // found, though no list is kept
  EXPECT_FALSE(t.dir.Exists("qvn.dat"));
}

// Every read and every write failing in turn, on a log of several blocks.
// A failure of the copy (a read of the log, a write of the copy) names its
// file and leaves row 7 without a dot, as when the copy was made before
// the scan; any other failure (a read of the copy's tail among them) finds
// the copy whole. The stamp moves only when the scan succeeds.
TEST(ScanFrame, EachFailingReadOrWriteOfALogOfManyBlocks) {
  const std::string log = LargeFrontDoorLog(5000);
  ASSERT_GT(log.size(), 3 * kLogBlockSize);
  std::string expectedReport;
  {
    ScanRun s;
    s.dir.Write("fd.log", log);
    s.dir.Write("quorvane.dat", kOldStamp);
    ASSERT_EQ(s.Scan(), 0);
    expectedReport = s.dir.Read("qvnlog.$$$");
  }
  for (Operation op : {Operation::kRead, Operation::kWrite}) {
    for (uint64_t n = 1;; ++n) {
      ScanRun s;
      s.dir.Write("fd.log", log);
      s.dir.Write("quorvane.dat", kOldStamp);
      const std::string rowBefore = s.screen.RowText(7);
      s.env.FailCall(op, n, 29);
      const int code = s.Scan();
      if (code == 0) {
        EXPECT_EQ(s.dir.Read("qvnlog.$$$"), expectedReport);
        EXPECT_EQ(s.dir.Read("quorvane.dat"), LargeLogPoint(5000));
        break;
      }
      SCOPED_TRACE(testing::Message() << (op == Operation::kRead ? "read " : "write ") << n);
      EXPECT_EQ(code, 29);
      EXPECT_EQ(s.dir.Read("quorvane.dat"), kOldStamp);
      EXPECT_EQ(s.env.OpenHandles(), 0u);
      if (s.endedFor == "FD.LOG" || (s.endedFor == kWorkCopyName && op == Operation::kWrite)) {
        EXPECT_EQ(s.screen.RowText(7), rowBefore);
      } else {
        EXPECT_EQ(s.dir.Read("fftmp.$$$"), log) << s.endedFor;
      }
    }
  }
}

// A file named the same on every run: a unique name (eight digits, the
// new stamp file's) is drawn afresh each time.
std::string AsOnEveryRun(std::string file) {
  const size_t name = file.find_last_of("\\/") + 1;  // 0 when there is none
  if (file.size() - name == 8 &&
      std::all_of(file.begin() + static_cast<std::ptrdiff_t>(name), file.end(), ::isdigit)) {
    file.replace(name, 8, "<unique>");
  }
  return file;
}

// The scan calls its Env from one thread, so the Nth call is the same
// call on every run: for every N, two scans of one log of many blocks
// (reads of the log, writes of the copy and of the report by turns) with
// the Nth file operation failing fail the same operation on the same file
// and end alike.
TEST(ScanFrame, TheNthCallIsTheSameCallOnEveryRun) {
  const std::string log = LargeFrontDoorLog(5000);
  struct Outcome {
    int code;
    std::string endedFor;
    std::vector<FaultEnv::FailedCall> failed;
  };
  const auto scan = [&log](uint64_t n) {
    ScanRun s;
    s.dir.Write("fd.log", log);
    s.dir.Write("quorvane.dat", kOldStamp);
    s.env.FailCall(Operation::kAny, n, 29);
    Outcome outcome{s.Scan(), AsOnEveryRun(s.endedFor), s.env.FailedCalls()};
    for (FaultEnv::FailedCall& call : outcome.failed) call.file = AsOnEveryRun(call.file);
    return outcome;
  };
  std::set<std::pair<Operation, std::string>> met;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    const Outcome first = scan(n), second = scan(n);
    ASSERT_LE(first.failed.size(), 1u);
    EXPECT_EQ(first.failed, second.failed);
    EXPECT_EQ(first.code, second.code);
    EXPECT_EQ(first.endedFor, second.endedFor);
    if (first.failed.empty()) break;  // the fault was never met
    met.emplace(first.failed[0].op, first.failed[0].file);
  }
  const std::set<std::pair<Operation, std::string>> blockCalls = {
      {Operation::kRead, "FD.LOG"}, {Operation::kWrite, kWorkCopyName},
      {Operation::kWrite, kReportName}};
  for (const auto& call : blockCalls) EXPECT_EQ(met.count(call), 1u) << call.second;
}

// The disk full at every block of the copy and around it: 101 and the old
// stamp, until there is room for everything.
TEST(ScanFrame, FullDiskAtEveryBlockOfTheCopy) {
  const std::string log = LargeFrontDoorLog(8000);
  const uint64_t blocks = log.size() / kLogBlockSize + 1;
  bool completed = false;
  for (uint64_t block = 0; block <= blocks + 1 && !completed; ++block) {
    for (int64_t offset : {-1, 0, 1}) {
      const int64_t space = static_cast<int64_t>(block * kLogBlockSize) + offset;
      if (space < 0) continue;
      ScanRun s;
      s.dir.Write("fd.log", log);
      s.dir.Write("quorvane.dat", kOldStamp);
      s.env.SetDiskSpace(static_cast<uint64_t>(space) + (block > blocks ? log.size() : 0));
      const int code = s.Scan();
      if (code == 0) {
        EXPECT_EQ(s.dir.Read("quorvane.dat"), LargeLogPoint(8000));
        completed = true;
        continue;
      }
      EXPECT_EQ(code, platform::kDiskWriteError) << space;
      EXPECT_EQ(s.dir.Read("quorvane.dat"), kOldStamp) << space;
      EXPECT_EQ(s.env.OpenHandles(), 0u);
    }
  }
  EXPECT_TRUE(completed);
}

// The mailer appends to the log while it is scanned: the copy is a prefix
// of the log as it ends up, and the report is what a scan of that copy
// gives. The copy is kept by failing its deletion, after the stamp moved.
TEST(ScanFrame, ALogGrowingDuringTheScanGivesTheReportOfItsCopy) {
  ScanRun s;
  const std::string start = LargeFrontDoorLog(20000);
  s.dir.Write("fd.log", start);
  s.dir.Write("quorvane.dat", kOldStamp);
  const std::string logPath = s.dir / "fd.log";
  const std::vector<int> codes = test::RunAtOnce(2, [&](int child) {
    if (child == 1) {
      FILE* log = std::fopen(logPath.c_str(), "ab");
      for (int i = 0; i < 20000; ++i) {
        std::fprintf(log, "* 23:00:%02d  FREQ: LATE%d\r\n* 23:00:%02d  Sent C:\\L\\%d.ZIP; 1b\r\n",
                     i % 60, i, i % 60, i);
        std::fflush(log);
      }
      std::fclose(log);
      return 0;
    }
    s.env.FailCall(Operation::kDelete, 1, 29);
    return s.Scan();
  });
  ASSERT_EQ(codes, (std::vector<int>{29, 0}));
  const std::string copy = s.dir.Read("fftmp.$$$");
  const std::string log = s.dir.Read("fd.log");
  ASSERT_GE(copy.size(), start.size());
  EXPECT_EQ(log.substr(0, copy.size()), copy);
  const std::string report = s.dir.Read("qvnlog.$$$");
  const std::string sentList = s.dir.Read("qvn.dat");
  ScanRun again;
  again.dir.Write("fd.log", copy);
  again.dir.Write("quorvane.dat", kOldStamp);
  ASSERT_EQ(again.Scan(), 0);
  EXPECT_EQ(again.dir.Read("qvnlog.$$$"), report);
  EXPECT_EQ(again.dir.Read("qvn.dat"), sentList);
}

}  // namespace
}  // namespace qv::quorvane
