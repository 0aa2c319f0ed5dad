// The real programs as cron or a shell runs them: the options, the
// standard-error lines without a terminal, the program log across runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "config/config_record.h"
#include "logscan/resume_stamp.h"
#include "quorvane_version.h"
#include "tests/support/config_file.h"
#include "tests/support/detached_programs.h"
#include "tests/support/history_rows.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;

using test::Board;
using test::Program;
using test::Quote;
using test::Result;
using test::RunDetached;

// Whether the text starts with the shape: '9' stands for a digit, 'a' for
// a letter, any other character for itself.
bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool fits = shape[i] == '9'   ? std::isdigit(c) != 0
                      : shape[i] == 'a' ? std::isalpha(c) != 0
                                        : text[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

// A program-log line as one run wrote it whole: an entry with its text, or
// a separator with the version.
bool IsWholeLogLine(const std::string& line) {
  const std::string entry = "+ 99:99:99  ";
  const std::string separator = "----------  aaa 99 aaa 99, Quorvane ";
  if (HasShape(line, entry) || (line[0] == '!' && HasShape("+" + line.substr(1), entry))) {
    return line.size() > entry.size();
  }
  return HasShape(line, separator) && line.size() > separator.size() &&
         line.find_first_not_of("0123456789.", separator.size()) == std::string::npos;
}

TEST(Options, HelpAndVersionOfBothPrograms) {
  test::TempDir dir;
  struct Case {
    std::string program, argument, expectedStart;
  };
  const std::string runUsage =
      "Usage: quorvane [--since DATE] [--skip-empty] [--history FILE] [CONFIG-FILE]\n";
  const Case cases[] = {
      {"quorvane", "--version", std::string("quorvane ") + QV_VERSION + "\n"},
      {"quorvane", "-V", std::string("quorvane ") + QV_VERSION + "\n"},
      {"quorvane", "--help", runUsage},
      {"quorvane", "-h", runUsage},
      {"quorvane-config", "--version", std::string("quorvane-config ") + QV_VERSION + "\n"},
      {"quorvane-config", "-V", std::string("quorvane-config ") + QV_VERSION + "\n"},
      {"quorvane-config", "--help", "Usage: quorvane-config [CONFIG-FILE]\n"},
      {"quorvane-config", "-h", "Usage: quorvane-config [CONFIG-FILE]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.argument);
    const Result result = RunDetached(dir.path(), Program(c.program) + " " + c.argument);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, c.expectedStart.size()), c.expectedStart);
    if (c.argument.find('h') != std::string::npos) {
      EXPECT_NE(result.out.find("See " + c.program + "(1)."), std::string::npos);
      EXPECT_NE(result.out.find("QUORVANE_DRIVES"), std::string::npos);
    }
  }
  const Result help = RunDetached(dir.path(), Program("quorvane") + " --help");
  for (const char* word : {"Exit status", "4 message not written", "QUORVANE.DAT", "QVN.DAT",
                           "  --since DATE", "  --skip-empty", "  --dry-run", "  --status",
                           "  --json", "  --  ", "  -h, --help", "  -V, --version"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// A word that starts with "-" and is no option, or options that do not go
// together, change nothing: the reason and the usage on standard error,
// exit 64. After "--" a word is the configuration file, whatever it is.
TEST(Options, WrongWordsAreUsageErrors) {
  test::TempDir dir;
  const std::string usage = "Usage: quorvane [--since DATE]";
  const std::pair<std::string, std::string> cases[] = {
      {"--bogus", "unknown option --bogus"},
      {"-help", "unknown option -help"},
      {"--HELP", "unknown option --HELP"},
      {"-v", "unknown option -v"},
      {"my.cfg --versions", "unknown option --versions"},
      {"--since=2026-12-32", "--since 2026-12-32 is no date (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")"},
      {"--since", "--since needs a date (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")"},
      {"--json", "--json goes with --status or --dry-run"},
      {"--status --dry-run", "--dry-run does not go with --status"},
  };
  for (const auto& [words, why] : cases) {
    SCOPED_TRACE(words);
    const Result result = RunDetached(dir.path(), Program("quorvane") + " " + words);
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, why.size() + 11 + usage.size()),
              "quorvane: " + why + "\n" + usage);
  }
  const Result named = RunDetached(dir.path(), Program("quorvane") + " -- -x");
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_EQ(named.err, "quorvane: configuration file -X not found (" +
                           (dir.path() / "-x").string() + "): no such file\n");
}

// The text with every date and time ("2027-01-02 14:30") as "<when>" and
// the board's directory as "<dir>".
std::string WithoutTimes(std::string text, const fs::path& dir = {}) {
  const std::string shape = "9999-99-99 99:99";
  for (size_t at = 0; at + shape.size() <= text.size(); ++at) {
    if (HasShape(text.substr(at), shape)) text.replace(at, shape.size(), "<when>");
  }
  const std::string root = dir.string();
  for (size_t at = 0; !root.empty() && (at = text.find(root, at)) != std::string::npos;) {
    text.replace(at, root.size(), "<dir>");
  }
  return text;
}

struct FailureCase {
  std::string name;
  std::function<void(Board&)> prepare;
  int exitCode;
  std::string errors;                    // the standard-error lines
  std::vector<std::string> logEntries;   // after the separator and the configuration
};

// Each failure the screen would show is one line on standard error and a
// '!' line in the program log; the run's exit code is as always.
TEST(WithoutATerminal, EachFailureIsOneLineOnStandardErrorAndInTheLog) {
  const std::vector<FailureCase> cases = {
      {"missing log",
       [](Board& b) { b.Change([](auto& r) { r.MailerLogPath = "C:\\FD\\GONE.LOG"; }); },
       2,
       "quorvane: error accessing log file C:\\FD\\GONE.LOG (<dir>/c/fd/gone.log): no such file",
       {"! error accessing log file C:\\FD\\GONE.LOG (<dir>/c/fd/gone.log): no such file",
        "! exit code 2"}},
      {"area that cannot be opened",
       [](Board& b) { b.Change([](auto& r) { r.AreaSpec = "SC:\\NONE\\AREA"; }); },
       3,
       "quorvane: cannot open message area SC:\\NONE\\AREA (<dir>/c/none/area.sqi): no such "
       "directory <dir>/c/none\n"
       "quorvane: 1 report of this configuration waits to be posted to area SC:\\NONE\\AREA, "
       "the oldest since <when>: cannot open message area SC:\\NONE\\AREA "
       "(<dir>/c/none/area.sqi): no such directory <dir>/c/none; each run tries again",
       {"+ scanned FrontDoor log C:\\FD\\FD.LOG: 3 requests, 5 files sent",
        "+ 3 download counters raised in 2 lists",
        "! cannot open message area SC:\\NONE\\AREA (<dir>/c/none/area.sqi): no such directory "
        "<dir>/c/none",
        "! 1 report of this configuration waits to be posted to area SC:\\NONE\\AREA, the "
        "oldest since <when>: cannot open message area SC:\\NONE\\AREA (<dir>/c/none/area.sqi): "
        "no such directory <dir>/c/none; each run tries again",
        "! exit code 3"}},
      {"message not written",
       [](Board& b) { b.Change([](auto& r) { r.AreaSpec = "FC:\\NONE"; }); },
       4,
       "quorvane: message not written to area FC:\\NONE (<dir>/c/none): no such directory\n"
       "quorvane: 1 report of this configuration waits to be posted to area FC:\\NONE, the "
       "oldest since <when>: message not written to area FC:\\NONE (<dir>/c/none): no such "
       "directory; each run tries again",
       {"+ scanned FrontDoor log C:\\FD\\FD.LOG: 3 requests, 5 files sent",
        "+ 3 download counters raised in 2 lists",
        "! message not written to area FC:\\NONE (<dir>/c/none): no such directory",
        "! 1 report of this configuration waits to be posted to area FC:\\NONE, the oldest "
        "since <when>: message not written to area FC:\\NONE (<dir>/c/none): no such directory; "
        "each run tries again",
        "! exit code 4"}},
      {"run-time error",
       [](Board&) {},  // the stamp is cut below
       100,
       "quorvane: Runtime error 100 (read past end): C:\\QUORVANE\\QUORVANE.DAT "
       "(<dir>/c/quorvane/quorvane.dat): cut short",
       {"! Runtime error 100 (read past end): C:\\QUORVANE\\QUORVANE.DAT "
        "(<dir>/c/quorvane/quorvane.dat): cut short",
        "! exit code 100"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Board board(dir.path());
    c.prepare(board);
    if (c.exitCode == 100) test::WriteHostFile(dir.path() / "c" / "quorvane" / "quorvane.dat", "ab");
    const Result result = board.Run();
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(WithoutTimes(result.err, dir.path()), c.errors + "\n");
    std::vector<std::string> expected = {
        "----------", "+ configuration C:\\QUORVANE\\QUORVANE.CFG (<dir>/c/quorvane/quorvane.cfg)"};
    expected.insert(expected.end(), c.logEntries.begin(), c.logEntries.end());
    std::vector<std::string> entries = board.LogEntries();
    for (std::string& entry : entries) entry = WithoutTimes(entry, dir.path());
    EXPECT_EQ(entries, expected);
  }
}

// Failures met before the configuration is read: no program log yet.
TEST(WithoutATerminal, ConfigurationFailuresBeforeAnyLog) {
  test::TempDir dir;
  Board board(dir.path());
  Result result = board.Run("C:\\QUORVANE\\NONE.CFG");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "quorvane: configuration file C:\\QUORVANE\\NONE.CFG not found (" +
                            (dir.path() / "c" / "quorvane" / "none.cfg").string() +
                            "): no such file\n");

  // A file that is no configuration is named as such, and read past its
  // end as a short one always was.
  const std::string record = test::ReadHostFile(board.ConfigPath());
  std::string flagged = record;
  flagged[1537] = 7;
  const std::pair<std::string, std::string> wrong[] = {
      {record.substr(0, 1793), "is 1793 bytes; a configuration has 1794"},
      {record + "x", "is 1795 bytes; a configuration has 1794"},
      {flagged, "holds bytes no configuration holds: send-report is 7 (a flag is 0 or 1)"},
      {"sysop = Jane\n" + std::string(1781, ' '),
       "holds bytes no configuration holds: sysop holds the control character 10"},
  };
  for (const auto& [bytes, said] : wrong) {
    SCOPED_TRACE(said);
    test::WriteHostFile(board.ConfigPath(), bytes);
    result = board.Run();
    EXPECT_EQ(result.exitCode, 100);
    EXPECT_EQ(result.err, "quorvane: C:\\QUORVANE\\QUORVANE.CFG " + said +
                              "\nquorvane: Runtime error 100 (read past end) while reading the "
                              "configuration\n");
  }
  EXPECT_FALSE(fs::exists(board.LogPath()));
}

// A run that did its job says nothing on standard error or output, and a
// second run appends to the log, the first run's bytes left as they were.
TEST(WithoutATerminal, SuccessIsSilentAndRunsAppend) {
  test::TempDir dir;
  Board board(dir.path());
  Result result = board.Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const std::string first = test::ReadHostFile(board.LogPath());
  ASSERT_FALSE(first.empty());

  result = board.Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string both = test::ReadHostFile(board.LogPath());
  EXPECT_EQ(both.substr(0, first.size()), first);
  const std::vector<std::string> entries = board.LogEntries();
  ASSERT_EQ(entries.size(), 12u);
  EXPECT_EQ(entries[6], "----------");
  EXPECT_EQ(entries[7].substr(0, 16), "+ configuration ");
  EXPECT_EQ(entries[8], "+ scanned FrontDoor log C:\\FD\\FD.LOG: 0 requests, 0 files sent");
  EXPECT_EQ(entries[9], "+ 0 download counters raised in 0 lists");
  EXPECT_EQ(entries[11], "+ exit code 0");
}

// The real programs: QUORVANE_HISTORY names the history when no option
// does (a name relative to the work directory), and quorvane-stats reads
// what the run recorded there.
TEST(WithoutATerminal, TheEnvironmentNamesTheHistoryThatStatsReads) {
  test::TempDir dir;
  Board board(dir.path());
  const std::string env = "env QUORVANE_HISTORY=history.db QUORVANE_DRIVES=" +
                          Quote("C=" + (board.Root() / "c").string()) + " ";
  Result result = test::RunDetached(board.Root() / "work",
                                    env + Program("quorvane") + " 'C:\\QUORVANE\\QUORVANE.CFG'");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string history = (board.Root() / "work" / "history.db").string();
  EXPECT_EQ(test::HistoryNumber(history, "SELECT count(*) FROM calls"), 3);
  result = test::RunDetached(board.Root() / "work",
                             env + Program("quorvane-stats") + " top-files --json");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(board.Jq(result.out, ".files[0].name, .files[0].sent"), "ALLFILES.ZIP\n3\n");
}

// Two boards, one program log, many runs of each at once: every line of
// the log is whole.
TEST(WithoutATerminal, ConcurrentRunsNeverMixInsideALine) {
  test::TempDir dir;
  const fs::path log = dir.path() / "shared.log";
  constexpr int kRuns = 15;
  std::vector<std::unique_ptr<Board>> boards;
  for (int i = 0; i < 2; ++i) {
    boards.push_back(std::make_unique<Board>(dir.path() / ("board" + std::to_string(i))));
    boards.back()->Change([&](auto& r) {
      r.ProgramLogPath = log.string();
      r.SendReport = 0;
      r.UpdateFilesBbs = 0;
    });
  }
  const std::vector<int> codes = test::RunAtOnce(2, [&](int i) {
    for (int run = 0; run < kRuns; ++run) {
      if (boards[static_cast<size_t>(i)]->Run().exitCode != 0) return 1;
    }
    return 0;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  std::istringstream lines(test::ReadHostFile(log));
  int count = 0, separators = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    EXPECT_TRUE(IsWholeLogLine(line)) << line;
    if (line[0] == '-') ++separators;
  }
  EXPECT_EQ(separators, 2 * kRuns);
  EXPECT_EQ(count, 2 * kRuns * 5);  // separator, configuration, scan, no post, exit
}

// The tree below the root but the outputs of the programs the test ran.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree = test::TreeSnapshot(root);
  std::erase_if(tree, [](const auto& entry) {
    const std::string name = fs::path(entry.first).filename().string();
    return name == "out.txt" || name == "err.txt" || name == "doc.json";
  });
  return tree;
}

// A period left waiting by a run whose area could not be written, one of
// this configuration with its lists still to raise and one of another
// configuration (both written as a run writes them), in text and JSON;
// the status changes nothing.
TEST(Status, TellsWhatWaitsAndChangesNothing) {
  test::TempDir dir;
  Board board(dir.path());
  board.Change([](auto& r) { r.AreaSpec = "FC:\\NONE"; });
  ASSERT_EQ(board.Run().exitCode, 4);
  const fs::path work = board.Root() / "work";
  const std::string period = test::ReadHostFile(work / "qvnp0001.$$$");
  const std::string first = period.substr(0, period.find("\r\n") + 2);
  const std::string config = board.ConfigPath().string();
  std::string other = first;
  other.replace(other.find(config), config.size(), "/boards/other.cfg");
  test::WriteHostFile(work / "qvnp0009.$$$", other);
  test::WriteHostFile(work / "qvnp0005.$$$", first);
  test::WriteHostFile(work / "qvns0005.$$$",
                      "C:\\FILES\\FD212.ZIP\r\nC:\\NODELIST\\NODEDIFF.A99\r\n"
                      "C:\\GONE\\X.ZIP\r\nC:\\FILES\\FD212.ZIP\r\n");
  const auto before = TreeOf(dir.path());

  const Result text = board.RunWith("--status");
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.err, "");
  const std::string files = (board.Root() / "c" / "files" / "files.bbs").string();
  const std::string nodelist = (board.Root() / "c" / "nodelist" / "files.bbs").string();
  for (const std::string& line :
       {"configuration   C:\\QUORVANE\\QUORVANE.CFG (" + config + ")\n",
        "message area    FC:\\NONE (Fido, " + (board.Root() / "c" / "none").string() +
            "): no such directory\n",
        "work directory  " + work.string() + "\n",
        std::string("waiting work of this configuration: 2 periods\n"),
        "    lists still to raise: " + files + " " + nodelist + "\n",
        std::string("    report waits to be posted to area FC:\\NONE: message not written"),
        std::string("waiting work of other configurations: \n"
                    "  /boards/other.cfg: period 9, ended "),
        std::string("last runs in C:\\QUORVANE\\QUORVANE.LOG:\n  ")}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
  }
  EXPECT_NE(text.out.find("  exit code 4; message not written"), std::string::npos);

  const Result json = board.RunWith("--status --json");
  EXPECT_EQ(json.exitCode, 1);
  const std::pair<std::string, std::string> fields[] = {
      {".configuration.host", config},
      {".readable", "true"},
      {".places.messageArea.format + \" \" + (.places.messageArea.exists | tostring)",
       "Fido false"},
      {".places.mailerLog.exists", "true"},
      {".resumeStamp | test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$\")", "true"},
      {"[.pending[].period] | tostring", "[1,5]"},
      {".pending[0].reportWaits", "true"},
      {".pending[1].listsToRaise | join(\" \")", files + " " + nodelist},
      {".otherPending[0].configuration + \" \" + .otherPending[0].area",
       "/boards/other.cfg FC:\\NONE"},
      {".lastRuns[-1].exitCode", "4"},
      {".lastRuns[-1].failures[0] | startswith(\"message not written\")", "true"},
  };
  for (const auto& [filter, value] : fields) {
    EXPECT_EQ(board.Jq(json.out, filter), value + "\n") << filter;
  }
  EXPECT_EQ(TreeOf(dir.path()), before);
}

// A configuration that is not there, cut short, or on a drive the map
// does not name, is exit 2 with the reason.
TEST(Status, AMissingConfigurationIsExitTwo) {
  test::TempDir dir;
  Board board(dir.path());
  const Result text = board.RunWith("--status", "C:\\QUORVANE\\NONE.CFG");
  EXPECT_EQ(text.exitCode, 2);
  EXPECT_EQ(text.err, "quorvane: configuration file C:\\QUORVANE\\NONE.CFG (" +
                          (board.Root() / "c" / "quorvane" / "none.cfg").string() +
                          "): no such file\n");
  const Result json = board.RunWith("--status --json", "C:\\QUORVANE\\NONE.CFG");
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_EQ(board.Jq(json.out, ".readable"), "false\n");
  test::WriteHostFile(board.ConfigPath(), std::string(100, '\0'));
  const Result cut = board.RunWith("--status");
  EXPECT_EQ(cut.exitCode, 2);
  EXPECT_EQ(cut.err, "quorvane: C:\\QUORVANE\\QUORVANE.CFG is 100 bytes; a configuration has "
                     "1794\n");
  const Result unmapped =
      RunDetached(board.Root(), "env -u QUORVANE_DRIVES " + Program("quorvane") +
                                    " --status 'C:\\QUORVANE\\QUORVANE.CFG'");
  EXPECT_EQ(unmapped.exitCode, 2);
  EXPECT_EQ(unmapped.err, "quorvane: configuration file C:\\QUORVANE\\QUORVANE.CFG: drive C: is "
                          "not mapped; set QUORVANE_DRIVES\n");
}

// --skip-empty: the run after the one that reported every request posts
// nothing, says so, and moves the stamp; without it an empty report is
// posted. With the counters off, the log still counts the files sent.
TEST(SkipEmpty, APeriodWithoutRequestsPostsNothing) {
  test::TempDir dir;
  Board board(dir.path());
  const fs::path reports = board.Root() / "c" / "msg" / "reports";
  const auto messages = [&] {
    return std::distance(fs::directory_iterator(reports), fs::directory_iterator());
  };
  ASSERT_EQ(board.RunWith("--skip-empty").exitCode, 0);
  ASSERT_EQ(messages(), 1);
  // A stamp after the log's last call, so that the next one surely moves.
  const fs::path stampFile = board.Root() / "c" / "quorvane" / "quorvane.dat";
  util::PackedStamp old = 0;
  ASSERT_TRUE(util::ParseStampText("2026-12-31 00:00", &old));
  const std::string stamp = logscan::EncodeResumePoint({old, std::nullopt});
  test::WriteHostFile(stampFile, stamp);
  ASSERT_EQ(board.RunWith("--skip-empty").exitCode, 0);
  EXPECT_EQ(messages(), 1);
  EXPECT_NE(test::ReadHostFile(stampFile), stamp);
  std::vector<std::string> entries = board.LogEntries();
  EXPECT_EQ(entries[entries.size() - 2],
            "+ no report posted: the period has no request (--skip-empty)");
  ASSERT_EQ(board.Run().exitCode, 0);
  EXPECT_EQ(messages(), 2);

  Board off(dir.path() / "off");
  off.Change([](auto& r) { r.UpdateFilesBbs = 0; });
  ASSERT_EQ(off.Run().exitCode, 0);
  entries = off.LogEntries();
  EXPECT_EQ(entries[2], "+ scanned FrontDoor log C:\\FD\\FD.LOG: 3 requests, 5 files sent, "
                        "counters not raised (Update FILES.BBS is NO)");
}

// The dry run prints the report and the raises the real run then makes,
// and writes nothing; also with a report that waits and a run that fails.
TEST(DryRun, PrintsWhatTheRunThenDoesAndWritesNothing) {
  test::TempDir dir;
  Board board(dir.path());
  const auto before = TreeOf(dir.path());
  const Result text = board.RunWith("--dry-run");
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.err, "");
  const std::string files = (board.Root() / "c" / "files" / "files.bbs").string();
  for (const std::string& line :
       {std::string("Report to area FC:\\MSG\\REPORTS as message 2 (1 message):\n\n"
                    "Mon 21 Dec 26    09:47:11\nJohn Doe    2:280/1234 The Example BBS\n"),
        "Counters it would raise:\n  " + files + ":1  ALLFILES.ZIP  [03] -> [06]\n  " + files +
            ":2  QUORVANE.ZIP  [41] -> [42]\n",
        std::string("Nothing was written: this was a dry run.\n")}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
  }
  const Result json = board.RunWith("--dry-run --json");
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(TreeOf(dir.path()), before);

  ASSERT_EQ(board.Run().exitCode, 0);
  const std::string report = test::ReadHostFile(board.Root() / "work" / "qvnlog.$$$");
  const std::pair<std::string, std::string> fields[] = {
      {".exitCode", "0"},
      {".reports | length", "1"},
      {".reports[0].area + \" \" + (.reports[0].firstMessage | tostring)", "FC:\\MSG\\REPORTS 2"},
      {"[.counters[] | .list + \":\" + (.line | tostring) + \" \" + .old + \" \" + .new] | "
       "join(\",\")",
       files + ":1 03 06," + files + ":2 41 42," +
           (board.Root() / "c" / "nodelist" / "files.bbs").string() + ":1 07 08"},
  };
  for (const auto& [filter, value] : fields) {
    EXPECT_EQ(board.Jq(json.out, filter), value + "\n") << filter;
  }
  EXPECT_EQ(board.Jq(json.out, ".reports[0].text"), report + "\n");
  EXPECT_NE(test::ReadHostFile(files).find("ALLFILES.ZIP  [06]"), std::string::npos);

  // A report that cannot be posted: the run's failure lines and exit code,
  // still nothing written.
  board.Change([](auto& r) { r.AreaSpec = "FC:\\NONE"; });
  const auto broken = TreeOf(dir.path());
  const Result failing = board.RunWith("--dry-run");
  EXPECT_EQ(failing.exitCode, 4);
  EXPECT_TRUE(failing.err.starts_with("quorvane: message not written to area FC:\\NONE"));
  EXPECT_NE(failing.out.find("No report would be posted.\nNo counter would be raised.\n"),
            std::string::npos);
  EXPECT_EQ(TreeOf(dir.path()), broken);
}

}  // namespace
}  // namespace qv::quorvane
