// quorvane-stats as a shell runs it: the reports of a small fixed history
// in every output form, import of the example logs against the run's
// report of the same calls, and the bulletin posted and read back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "msgbase/area_factory.h"
#include "quorvane_version.h"
#include "report/report_text.h"
#include "tests/support/area_messages.h"
#include "tests/support/detached_programs.h"
#include "tests/support/temp_dir.h"
#include "util/text.h"

namespace qv::stats_tool {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::Result;

// Builds one call as the log scanner would hand it over. Each name in `sent` becomes a file with a
// full path, so "ALLFILES.ZIP" is stored together with "C:\FILES\ALLFILES.ZIP".
logscan::RequestRecord Request(const char* date, const char* time, const char* system,
                               const char* sysop, std::vector<std::string> requested,
                               const std::vector<std::string>& sent) {
  logscan::RequestRecord request{date, time, system, sysop, std::move(requested), {}};
  for (const std::string& name : sent) request.sent.push_back({name, "C:\\FILES\\" + name});
  return request;
}

// Five calls of four systems in December 2026, as the log gives them (code
// page 437): names met, names requested with nothing sent (GAMES.ZIP twice,
// in two cases), a system name with an escape and one too long for a line.
const logscan::RequestRecord kCalls[] = {
    Request("Mon 21 Dec 26", "09:47:11", "2:280/1234 The Example BBS", "John Doe",
            {"FILES", "NODELIST.Z*"}, {"ALLFILES.ZIP", "NODELIST.Z55"}),
    Request("Mon 21 Dec 26", "18:02:40", "2:2426/1200 Box of Bits", "Mary Major",
            {"QUORVANE.ZIP", "ALLFILES.ZIP", "NEWS*.TXT"}, {"QUORVANE.ZIP", "ALLFILES.ZIP"}),
    Request("Tue 22 Dec 26", "02:15:20", "1:234/567 Night \x1b[2J Owl", "Pete Point",
            {"GAMES.ZIP"}, {}),
    Request("Thu 24 Dec 26", "10:00:00", "2:2426/1200 Box of Bits", "Mary Major",
            {"games.zip"}, {}),
    Request("Tue 29 Dec 26", "20:00:00",
            "2:240/5 Gr\x81\xE1" "e aus dem Norden, a board whose name is longer than a line "
            "of any table",
            "Hans", {"NODEDIFF.A60"}, {"NODEDIFF.A60"}),
};

// Gives each test its own temporary directory with the example board in c/, a history path and a
// tmp/ for the program's work files. The history itself is not made here: a test that needs one
// calls RecordFixture, and the tests of a missing or imported history rely on its absence.
class StatsToolTest : public ::testing::Test {
 protected:
  // Stats points TMPDIR at this directory, which lets a test check afterwards that the program
  // left nothing in it.
  void SetUp() override { fs::create_directories(root() / "tmp"); }
  fs::path root() const { return dir.path(); }
  std::string History() const { return (root() / "history.db").string(); }

  // Writes kCalls into the history as one recorded period that spans them all. The method has to
  // return void because ASSERT macros return without a value, and such a failure leaves only this
  // method, not the test that called it.
  void RecordFixture() const {
    std::string error;
    const auto db = history::HistoryDb::Open(History(), true, &error);
    ASSERT_TRUE(db) << error;
    history::PeriodRecorder recorder(*db, {"run 1", "run", "2026-12-20 12:00:00",
                                           "2026-12-31 23:00:00"});
    for (const logscan::RequestRecord& call : kCalls) recorder.Add(call);
    history::RecordedCounts counts;
    ASSERT_TRUE(recorder.Commit(&counts)) << recorder.error();
    // A call dropped as already recorded would show here, before it could distort the totals the
    // reports are compared with.
    ASSERT_EQ(counts.calls, std::size(kCalls));
  }

  // The program on the history, in a UTF-8 locale unless `locale` says
  // otherwise, its temporary files in root/tmp.
  Result Stats(const std::string& args, const std::string& locale = "C.UTF-8") const {
    // The unset variables and LC_ALL keep the caller's own environment out of the result.
    // QUORVANE_DRIVES maps C: to the board copy. `args` goes to the shell as it stands, so callers
    // must quote anything with backslashes themselves.
    return test::RunDetached(
        root() / "work",
        "env -u QUORVANE_HISTORY -u LANG -u LC_CTYPE LC_ALL=" + locale +
            " TMPDIR=" + Quote((root() / "tmp").string()) +
            " QUORVANE_DRIVES=" + Quote("C=" + (root() / "c").string()) + " " +
            test::Program("quorvane-stats") + " --history " + Quote(History()) + " " + args);
  }
  // The document is written beside c/, not in it, so a snapshot of the board is not affected. With
  // -r jq prints strings raw, which turns an escaped control character back into its byte.
  std::string Jq(const std::string& json, const std::string& filter) const {
    test::WriteHostFile(root() / "doc.json", json);
    return test::RunDetached(root(), "jq -r " + Quote(filter) + " doc.json").out;
  }
  // Runs SQL on the history; the rows' columns joined by "|", a line each.
  std::string Sql(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open(History().c_str(), &db) == SQLITE_OK) {
      // sqlite3_exec takes several statements separated by semicolons and calls the lambda once
      // for each result row. The lambda captures nothing, so that it converts to a C function
      // pointer, and `rows` reaches it through the void pointer.
      sqlite3_exec(
          db, sql.c_str(),
          [](void* out, int columns, char** values, char**) {
            std::string& text = *static_cast<std::string*>(out);
            for (int i = 0; i < columns; ++i) {
              // SQL NULL arrives as a null pointer, from which no std::string may be built, so it
              // is written as the word NULL.
              text += (i > 0 ? "|" : "") + std::string(values[i] != nullptr ? values[i] : "NULL");
            }
            text += "\n";
            // Any value other than 0 would make SQLite stop after this row.
            return 0;
          },
          &rows, nullptr);
    }
    // Closing is also right after a failed open, since SQLite may hand out a handle even then, and
    // closing a null handle does nothing.
    sqlite3_close(db);
    return rows;
  }

  // The messages of the Fido area below c/msg.
  std::vector<test::ReadMessage> Messages(const std::string& area) const {
    return test::ReadArea(platform::DefaultEnv(), msgbase::AreaFormat::kFido,
                          (root() / "c" / "msg" / area).string());
  }

  // `dir` must stay declared before `board`: members are built in this order, and the board copies
  // its files into the directory that `dir` provides.
  test::TempDir dir;
  test::Board board{dir.path()};
};

// Repeats a string, not a char, because the block character takes three bytes in UTF-8.
std::string Bar(size_t length, const std::string& block) {
  std::string bar;
  for (size_t i = 0; i < length; ++i) bar += block;
  return bar;
}

// Each line fits 80 columns, long names cut; a control character is shown,
// never sent; a day without a call has its row, and the bars are blocks
// only where the locale is UTF-8.
TEST_F(StatsToolTest, ReportsAsTextTables) {
  RecordFixture();
  Result systems = Stats("top-systems");
  ASSERT_EQ(systems.exitCode, 0) << systems.err;
  // Systems with equal calls follow in order of address. Box of Bits leads with two calls, whose 3
  // and 1 names make 4 requested. The name logged with code page 437 bytes comes out as UTF-8.
  EXPECT_EQ(systems.out,
            "Systems that requested most, all days\n"
            "Address      System                                      Calls  Requested  Sent\n"
            "2:2426/1200  Box of Bits                                     2          4     2\n"
            "1:234/567    Night ^[[2J Owl                                 1          1     0\n"
            "2:240/5      Gr\u00fc\u00dfe aus dem Norden, a board whose name i      1"
            "          1     1\n"
            "2:280/1234   The Example BBS                                 1          2     2\n");
  for (const auto& [locale, block] : {std::pair{"C.UTF-8", "\u2588"}, std::pair{"C", "#"}}) {
    Result days = Stats("daily --since 2026-12-21 --until 2026-12-24", locale);
    EXPECT_EQ(days.out, "Requests per day, 2026-12-21 to 2026-12-24\n"
                        "Date        Day  Requests  Sent\n"
                        "2026-12-21  Mon         2     4  " + Bar(46, block) + "\n"
                        "2026-12-22  Tue         1     0  " + Bar(23, block) + "\n"
                        "2026-12-23  Wed         0     0\n"
                        "2026-12-24  Thu         1     0  " + Bar(23, block) + "\n")
        << locale;
  }
  // The range ends the day before the first recorded call, so the heading is followed by the note
  // for an empty report.
  Result none = Stats("unmet --until 2026-12-20");
  EXPECT_EQ(none.out, "Requested, nothing sent, up to 2026-12-20\n(nothing recorded)\n");
}

// The same reports for scripts: the JSON fields the man page names, CSV
// with a header row; the range and the limit hold in every form.
TEST_F(StatsToolTest, ReportsAsJsonAndCsv) {
  RecordFixture();
  // Four files were sent, ALLFILES.ZIP twice and the others once. The limit of 2 cuts through the
  // tie, and the name decides that NODEDIFF.A60 stays.
  Result files = Stats("top-files --json --since 2026-12-01 --until 2026-12-31 --limit 2");
  ASSERT_EQ(files.exitCode, 0) << files.err;
  EXPECT_EQ(Jq(files.out, "[.report, .from, .to] | @tsv"), "top-files\t2026-12-01\t2026-12-31\n");
  EXPECT_EQ(Jq(files.out, ".files[] | [.name, .sent, .systems] | @tsv"),
            "ALLFILES.ZIP\t2\t2\nNODEDIFF.A60\t1\t1\n");
  // Two days up to the 22nd are the 21st and 22nd. The call of the 24th falls out, so 2:2426/1200
  // has 1 call and 3 names here instead of 2 and 4. Addresses are ordered as text: by number, 280
  // would come before 2426.
  Result systems = Stats("top-systems --json --days 2 --until 2026-12-22");
  EXPECT_EQ(Jq(systems.out, ".systems[] | [.address, .name, .calls, .requested, .sent] | @tsv"),
            "1:234/567\tNight \x1b[2J Owl\t1\t1\t0\n2:2426/1200\tBox of Bits\t1\t3\t2\n"
            "2:280/1234\tThe Example BBS\t1\t2\t2\n");
  // jq has already decoded the escape in the check above, so the raw document is searched to see
  // that the control character was written in escaped form.
  EXPECT_NE(systems.out.find("Night \\u001b[2J Owl"), std::string::npos) << systems.out;
  Result unmet = Stats("unmet --json");
  // Without range options both fields come out empty, which leaves only the tab between them.
  EXPECT_EQ(Jq(unmet.out, "[.from, .to] | @tsv"), "\t\n");
  // GAMES.ZIP and games.zip, asked for by two systems, count as one name.
  EXPECT_EQ(Jq(unmet.out, ".names[] | [.name, .times, .systems] | @tsv"),
            "GAMES.ZIP\t2\t2\nNEWS*.TXT\t1\t1\n");
  // Only the call of the 24th is in range. It asked for the name in lower case, yet the row shows
  // it in upper case.
  EXPECT_EQ(Stats("unmet --csv --since 2026-12-23").out, "name,times,systems\nGAMES.ZIP,1,1\n");
  // Weeks are named by their Monday. The first holds the four calls from the 21st to the 24th, the
  // second the one of the 29th, and the third has a row although nothing happened in it.
  Result weeks = Stats("weekly --json --since 2026-12-21 --until 2027-01-10");
  EXPECT_EQ(Jq(weeks.out, ".weeks[] | [.week, .requests, .sent] | @tsv"),
            "2026-12-21\t4\t4\n2026-12-28\t1\t1\n2027-01-04\t0\t0\n");
  EXPECT_EQ(Stats("daily --csv --since 2026-12-28 --until 2026-12-29").out,
            "date,weekday,requests,sent\n2026-12-28,Mon,0,0\n2026-12-29,Tue,1,1\n");
  // CSV carries the whole name, which the text table cuts, and the comma in it makes the quotes
  // necessary.
  EXPECT_EQ(Stats("top-systems --csv --since 2026-12-29").out,
            "address,name,calls,requested,sent\n2:240/5,\"Gr\u00fc\u00dfe aus dem Norden, a "
            "board whose name is longer than a line of any table\",1,1,1\n");
}

// One example log: the test's name suffix, the log's DOS path, the mailer as typed after --mailer,
// and the number of calls the log must yield.
struct LogCase {
  const char* name;
  const char* log;
  const char* mailer;
  size_t calls;
};

class StatsImportTest : public StatsToolTest, public ::testing::WithParamInterface<LogCase> {};

// An import records each call the run reports of the same log, the call of
// 19 December before the example's stamp too; a second import adds none.
// Neither moves the stamp or changes anything of the board, and the work
// copies go.
TEST_P(StatsImportTest, RecordsTheCallsTheRunReportsOnce) {
  const LogCase& log = GetParam();
  // Run and import have to read the same log for their results to be comparable, so the board is
  // set to it first. The mailer is stored in upper case whatever case the import is given.
  board.Change([&](config::ConfigRecord& record) {
    record.MailerLogPath = log.log;
    record.MailerName = util::UpperCase(log.mailer);
  });
  // A start date this early makes the run report the whole log, including what lies before the
  // stamp.
  const Result run = board.RunWith("--since 1980-01-01");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string report;
  for (const test::ReadMessage& message : Messages("reports")) report += message.text;
  size_t blocks = 0;
  // Counts the end marks of the report blocks, one for each call. Stepping one past each hit keeps
  // the search from finding the same mark again.
  for (size_t at = 0; (at = report.find(report::kReportBlockEnd, at)) != std::string::npos;
       ++at) {
    ++blocks;
  }
  ASSERT_EQ(blocks, log.calls) << report;
  // Taken after the run, which itself writes to the board, so any later difference comes from the
  // imports. From here on `board` names this snapshot and hides the fixture's member.
  const test::FileSnapshot board = test::SnapshotOf((root() / "c").string());

  const std::string import = "import " + Quote(log.log) + " --mailer " + log.mailer;
  const Result first = Stats(import);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, std::string(log.log) + ": " + std::to_string(log.calls) +
                           " calls added, 0 already recorded\n");
  // `at` holds date and time as digits without separators, the time starting at the ninth:
  // 20261221094711 gives 09:47:11, the form in which the report shows it.
  const std::string calls =
      Sql("SELECT substr(c.at, 9, 2) || ':' || substr(c.at, 11, 2) || ':' || substr(c.at, 13), "
          "y.address || ' ' || y.name FROM calls AS c JOIN systems AS y ON y.id = c.system "
          "ORDER BY c.at");
  EXPECT_NE(calls.find("21:10:11|2:250/300 Old Request Point\n"), std::string::npos) << calls;
  size_t recorded = 0;
  // Takes one line per call and looks for its time and its system separately in the report, so the
  // layout between them does not matter. `recorded` advances with each line and must equal the
  // blocks counted, which rules out calls on one side only.
  for (size_t start = 0, end; (end = calls.find('\n', start)) != std::string::npos;
       start = end + 1, ++recorded) {
    const std::string call = calls.substr(start, end - start);
    const std::string time = call.substr(0, call.find('|'));
    const std::string system = call.substr(call.find('|') + 1);
    EXPECT_NE(report.find(time), std::string::npos) << call << "\n" << report;
    EXPECT_NE(report.find(system), std::string::npos) << call << "\n" << report;
  }
  EXPECT_EQ(recorded, blocks) << calls;

  const Result second = Stats(import);
  EXPECT_EQ(second.out, std::string(log.log) + ": 0 calls added, " + std::to_string(log.calls) +
                            " already recorded\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM calls"), std::to_string(log.calls) + "\n");
  // Each import leaves a period of its own, even the second, which added no call.
  EXPECT_EQ(Sql("SELECT count(*), min(source) FROM periods"), "2|import\n");
  EXPECT_EQ(test::SnapshotOf((root() / "c").string()), board);
  EXPECT_TRUE(fs::is_empty(root() / "tmp"));
}

// The mailer is given once in upper and once in lower case, so both spellings are tried. The last
// argument names each instance after its log; GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(ExampleLogs, StatsImportTest,
                         ::testing::Values(LogCase{"FrontDoor", "C:\\FD\\FD.LOG", "FRONTDOOR", 4},
                                           LogCase{"InterMail", "C:\\IM\\IM.LOG", "intermail", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bulletin in a Fido area, read back: from the configuration's sysop to
// All, the totals and both tables in lines of at most 79 characters, code
// page 437 where it can (Ü), "?" where it cannot (the euro sign).
TEST_F(StatsToolTest, PostsTheBulletinAndItReadsBack) {
  RecordFixture();
  // Renaming two recorded names brings in the characters to be tested without new calls. The
  // renamed files also take their new places among the names sent once.
  Sql("UPDATE names SET name = 'EURO\u20ac.ZIP' WHERE name = 'QUORVANE.ZIP';"
      "UPDATE names SET name = 'GR\u00dcN.A60' WHERE name = 'NODEDIFF.A60'");
  // A Fido area is a plain directory, which has to exist before the first post.
  fs::create_directories(root() / "c" / "msg" / "bulletin");
  const Result posted = Stats("bulletin 'FC:\\MSG\\BULLETIN' --until 2026-12-31 "
                              "--config 'C:\\QUORVANE\\QUORVANE.CFG'");
  ASSERT_EQ(posted.exitCode, 0) << posted.err;
  const std::vector<test::ReadMessage> messages = Messages("bulletin");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(posted.out, "posted \"Top requests\" to FC:\\MSG\\BULLETIN as message " +
                            std::to_string(messages[0].number) + " (1 part)\n");
  EXPECT_EQ(messages[0].from, "Jane Sysop");
  EXPECT_EQ(messages[0].to, "All");
  EXPECT_EQ(messages[0].subject, "Top requests");
  // With only --until given, the bulletin covers 30 days, the last day included. The totals follow
  // from kCalls: 2+3+1+1+1 names requested, of which NEWS*.TXT and GAMES.ZIP twice brought
  // nothing, and 2+2+1 files sent. Ü is the single byte 9A in code page 437, so its row stays
  // aligned.
  const std::vector<std::string> expected = {
      "Top requests, 2026-12-02 to 2026-12-31",
      "",
      "5 calls with a request, from 4 systems;",
      "8 names requested, 3 of them with nothing sent;",
      "5 files sent.",
      "",
      "Files sent most  Sent  Systems",
      "ALLFILES.ZIP        2        2",
      "EURO?.ZIP           1        1",
      "GR\x9aN.A60            1        1",
      "NODELIST.Z55        1        1",
      "",
      "Asked for, not sent  Times  Systems",
      "GAMES.ZIP                2        2",
      "NEWS*.TXT                1        1",
      report::kTearLine,
      " * Origin: Quorvane Demo BBS (2:250/1) ",
  };
  EXPECT_EQ(test::BodyLinesOf(messages[0].text), expected);
  EXPECT_TRUE(fs::is_empty(root() / "tmp"));

  // The first letter of an area chooses its format, as F does for Fido and J for JAM. X stands for
  // none, so the area is refused before any path matters.
  const Result nowhere = Stats("bulletin 'XC:\\MSG' --config 'C:\\QUORVANE\\QUORVANE.CFG'");
  EXPECT_EQ(nowhere.exitCode, 3);
  EXPECT_NE(nowhere.err.find("quorvane-stats: improper format for message area XC:\\MSG"),
            std::string::npos)
      << nowhere.err;
  // Here the format is valid but the directory is not there. The message gives both the DOS name
  // and the host path it was mapped to.
  const Result unopened =
      Stats("bulletin 'JC:\\MSG\\JAM\\NEWS' --config 'C:\\QUORVANE\\QUORVANE.CFG'");
  EXPECT_EQ(unopened.exitCode, 3);
  EXPECT_EQ(unopened.err, "quorvane-stats: cannot open message area JC:\\MSG\\JAM\\NEWS (" +
                              (root() / "c" / "msg" / "jam" / "news.jhr").string() +
                              "): no such directory " + (root() / "c" / "msg" / "jam").string() +
                              "\n");
  // Without --config the program finds no QUORVANE.CFG, as the work directory it runs in has none,
  // and exit 2 sets this apart from the area errors with 3.
  const Result unconfigured = Stats("bulletin 'FC:\\MSG\\BULLETIN'");
  EXPECT_EQ(unconfigured.exitCode, 2);
  EXPECT_NE(unconfigured.err.find("configuration file QUORVANE.CFG not found"),
            std::string::npos)
      << unconfigured.err;
  // None of the three failed attempts added a message to the area.
  EXPECT_EQ(Messages("bulletin").size(), 1u);
}

// Usage errors give exit 64 and the usage; a history that is not there is
// said and not made; a damaged one is named with SQLite's words and left as
// it is.
TEST_F(StatsToolTest, UsageErrorsAndHistoriesThatCannotBeRead) {
  const Result usage = Stats("top-files --bogus");
  EXPECT_EQ(usage.exitCode, 64);
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // beginning of the text and leaves the rest of the usage open.
  EXPECT_EQ(usage.err.rfind("quorvane-stats: unknown option --bogus\nUsage: quorvane-stats", 0),
            0u)
      << usage.err;
  // Started without Stats, which would always pass --history. The variable is unset in case the
  // caller's environment has one.
  const Result unnamed = test::RunDetached(
      root(), "env -u QUORVANE_HISTORY " + test::Program("quorvane-stats") + " daily");
  EXPECT_EQ(unnamed.exitCode, 64);
  EXPECT_EQ(unnamed.err,
            "quorvane-stats: no history named: give --history FILE or set QUORVANE_HISTORY\n");
  // The version is printed although the history named by Stats does not exist yet.
  EXPECT_EQ(Stats("--version").out, std::string("quorvane-stats ") + QV_VERSION + "\n");

  const Result missing = Stats("daily");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "quorvane-stats: no history at " + History() + "\n");
  // SQLite creates a missing file when a database is opened for writing by default, so a mere
  // report must not leave one behind.
  EXPECT_FALSE(fs::exists(History()));

  // These bytes lack the header every SQLite file begins with, so SQLite rejects the file once it
  // reads it.
  test::WriteHostFile(History(), std::string(4096, 'x'));
  const Result damaged = Stats("top-files");
  EXPECT_EQ(damaged.exitCode, 2);
  EXPECT_NE(damaged.err.find("file is not a database"), std::string::npos) << damaged.err;
  EXPECT_EQ(test::ReadHostFile(History()), std::string(4096, 'x'));

  // The damaged file has to go first, as RecordFixture would fail to open it.
  fs::remove(History());
  RecordFixture();
  // Now the variable alone names the history. The limit of 1 keeps GAMES.ZIP, asked for twice, and
  // drops NEWS*.TXT.
  const Result named = test::RunDetached(root(), "env QUORVANE_HISTORY=" + Quote(History()) +
                                                     " " + test::Program("quorvane-stats") +
                                                     " unmet --csv --limit 1");
  EXPECT_EQ(named.out, "name,times,systems\nGAMES.ZIP,2,2\n") << named.err;
}

}  // namespace
}  // namespace qv::stats_tool
