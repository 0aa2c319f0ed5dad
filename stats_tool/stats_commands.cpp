/*
 * Carries out one parsed command on the request history: reading a mailer log into it, printing a
 * table from it, or posting a summary of it as a message. RunStatsCommand makes a StatsRun, whose
 * Run settles the history's path before a command method opens the database. A report goes from a
 * history query through a row builder into a Report, which is then written as text, CSV or JSON;
 * the bulletin reuses two of those builders, writes a code page 437 file and hands it to
 * PostReport. Lower layers signal trouble by a false or null result or by throwing
 * platform::RunEnd, and Fail turns both into an error line and an exit code.
 */
#include "stats_tool/stats_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "config/config_record.h"
#include "history/history_db.h"
#include "logscan/log_scan.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "report/mailers.h"
#include "report/post_report.h"
#include "report/report_text.h"
#include "stats_tool/stats_output.h"
#include "util/cp437.h"
#include "util/dates.h"
#include "util/text.h"

namespace qv::stats_tool {

namespace {

namespace fs = std::filesystem;
using history::DayCount;
using history::DayRange;
using history::HistoryDb;

// The command methods return these as the program's exit status, so a changed number also has to
// change in StatsHelpText and in the header's description. A missing history name uses
// kStatsUsageErrorCode instead.
constexpr int kDone = 0;
constexpr int kFailed = 2;
constexpr int kCannotOpenArea = 3;
constexpr int kNotStored = 4;

// The rows of each table the bulletin shows.
constexpr size_t kBulletinRows = 10;
constexpr const char* kBulletinSubject = "Top requests";

// A directory of this process's own (mode 0700) below the system's
// temporary directory, removed with what it holds: the work files of an
// import and the bulletin's text, which no other user may read or plant.
class ScratchDirectory {
 public:
  // On failure, made() is false and *why says where and why.
  explicit ScratchDirectory(std::string* why) {
    std::error_code ignored;
    const fs::path parent = fs::temp_directory_path(ignored);
    std::string pattern = (parent / "quorvane-stats-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer, and the
    // pattern is a real directory name only after success. On failure path_ stays empty, which is
    // what made() and the destructor test.
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    } else {
      *why = "cannot make a temporary directory in " + parent.string() + ": " +
             std::generic_category().message(errno);
    }
  }
  ~ScratchDirectory() {
    // The error_code form of remove_all does not report a file system error by throwing. That
    // matters because this destructor also runs while a RunEnd unwinds the stack, where a second
    // exception leaving it would terminate the program.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and whichever object died first would delete the directory
  // under the other.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool made() const { return !path_.empty(); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A scan that nobody watches.
class NoProgress : public logscan::ScanProgress {
 public:
  void Lines(uint64_t) override {}
  void Withdraw() override {}
};


// Each row of a report of days (or weeks, `step` 7) from the range's first
// to its last, those without a call as 0: a day on which the mailer served
// nothing shows. An open end is the first or last row's.
std::vector<DayCount> WithEmptyDays(const std::vector<DayCount>& counts, const DayRange& range,
                                    uint32_t step) {
  // With no counts and at least one open end there is no row to take that end from, so the report
  // stays empty. With both ends given, an empty list still yields a full set of zero rows.
  if (counts.empty() && !(range.first && range.last)) return counts;
  uint32_t first = range.first.value_or(counts.empty() ? 0 : counts.front().day);
  const uint32_t last = range.last.value_or(counts.empty() ? 0 : counts.back().day);
  // For weeks this rounds down to a multiple of 7: a range from day 17 gives 17 - 17 % 7 = 14.
  // With a step of 1 the remainder is 0 and nothing moves.
  first -= first % step;  // a week's row is its Monday's
  std::vector<DayCount> rows;
  size_t next = 0;
  // Walks the days and the counts side by side, so the counts must be in ascending order and, for
  // weeks, lie on multiples of 7; a count between two steps is passed over. Example: step 7, days
  // 14 to 30, counts at 14 and 28 give rows 14, 21 with zeros, and 28.
  for (uint32_t day = first; day <= last; day += step) {
    while (next < counts.size() && counts[next].day < day) ++next;
    if (next < counts.size() && counts[next].day == day) {
      rows.push_back(counts[next++]);
    } else {
      rows.push_back(DayCount{day, 0, 0});
    }
  }
  return rows;
}

// A line of the bulletin in code page 437; a character it cannot hold
// becomes "?".
std::string DosLineOf(const std::string& utf8) {
  const std::string visible = VisibleText(utf8, true);
  std::string line;
  for (size_t at = 0; at < visible.size();) {
    // NextUtf8Character moves `at` behind the character, so the bytes from start to at are exactly
    // that character. Converting them one character at a time limits a failed conversion to a
    // single "?" instead of losing the whole line.
    const size_t start = at;
    char32_t ch = 0;
    util::NextUtf8Character(visible, &at, &ch);  // VisibleText leaves only whole characters
    std::string dos, why;
    line += util::Utf8ToDosText(visible.substr(start, at - start), &dos, &why) ? dos : "?";
  }
  return line;
}

// The cells of a row are matched to the columns by position alone, so a column added or moved here
// needs the same change in the loop. Rows keep the order in which the query delivered them;
// nothing is sorted here.
Report FilesReport(const DayRange& range, const std::vector<history::FileCount>& files) {
  Report report{"top-files", "Files sent most", "files", range,
                {{"File", "name", false}, {"Sent", "sent", true}, {"Systems", "systems", true}},
                {}, std::nullopt};
  for (const history::FileCount& file : files) {
    report.rows.push_back({TextCell(file.name), NumberCell(file.sent), NumberCell(file.systems)});
  }
  return report;
}

// Address and name are separate columns, so each row has five cells in the order of the five
// headings.
Report SystemsReport(const DayRange& range, const std::vector<history::SystemCount>& systems) {
  Report report{"top-systems", "Systems that requested most", "systems", range,
                {{"Address", "address", false}, {"System", "name", false},
                 {"Calls", "calls", true}, {"Requested", "requested", true},
                 {"Sent", "sent", true}},
                {}, std::nullopt};
  for (const history::SystemCount& system : systems) {
    report.rows.push_back({TextCell(system.address), TextCell(system.name),
                           NumberCell(system.calls), NumberCell(system.requested),
                           NumberCell(system.sent)});
  }
  return report;
}

// Used by the unmet report and by the bulletin, which replaces the first column's heading; that
// column must therefore stay the name.
Report UnmetReport(const DayRange& range, const std::vector<history::UnmetName>& names) {
  Report report{"unmet", "Requested, nothing sent", "names", range,
                {{"Name", "name", false}, {"Times", "times", true},
                 {"Systems", "systems", true}},
                {}, std::nullopt};
  for (const history::UnmetName& name : names) {
    report.rows.push_back({TextCell(name.name), NumberCell(name.times),
                           NumberCell(name.systems)});
  }
  return report;
}

// A row per day (with its weekday) or per week (from its Monday); the bar
// shows the requests of each.
Report DaysReport(const DayRange& range, const std::vector<DayCount>& days, bool weekly) {
  Report report{weekly ? "weekly" : "daily", weekly ? "Requests per week" : "Requests per day",
                weekly ? "weeks" : "days", range, {}, {}, std::nullopt};
  report.columns.push_back({weekly ? "Week of" : "Date", weekly ? "week" : "date", false});
  // The weekday column exists for days only. The loop below tests `weekly` in the same way, and
  // the two must agree, or the cells shift under the wrong headings.
  if (!weekly) report.columns.push_back({"Day", "weekday", false});
  // Taken just before the Requests column is added, so the size is that column's index to be: 1
  // for weeks, 2 for days because of the weekday column. Moving this line would put the bar on
  // another column.
  report.barColumn = report.columns.size();
  report.columns.push_back({"Requests", "requests", true});
  report.columns.push_back({"Sent", "sent", true});
  for (const DayCount& day : days) {
    std::vector<Cell> row = {TextCell(DateText(day.day))};
    if (!weekly) row.push_back(TextCell(WeekdayText(day.day)));
    row.push_back(NumberCell(day.calls));
    row.push_back(NumberCell(day.sent));
    report.rows.push_back(std::move(row));
  }
  return report;
}

// The bulletin's lines (UTF-8, at most kLineWidth characters each): the
// range, the totals, the files sent most and the names nothing was sent
// for.
std::vector<std::string> BulletinLines(const DayRange& range, const history::Totals& totals,
                                       const std::vector<history::FileCount>& files,
                                       const std::vector<history::UnmetName>& unmet) {
  std::vector<std::string> lines = {
      "Top requests, " + RangeText(range),
      "",
      util::Counted(totals.calls, "call") + " with a request, from " +
          util::Counted(totals.systems, "system") + ";",
      util::Counted(totals.requested, "name") + " requested, " + std::to_string(totals.unmet) +
          " of them with nothing sent;",
      util::Counted(totals.sent, "file") + " sent.",
  };
  // Takes the report by value, so changing its first heading leaves no trace elsewhere. The new
  // heading names the table, because the report's own title is not printed in the bulletin.
  const auto table = [&](Report report, const char* header, const char* none) {
    lines.push_back("");
    report.columns[0].header = header;
    // An empty table becomes one sentence, without a row of headings above nothing.
    if (report.rows.empty()) {
      lines.push_back(none);
      return;
    }
    for (std::string& line : TableLines(report.columns, report.rows, kLineWidth, true)) {
      lines.push_back(std::move(line));
    }
  };
  table(FilesReport(range, files), "Files sent most", "No file was sent.");
  table(UnmetReport(range, unmet), "Asked for, not sent", "No name went without a file.");
  return lines;
}

// Runs a single command and keeps what its steps share: the environment, the parsed line, the
// streams and the history's path. Run is the entry, since it sets the path that OpenHistory reads.
class StatsRun {
 public:
  StatsRun(platform::Env& env, const StatsCommandLine& line, bool utf8Terminal,
           std::ostream& out, std::ostream& err)
      : env_(env), line_(line), utf8_(utf8Terminal), out_(out), err_(err) {}

  int Run() {
    path_ = history::HistoryPath(line_.history);
    // Checked before the command is chosen, so even an import or a bulletin with other problems
    // first reports the missing history name.
    if (path_.empty()) {
      return Fail(kStatsUsageErrorCode,
                  "no history named: give --history FILE or set QUORVANE_HISTORY");
    }
    switch (line_.command) {
      case StatsCommand::kImport:
        return Import();
      case StatsCommand::kBulletin:
        return Bulletin();
      // Only the five report commands arrive here: Dispatch answers help and version itself, and
      // import and bulletin have their own cases.
      default:
        return PrintReport();
    }
  }

 private:
  // Hands the exit code back so that a caller can report and return in one statement. OpenHistory
  // and LoadConfiguration drop the code, and their callers return kFailed themselves.
  int Fail(int exitCode, const std::string& text) {
    err_ << "quorvane-stats: " << VisibleText(text, utf8_) << "\n";
    return exitCode;
  }

  // "C:\FD\FD.LOG (/srv/bbs/c/fd/fd.log): disk full" for a run-time error.
  std::string WhyEnded(const platform::RunEnd& end) {
    const auto code = static_cast<platform::DosError>(end.exitCode);
    // Without a file name there is no path to explain, so the name of the error is all that can be
    // told.
    if (end.file.empty()) return platform::DosErrorName(code);
    return end.file + platform::WhereAndWhy(env_, end.file, code);
  }

  // The same day numbering that ParseDay uses for --since and --until, so RangeOf can mix and
  // compare the values directly.
  uint32_t Today() {
    const platform::LocalTime now = env_.Now();
    return util::DayNumberFromDate(now.year, now.month, now.day);
  }

  // The history, made when `create`; null when it is not there or cannot
  // be opened (said).
  std::unique_ptr<HistoryDb> OpenHistory(bool create) {
    std::string error;
    std::unique_ptr<HistoryDb> db = HistoryDb::Open(path_, create, &error);
    // The message is written here; a caller that gets null only returns its code, or the failure
    // would be told twice.
    if (!db) Fail(kFailed, error);
    return db;
  }

  // --- import

  // The log scanned whole into the recorder, its copy in a scratch
  // directory; the period is the log's first to its last call.
  int Import() {
    const std::string& log = line_.operand;
    // Comes before OpenHistory(true), so a mistyped log name does not leave a newly made history
    // behind.
    if (!util::FileExists(env_, log)) {
      return Fail(kFailed, "no mailer log at " + log +
                               platform::WhereAndWhy(env_, log, platform::kFileNotFound));
    }
    std::string why;
    // Declared outside the try block, so the directory outlives the database, the recorder and the
    // scan's copy, and is removed on each way out, the catch included.
    ScratchDirectory scratch(&why);
    if (!scratch.made()) return Fail(kFailed, why);
    try {
      std::unique_ptr<HistoryDb> db = OpenHistory(true);
      if (!db) return kFailed;
      history::PeriodRecorder recorder(*db, {ImportKey(log), "import", "", ""});
      // Used without a null check: SetOption accepts only names that MailerNamed knows, and
      // CheckCombination refuses an import without a mailer.
      const report::Mailer* mailer = report::MailerNamed(line_.mailer);
      NoProgress progress;
      // A recorder that has already failed skips the scan, and its error is reported at the Commit
      // test below. A false scan result is told as a missing log, which covers a file that went
      // away after the first check.
      if (recorder.ok() && !logscan::ScanLog(env_, mailer->scanner, log, scratch / "copy",
                                             [] { return logscan::kBeforeEveryLine; }, recorder,
                                             progress)) {
        return Fail(kFailed, "no mailer log at " + log +
                                 platform::WhereAndWhy(env_, log, platform::kFileNotFound));
      }
      const history::RecordedCounts& found = recorder.counts();
      // Skipped calls count as found, so importing a log again is not reported as empty: 0 calls
      // and 12 skipped go on to Commit and its summary.
      if (recorder.ok() && found.calls + found.skipped == 0) {
        out_ << VisibleText(log, utf8_) << ": no requests to import\n";
        return kDone;
      }
      history::RecordedCounts counts;
      // The recorder keeps an error from the scan instead of throwing it, so ok() has to be asked
      // again before Commit. The summary below prints the numbers Commit fills in, not the ones
      // from before it.
      if (!recorder.ok() || !recorder.Commit(&counts)) return Fail(kFailed, recorder.error());
      db->CompactLog();
      out_ << VisibleText(log, utf8_) << ": " << util::Counted(counts.calls, "call")
           << " added, " << counts.skipped << " already recorded";
      if (counts.unreadable != 0) {
        out_ << ", " << util::Counted(counts.unreadable, "request")
             << " without a readable date left out";
      }
      out_ << "\n";
      return kDone;
    } catch (const platform::RunEnd& end) {
      // A RunEnd thrown by the scan jumps past Commit, and the recorder and the database are
      // already destroyed when this message is written.
      return Fail(kFailed, "cannot import " + log + ": " + WhyEnded(end));
    }
  }

  // A key no other import has: the log, the time, the process.
  std::string ImportKey(const std::string& log) {
    // Starts as the name given, so the key still names the log if FullPath leaves the text alone.
    // The process number at the end separates two processes that import the same log at the same
    // moment.
    std::string full = log;
    env_.FullPath(log, &full);
    return "import " + full + " " + history::PeriodTime(util::PackedNow(env_)) + " " +
           std::to_string(platform::ProcessId());
  }

  // --- the reports

  int PrintReport() {
    // Opened without the right to create: asking for a report about a history that does not exist
    // is a failure, not an empty table.
    std::unique_ptr<HistoryDb> db = OpenHistory(false);
    if (!db) return kFailed;
    Report report{};
    // Has to be set before FillReport, which takes the range from the report it is about to fill.
    report.range = RangeOf(line_, Today());
    std::string error;
    // All rows are fetched before anything is printed, so a failed query leaves the output stream
    // without half a document.
    if (!FillReport(*db, &report, &error)) return Fail(kFailed, error);
    switch (line_.form) {
      case OutputForm::kJson:
        out_ << ReportJson(report);
        break;
      case OutputForm::kCsv:
        out_ << ReportCsv(report);
        break;
      case OutputForm::kText:
        out_ << ReportText(report, utf8_);
        break;
    }
    return kDone;
  }

  bool FillReport(HistoryDb& db, Report* report, std::string* error) {
    // Refers into *report, which the cases below overwrite. This works because each builder
    // finishes a new Report with its own copy of the range before the assignment replaces the old
    // one.
    const DayRange& range = report->range;
    switch (line_.command) {
      case StatsCommand::kTopFiles: {
        std::vector<history::FileCount> files;
        if (!history::TopFiles(db, range, line_.limit, &files, error)) return false;
        *report = FilesReport(range, files);
        return true;
      }
      case StatsCommand::kTopSystems: {
        std::vector<history::SystemCount> systems;
        if (!history::TopSystems(db, range, line_.limit, &systems, error)) return false;
        *report = SystemsReport(range, systems);
        return true;
      }
      case StatsCommand::kUnmet: {
        std::vector<history::UnmetName> names;
        if (!history::UnmetNames(db, range, line_.limit, &names, error)) return false;
        *report = UnmetReport(range, names);
        return true;
      }
      default: {
        // Days and weeks share this branch. The query and the step given to WithEmptyDays must
        // both follow `weekly`, since a step of 7 expects counts by week. No limit is passed; the
        // option table does not allow --limit for these two.
        const bool weekly = line_.command == StatsCommand::kWeekly;
        std::vector<DayCount> days;
        if (!(weekly ? history::WeeklyCounts : history::DailyCounts)(db, range, &days, error)) {
          return false;
        }
        *report = DaysReport(range, WithEmptyDays(days, range, weekly ? 7 : 1), weekly);
        return true;
      }
    }
  }

  // --- the bulletin

  std::optional<config::ConfigRecord> LoadConfiguration() {
    const std::string& file = line_.configFile;
    if (!util::FileExists(env_, file)) {
      Fail(kFailed, "configuration file " + file + " not found" +
                        platform::WhereAndWhy(env_, file, platform::kFileNotFound));
      return std::nullopt;
    }
    // Tells a file that is there but unusable apart from a missing one, before LoadConfig tries to
    // read it.
    if (const std::string problem = config::ConfigFileProblem(env_, file); !problem.empty()) {
      Fail(kFailed, problem);
      return std::nullopt;
    }
    try {
      std::optional<config::ConfigRecord> record = config::LoadConfig(env_, file);
      // The file was there a moment ago, but LoadConfig can still come back empty, and then this
      // is the only message the user gets.
      if (!record) Fail(kFailed, "configuration file " + file + " not found");
      return record;
    } catch (const platform::RunEnd& end) {
      Fail(kFailed, "cannot read " + WhyEnded(end));
      return std::nullopt;
    }
  }

  int Bulletin() {
    // Configuration, history and queries all come before the scratch directory and the post, so a
    // failure in any of them leaves the message area untouched.
    const std::optional<config::ConfigRecord> config = LoadConfiguration();
    if (!config) return kFailed;
    std::unique_ptr<HistoryDb> db = OpenHistory(false);
    if (!db) return kFailed;
    const DayRange range = RangeOf(line_, Today());
    history::Totals totals;
    std::vector<history::FileCount> files;
    std::vector<history::UnmetName> unmet;
    std::string error;
    // The chain stops at the first query that fails, so `error` holds the text of that one.
    if (!history::RangeTotals(*db, range, &totals, &error) ||
        !history::TopFiles(*db, range, kBulletinRows, &files, &error) ||
        !history::UnmetNames(*db, range, kBulletinRows, &unmet, &error)) {
      return Fail(kFailed, error);
    }
    std::string why;
    ScratchDirectory scratch(&why);
    if (!scratch.made()) return Fail(kFailed, why);
    const std::string textFile = scratch / "bulletin.txt";
    try {
      // The text file is complete and closed when Post begins, and the scratch directory holding
      // it lives until this method returns.
      WriteDosText(textFile, BulletinLines(range, totals, files, unmet));
      return Post(PostOf(*config, textFile));
    } catch (const platform::RunEnd& end) {
      return Fail(kFailed, "cannot write the bulletin's text: " + WhyEnded(end));
    }
  }

  // The lines in code page 437, ending in CR LF; a failure ends by the
  // run-time error rule.
  void WriteDosText(const std::string& file, const std::vector<std::string>& lines) {
    platform::TextWriter writer(env_);
    platform::CheckIo(writer.CreateWorkFile(file), file);
    for (const std::string& line : lines) {
      platform::CheckIo(writer.WriteLine(DosLineOf(line)), file);
    }
    // Checked like each write: an error that shows only on closing would otherwise let an
    // incomplete text be posted.
    platform::CheckIo(writer.Close(), file);
  }

  // The message is addressed from the board to itself, with "All" as the recipient's name. Only
  // the text file's name is stored, so the file must still exist when PostReport runs.
  report::ReportPost PostOf(const config::ConfigRecord& config, const std::string& textFile) {
    report::ReportPost post;
    post.senderName = config.SysopName;
    post.senderAddress = config.BbsAddress;
    post.recipientName = "All";
    post.recipientAddress = config.BbsAddress;
    post.subject = kBulletinSubject;
    post.textFileName = textFile;
    post.tearLine = report::kTearLine;
    post.originLine = report::OriginLine(config.BbsName, config.BbsAddress);
    post.mailType = "NORMAL";
    post.areaSpec = line_.operand;
    return post;
  }

  int Post(const report::ReportPost& post) {
    const report::PostOutcome outcome = report::PostReport(env_, post);
    const std::string area = post.areaSpec;
    switch (outcome.result) {
      case report::PostResult::kPosted:
        out_ << "posted \"" << kBulletinSubject << "\" to " << VisibleText(area, utf8_)
             << " as message " << outcome.messageNumber << " ("
             << util::Counted(static_cast<uint64_t>(outcome.messagesPosted), "part") << ")\n";
        return kDone;
      case report::PostResult::kImproperFormat:
        return Fail(kCannotOpenArea, "improper format for message area " + area +
                                         ": its first letter must be S, H, F, E or J");
      case report::PostResult::kCannotOpen:
        return Fail(kCannotOpenArea, "cannot open message area " + area +
                                         report::PostWhereAndWhy(env_, post, outcome));
      // Leaves the switch for the shared ending below, which also has to tell about parts already
      // stored.
      case report::PostResult::kNotStored:
        break;
    }
    std::string stored;
    // A text posted in several parts can fail midway. With messagesPosted at 2 the error line ends
    // with that count, so the user knows that the area already holds a piece of the bulletin.
    if (outcome.messagesPosted > 0) {
      stored = " (" + util::Counted(static_cast<uint64_t>(outcome.messagesPosted), "part") +
               " stored before)";
    }
    return Fail(kNotStored, "message not written to area " + area +
                                report::PostWhereAndWhy(env_, post, outcome) + stored);
  }

  platform::Env& env_;
  const StatsCommandLine& line_;
  const bool utf8_;
  std::ostream& out_;
  std::ostream& err_;
  // Empty until Run fills it; OpenHistory reads it.
  std::string path_;
};

}  // namespace

// The temporary StatsRun keeps references to all of these arguments but the flag; they belong to
// the caller and stay alive until Run returns.
int RunStatsCommand(platform::Env& env, const StatsCommandLine& line, bool utf8Terminal,
                    std::ostream& out, std::ostream& err) {
  return StatsRun(env, line, utf8Terminal, out, err).Run();
}

}  // namespace qv::stats_tool
