// quorvane-area as a shell runs it, on an area of each format: created,
// posted to through the poster's writer, then listed and shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "msgbase/area_factory.h"
#include "tests/support/area_messages.h"
#include "tests/support/detached_programs.h"
#include "tests/support/temp_dir.h"

namespace qv::area_tool {
namespace {

namespace fs = std::filesystem;
using msgbase::AreaFormat;
using test::Quote;
using test::Result;

struct FormatCase {
  const char* name;
  const char* spec;        // on drive C:
  const char* location;    // the same below the host's c/
  const char* hostPrefix;  // what SetAreaPath takes before the host path
  const char* textFile;    // the file holding the texts, below the host's c/
};

const FormatCase kFormats[] = {
    {"Fido", "FC:\\MSG\\REPORTS", "msg/reports", "", "msg/reports/3.msg"},
    {"Hudson", "H001C:\\MSG\\HUDSON", "msg/hudson", "001", "msg/hudson/msgtxt.bbs"},
    {"Squish", "SC:\\MSG\\SQUISH\\REPORTS", "msg/squish/reports", "", "msg/squish/reports.sqd"},
    {"JAM", "JC:\\MSG\\JAM\\REPORTS", "msg/jam/reports", "", "msg/jam/reports.jdt"},
    {"Ezycom", "E0001C:\\MSG\\EZYCOM", "msg/ezycom", "0001", "msg/ezycom/area1/msgt001.bbs"},
};

class AreaToolTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  // The directory above the area's; the area's own is made by create.
  void SetUp() override { fs::create_directories(Host().parent_path()); }
  fs::path Host() const { return dir.path() / "c" / GetParam().location; }
  Result Area(const std::string& args) const {
    return test::RunDetached(dir.path(), "env QUORVANE_DRIVES=" +
                                             Quote("C=" + (dir.path() / "c").string()) + " " +
                                             test::Program("quorvane-area") + " " + args);
  }
  std::string Spec() const { return Quote(GetParam().spec); }
  // A message as the report's poster writes it, with a MSGID.
  void Post(const std::string& subject, const std::string& line) const {
    const std::string location = GetParam().hostPrefix + Host().string();
    auto writer = msgbase::NewMessageWriter(platform::DefaultEnv(),
                                            msgbase::FormatOfSpec(GetParam().spec), location);
    ASSERT_EQ(writer->Open(), 0);
    msgbase::OutgoingHeader header;
    header.from = header.to = {2, 250, 1, 0};
    header.fromName = "Jane Sysop";
    header.toName = "All";
    header.subject = subject;
    header.date = "12-24-26";
    header.time = "09:05";
    writer->StartMessage(header);
    writer->AddKludge("\x01MSGID: 2:250/1 0000002a");
    writer->AddLine(line);
    int32_t number = 0;
    ASSERT_EQ(writer->WriteMessage(&number), 0);
    writer->Close();
  }
  std::string Jq(const std::string& json, const std::string& filter) const {
    test::WriteHostFile(dir.path() / "doc.json", json);
    return test::RunDetached(dir.path(), "jq -r " + Quote(filter) + " doc.json").out;
  }

  test::TempDir dir;
};

TEST_P(AreaToolTest, CreatesListsAndShows) {
  const FormatCase& f = GetParam();
  Result created = Area("create " + Spec());
  EXPECT_EQ(created.exitCode, 0) << created.err;
  const test::FileSnapshot made = test::SnapshotOf((dir.path() / "c").string());
  Result again = Area("create " + Spec());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("quorvane-area: " + std::string(f.spec) + " is there already"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(test::SnapshotOf((dir.path() / "c").string()), made);

  Post("First report", "Files sent: 3");
  Post("Second \x1b[2J report", "Gr\x81\xE1" "e");  // code page 437: ü, ß
  Result list = Area("list " + Spec());
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const size_t first = list.out.find("First report");
  const size_t second = list.out.find("Second ^[[2J report");
  EXPECT_NE(first, std::string::npos) << list.out;
  EXPECT_LT(first, second) << list.out;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
  EXPECT_NE(list.out.find("2026-12-24 09:05  Jane Sysop -> All"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("local"), std::string::npos) << list.out;

  Result last = Area("list --last 1 " + Spec());
  EXPECT_EQ(last.out.find("First report"), std::string::npos) << last.out;
  EXPECT_NE(last.out.find("Second"), std::string::npos) << last.out;
  EXPECT_EQ(Area("list --since 2026-12-25 " + Spec()).out, "");

  Result json = Area("list --json " + Spec());
  EXPECT_EQ(Jq(json.out, ".messages | length"), "2\n") << json.out;
  EXPECT_EQ(Jq(json.out, ".messages[1].subject"), "Second \x1b[2J report\n");
  EXPECT_EQ(Jq(json.out, ".messages[0].date"), "2026-12-24 09:05\n");

  Result shown = Area("show " + Spec());
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("Subject: Second ^[[2J report"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("^AMSGID: 2:250/1 0000002a\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Grüße\n"), std::string::npos) << shown.out;
  Result bare = Area("show --no-kludges " + Spec());
  EXPECT_EQ(bare.out.find("MSGID"), std::string::npos) << bare.out;
  Result raw = Area("show --raw " + Spec());
  EXPECT_NE(raw.out.find("\x01MSGID: 2:250/1 0000002a\r"), std::string::npos);
  EXPECT_NE(raw.out.find("Gr\x81\xE1" "e\r"), std::string::npos);
  Result firstJson = Area("show --json " + Spec() + " " +
                          Jq(json.out, ".messages[0].number").substr(0, 1));
  EXPECT_EQ(Jq(firstJson.out, ".subject"), "First report\n") << firstJson.out;
  // Fido writes its INTL line before the poster's lines.
  EXPECT_EQ(Jq(firstJson.out, ".text | .[-2:] | .[]"),
            "\x01MSGID: 2:250/1 0000002a\nFiles sent: 3\n");

  Result none = Area("show " + Spec() + " 999");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("holds no message 999"), std::string::npos) << none.err;
}

// A sound base is clean; one whose texts were cut short has problems, and
// the check changes no byte of it.
TEST_P(AreaToolTest, ChecksASoundBaseAndADamagedOne) {
  ASSERT_EQ(Area("create " + Spec()).exitCode, 0);
  Post("First report", "Files sent: 3");
  Post("Second report", "Files sent: 4");
  Result clean = Area("check " + Spec());
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find(std::string(GetParam().spec) + ": 2 messages, clean\n"),
            std::string::npos)
      << clean.out;
  Result json = Area("check --json " + Spec());
  EXPECT_EQ(Jq(json.out, "[.clean, .messages, (.problems | length)] | @tsv"), "true\t2\t0\n");

  const fs::path text = dir.path() / "c" / GetParam().textFile;
  ASSERT_TRUE(fs::exists(text)) << text;
  fs::resize_file(text, fs::file_size(text) / 2);
  const test::FileSnapshot damaged = test::SnapshotOf((dir.path() / "c").string());
  Result found = Area("check " + Spec());
  EXPECT_EQ(found.exitCode, 1) << found.out << found.err;
  EXPECT_NE(found.out.find("problem"), std::string::npos) << found.out;
  EXPECT_EQ(test::SnapshotOf((dir.path() / "c").string()), damaged);
}

// A sound base has nothing to mend. A damaged one is mended, after which
// check finds it clean; or what no repair mends for certain is said and
// the exit is 1; or, where the repair cannot be sure, it is left byte for
// byte as it was. A dry run changes nothing.
TEST_P(AreaToolTest, RepairsOrLeavesAsItWas) {
  ASSERT_EQ(Area("create " + Spec()).exitCode, 0);
  Post("First report", "Files sent: 3");
  Post("Second report", "Files sent: 4");
  Result sound = Area("repair " + Spec());
  EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
  EXPECT_NE(sound.out.find(std::string(GetParam().spec) + ": nothing to mend\n"),
            std::string::npos)
      << sound.out;

  const fs::path text = dir.path() / "c" / GetParam().textFile;
  fs::resize_file(text, fs::file_size(text) / 2);
  const test::FileSnapshot damaged = test::SnapshotOf((dir.path() / "c").string());
  Area("repair --dry-run " + Spec());
  EXPECT_EQ(test::SnapshotOf((dir.path() / "c").string()), damaged);
  Result repaired = Area("repair " + Spec());
  Result checked = Area("check " + Spec());
  if (repaired.exitCode == 0) {
    EXPECT_EQ(checked.exitCode, 0) << repaired.out << checked.out;
  } else if (repaired.err.find("cannot be sure") != std::string::npos) {
    EXPECT_EQ(repaired.exitCode, 1);
    EXPECT_EQ(test::SnapshotOf((dir.path() / "c").string()), damaged);
  } else {
    EXPECT_EQ(repaired.exitCode, 1) << repaired.out << repaired.err;
    EXPECT_NE(repaired.err.find("left unmended"), std::string::npos) << repaired.err;
    EXPECT_EQ(checked.exitCode, 1);
  }
}

// A base that is not there is said, and reading it makes nothing.
TEST_P(AreaToolTest, AMissingBaseIsSaidAndNotMade) {
  const test::FileSnapshot before = test::SnapshotOf(dir.path().string());
  for (const char* verb : {"list", "show", "check", "repair"}) {
    Result result = Area(std::string(verb) + " " + Spec());
    EXPECT_EQ(result.exitCode, 2) << verb;
    EXPECT_NE(result.err.find("quorvane-area: "), std::string::npos) << result.err;
  }
  test::FileSnapshot after = test::SnapshotOf(dir.path().string());
  after.erase("out.txt");
  after.erase("err.txt");
  EXPECT_EQ(after, before);
}

// Output that cannot be written is a failure, said on standard error.
TEST(AreaToolOutput, AFullDiskIsAFailure) {
  test::TempDir dir;
  const int status = std::system(("cd " + Quote(dir.path().string()) + " && " +
                                  test::Program("quorvane-area") + " --help >/dev/full 2>err.txt")
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(dir.Read("err.txt"), "quorvane-area: cannot write the output\n");
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, AreaToolTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::area_tool
