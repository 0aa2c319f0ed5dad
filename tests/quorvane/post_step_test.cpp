// The posting step on real files: the message that results, the console
// lines and the exit codes of each failure.
#include "quorvane/post_step.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config/config_record.h"
#include "msgbase/fido/fido_area.h"
#include "tests/support/fault_env.h"
#include "platform/posix_env.h"
#include "platform/run_end.h"
#include "tests/support/area_messages.h"
#include "tests/support/config_file.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"
#include "util/dates.h"
#include "util/text.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;
using msgbase::FidoArea;
using test::Le16;
using test::Le32;

// The last field is the weekday, 2 for Tuesday. The seconds are not zero, so the header checks can
// tell the stamp that drops them from the one that keeps them.
const platform::LocalTime kClock{2024, 3, 5, 14, 7, 32, 2};

using config::ConfigRecord;
using report::ReportPost;

// Sender and recipient are one person at one address, so the header checks expect equal names,
// nodes and nets, and INTL shows the address twice. A test that needs another value changes the
// returned copy before posting.
ReportPost RunDriverPost(const std::string& areaSpec) {
  ReportPost post;
  post.senderName = post.recipientName = "Jane Sysop";
  post.senderAddress = post.recipientAddress = "2:250/1";
  post.subject = "Quorvane Report";
  post.textFileName = "QVNLOG.$$$";
  post.tearLine = "--- Quorvane v. 3.0";
  post.originLine = " * Origin: The Board (2:250/1) ";
  post.mailType = "NORMAL";
  post.areaSpec = areaSpec;
  return post;
}

// Drive C: is mapped to the temporary directory, so C:\MSGS means the msgs directory made in the
// constructor. The map is a default outside the fixture, so the destructor puts an empty one back
// and no later test inherits a path into a deleted directory.
class PostReportTest : public ::testing::Test {
 protected:
  PostReportTest() {
    env_.SetTime(kClock);
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir_.path().string()));
    fs::create_directory(dir_.path() / "msgs");
  }
  ~PostReportTest() override { platform::SetDefaultDrives(platform::DriveMap()); }

  // The exit code the post ends the run with; -1 when it is stored.
  int Post(const ReportPost& post) {
    // A failed post ends in one of two ways: a returned PostFailure, which still has to be shown
    // here, or a thrown RunEnd. Only the second fills message_ and file_, so an empty message_
    // beside a failure code means the failure was returned.
    try {
      const std::optional<PostFailure> failure =
          PostAndShowReport(env_, console_, post, notes_, PostShown::kOwnReport);
      if (!failure) return -1;
      ShowPostFailure(console_, *failure);
      return failure->exitCode;
    } catch (const platform::RunEnd& end) {
      message_ = end.message;
      file_ = end.file;
      return end.exitCode;
    }
  }
  std::string Row(int row) const { return screen_.RowText(row); }
  std::string Text(int column, int row, size_t length) const {
    // Screen columns count from 1 and string positions from 0: column 15 with length 37 reads
    // positions 14 to 50.
    return Row(row).substr(column - 1, length);
  }

  // The order of these members matters: console_ holds on to screen_, and notes_ is built from
  // env_ and errors_, so each must be declared after what it uses.
  test::TempDir dir_;
  test::FaultEnv env_{platform::DefaultEnv()};
  console::Screen screen_;
  console::Console console_{screen_, nullptr};
  std::ostringstream errors_;
  RunNotes notes_{env_, errors_, false};  // no terminal: failures on errors_
  std::string message_;
  std::string file_;
};

// A report too long for one Hudson message: the line names the first
// message and how many were posted.
TEST_F(PostReportTest, SeveralMessagesAreNamedOnRow20) {
  std::string text;
  // Each block is 110 bytes plus the digits of its number, so the loop stops after 355 blocks at
  // 40005 bytes, which the test expects to be split into three messages.
  for (int block = 0; text.size() < 40000; ++block) {
    text += "Block " + std::to_string(block) + std::string(60, '.') + "\r\n" +
            std::string(40, '-') + "\r\n";
  }
  dir_.Write("QVNLOG.$$$", text);
  fs::create_directory(dir_.path() / "hudson");
  EXPECT_EQ(Post(RunDriverPost("H001C:\\HUDSON")), -1);
  // The whole sentence has 74 characters. The comparison of 70 ends within "(3 messag", so it
  // still covers the first number and the count.
  EXPECT_EQ(Text(1, 20, 70),
            util::FitText("File Quorvane Report posted to Area H001C:\\HUDSON as MSG # 1 "
                          "(3 messages).",
                          70, ' '));
}

TEST_F(PostReportTest, TheReportBecomesAFidoMessage) {
  // The last line is longer than a stored line may be: of its 300 letters the message keeps 255.
  // The empty line must survive as a bare carriage return.
  dir_.Write("QVNLOG.$$$", "first\r\n\r\n" + std::string(300, 'L') + "\r\n");
  console_.HideCursor();
  EXPECT_EQ(Post(RunDriverPost("fC:\\MSGS")), -1);
  // The area is empty, yet numbering starts at 2, because 1.msg is by custom the high-water mark
  // of a Fido area.
  EXPECT_EQ(Text(1, 20, 80),
            util::FitText("File Quorvane Report posted to Area fC:\\MSGS as "
                          "MSG # 2.",
                          80, ' '));
  EXPECT_EQ(screen_.cursor.row, 21);
  const std::string bytes = dir_.Read("msgs/2.msg");
  // The header takes 190 bytes and the text follows it. Stopping here on a shorter file keeps the
  // reads below within the string.
  ASSERT_GE(bytes.size(), 190u);
  // The explicit length keeps the closing zero byte in the comparison: ten letters and the
  // terminator make 11.
  EXPECT_EQ(bytes.substr(0, 11), std::string("Jane Sysop\0", 11));
  EXPECT_EQ(bytes.substr(36, 11), std::string("Jane Sysop\0", 11));
  EXPECT_EQ(bytes.substr(72, 16), std::string("Quorvane Report\0", 16));
  EXPECT_EQ(bytes.substr(144, 20), std::string("05 Mar 24  14:07:32\0", 20));
  EXPECT_EQ(Le16(bytes, 166), 1);    // destination node
  EXPECT_EQ(Le16(bytes, 168), 1);    // origin node
  EXPECT_EQ(Le16(bytes, 172), 250);  // origin net
  EXPECT_EQ(Le16(bytes, 174), 250);  // destination net
  // Date written and date arrived: the date word, then the time word.
  const auto written = static_cast<uint32_t>(util::PackStamp({2024, 3, 5, 14, 7, 0}));
  // The two stamps differ only in their seconds, 0 for written and 32 for arrived, so swapped
  // fields would fail the checks of the time words.
  const auto arrived = static_cast<uint32_t>(util::PackStamp({2024, 3, 5, 14, 7, 32}));
  EXPECT_EQ(Le16(bytes, 176), written >> 16);
  EXPECT_EQ(Le16(bytes, 178), written & 0xFFFF);
  EXPECT_EQ(Le16(bytes, 180), arrived >> 16);
  EXPECT_EQ(Le16(bytes, 182), arrived & 0xFFFF);
  EXPECT_EQ(Le16(bytes, 184), 0);
  EXPECT_EQ(Le16(bytes, 186), FidoArea::kLocal);
  // The serial of a MSGID differs from run to run, so the helper masks it with question marks
  // before the comparison.
  EXPECT_EQ(test::WithoutMsgIdSerials(bytes.substr(190)),
            "\x01INTL 2:250/1 2:250/1\r\x01MSGID: 2:250/1 ????????\rfirst\r\r" +
                std::string(255, 'L') +
                "\r--- Quorvane v. 3.0\r"
                " * Origin: The Board (2:250/1) \r");
  EXPECT_TRUE(dir_.Exists("QVNLOG.$$$"));  // left in place
  EXPECT_EQ(env_.OpenHandles(), 0u);
  EXPECT_EQ(env_.PauseCount(), 0u);
}

TEST_F(PostReportTest, AttributesByMailType) {
  struct Case {
    const char* mailType;
    uint16_t attributes;
  } cases[] = {
      {"NORMAL", FidoArea::kLocal},
      {"echomail", FidoArea::kLocal},
      {"netmail", FidoArea::kLocal | FidoArea::kPrivate | FidoArea::kKillSent},
      {"NetMail", FidoArea::kLocal | FidoArea::kPrivate | FidoArea::kKillSent},
      {"other", FidoArea::kLocal},
  };
  // The cases share one directory, so every post takes the next number, from 2.msg to 6.msg. The
  // mixed spellings show that the mail type is compared without regard to case.
  int number = 2;
  for (const Case& c : cases) {
    ReportPost post = RunDriverPost("FC:\\msgs\\");
    post.mailType = c.mailType;
    EXPECT_EQ(Post(post), -1);
    std::string bytes = dir_.Read("msgs/" + std::to_string(number++) + ".msg");
    ASSERT_GE(bytes.size(), 190u);
    EXPECT_EQ(Le16(bytes, 186), c.attributes) << c.mailType;
  }
}

TEST_F(PostReportTest, WithoutAReportTextOnlyTheClosingLines) {
  // The area is the letter f followed by the relative path msgs. No report file is written first,
  // and its absence is not a failure.
  ReportPost post = RunDriverPost("fmsgs");
  post.senderAddress = "2:250/1.5";  // a point system
  EXPECT_EQ(Post(post), -1);
  // The point number moves to its own FMPT line, while INTL carries the address without it. The
  // literal is split after \x01 because F is a hexadecimal digit and would otherwise become part
  // of the escape.
  EXPECT_EQ(test::WithoutMsgIdSerials(dir_.Read("msgs/2.msg").substr(190)),
            "\x01" "FMPT 5\r\x01INTL 2:250/1 2:250/1\r\x01MSGID: 2:250/1.5 ????????\r"
            "--- Quorvane v. 3.0\r * Origin: The Board (2:250/1) \r");
}

TEST_F(PostReportTest, ImproperFormatPausesThenCannotOpen) {
  for (const char* spec : {"XC:\\MSGS", ""}) {
    SCOPED_TRACE(spec);
    // Clearing the screen keeps the second round from passing on text the first one left.
    console_.ClearScreen();
    console_.HideCursor();
    // The paused time adds up over both rounds, so each round checks the difference, ten seconds.
    uint64_t paused = env_.PausedMilliseconds();
    EXPECT_EQ(Post(RunDriverPost(spec)), 3);
    EXPECT_EQ(message_, "");
    EXPECT_EQ(Text(15, 10, 37), "Improper format for Message Directory");
    std::string cannot = std::string("Cannot Open Message Area ") + spec + "!";
    EXPECT_EQ(Text(12, 12, cannot.size() + 1), cannot + " ");
    EXPECT_EQ(env_.PausedMilliseconds() - paused, 10000u);
    EXPECT_TRUE(screen_.cursor.Visible());
  }
  EXPECT_EQ(env_.PauseCount(), 2u);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "msgs"));
  EXPECT_EQ(errors_.str(),
            "quorvane: improper format for message area XC:\\MSGS: a configuration mistake, "
            "its first letter must be S, H, F, E or J (set Send Report to NO to post nothing)\n"
            "quorvane: improper format for message area (none given): a configuration "
            "mistake, its first letter must be S, H, F, E or J (set Send Report to NO to post "
            "nothing)\n");
}

TEST_F(PostReportTest, MessageNotStoredEndsWithFour) {
  console_.HideCursor();
  EXPECT_EQ(Post(RunDriverPost("FC:\\NOWHERE")), 4);
  EXPECT_EQ(Text(12, 12, 24), "Message Creation Error! ");
  EXPECT_TRUE(screen_.cursor.Visible());
  // Row 20 is where a successful post is announced, so it must stay blank. The missing directory
  // is not created either.
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_FALSE(dir_.Exists("nowhere"));
  EXPECT_EQ(errors_.str(), "quorvane: message not written to area FC:\\NOWHERE (" +
                              (dir_ / "nowhere") + "): no such directory\n");

  // A number taken: 65535 is the highest a Fido message can have.
  dir_.Write("msgs/65535.msg", "x");
  EXPECT_EQ(Post(RunDriverPost("FC:\\MSGS")), 4);
  EXPECT_EQ(fs::directory_iterator(dir_.path() / "msgs")->path().filename(),
            "65535.msg");
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(PostReportTest, AnUnreadableReportTextIsARuntimeError) {
  // A directory in place of the report file exists but cannot be read as one. Unlike a missing
  // file, this ends the run through RunEnd with code 5.
  fs::create_directory(dir_.path() / "qvnlog.$$$");
  EXPECT_EQ(Post(RunDriverPost("FC:\\MSGS")), 5);
  EXPECT_EQ(message_, "Runtime error 5");
  EXPECT_EQ(file_, "QVNLOG.$$$");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "msgs"));  // no work file left
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

// The real program: no mailer log is scanned (no mailer named), the
// report text left by an earlier scan is posted.
class PostingRun : public ::testing::Test {
 protected:
  int Run(const std::string& areaSpec) {
    ConfigRecord record;
    record.SysopName = "Jane Sysop";
    record.BbsName = "The Board";
    record.BbsAddress = "2:250/1";
    record.SendReport = 1;
    record.AreaSpec = areaSpec;
    dir_.Write("quorvane.cfg", test::ConfigFileBytes(record));
    const char* bin = std::getenv("QV_BIN_DIR");
    // Neither a missing QV_BIN_DIR nor a program ended by a signal gives an exit code. Both return
    // -1, which no expectation here accepts, so the test fails instead of passing unrun.
    if (bin == nullptr) return -1;
    const std::string command =
        "QUORVANE_DRIVES='C=" + (dir_.path() / "c").string() + "' '" +
        (fs::path(bin) / "quorvane" / "quorvane").string() +
        "' 2>errors.txt </dev/null >/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir dir_;
};

TEST_F(PostingRun, PostsIntoAFidoDirectoryOrEndsWithFour) {
  dir_.Write("c/mail/1.msg", "");
  dir_.Write("QVNLOG.$$$", "Report line\r\n");
  EXPECT_EQ(Run("FC:\\MAIL"), 0);
  EXPECT_EQ(dir_.Read("errors.txt"), "");
  const std::string bytes = dir_.Read("c/mail/2.msg");
  ASSERT_GE(bytes.size(), 190u);
  EXPECT_EQ(test::WithoutMsgIdSerials(bytes.substr(190)),
            "\x01INTL 2:250/1 2:250/1\r\x01MSGID: 2:250/1 ????????\rReport line\r"
            "--- Quorvane v. 3.0\r * Origin: The Board (2:250/1) \r");
  EXPECT_EQ(Run("FC:\\NOWHERE"), 4);
  // With nothing after the type letter the area is the directory the program runs in, so the
  // message lands beside the configuration and not below drive C:.
  EXPECT_EQ(Run("F"), 0);  // the current directory
  EXPECT_TRUE(dir_.Exists("2.msg"));
}

}  // namespace
}  // namespace qv::quorvane
