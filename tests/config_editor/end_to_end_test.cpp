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

#include "config/config_record.h"
#include "tests/config_editor/stored_record.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace qv::config_editor {
namespace {

using config::ConfigRecord;
using test::BinDir;
using test::ConfigFileBytes;
using test::HaveTmux;
using test::TmuxSession;

// Waiting for one of these texts tells which of the two screens is up before keys are sent to it.
const char kPromptLabel[] = "FileName for Configuration File";
const char kTitle[] = "Make Configuration File for Quorvane";

// The UTF-8 locale lets the editor show the dots and take the umlaut that the tests type and
// compare as UTF-8.
std::string Editor() { return "env LANG=C.UTF-8 " + BinDir() + "/config_editor/quorvane-config"; }

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no session is started without
    // tmux.
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // Past the file-name prompt, once the form is up.
  void OpenForm(TmuxSession& editor) {
    // A failed ASSERT returns from this helper only, not from the calling test.
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
  }
  // From the form through the second prompt to the end.
  void SaveAs(TmuxSession& editor, const std::string& keys) {
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys(keys);
    // There is an exit code only once the editor has ended, so callers can read the saved file
    // right after this.
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }

  test::TempDir dir;
};

TEST_F(EndToEndTest, CreatesAConfigurationFromNothingThatQuorvaneRuns) {
  {
    // The inner block ends the editor's session before the file is checked and before the next
    // program is started.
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
    // Two Tabs skip a field: here the mailer log path, and after the mailer name the program log,
    // so both stay empty in the expected record.
    editor.Keys("Tab Tab");
    editor.Type("none");
    editor.Keys("Tab Tab");
    editor.Type("no");
    editor.Keys("Tab");
    editor.Type("Y");  // not YES: saved as 0
    editor.Keys("Tab");
    editor.Type("NONE");
    // The last text typed must be on the screen before the other rows are read, since the keys
    // arrive asynchronously.
    ASSERT_TRUE(editor.WaitForText(14, "NONE····"));
    EXPECT_NE(editor.Row(7).find("Bär BBS····"), std::string::npos);
    editor.Keys("F10");
    SaveAs(editor, "Enter");
  }
  ConfigRecord expected;
  expected.SysopName = "John Smith";
  // The ä was typed as two UTF-8 bytes but is stored as the single byte 0x84, its code in the DOS
  // character set.
  expected.BbsName = "B\x84r BBS";
  expected.BbsAddress = "2:250/1";
  expected.MailerName = "NONE";
  expected.UpdateFilesBbs = 0;
  expected.SendReport = 0;
  expected.AreaSpec = "NONE";
  ASSERT_TRUE(dir.Exists("quorvane.cfg"));
  EXPECT_EQ(dir.Read("quorvane.cfg"), ConfigFileBytes(expected));

  // No scanner is named, no counters and no report: the run reads the file
  // and finishes.
  TmuxSession run(dir, "run", "env LANG=C.UTF-8 " + BinDir() + "/quorvane/quorvane quorvane.cfg");
  EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
  EXPECT_TRUE(run.WaitForText(15, "FINISHED"));
  EXPECT_EQ(run.Row(15).find("FINISHED"), 35u);
}

TEST_F(EndToEndTest, EditsAnExistingFileAndEscKeepsTheFieldBeingTyped) {
  const ConfigRecord original = StoredRecord();
  dir.Write("QUORVANE.CFG", ConfigFileBytes(original));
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
    // Proves that the typing had reached the field, so its absence from the saved file is the work
    // of Esc and not of keys that came late.
    ASSERT_TRUE(editor.WaitForText(8, "2:250/199"));
    editor.Keys("Escape");
    SaveAs(editor, "Enter");
  }
  // Only the two fields that were left before Esc change; the node number keeps its old text.
  ConfigRecord expected = original;
  expected.MailerName = "INTERMAIL";
  expected.MailerLogPath = "FD.log";
  EXPECT_EQ(dir.Read("QUORVANE.CFG"), ConfigFileBytes(expected));
}

TEST_F(EndToEndTest, AltEAsksFirstThenErasesEveryField) {
  const ConfigRecord original = StoredRecord();
  dir.Write("quorvane.cfg", ConfigFileBytes(original));
  {
    TmuxSession editor(dir, "editor", Editor());
    OpenForm(editor);
    editor.Keys("M-e");
    ASSERT_TRUE(editor.WaitForText(24, "Erase all entries!  Are you sure? (Y/N)"));
    editor.Keys("n");
    // The usual help line returns after the answer n, which shows that the question is over before
    // the fields are checked.
    ASSERT_TRUE(editor.WaitForText(24, " Enter data and press F10 to save input "));
    EXPECT_NE(editor.Row(6).find("Jane Doe"), std::string::npos);

    // Erasing is started from the second field, yet "new" ends up as the sysop name below: after
    // the erase the cursor stands in the first field.
    editor.Keys("Tab M-e");
    ASSERT_TRUE(editor.WaitForText(24, "Erase all entries!"));
    editor.Keys("y");
    ASSERT_TRUE(editor.WaitForText(6, "Your Name                  ········"));
    editor.Type("new");
    editor.Keys("F10");
    SaveAs(editor, "Enter");
  }
  // Starts from the original and not from an empty record, so bytes that the erase leaves behind
  // the lengths are compared too.
  ConfigRecord expected = original;
  expected.SysopName = "New";
  expected.BbsName = expected.BbsAddress = expected.MailerLogPath = "";
  expected.MailerName = expected.ProgramLogPath = expected.AreaSpec = "";
  expected.UpdateFilesBbs = expected.SendReport = 0;
  EXPECT_EQ(dir.Read("quorvane.cfg"), ConfigFileBytes(expected));
}

TEST_F(EndToEndTest, AFailedSaveAsksAgainAndLosesNothing) {
  {
    TmuxSession editor(dir, "editor", Editor());
    OpenForm(editor);
    editor.Type("Sysop");
    editor.Keys("F10");
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys("Home");
    // Typed at the start of the offered name, this gives missing/Quorvane.Cfg, a path whose
    // directory does not exist.
    editor.Type("missing/");
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(24, "Error 3 (path not found) saving missing/Quorvane.Cfg"));
    EXPECT_NE(editor.Row(12).find("missing/Quorvane.Cfg"), std::string::npos);
    // DC is tmux's name for the Delete key; eight of them remove "missing/" and leave the default
    // name.
    editor.Keys("Home DC DC DC DC DC DC DC DC");
    SaveAs(editor, "Enter");
  }
  // The length byte 5 and the five letters typed before the failed save.
  EXPECT_EQ(dir.Read("quorvane.cfg").substr(0, 6), "\x05Sysop");
}

TEST_F(EndToEndTest, AFileArgumentIsEditedAndSavedWithoutAPrompt) {
  const ConfigRecord original = StoredRecord();
  dir.Write("board.cfg", ConfigFileBytes(original));
  {
    TmuxSession editor(dir, "editor", Editor() + " board.cfg");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
    EXPECT_NE(editor.Row(6).find("Jane Doe····"), std::string::npos);
    editor.Keys("End");
    editor.Type("x");
    editor.Keys("F10");
    // F10 saves and ends the program at once here, so the exit code is awaited directly instead of
    // through SaveAs, which expects a prompt.
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }
  ConfigRecord expected = original;
  expected.SysopName = "Jane Doex";
  EXPECT_EQ(dir.Read("board.cfg"), ConfigFileBytes(expected));
  // The argument replaces the default name for saving as well as for loading.
  EXPECT_FALSE(dir.Exists("quorvane.cfg"));
}

TEST_F(EndToEndTest, AFileArgumentThatCannotBeSavedAsksForAName) {
  {
    TmuxSession editor(dir, "editor", Editor() + " missing/new.cfg");
    // A missing directory counts as a missing file when loading; the error appears only when the
    // form is saved.
    ASSERT_TRUE(editor.WaitForText(2, kTitle));  // nothing to load: empty form
    editor.Type("Sysop");
    editor.Keys("F10");
    ASSERT_TRUE(editor.WaitForText(24, "Error 3 (path not found) saving missing/new.cfg"));
    EXPECT_NE(editor.Row(12).find("missing/new.cfg"), std::string::npos);
    editor.Keys("Home DC DC DC DC DC DC DC DC");
    SaveAs(editor, "Enter");
  }
  EXPECT_EQ(dir.Read("new.cfg").substr(0, 6), "\x05Sysop");
}

TEST_F(EndToEndTest, ATerminalSmallerThan80By25IsRefusedUntouched) {
  dir.Write("quorvane.cfg", "keep");
  // The 25 rows are enough, so the width alone causes the refusal.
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
  // The argument true keeps the escape sequences in the captured text. Rows counts from 0, so
  // index 5 is row 6, the field being edited.
  const std::string row6 = editor.Rows(true)[5];
  EXPECT_NE(row6.find("\x1b[0;7m"), std::string::npos) << row6;  // reverse
  EXPECT_EQ(row6.find("\x1b[41m"), std::string::npos) << row6;   // no red
  editor.Keys("Escape");
  SaveAs(editor, "Enter");
}

}  // namespace
}  // namespace qv::config_editor
