// The poster's own results: the outcome of a post (the message itself and
// the screen are checked with the posting step).
#include "report/post_report.h"
#include "report/report_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/work_files.h"
#include "msgbase/area_factory.h"
#include "msgbase/support.h"
#include "platform/posix_env.h"
#include "platform/env.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::report {
namespace {

namespace fs = std::filesystem;
using msgbase::LocationOfSpec;

TEST(PostReport, OutcomeOfEachResult) {
  test::TempDir dir;
  platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir.path().string()));
  fs::create_directory(dir.path() / "msgs");
  dir.Write("msgs/1.msg", "x");
  struct Case {
    const char* spec;
    PostResult result;
    int32_t number;
  } cases[] = {
      {"XC:\\MSGS", PostResult::kImproperFormat, 0},
      {"", PostResult::kImproperFormat, 0},
      {"FC:\\NOWHERE", PostResult::kNotStored, 0},
      {"FC:\\MSGS", PostResult::kPosted, 2},
  };
  for (const Case& c : cases) {
    ReportPost post;
    post.areaSpec = c.spec;
    post.textFileName = "QVNLOG.$$$";
    const PostOutcome outcome = PostReport(platform::DefaultEnv(), post);
    EXPECT_EQ(outcome.result, c.result) << c.spec;
    EXPECT_EQ(outcome.messageNumber, c.number) << c.spec;
  }
  platform::SetDefaultDrives(platform::DriveMap());
}

// The names in a report come from the calling system. A report line with
// control characters in it (a forged ^A control line, a NUL, a Ctrl-Z)
// goes into the message of every format with each of them as "?": the
// message holds no control line but the format's own, and all of the
// report, up to the origin line.
TEST(PostReport, ControlCharactersOfTheReportBecomeQuestionMarks) {
  static const char kNamed[] = "  FILE\0NAME.ZIP sent\x1a\t\r\n";
  const std::string hostile = std::string("\x01MSGID: 1:2/3 deadbeef\r\n") +
                              "Sysop: Eve\x01PID: X\x1b[2J\r\n" +
                              std::string(kNamed, sizeof kNamed - 1) + "last line\r\n";
  const std::vector<std::string> expected = {"?MSGID: 1:2/3 deadbeef", "Sysop: Eve?PID: X?[2J",
                                             "  FILE?NAME.ZIP sent??", "last line"};
  for (const char* spec : {"FC:\\MSGS", "H001C:\\MSGS", "SC:\\MSGS\\AREA",
                           "JC:\\MSGS\\AREA", "E0001C:\\MSGS"}) {
    SCOPED_TRACE(spec);
    test::TempDir dir;
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir.path().string()));
    fs::create_directories(dir.path() / "msgs" / "AREA1");  // Ezycom keeps areas 1-100 there
    dir.Write("QVNLOG.$$$", hostile);
    ReportPost post;
    post.areaSpec = spec;
    post.textFileName = "QVNLOG.$$$";
    post.senderName = post.recipientName = "Sysop";
    post.senderAddress = post.recipientAddress = "2:250/1";
    post.subject = "Quorvane Report";
    post.tearLine = "--- Quorvane";
    post.originLine = " * Origin: Board (2:250/1)";
    post.mailType = "NORMAL";
    platform::Env& env = platform::DefaultEnv();
    {
      // Squish and JAM post only into a base that is there.
      std::unique_ptr<msgbase::MessageArea> made =
          msgbase::NewMessageArea(env, msgbase::FormatOfSpec(spec));
      made->SetAreaPath(msgbase::LocationOfSpec(spec));
      if (made->OpenArea() != 0) {
        ASSERT_EQ(made->CreateArea(100, 0), 0);
      }
      made->CloseArea();
    }
    ASSERT_EQ(PostReport(env, post).result, PostResult::kPosted);
    EXPECT_EQ(dir.Read("QVNLOG.$$$"), hostile);  // the work file as the scan wrote it
    std::unique_ptr<msgbase::MessageArea> area =
        msgbase::NewMessageArea(env, msgbase::FormatOfSpec(spec));
    area->SetAreaPath(msgbase::LocationOfSpec(spec));
    ASSERT_EQ(area->OpenArea(), 0);
    area->SeekFirst(1);
    ASSERT_TRUE(area->SeekFound());
    area->ReadHeader();
    area->RewindText();
    std::string text;
    while (!area->EndOfText()) {
      const char c = area->GetChar();
      if (c != 0) text += c;
    }
    area->CloseArea();
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\r', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // The format's own control lines come first; then the report whole.
    size_t first = 0;
    while (first < lines.size() && !lines[first].empty() && lines[first][0] == '\x01') ++first;
    ASSERT_GE(lines.size(), first + expected.size() + 2) << text;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[first + i], expected[i]);
    EXPECT_EQ(lines[first + expected.size()], post.tearLine);
    EXPECT_EQ(lines[first + expected.size() + 1], post.originLine);
    for (size_t i = first; i < lines.size(); ++i)
      for (char c : lines[i]) EXPECT_GE(static_cast<unsigned char>(c), 32) << lines[i];
  }
  platform::SetDefaultDrives(platform::DriveMap());
}

TEST(PartPlanner, BetweenBlocksUnlessOneBlockIsTooLong) {
  const std::string end = kReportBlockEnd;  // 40 characters + CR
  const std::vector<std::string> a = {"aaaa", end};   // 46 bytes
  const std::vector<std::string> b = {"bbbbbbbbb", end};  // 51 bytes
  auto join = [](std::initializer_list<std::vector<std::string>> blocks) {
    std::vector<std::string> lines;
    for (const auto& block : blocks) lines.insert(lines.end(), block.begin(), block.end());
    return lines;
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    uint64_t budget;
    std::vector<size_t> parts;  // lines per message
  } cases[] = {
      {"no text", {}, 100, {0}},
      {"all fits", join({a, b}), 97, {4}},
      {"one byte short", join({a, b}), 96, {2, 2}},
      {"a block per part", join({a, b, a}), 60, {2, 2, 2}},
      {"a text without a block end", {"x", "y"}, 100, {2}},
      {"a block longer than a part is cut between lines",
       join({a, {"1111111111", "2222222222", "3333333333", end}}), 47, {2, 3, 1}},
  };
  for (const Case& c : cases) {
    PartPlanner planner(c.budget);
    for (const std::string& line : c.lines) planner.Add(line);
    EXPECT_EQ(planner.Parts(), c.parts) << c.what;
  }
}

TEST(PartSubject, NumberedOnlyWhenSeveral) {
  EXPECT_EQ(PartSubject("Quorvane Report", 1, 1), "Quorvane Report");
  EXPECT_EQ(PartSubject("Quorvane Report", 2, 3), "Quorvane Report (2/3)");
}

// A busy week's report of about 100 KB: every format stores every line, in
// order, in one message or several complete ones.
TEST(PostReport, ALongReportIsPostedWholeInEveryFormat) {
  std::string text;
  std::vector<std::string> lines;
  for (int block = 0; text.size() < 100 * 1024; ++block) {
    const std::vector<std::string> blockLines = {
        "Thu 14 Apr 94    09:47:11", "John Doe " + std::to_string(block) + "   2:280/1234",
        "   ", "Requested: ", "     FILES        ", " ", "Sent: ",
        "     ALLFILES.ZIP ", " ", kReportBlockEnd};
    for (const std::string& line : blockLines) {
      lines.push_back(line);
      text += line + "\r\n";
    }
  }
  for (msgbase::AreaFormat format :
       {msgbase::AreaFormat::kFido, msgbase::AreaFormat::kHudson,
        msgbase::AreaFormat::kEzycom, msgbase::AreaFormat::kSquish,
        msgbase::AreaFormat::kJam}) {
    test::TempDir dir;
    dir.Write("QVNLOG.$$$", text);
    const std::string path = test::PrepareArea(format, dir.path());
    ReportPost post;
    post.senderName = post.recipientName = "Jane Sysop";
    post.subject = "Quorvane Report";
    post.textFileName = "QVNLOG.$$$";
    post.tearLine = "--- Quorvane";
    post.originLine = " * Origin: The Board (2:250/1) ";
    post.mailType = "NORMAL";
    const char letter = "?SHFEJ"[static_cast<int>(format)];
    post.areaSpec = std::string(1, letter) + path;
    SCOPED_TRACE(post.areaSpec);
    const PostOutcome outcome = PostReport(platform::DefaultEnv(), post);
    ASSERT_EQ(outcome.result, PostResult::kPosted);
    const std::vector<test::ReadMessage> messages =
        test::ReadArea(platform::DefaultEnv(), format, path);
    ASSERT_EQ(messages.size(), static_cast<size_t>(outcome.messagesPosted));
    EXPECT_EQ(messages.front().number, outcome.messageNumber);
    std::vector<std::string> posted;
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].subject, PartSubject(post.subject, i + 1, messages.size()));
      std::vector<std::string> body = test::BodyLinesOf(messages[i].text);
      ASSERT_GE(body.size(), 2u);
      EXPECT_EQ(body[body.size() - 2], post.tearLine);
      EXPECT_EQ(body.back(), post.originLine);
      posted.insert(posted.end(), body.begin(), body.end() - 2);
    }
    EXPECT_EQ(posted, lines);
  }
}

// The journal of the test: what a post reported, kept in a host file that
// outlives the killed process (written without the Env, so that a death at
// the Nth file operation of the post never falls on it).
class FileProgress : public PostProgress {
 public:
  explicit FileProgress(std::string path) : path_(std::move(path)) {}
  void Writing(int part, int parts, int32_t highest, int32_t now, uint32_t serial) override {
    Record("W " + std::to_string(part) + " " + std::to_string(parts) + " " +
           std::to_string(highest) + " " + std::to_string(now) + " " + std::to_string(serial));
  }
  void Written(int part) override {
    if (!loseWritten) Record("D " + std::to_string(part));
  }
  // A run stopped between storing a part and recording it.
  bool loseWritten = false;

  // Where the recorded post stopped.
  PostResume Resume() const {
    PostResume resume;
    std::ifstream in(path_);
    std::string kind;
    while (in >> kind) {
      if (kind == "W") {
        int parts = 0;
        in >> resume.partWriting >> parts >> resume.highestBefore >> resume.now >>
            resume.serialWriting;
      } else {
        in >> resume.partsStored;
        resume.partWriting = 0;
      }
    }
    return resume;
  }

 private:
  void Record(const std::string& line) {
    std::ofstream(path_, std::ios::app) << line << "\n" << std::flush;
  }
  std::string path_;
};

// A run killed at any file operation of its post, then the post resumed
// from what it recorded: the report is in the area exactly once.
TEST(PostReport, AKilledPostIsFinishedExactlyOnce) {
  const msgbase::AreaFormat format = msgbase::AreaFormat::kFido;
  bool completed = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    SCOPED_TRACE("killed at operation " + std::to_string(cut));
    test::TempDir dir;
    dir.Write("QVNLOG.$$$", "Report line\r\n");
    ReportPost post;
    post.subject = "Quorvane Report";
    post.textFileName = "QVNLOG.$$$";
    post.tearLine = "--- Quorvane";
    post.originLine = " * Origin: The Board (2:250/1) ";
    post.areaSpec = "F" + test::PrepareArea(format, dir.path());
    FileProgress progress((dir.path() / "journal").string());
    const int exit = test::ExitCodeInChild([&] {
      test::FaultEnv env(platform::DefaultEnv());
      env.DieAt(test::Operation::kAny, cut);
      return PostReport(env, post, &progress).result == PostResult::kPosted ? 0 : 1;
    });
    if (exit != test::FaultEnv::kDiedExitCode) {
      ASSERT_EQ(exit, 0);
      completed = true;
    } else {
      const PostResume resume = progress.Resume();
      ASSERT_EQ(PostReport(platform::DefaultEnv(), post, &progress, &resume).result,
                PostResult::kPosted);
    }
    const std::vector<test::ReadMessage> messages =
        test::ReadArea(platform::DefaultEnv(), format, LocationOfSpec(post.areaSpec));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(test::BodyLinesOf(messages[0].text),
              (std::vector<std::string>{"Report line", post.tearLine, post.originLine}));
  }
}

// The one moment no file operation marks: the part is stored, the record
// of it is not. The resumed post finds the part in the area.
TEST(PostReport, APartStoredButNotRecordedIsNotPostedAgain) {
  test::TempDir dir;
  dir.Write("QVNLOG.$$$", "Report line\r\n");
  ReportPost post;
  post.subject = "Quorvane Report";
  post.textFileName = "QVNLOG.$$$";
  post.areaSpec = "F" + test::PrepareArea(msgbase::AreaFormat::kFido, dir.path());
  FileProgress progress((dir.path() / "journal").string());
  progress.loseWritten = true;
  ASSERT_EQ(PostReport(platform::DefaultEnv(), post, &progress).result, PostResult::kPosted);
  const PostResume resume = progress.Resume();
  EXPECT_EQ(resume.partWriting, 1);
  const PostOutcome again = PostReport(platform::DefaultEnv(), post, &progress, &resume);
  EXPECT_EQ(again.result, PostResult::kPosted);
  EXPECT_EQ(again.messagesPosted, 0);
  EXPECT_EQ(test::ReadArea(platform::DefaultEnv(), msgbase::AreaFormat::kFido,
                           LocationOfSpec(post.areaSpec))
                .size(),
            1u);
}

// Each part of ours carries a MSGID with a serial of its own, in every
// format: a resumed post finds the part it was writing by that serial
// alone. Another board's message of the same subject, date and minute,
// stored above the noted highest number while our run was stopped, is not
// taken for ours.
TEST(PostReport, OurPartsAreKnownByTheirMsgIdInEveryFormat) {
  using msgbase::AreaFormat;
  struct Case {
    AreaFormat format;
    char letter;
  };
  const Case cases[] = {{AreaFormat::kFido, 'F'}, {AreaFormat::kHudson, 'H'},
                        {AreaFormat::kSquish, 'S'}, {AreaFormat::kJam, 'J'},
                        {AreaFormat::kEzycom, 'E'}};
  const platform::LocalTime clock{2026, 12, 24, 9, 5, 7, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    test::TempDir dir;
    dir.Write("QVNLOG.$$$", "Report line\r\n");
    ReportPost post;
    post.senderName = post.recipientName = "Jane Sysop";
    post.subject = "Quorvane Report";
    post.senderAddress = post.recipientAddress = "2:250/1";
    post.textFileName = "QVNLOG.$$$";
    post.areaSpec = c.letter + test::PrepareArea(c.format, dir.path());
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime(clock);
    const std::string path = LocationOfSpec(post.areaSpec);

    // Stored, the record of it lost: found again, not posted twice.
    FileProgress progress((dir.path() / "journal").string());
    progress.loseWritten = true;
    ASSERT_EQ(PostReport(env, post, &progress).result, PostResult::kPosted);
    PostResume resume = progress.Resume();
    ASSERT_NE(resume.serialWriting, 0u);
    EXPECT_EQ(PostReport(env, post, &progress, &resume).messagesPosted, 0);
    ASSERT_EQ(test::ReadArea(env, c.format, path).size(), 1u);

    // Stopped before it was stored; another board posts its report of the
    // same minute meanwhile.
    resume.highestBefore = test::ReadArea(env, c.format, path).back().number;
    resume.serialWriting ^= 0x5a5a5a5a;
    test::TestMessage theirs;
    theirs.lines = {"Their report"};
    theirs.date = msgbase::PackedToDateText(resume.now);
    theirs.time = msgbase::PackedToTimeText(resume.now);
    theirs.orig = theirs.dest = {2, 250, 99, 0};
    ASSERT_EQ(test::PostOnce(env, c.format, path, theirs), 0);
    EXPECT_EQ(PostReport(env, post, &progress, &resume).messagesPosted, 1);
    const std::vector<test::ReadMessage> messages = test::ReadArea(env, c.format, path);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(test::BodyLinesOf(messages[2].text).front(), "Report line");
  }
}

}  // namespace
}  // namespace qv::report
