// The real quorvane-config in a real terminal: an 80 x 25 tmux session
// driven with send-keys and read with capture-pane. Then quorvane runs with
// the file it saved.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "report/config_record.h"
#include "tests/support/temp_dir.h"

namespace qv::config_editor {
namespace {

using report::ConfigBytes;
using report::ConfigRecord;

std::string BinDir() {
  const char* dir = std::getenv("QV_BIN_DIR");
  return dir != nullptr ? dir : ".";
}

std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// One tmux server of its own (its own socket), running one program in the
// test's directory; the server is killed when the session object goes.
class TmuxSession {
 public:
  // `command` runs in `dir`; its exit code goes to the file `name`.rc and
  // its standard error to `name`.err. The pane stays after it ends.
  TmuxSession(const test::TempDir& dir, const std::string& name, const std::string& command,
              int width = 80, int height = 25)
      : dir_(dir), name_(name),
        tmux_("tmux -L qv-" + dir.path().filename().string() + "-" + name + " -f /dev/null") {
    const std::string script = "cd " + dir.path().string() + " && " + command + " 2>" + name +
                               ".err; echo $? >" + name + ".rc; exec sleep 600";
    std::system((tmux_ + " new-session -d -s qv -x " + std::to_string(width) + " -y " +
                 std::to_string(height) + " '" + script + "'")
                    .c_str());
  }
  ~TmuxSession() { std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str()); }

  // Keys in tmux's names (Enter, Tab, Escape, M-e, F10, ...).
  void Keys(const std::string& keys) {
    std::system((tmux_ + " send-keys -t qv " + keys).c_str());
  }
  // Text typed as it stands (UTF-8).
  void Type(const std::string& text) {
    std::system((tmux_ + " send-keys -t qv -l '" + text + "'").c_str());
  }

  // The screen's rows as UTF-8 text; with escapes, with the colour codes.
  std::vector<std::string> Rows(bool escapes = false) {
    const std::string text =
        Output(tmux_ + " capture-pane -p " + (escapes ? "-e " : "") + "-t qv");
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      rows.push_back(text.substr(start, end - start));
    rows.resize(25);
    return rows;
  }
  std::string Row(int row) { return Rows()[static_cast<size_t>(row - 1)]; }

  // Waits (up to a generous limit) until the screen shows what is asked.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& shown) {
    for (int i = 0; i < 500; ++i) {
      if (shown(Rows())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForText(int row, const std::string& text) {
    return WaitFor([&](const std::vector<std::string>& rows) {
      return rows[static_cast<size_t>(row - 1)].find(text) != std::string::npos;
    });
  }
  // The program's exit code, once it has ended; -1 if it never does.
  int ExitCode() {
    for (int i = 0; i < 500; ++i) {
      if (dir_.Exists(name_ + ".rc")) {
        const std::string rc = dir_.Read(name_ + ".rc");
        if (!rc.empty() && rc.back() == '\n') return std::atoi(rc.c_str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Errors() { return dir_.Read(name_ + ".err"); }

 private:
  const test::TempDir& dir_;
  std::string name_;
  std::string tmux_;
};

const char kPromptLabel[] = "FileName for Configuration File";
const char kTitle[] = "Make Configuration File for Quorvane";

std::string Editor() { return "env LANG=C.UTF-8 " + BinDir() + "/config_editor/quorvane-config"; }

std::string Bytes(const ConfigBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A record as a file holds it, with bytes behind the texts' lengths that
// an edit must keep.
ConfigRecord StoredRecord() {
  ConfigRecord record;
  for (size_t i = 0; i < record.image.size(); ++i) record.image[i] = static_cast<uint8_t>(i * 13);
  record.SysopName = "Jane Doe";
  record.BbsName = "Night Owl";
  record.BbsAddress = "2:250/1";
  record.MailerLogPath = "FD.LOG";
  record.MailerName = "FRONTDOOR";
  record.ProgramLogPath = "QV.LOG";
  record.UpdateFilesBbs = 1;
  record.SendReport = 1;
  record.AreaSpec = "FMAIL";
  return report::DecodeConfig(report::EncodeConfig(record));
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // Past the file-name prompt, once the form is up.
  void OpenForm(TmuxSession& editor) {
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
  }
  // From the form through the second prompt to the end.
  void SaveAs(TmuxSession& editor, const std::string& keys) {
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys(keys);
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }

  test::TempDir dir;
};

TEST_F(EndToEndTest, CreatesAConfigurationFromNothingThatQuorvaneRuns) {
  {
    TmuxSession editor(dir, "editor", Editor());
    OpenForm(editor);
    EXPECT_NE(editor.Row(6).find("Your Name                  ········"), std::string::npos);
    EXPECT_NE(editor.Row(24).find(" Enter data and press F10 to save input "), std::string::npos);
    EXPECT_NE(editor.Row(22).find("If No message is desired write NONE"), std::string::npos);

    editor.Type("jOHN smith");
    editor.Keys("Tab");
    editor.Type("Bär BBS");
    editor.Keys("Tab");
    editor.Type("2:250/1   ");
    editor.Keys("Tab Tab");
    editor.Type("none");
    editor.Keys("Tab Tab");
    editor.Type("no");
    editor.Keys("Tab");
    editor.Type("Y");  // not YES: saved as 0
    editor.Keys("Tab");
    editor.Type("NONE");
    ASSERT_TRUE(editor.WaitForText(14, "NONE····"));
    EXPECT_NE(editor.Row(7).find("Bär BBS····"), std::string::npos);
    editor.Keys("F10");
    SaveAs(editor, "Enter");
  }
  ConfigRecord expected;
  expected.SysopName = "John Smith";
  expected.BbsName = "B\x84r BBS";
  expected.BbsAddress = "2:250/1";
  expected.MailerName = "NONE";
  expected.UpdateFilesBbs = 0;
  expected.SendReport = 0;
  expected.AreaSpec = "NONE";
  ASSERT_TRUE(dir.Exists("quorvane.cfg"));
  EXPECT_EQ(dir.Read("quorvane.cfg"), Bytes(report::EncodeConfig(expected)));

  // No scanner is named, no counters and no report: the run reads the file
  // and finishes.
  TmuxSession run(dir, "run", "env LANG=C.UTF-8 " + BinDir() + "/report/quorvane quorvane.cfg");
  EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
  EXPECT_TRUE(run.WaitForText(15, "FINISHED"));
  EXPECT_EQ(run.Row(15).find("FINISHED"), 35u);
}

TEST_F(EndToEndTest, EditsAnExistingFileAndEscKeepsTheFieldBeingTyped) {
  const ConfigRecord original = StoredRecord();
  dir.Write("QUORVANE.CFG", Bytes(report::EncodeConfig(original)));
  {
    TmuxSession editor(dir, "editor", Editor());
    OpenForm(editor);
    EXPECT_NE(editor.Row(6).find("Jane Doe····"), std::string::npos);
    EXPECT_NE(editor.Row(12).find("YES"), std::string::npos);
    EXPECT_NE(editor.Row(13).find("YES"), std::string::npos);

    // Field 5 is cleared and typed anew; up on field 4 (stored when left)
    // and on to field 3, where the typing is dropped by Esc.
    editor.Keys("Down Down Down Down M-d");
    editor.Type("intermail");
    editor.Keys("Up BSpace BSpace BSpace");
    editor.Type("log");
    editor.Keys("Up End");
    editor.Type("99");
    ASSERT_TRUE(editor.WaitForText(8, "2:250/199"));
    editor.Keys("Escape");
    SaveAs(editor, "Enter");
  }
  ConfigRecord expected = original;
  expected.MailerName = "INTERMAIL";
  expected.MailerLogPath = "FD.log";
  EXPECT_EQ(dir.Read("QUORVANE.CFG"), Bytes(report::EncodeConfig(expected)));
}

TEST_F(EndToEndTest, AltEAsksFirstThenErasesEveryField) {
  const ConfigRecord original = StoredRecord();
  dir.Write("quorvane.cfg", Bytes(report::EncodeConfig(original)));
  {
    TmuxSession editor(dir, "editor", Editor());
    OpenForm(editor);
    editor.Keys("M-e");
    ASSERT_TRUE(editor.WaitForText(24, "Erase all entries!  Are you sure? (Y/N)"));
    editor.Keys("n");
    ASSERT_TRUE(editor.WaitForText(24, " Enter data and press F10 to save input "));
    EXPECT_NE(editor.Row(6).find("Jane Doe"), std::string::npos);

    editor.Keys("Tab M-e");
    ASSERT_TRUE(editor.WaitForText(24, "Erase all entries!"));
    editor.Keys("y");
    ASSERT_TRUE(editor.WaitForText(6, "Your Name                  ········"));
    editor.Type("new");
    editor.Keys("F10");
    SaveAs(editor, "Enter");
  }
  ConfigRecord expected = original;
  expected.SysopName = "New";
  expected.BbsName = expected.BbsAddress = expected.MailerLogPath = "";
  expected.MailerName = expected.ProgramLogPath = expected.AreaSpec = "";
  expected.UpdateFilesBbs = expected.SendReport = 0;
  EXPECT_EQ(dir.Read("quorvane.cfg"), Bytes(report::EncodeConfig(expected)));
}

TEST_F(EndToEndTest, AFailedSaveAsksAgainAndLosesNothing) {
  {
    TmuxSession editor(dir, "editor", Editor());
    OpenForm(editor);
    editor.Type("Sysop");
    editor.Keys("F10");
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys("Home");
    editor.Type("missing/");
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(24, "Error 3 (path not found) saving missing/Quorvane.Cfg"));
    EXPECT_NE(editor.Row(12).find("missing/Quorvane.Cfg"), std::string::npos);
    editor.Keys("Home DC DC DC DC DC DC DC DC");
    SaveAs(editor, "Enter");
  }
  EXPECT_EQ(dir.Read("quorvane.cfg").substr(0, 6), "\x05Sysop");
}

TEST_F(EndToEndTest, ATerminalSmallerThan80By25IsRefusedUntouched) {
  dir.Write("quorvane.cfg", "keep");
  TmuxSession editor(dir, "editor", Editor(), 40, 25);
  EXPECT_EQ(editor.ExitCode(), 1);
  EXPECT_NE(editor.Errors().find("needs a terminal of at least 80 columns and 25 rows; this "
                                 "one has 40 columns and 25 rows"),
            std::string::npos)
      << editor.Errors();
  EXPECT_EQ(dir.Read("quorvane.cfg"), "keep");
}

TEST_F(EndToEndTest, WithoutColoursTheActiveFieldIsReverseVideo) {
  TmuxSession editor(dir, "editor", "env NO_COLOR=1 " + Editor());
  OpenForm(editor);
  const std::string row6 = editor.Rows(true)[5];
  EXPECT_NE(row6.find("\x1b[0;7m"), std::string::npos) << row6;  // reverse
  EXPECT_EQ(row6.find("\x1b[41m"), std::string::npos) << row6;   // no red
  editor.Keys("Escape");
  SaveAs(editor, "Enter");
}

}  // namespace
}  // namespace qv::config_editor
