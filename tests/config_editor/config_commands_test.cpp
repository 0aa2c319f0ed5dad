// quorvane-config's commands as a shell or a provisioning script runs
// them: the record shown, made from text and shown again unchanged, set key
// by key, checked; every refused value leaves the file as it was.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/detached_programs.h"

namespace qv::config_editor {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::Result;

// Config() runs the real program by its command line and Stored() reads the same configuration
// straight from the host, so a test can hold what the program says against the bytes on disk. dir
// comes before board because board is built from its path and members are initialised in the order
// they are declared.
class ConfigCommands : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::Board board{dir.path()};

  // quorvane-config with these words, in the work directory, with the
  // board's drive C:.
  Result Config(const std::string& words) {
    // The words join the command line as they stand, so a caller quotes whatever the shell would
    // split or alter. Drive C: alone is mapped, which the check of a path on D: relies on.
    return test::RunDetached(board.Root() / "work",
                             "env QUORVANE_DRIVES=" + Quote("C=" + (board.Root() / "c").string()) +
                                 " " + test::Program("quorvane-config") + " " + words);
  }
  std::string Stored() { return test::ReadHostFile(board.ConfigPath()); }
};

// The single quotes belong to the value: they carry the backslashes of the DOS path through the
// shell unchanged.
constexpr const char* kExample = "'C:\\QUORVANE\\QUORVANE.CFG'";

TEST_F(ConfigCommands, ShowImportAndShowAgain) {
  const Result shown = Config(std::string("--show ") + kExample);
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.out,
            "sysop = Jane Sysop\nbbs = Quorvane Demo BBS\naddress = 2:250/1\n"
            "mailer-log = C:\\FD\\FD.LOG\nmailer = FRONTDOOR\n"
            "program-log = C:\\QUORVANE\\QUORVANE.LOG\nupdate-files-bbs = yes\n"
            "send-report = yes\narea = FC:\\MSG\\REPORTS\n");
  const Result json = Config(std::string("--show --json ") + kExample);
  EXPECT_EQ(board.Jq(json.out, "[.mailer, .\"send-report\", .area] | tostring"),
            "[\"FRONTDOOR\",true,\"FC:\\\\MSG\\\\REPORTS\"]\n");

  // The text kept in version control: comments, another order, a name
  // beyond ASCII, a value with blanks at its ends quoted.
  test::WriteHostFile(board.Root() / "work" / "board.txt",
                      "# the board\n\narea = JC:\\MSG\\JAM\\REPORTS\nsysop = J\xC3\xB6rg M\xC3\xBCller\n"
                      "bbs = \" Spaced \"\naddress=2:250/1.7\nmailer = intermail\n"
                      "send-report = YES\nupdate-files-bbs = n\r\n");
  EXPECT_EQ(Config("--import board.txt new.cfg").exitCode, 0);
  const std::string bytes = test::ReadHostFile(board.Root() / "work" / "new.cfg");
  ASSERT_EQ(bytes.size(), 1794u);
  // The length byte 0x0B counts 11 code page 437 characters; the same name takes 13 bytes in
  // UTF-8. Each accented letter is stored as one byte, 0x94 for ö and 0x81 for ü.
  EXPECT_EQ(bytes.substr(0, 12), "\x0bJ\x94rg M\x81ller");  // code page 437
  const Result again = Config("--show new.cfg");
  EXPECT_EQ(again.out,
            "sysop = J\xC3\xB6rg M\xC3\xBCller\nbbs = \" Spaced \"\naddress = 2:250/1.7\n"
            "mailer-log = \nmailer = INTERMAIL\nprogram-log = \nupdate-files-bbs = no\n"
            "send-report = yes\narea = JC:\\MSG\\JAM\\REPORTS\n");
  // What --show prints must be valid input for --import. Comparing whole files also covers the
  // bytes behind the short texts, which --show does not print.
  test::WriteHostFile(board.Root() / "work" / "again.txt", again.out);
  EXPECT_EQ(Config("--import again.txt again.cfg").exitCode, 0);
  EXPECT_EQ(test::ReadHostFile(board.Root() / "work" / "again.cfg"), bytes);
}

// --set changes the named keys only; a new file gets the rest empty.
TEST_F(ConfigCommands, SetChangesTheNamedKeysOnly) {
  // area=NONE passes here because the same command turns the report off; with the report on it is
  // refused, as the next test shows.
  EXPECT_EQ(Config(std::string("--set 'bbs=The Other Board' send-report=no area=NONE ") + kExample)
                .exitCode,
            0);
  const Result shown = Config(std::string("--show ") + kExample);
  EXPECT_NE(shown.out.find("sysop = Jane Sysop\nbbs = The Other Board\n"), std::string::npos);
  EXPECT_NE(shown.out.find("send-report = no\narea = NONE\n"), std::string::npos);

  EXPECT_EQ(Config("--set sysop=Ann address=1:2/3 fresh.cfg").exitCode, 0);
  EXPECT_EQ(Config("--show fresh.cfg").out,
            "sysop = Ann\nbbs = \naddress = 1:2/3\nmailer-log = \nmailer = \nprogram-log = \n"
            "update-files-bbs = no\nsend-report = no\narea = \n");
}

TEST_F(ConfigCommands, ARefusedValueLeavesTheFileAsItWas) {
  const std::string before = Stored();
  // Each pair is an assignment in shell words and a part of the message it must bring. Unquoted,
  // the four backslashes of H999C:\\\\MSG are two for the shell and one for the program. The last
  // text is 256 long, one more than the field's length byte can count.
  const std::pair<std::string, std::string> cases[] = {
      {"send-report=maybe", "send-report = \"maybe\": the value is neither yes nor no"},
      {"address=2:250", "address \"2:250\" is no zone:net/node"},
      {"address=2:250/70000", "address \"2:250/70000\" is no zone:net/node"},
      {"'sysop=Euro \xE2\x82\xAC'", "code page 437 has no character \xE2\x82\xAC"},
      {"colour=blue", "unknown key colour"},
      {"area=NONE", "area \"NONE\": its first letter must be F"},
      {"area=H999C:\\\\MSG", "a Hudson area is H, the board 001-200"},
      {"area=E12C:\\\\MSG", "an Ezycom area is E, the area 0001-0999"},
      {"sysop=" + std::string(256, 'x'), "longer than the field's 255 characters"},
  };
  for (const auto& [assignment, why] : cases) {
    SCOPED_TRACE(assignment);
    // A valid mailer=NONE goes in front of the bad value, so a program that stored its assignments
    // one at a time would already have changed the file.
    const Result result = Config("--set mailer=NONE " + assignment + " " + kExample);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(why), std::string::npos) << result.err;
    EXPECT_EQ(Stored(), before);
  }
  // Setting a report posted checks the area it would go to.
  EXPECT_EQ(Config(std::string("--set send-report=no area=NONE ") + kExample).exitCode, 0);
  const std::string off = Stored();
  // The area is not named here and still decides the outcome: the record as it would become is
  // checked, not just the keys on the command line.
  EXPECT_EQ(Config(std::string("--set send-report=yes ") + kExample).exitCode, 1);
  EXPECT_EQ(Stored(), off);

  // One good line and three bad ones: the import goes on past its first error, so a single run
  // names all three with their line numbers.
  test::WriteHostFile(board.Root() / "work" / "bad.txt", "sysop = A\nsysop = B\nnokey = 1\nplain\n");
  const Result imported = Config(std::string("--import bad.txt ") + kExample);
  EXPECT_EQ(imported.exitCode, 1);
  EXPECT_NE(imported.err.find("bad.txt: line 2: sysop is given twice"), std::string::npos);
  EXPECT_NE(imported.err.find("bad.txt: line 3: unknown key nokey"), std::string::npos);
  EXPECT_NE(imported.err.find("bad.txt: line 4: \"plain\" is no \"key = value\""),
            std::string::npos);
  EXPECT_EQ(Stored(), off);
}

TEST_F(ConfigCommands, CheckSaysWhatARunWouldTripOver) {
  const Result clean = Config(std::string("--check ") + kExample);
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.out, "C:\\QUORVANE\\QUORVANE.CFG: 0 errors, 0 warnings\n");

  board.Change([](auto& r) {
    r.MailerName = "BINKD";
    r.AreaSpec = "SC:\\MSG\\GONE\\REPORTS";
    r.ProgramLogPath = "D:\\LOGS\\QV.LOG";
  });
  const Result found = Config(std::string("--check ") + kExample);
  EXPECT_EQ(found.exitCode, 1);
  const std::string c = (board.Root() / "c").string();
  // Findings come in the order of the record's fields, with the totals last. For
  // SC:\MSG\GONE\REPORTS the directory checked is C:\MSG\GONE, as S is the kind of area and
  // REPORTS the first part of the file names; on the host it is looked up in lower case.
  EXPECT_EQ(found.out,
            "warning: mailer \"BINKD\" is none of FRONTDOOR, INTERMAIL and NONE: a run scans no log\n"
            "error: the program log's directory D:\\LOGS: drive D: is not mapped; set "
            "QUORVANE_DRIVES\n"
            "error: the area's directory C:\\MSG\\GONE (" + c + "/msg/gone): no such directory\n"
            "C:\\QUORVANE\\QUORVANE.CFG: 2 errors, 1 warning\n");
  const Result json = Config(std::string("--check --json ") + kExample);
  EXPECT_EQ(board.Jq(json.out, "[.errors, .warnings, .findings[0].key] | tostring"),
            "[2,1,\"mailer\"]\n");

  // One byte too many, 1794 + 1. For --check that is a finding, printed to the output with exit
  // code 1; --show cannot do its work and fails with 2 on the error stream.
  test::WriteHostFile(board.ConfigPath(), Stored() + "x");
  const Result longer = Config(std::string("--check ") + kExample);
  EXPECT_EQ(longer.exitCode, 1);
  EXPECT_EQ(longer.out, "error: C:\\QUORVANE\\QUORVANE.CFG is 1795 bytes; a configuration has "
                        "1794\nC:\\QUORVANE\\QUORVANE.CFG: 1 error, 0 warnings\n");
  const Result shown = Config(std::string("--show ") + kExample);
  EXPECT_EQ(shown.exitCode, 2);
  EXPECT_EQ(shown.err, "quorvane-config: C:\\QUORVANE\\QUORVANE.CFG is 1795 bytes; a "
                       "configuration has 1794\n");
  const Result missing = Config("--check none.cfg");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "quorvane-config: configuration file none.cfg not found (" +
                             (board.Root() / "work" / "none.cfg").string() + "): no such file\n");
}

TEST_F(ConfigCommands, WrongCommandLinesAreUsageErrors) {
  // Exit code 64 keeps a wrong command line apart from 1, a refused value or an error found, and
  // 2, a file that cannot be read as a configuration. The message must open the error text, and
  // the usage must be there too.
  const std::pair<std::string, std::string> cases[] = {
      {"--bogus", "unknown option --bogus"},
      {"--set x.cfg", "--set needs key=value and the configuration file"},
      {"--set sysop x.cfg", "--set takes key=value, not sysop"},
      {"--import x.txt", "--import needs the text file"},
      {"--json x.cfg", "--json goes with --show or --check"},
      {"--show --check", "--check does not go with another command"},
  };
  for (const auto& [words, why] : cases) {
    SCOPED_TRACE(words);
    const Result result = Config(words);
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_TRUE(result.err.starts_with("quorvane-config: " + why)) << result.err;
    EXPECT_NE(result.err.find("Usage: quorvane-config"), std::string::npos);
  }
}

}  // namespace
}  // namespace qv::config_editor
