// Each failure that concerns a file, through a whole run without a
// terminal: its standard-error line names the path as configured, the
// host path and the reason, and the exit code is the one it always was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "msgbase/area_factory.h"
#include "tests/quorvane/example_board.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;
using test::ExampleBoard;

struct Case {
  const char* name;
  std::function<void(ExampleBoard&)> prepare;
  // Shows which step failed: 3 when a base cannot be opened, 4 when the message is not written. A
  // configuration file that is not found gives 0 although a line is printed.
  int exitCode;
  std::string line;  // the first standard-error line; "<dir>" is the board's directory
  bool needsPermissions = false;  // root may read and write everything
  std::string config = ExampleBoard::kConfig;
};

// The spec is a format letter directly followed by the DOS path: JC:\MSG\JAM is the JAM base at
// C:\MSG\JAM.
void ChangeArea(ExampleBoard& board, const std::string& spec) {
  board.ChangeConfig([&](config::ConfigRecord& r) { r.AreaSpec = spec; });
}

// Without a newline find returns npos and substr yields the whole text, so empty output gives an
// empty line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Replaces every "<dir>", since a line may hold two, as the one for the missing JAM directory
// does. The 5 is the length of the marker. The search resumes at the inserted path, so that path
// must not contain the marker itself.
std::string WithDir(std::string text, const fs::path& dir) {
  for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at)) {
    text.replace(at, 5, dir.string());
  }
  return text;
}

// An empty JAM base C:\MSG\JAM; its host path without the extension.
std::string MakeJamBase(const ExampleBoard& board) {
  const std::string base = (board.dir().path() / "c" / "msg" / "jam").string();
  std::unique_ptr<msgbase::MessageArea> area =
      msgbase::NewMessageArea(platform::DefaultEnv(), msgbase::AreaFormat::kJam);
  area->SetAreaPath(base);
  // A fatal ASSERT needs a function returning void, so a failure here is recorded and the path is
  // returned all the same.
  EXPECT_EQ(area->CreateArea(0, 0), 0);
  return base;
}

// The JAM base of C:\MSG\JAM, its header file locked by another process
// while the run posts.
class LockedJamBase {
 public:
  // The base is created while the holder's argument is built, so the .jhr file exists before the
  // holder is given its name.
  explicit LockedJamBase(const ExampleBoard& board)
      : holder_(MakeJamBase(board) + ".jhr", 0, 1) {
    // Without the lock the run would meet no conflict and the case would fail for a misleading
    // reason.
    EXPECT_TRUE(holder_.locked());
  }

 private:
  test::LockHolder holder_;
};

TEST(ErrorLines, NameThePathTheHostPathAndTheReason) {
  // Lives outside the cases because the lock must outlast the prepare function that takes it and
  // still be held during the run.
  std::unique_ptr<LockedJamBase> locked;
  const Case cases[] = {
      {"missing log",
       [](ExampleBoard& b) {
         b.ChangeConfig([](config::ConfigRecord& r) { r.MailerLogPath = "C:\\FD\\GONE.LOG"; });
       },
       2,
       "quorvane: error accessing log file C:\\FD\\GONE.LOG (<dir>/c/fd/gone.log): no such "
       "file"},
      {"unreadable log",
       [](ExampleBoard& b) {
         fs::permissions(b.dir().path() / "c" / "fd" / "fd.log", fs::perms::none);
       },
       5,
       "quorvane: Runtime error 5 (access denied): C:\\FD\\FD.LOG (<dir>/c/fd/fd.log): permission "
       "denied",
       true},
      {"missing area directory", [](ExampleBoard& b) { ChangeArea(b, "FC:\\MSG\\GONE"); }, 4,
       "quorvane: message not written to area FC:\\MSG\\GONE (<dir>/c/msg/gone): no such "
       "directory"},
      {"read-only area directory",
       [](ExampleBoard& b) {
         // Mode 0555 lets the directory be listed and entered, but no file can be created in it.
         fs::permissions(b.dir().path() / "c" / "msg" / "reports", fs::perms(0555));
       },
       4,
       "quorvane: message not written to area FC:\\MSG\\REPORTS (<dir>/c/msg/reports): permission "
       "denied: the directory is read-only",
       true},
      {"missing JAM base", [](ExampleBoard& b) { ChangeArea(b, "JC:\\MSG\\REPORT"); }, 3,
       "quorvane: cannot open message area JC:\\MSG\\REPORT (<dir>/c/msg/report): no such base"},
      {"missing Squish base", [](ExampleBoard& b) { ChangeArea(b, "SC:\\MSG\\REPORT"); }, 3,
       "quorvane: cannot open message area SC:\\MSG\\REPORT (<dir>/c/msg/report): no such base"},
      {"JAM base without its text file",
       [](ExampleBoard& b) {
         // Just the .jdt file goes and the header stays, so the reason names the missing file
         // instead of saying "no such base".
         fs::remove(MakeJamBase(b) + ".jdt");
         ChangeArea(b, "JC:\\MSG\\JAM");
       },
       3,
       "quorvane: cannot open message area JC:\\MSG\\JAM (<dir>/c/msg/jam.jdt): no such "
       "file"},
      {"JAM base in a missing directory",
       [](ExampleBoard& b) { ChangeArea(b, "JC:\\GONE\\REPORT"); }, 3,
       "quorvane: cannot open message area JC:\\GONE\\REPORT (<dir>/c/gone/report.jhr): no such "
       "directory <dir>/c/gone"},
      {"locked base",
       [&](ExampleBoard& b) {
         ChangeArea(b, "JC:\\MSG\\JAM");
         // The base can still be opened, so the run gets as far as posting and ends with 4, not 3.
         locked = std::make_unique<LockedJamBase>(b);
       },
       4,
       "quorvane: message not written to area JC:\\MSG\\JAM (<dir>/c/msg/jam.jhr): locked by "
       "another program"},
      {"work file open to others",
       [](ExampleBoard& b) {
         b.dir().Write("work/QVN.DAT", "");
         // Mode 0664 gives the group write permission, which is enough for the refusal. The mode
         // bits decide here, not whether access succeeds, so the case also runs as root.
         fs::permissions(b.dir().path() / "work" / "QVN.DAT", fs::perms(0664));
       },
       5,
       "quorvane: Runtime error 5 (access denied): QVN.DAT (<dir>/work/QVN.DAT): refused: "
       "group or others may write it"},
      {"unmapped drive", [](ExampleBoard&) {}, 0,
       "quorvane: configuration file D:\\QUORVANE\\QUORVANE.CFG not found: drive D: is not "
       "mapped; set QUORVANE_DRIVES",
       false, "D:\\QUORVANE\\QUORVANE.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Permission bits do not stop root, so the expected failure would not happen.
    if (c.needsPermissions && geteuid() == 0) continue;
    // A new board for each case keeps changed permissions, removed files and configuration from
    // reaching the next one.
    ExampleBoard board;
    c.prepare(board);
    // Another program's lock is waited for without the pauses taking time.
    test::FaultEnv env(platform::DefaultEnv());
    std::string errors;
    EXPECT_EQ(board.Run(env, c.config, &errors), c.exitCode);
    // The board's directory is known only now, so the marker is filled in here and not in the
    // table.
    EXPECT_EQ(FirstLine(errors), WithDir(c.line, board.dir().path()));
    // Releases the lock before the board goes at the end of the round; in cases that took none
    // this does nothing.
    locked.reset();
  }
}

// A list that is not there is named in the program log, each with where
// and why.
TEST(ErrorLines, EachListNotFoundIsNamed) {
  ExampleBoard board;
  fs::remove(board.dir().path() / "c" / "nodelist" / "files.bbs");
  std::string errors;
  // A missing list is no failure of the run: the exit code stays 0 and standard error stays empty.
  // The check is fatal because the log read below depends on a finished run.
  ASSERT_EQ(board.Run(platform::DefaultEnv(), ExampleBoard::kConfig, &errors), 0);
  EXPECT_EQ(errors, "");
  const std::string log = board.dir().Read("c/quorvane/quorvane.log");
  // The log holds other text too, so the entry is searched for, up to its CR LF. The counters of
  // the list that was found are still raised, and the missing one is given with its configured
  // path, host path and reason.
  EXPECT_NE(log.find("  2 download counters raised in 1 list; 1 list not found: "
                     "C:\\NODELIST\\files.bbs (" +
                     (board.dir().path() / "c" / "nodelist" / "files.bbs").string() +
                     "): no such file\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace qv::quorvane
