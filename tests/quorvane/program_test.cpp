// The real programs as cron or a shell runs them: the options, the
// standard-error lines without a terminal, the program log across runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config/config_record.h"
#include "platform/dos_path.h"
#include "quorvane_version.h"
#include "tests/support/config_file.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = QV_EXAMPLES_DIR;

struct Result {
  int exitCode;
  std::string out, err;
};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Runs `command` in `dir` in a session of its own: no controlling terminal,
// as under cron or systemd.
Result RunDetached(const fs::path& dir, const std::string& command) {
  const std::string line = "cd " + Quote(dir.string()) + " && setsid -w " + command +
                           " </dev/null >out.txt 2>err.txt";
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          test::ReadHostFile(dir / "out.txt"), test::ReadHostFile(dir / "err.txt")};
}

std::string Program(const std::string& name) {
  return Quote(test::BinDir() + (name == "quorvane" ? "/quorvane/quorvane"
                                                    : "/config_editor/quorvane-config"));
}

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
  const Case cases[] = {
      {"quorvane", "--version", std::string("quorvane ") + QV_VERSION + "\n"},
      {"quorvane", "-V", std::string("quorvane ") + QV_VERSION + "\n"},
      {"quorvane", "--help", "Usage: quorvane [--since DATE] [CONFIG-FILE]\n"},
      {"quorvane", "-h", "Usage: quorvane [--since DATE] [CONFIG-FILE]\n"},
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
  for (const char* word : {"Exit status", "4 message not written", "QUORVANE.DAT", "QVN.DAT"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// Any other word is the configuration file, as it always was; nothing is
// written on standard output.
TEST(Options, OtherWordsAreTheConfigurationFile) {
  test::TempDir dir;
  for (const std::string word : {"--HELP", "-help", "--versions", "-v"}) {
    SCOPED_TRACE(word);
    const Result result = RunDetached(dir.path(), Program("quorvane") + " " + word);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const fs::path host = dir.path() / platform::LowerCase(word);
    EXPECT_EQ(result.err, "quorvane: configuration file " + upper + " not found (" +
                              host.string() + "): no such file\n");
  }
}

// The example board in dir/c (drive C:), a Fido area, work files in
// dir/work; the configuration changed by `change`.
class Board {
 public:
  explicit Board(const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "work");
    fs::copy(kExamples / "c", root_ / "c", fs::copy_options::recursive);
    fs::create_directories(root_ / "c" / "msg" / "reports");
  }
  void Change(const std::function<void(config::ConfigRecord&)>& change) {
    const std::string bytes = test::ReadHostFile(ConfigPath());
    config::ConfigBytes image{};
    std::copy_n(bytes.begin(), image.size(), image.begin());
    config::ConfigRecord record = config::DecodeConfig(image);
    change(record);
    test::WriteHostFile(ConfigPath(), test::ConfigFileBytes(record));
  }
  Result Run(const std::string& config = "C:\\QUORVANE\\QUORVANE.CFG") const {
    return RunDetached(root_ / "work", "env QUORVANE_DRIVES=" + Quote("C=" + (root_ / "c").string()) +
                                           " " + Program("quorvane") + " " + Quote(config));
  }
  fs::path ConfigPath() const { return root_ / "c" / "quorvane" / "quorvane.cfg"; }
  fs::path LogPath() const { return root_ / "c" / "quorvane" / "quorvane.log"; }
  // The log's lines with the times taken out: "+ text", "! text".
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    std::istringstream lines(test::ReadHostFile(LogPath()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("----------  ", 0) == 0) {
        entries.push_back("----------");
      } else {
        entries.push_back(line.substr(0, 1) + " " + line.substr(12));
      }
    }
    return entries;
  }

 private:
  fs::path root_;
};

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

  test::WriteHostFile(board.ConfigPath(), std::string(1793, '\0'));
  result = board.Run();
  EXPECT_EQ(result.exitCode, 100);
  EXPECT_EQ(result.err,
            "quorvane: Runtime error 100 (read past end): C:\\QUORVANE\\QUORVANE.CFG (" +
                board.ConfigPath().string() + "): cut short\n");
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
  EXPECT_EQ(count, 2 * kRuns * 6);  // separator, configuration, scan, two skips, exit
}

}  // namespace
}  // namespace qv::quorvane
