/*
 * Runs the whole driver in-process against an in-memory screen and checks the exit code, the
 * screen cells, the cursor and the error text. The fixture writes a configuration into a temporary
 * directory, parses arguments as the command line would be, and hands both to RunQuorvane.
 * Failures come from real files of the wrong size or kind, or from an Env whose directory search
 * throws. Several endings, good and bad, are also checked for a visible cursor, since a run must
 * not leave it hidden.
 */
#include "quorvane/run_driver.h"
#include "report/report_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

#include "config/config_record.h"
#include "platform/posix_env.h"
#include "tests/support/config_file.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::quorvane {
namespace {

using config::ConfigRecord;
using config::kConfigRecordSize;
using console::Console;
using console::Screen;

// Resizing cuts the image or pads it with zero bytes, so a size of 1793 gives a record one byte
// too short.
std::string RecordBytes(const ConfigRecord& record, size_t size = kConfigRecordSize) {
  std::string image = test::ConfigFileBytes(record);
  image.resize(size, '\0');
  return image;
}

// The blank behind the mailer name matters: with no scanner selected, a run gets to FINISHED
// without a mailer log in the directory.
ConfigRecord QuietRecord() {
  ConfigRecord record;
  record.SysopName = "Jane Sysop";
  record.BbsName = "The Board";
  record.BbsAddress = "2:250/1";
  record.MailerName = "FRONTDOOR ";  // selects no scanner
  return record;
}

class RunDriverTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Screen screen;
  // The console is built on screen, so screen must be declared before it. With no display
  // attached, the tests read the cells directly.
  Console console{screen, nullptr};
  std::ostringstream errors;
  bool terminal = true;  // as if the screen were shown

  // A command line that fails to parse marks the test as failed, but the run still goes on with a
  // default CommandLine instead of reading an empty optional.
  int Run(std::vector<std::string> args) {
    std::string wrong;
    const std::optional<CommandLine> line = ParseCommandLine(args, &wrong);
    EXPECT_TRUE(line) << wrong;
    return RunQuorvane(platform::DefaultEnv(), console, line.value_or(CommandLine{}), errors,
                       terminal);
  }
  // Columns count from 1 as on the screen, while substr counts from 0: column 36 is offset 35.
  std::string Text(int column, int row, size_t length) const {
    return screen.RowText(row).substr(column - 1, length);
  }
};

TEST_F(RunDriverTest, MissingConfigurationIsReportedOnRow10WithExitCode0) {
  EXPECT_EQ(Run({}), 0);
  const std::string line = "ERROR - Configuration file QUORVANE.CFG not found.";
  // 50 characters give 40 - 25 = 15, the first column of the centred line.
  const int column = 40 - static_cast<int>(line.size()) / 2;
  EXPECT_EQ(Text(column, 10, line.size()), line);
  EXPECT_EQ(screen.At(column, 10).attr, 15);
  EXPECT_EQ(Text(1, 15, 80), std::string(80, ' '));
  EXPECT_TRUE(screen.cursor.Visible());
  EXPECT_EQ(screen.cursor.row, 17);
}

TEST_F(RunDriverTest, NameIsRaisedToUpperCaseThenFoundWithoutCase) {
  dir.Write("my.cfg", RecordBytes(QuietRecord()));
  EXPECT_EQ(Run({"my.cfg", "ignored"}), 0);
  EXPECT_EQ(Text(36, 15, 8), "FINISHED");
  EXPECT_EQ(screen.At(36, 15).attr, 14);
}

TEST_F(RunDriverTest, StatusScreenCellsAfterAQuietRun) {
  dir.Write("QUORVANE.CFG", RecordBytes(QuietRecord()));
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Text(36, 1, 8), "Quorvane");
  EXPECT_EQ(screen.At(36, 1).attr, 14);
  EXPECT_EQ(Text(38, 2, 5), "v 3.0");
  EXPECT_NE(screen.RowText(4), std::string(80, ' '));  // the notice
  EXPECT_EQ(Text(1, 6, 19), "Working on log file");
  EXPECT_EQ(screen.At(1, 6).attr, 4);
  EXPECT_EQ(Text(1, 7, 80), std::string(80, ' '));  // "Begin" cleared
  // Clearing resets the colour as well as the character, so attribute 0 shows that the cell was
  // blanked.
  EXPECT_EQ(screen.At(5, 7).attr, 0);
  EXPECT_EQ(Text(36, 15, 8), "FINISHED");
  EXPECT_EQ(screen.cursor.column, 1);
  EXPECT_EQ(screen.cursor.row, 17);
  EXPECT_TRUE(screen.cursor.Visible());
  EXPECT_EQ(errors.str(), "");
}

TEST_F(RunDriverTest, ShortConfigurationEndsWithRuntimeError100) {
  dir.Write("q.cfg", RecordBytes(QuietRecord(), 1793));
  EXPECT_EQ(Run({"q.cfg"}), 100);
  EXPECT_EQ(errors.str(),
            "quorvane: Q.CFG is 1793 bytes; a configuration has 1794\nRuntime error 100\n");
  EXPECT_TRUE(screen.cursor.Visible());
}

TEST_F(RunDriverTest, UnreadableNamesEndWithTheirCodeNeverACrash) {
  std::filesystem::create_directory(dir.path() / "dir.cfg");
  EXPECT_EQ(Run({"dir.cfg"}), 5);
  // A drive letter nobody mapped, a missing directory: not present.
  platform::SetDefaultDrives(platform::DriveMap::Parse("C=/nonexistent-qv"));
  EXPECT_EQ(Run({"Q:\\Q.CFG"}), 0);
  EXPECT_EQ(Run({"missing\\dir\\q.cfg"}), 0);
  // The drive map is a process-wide default; left in place, it would change how later tests
  // resolve their names.
  platform::SetDefaultDrives(platform::DriveMap());
}

// Throws from the first directory search: a failure no step foresees.
class ThrowingEnv : public test::EnvWrapper {
 public:
  ThrowingEnv(platform::Env& target, std::function<void()> thrower)
      : EnvWrapper(target), thrower_(std::move(thrower)) {}
  platform::DosError FindFirst(const std::string&, uint8_t, platform::FindState*) override {
    thrower_();
    // Reached only if the thrower returns; the cases below all throw.
    return platform::kFileNotFound;
  }

 private:
  std::function<void()> thrower_;
};

TEST_F(RunDriverTest, AnUnexpectedExceptionIsARuntimeErrorAndGivesTheCursorBack) {
  struct Case {
    std::function<void()> thrower;
    int exitCode;
    std::string line;
  };
  // An int carries no message, so its line ends without the text that the runtime_error adds; both
  // share code 217, while running out of memory has its own, 203.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, 203, "quorvane: Runtime error 203 (out of memory)"},
      {[] { throw std::runtime_error("odd"); }, 217,
       "quorvane: Runtime error 217 (unexpected failure: odd)"},
      {[] { throw 42; }, 217,
       "quorvane: Runtime error 217 (unexpected failure)"},
  };
  dir.Write("QUORVANE.CFG", RecordBytes(QuietRecord()));
  for (const Case& c : cases) {
    ThrowingEnv env(platform::DefaultEnv(), c.thrower);
    // Hidden anew for each case, so that a visible cursor afterwards proves this run restored it.
    console.HideCursor();
    // The stream is shared by the cases; without emptying it, the second comparison would also see
    // the first case's line.
    errors.str("");
    EXPECT_EQ(RunQuorvane(env, console, CommandLine{}, errors, false), c.exitCode);
    EXPECT_EQ(errors.str(), c.line + "\n");
    EXPECT_TRUE(screen.cursor.Visible());
  }
}

TEST(OriginLine, HasTheBlankBehindTheParenthesis) {
  EXPECT_EQ(report::OriginLine("The Board", "2:250/1"), " * Origin: The Board (2:250/1) ");
  // An empty board name leaves its two surrounding blanks side by side.
  EXPECT_EQ(report::OriginLine("", "2:250/1"), " * Origin:  (2:250/1) ");
}

}  // namespace
}  // namespace qv::quorvane
