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

// These two texts tell which screen is up: the label stands on row 12 of the prompt, the title on
// row 2 of the form.
const char kPromptLabel[] = "FileName for Configuration File";
const char kTitle[] = "Make Configuration File for Quorvane";

// The rows above the question, trimmed and joined as one text.
std::string Message(TmuxSession& editor) {
  // A long message wraps over these rows, so a phrase may be cut at a row's end; joining the rows
  // with one blank makes it findable. An empty row is skipped and adds no blank of its own.
  std::string text;
  for (int row = 21; row <= 23; ++row) {
    const std::string line = editor.Row(row);
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (!text.empty()) text += ' ';
    text += line.substr(first, line.find_last_not_of(' ') + 1 - first);
  }
  return text;
}

// A UTF-8 locale, so that the dots, frames and accented letters of code page 437 can be drawn and
// Bär can be typed.
std::string Editor() { return "env LANG=C.UTF-8 " + BinDir() + "/config_editor/quorvane-config"; }

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // Past the file-name prompt, once the form is up.
  void OpenForm(TmuxSession& editor) {
    // The session runs at its own pace, so a helper waits for a screen before it sends keys to it.
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
  }
  // An empty node address is the check's first error; N saves it all the
  // same.
  void KeepDespiteTheCheck(TmuxSession& editor) {
    // Use this only where the address is empty: another error brings another message, and without
    // an error the editor does not ask.
    ASSERT_TRUE(editor.WaitForText(24, "Edit again? (Y/N)"));
    EXPECT_NE(editor.Row(22).find("error: address \"\" is no zone:net/node"), std::string::npos)
        << editor.Row(22);
    editor.Keys("n");
  }
  // From the form through the second prompt to the end.
  void SaveAs(TmuxSession& editor, const std::string& keys) {
    // keys are tmux key names, not text. The exit code is checked here, so the saved file can be
    // read once this returns.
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
    // An empty record shows NO in both flags, so Alt-D clears the field before the typing.
    editor.Keys("Tab Tab M-d");
    editor.Type("no");
    editor.Keys("Tab M-d");
    editor.Type("n");  // N is NO
    editor.Keys("Tab");
    editor.Type("NONE");
    ASSERT_TRUE(editor.WaitForText(14, "NONE····"));
    EXPECT_NE(editor.Row(7).find("Bär BBS····"), std::string::npos);
    // No question follows: the address is complete, and with the report off the area NONE is
    // allowed.
    editor.Keys("F10");
    SaveAs(editor, "Enter");
  }
  ConfigRecord expected;
  expected.SysopName = "John Smith";
  // The ä was typed as UTF-8 and is stored as the one code page 437 byte 0x84.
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
    // Three Backspaces take LOG off the path and log replaces it. Paths keep the case typed, so
    // FD.log is expected, while intermail becomes INTERMAIL.
    editor.Keys("Up BSpace BSpace BSpace");
    editor.Type("log");
    editor.Keys("Up End");
    editor.Type("99");
    // The old 2:250/1 with 99 behind it. Waiting for the text proves that the typing arrived, so
    // its absence from the file is the work of Esc.
    ASSERT_TRUE(editor.WaitForText(8, "2:250/199"));
    // Alt with a key reaches a terminal program as Escape and that key, so nothing may be sent
    // right behind this Escape; SaveAs waits for the prompt first.
    editor.Keys("Escape");
    SaveAs(editor, "Enter");
  }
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
    ASSERT_TRUE(editor.WaitForText(24, " Enter data and press F10 to save input "));
    EXPECT_NE(editor.Row(6).find("Jane Doe"), std::string::npos);

    // Asked from the second field this time; the text typed afterwards turns up in the first, so
    // erasing has also brought the cursor back to the top.
    editor.Keys("Tab M-e");
    ASSERT_TRUE(editor.WaitForText(24, "Erase all entries!"));
    editor.Keys("y");
    ASSERT_TRUE(editor.WaitForText(6, "Your Name                  ········"));
    editor.Type("new");
    editor.Keys("F10");
    KeepDespiteTheCheck(editor);
    SaveAs(editor, "Enter");
  }
  // Built from the original and not from an empty record: the store leaves the bytes behind a
  // shorter text as they were, and the comparison takes in the whole file.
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
    KeepDespiteTheCheck(editor);
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    // Home makes the typing edit the name offered; typed at once, it would replace it. The name
    // becomes missing/Quorvane.Cfg.
    editor.Keys("Home");
    editor.Type("missing/");
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(24, "Error 3 (path not found) saving missing/Quorvane.Cfg"));
    EXPECT_NE(editor.Row(12).find("missing/Quorvane.Cfg"), std::string::npos);
    // DC is tmux's name for Delete; eight of them remove missing/ again.
    editor.Keys("Home DC DC DC DC DC DC DC DC");
    SaveAs(editor, "Enter");
  }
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
    // The program ends on F10 without SaveAs: the file argument stands in for both prompts.
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }
  ConfigRecord expected = original;
  expected.SysopName = "Jane Doex";
  EXPECT_EQ(dir.Read("board.cfg"), ConfigFileBytes(expected));
  EXPECT_FALSE(dir.Exists("quorvane.cfg"));
}

TEST_F(EndToEndTest, AFileArgumentThatCannotBeSavedAsksForAName) {
  {
    TmuxSession editor(dir, "editor", Editor() + " missing/new.cfg");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));  // nothing to load: empty form
    editor.Type("Sysop");
    editor.Keys("F10");
    KeepDespiteTheCheck(editor);
    // The prompt appears only now that the save to the named file has failed, and offers that name
    // for correction.
    ASSERT_TRUE(editor.WaitForText(24, "Error 3 (path not found) saving missing/new.cfg"));
    EXPECT_NE(editor.Row(12).find("missing/new.cfg"), std::string::npos);
    editor.Keys("Home DC DC DC DC DC DC DC DC");
    SaveAs(editor, "Enter");
  }
  EXPECT_EQ(dir.Read("new.cfg").substr(0, 6), "\x05Sysop");
}

TEST_F(EndToEndTest, ATerminalSmallerThan80By25IsRefusedUntouched) {
  dir.Write("quorvane.cfg", "keep");
  // 40 columns are half of what the form needs. The exit code is awaited at once, as no screen
  // comes up to wait for.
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
  // Rows(true) keeps the escape sequences and counts from 0, so [5] is row 6. There 0;7 resets and
  // turns on reverse video, while 41 would be the red background the active field has in colour.
  const std::string row6 = editor.Rows(true)[5];
  EXPECT_NE(row6.find("\x1b[0;7m"), std::string::npos) << row6;  // reverse
  EXPECT_EQ(row6.find("\x1b[41m"), std::string::npos) << row6;   // no red
  editor.Keys("Escape");
  KeepDespiteTheCheck(editor);
  SaveAs(editor, "Enter");
}

// A flag field takes YES, NO, Y or N in any case; other text rings the
// bell and the cursor stays in the field.
TEST_F(EndToEndTest, AFlagFieldRefusesAnythingButYesOrNoWithTheBell) {
  const ConfigRecord original = StoredRecord();
  dir.Write("board.cfg", ConfigFileBytes(original));
  {
    TmuxSession editor(dir, "editor", Editor() + " board.cfg");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
    editor.Keys("Down Down Down Down Down Down M-d");
    editor.Type("ok");
    ASSERT_TRUE(editor.WaitForText(12, "Update FILES.BBS           ok"));
    // The bell is silent up to here, so a ring found after Tab belongs to the refusal and not to
    // the typing of ok.
    EXPECT_FALSE(editor.BellRang());
    editor.Keys("Tab");
    // The sign shows where the cursor is: had Tab moved on, it would stand in the next field.
    editor.Type("!");  // still in the field
    ASSERT_TRUE(editor.WaitForText(12, "Update FILES.BBS           ok!"));
    EXPECT_TRUE(editor.BellRang());
    editor.Keys("M-d");
    editor.Type("y");
    editor.Keys("Tab M-d");
    editor.Type("No");
    ASSERT_TRUE(editor.WaitForText(13, "Send Report as Message     No"));
    editor.Keys("F10");
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }
  ConfigRecord expected = original;
  expected.UpdateFilesBbs = 1;
  expected.SendReport = 0;
  EXPECT_EQ(dir.Read("board.cfg"), ConfigFileBytes(expected));
}

// The end of the form shows the first error of the address, the mailer and
// the area, in the order of the fields; Y edits that field again, N saves.
// A mailer the run does not know is a warning and stops nothing.
TEST_F(EndToEndTest, TheFormsFirstErrorIsShownAndItsFieldEditedAgain) {
  const ConfigRecord original = StoredRecord();
  dir.Write("board.cfg", ConfigFileBytes(original));
  {
    TmuxSession editor(dir, "editor", Editor() + " board.cfg");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
    editor.Keys("Down Down M-d");
    editor.Type("2:250");
    // binkd is entered along with the incomplete address to show that a warning does not take the
    // place of the error.
    editor.Keys("Down Down M-d");
    editor.Type("binkd");
    editor.Keys("F10");
    ASSERT_TRUE(editor.WaitForText(24, "Edit again? (Y/N)"));
    EXPECT_NE(editor.Row(22).find("error: address \"2:250\" is no zone:net/node"),
              std::string::npos);
    // Alt-D works on the address without any move to it, so Y must have put the cursor back in
    // field 3.
    editor.Keys("y M-d");
    editor.Type("2:250/7");
    ASSERT_TRUE(editor.WaitForText(8, "BBS Node No.               2:250/7"));
    // Six fields down from the address, 3 + 6 = 9, is the area.
    editor.Keys("Down Down Down Down Down Down M-d");
    editor.Type("NONE");  // while Send Report as Message is YES
    editor.Keys("F10");
    ASSERT_TRUE(editor.WaitForText(24, "Edit again? (Y/N)"));
    EXPECT_NE(Message(editor).find("set send-report to no to post nothing"), std::string::npos)
        << Message(editor);
    editor.Keys("n");
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }
  ConfigRecord expected = original;
  expected.BbsAddress = "2:250/7";
  expected.MailerName = "BINKD";
  expected.AreaSpec = "NONE";
  EXPECT_EQ(dir.Read("board.cfg"), ConfigFileBytes(expected));
}

// The name typed replaces the one offered; the save offers the file loaded,
// Alt-D clears it. Esc after Alt-D puts the field's text back.
TEST_F(EndToEndTest, TheSavePromptOffersTheFileLoadedAndTypingReplacesTheName) {
  const std::string original = ConfigFileBytes(StoredRecord());
  dir.Write("board.cfg", original);
  {
    TmuxSession editor(dir, "editor", Editor());
    ASSERT_TRUE(editor.WaitForText(12, "Quorvane.Cfg"));
    editor.Type("board.cfg");
    ASSERT_TRUE(editor.WaitForText(12, "board.cfg"));
    EXPECT_EQ(editor.Row(12).find("Quorvane.Cfg"), std::string::npos) << editor.Row(12);
    editor.Keys("Enter");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
    editor.Keys("Down Down M-d");
    ASSERT_TRUE(editor.WaitForText(8, "BBS Node No.               ········"));
    editor.Keys("Escape");
    ASSERT_TRUE(editor.WaitForText(12, kPromptLabel));
    EXPECT_NE(editor.Row(12).find("board.cfg"), std::string::npos) << editor.Row(12);
    editor.Keys("M-d");
    // An emptied input has no new text to wait for, so the wait is for the old name to disappear.
    // rows counts from 0: rows[11] is row 12.
    ASSERT_TRUE(editor.WaitFor([](const std::vector<std::string>& rows) {
      return rows[11].find("board.cfg") == std::string::npos;
    }));
    editor.Type("copy.cfg");
    SaveAs(editor, "Enter");
  }
  // Equality shows that the address cleared by Alt-D came back with Esc; the next line shows that
  // the new name sent the save elsewhere.
  EXPECT_EQ(dir.Read("copy.cfg"), original);
  EXPECT_EQ(dir.Read("board.cfg"), original);
}

TEST_F(EndToEndTest, AltXLeavesWithoutSavingAfterAY) {
  const std::string original = ConfigFileBytes(StoredRecord());
  dir.Write("board.cfg", original);
  {
    TmuxSession editor(dir, "editor", Editor() + " board.cfg");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
    EXPECT_NE(editor.Row(24).find(" Alt-X: no save "), std::string::npos);
    editor.Type("x");
    editor.Keys("M-x");
    ASSERT_TRUE(editor.WaitForText(24, "Leave without saving? (Y/N)"));
    editor.Keys("n");
    ASSERT_TRUE(editor.WaitForText(24, " Enter data and press F10 to save input "));
    // After n the form still has the x and the cursor behind it, so this y is text and makes xy.
    // At the next question the same letter is the answer.
    editor.Type("y");
    ASSERT_TRUE(editor.WaitForText(6, "Jane Doexy"));
    editor.Keys("M-x y");
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }
  EXPECT_EQ(dir.Read("board.cfg"), original);
}

// A file that is no configuration is named; the form starts from an empty
// record and the file stays as it was until a save replaces it.
TEST_F(EndToEndTest, AFileThatIsNoConfigurationIsNamedAndOfferedAnEmptyRecord) {
  std::string badFlag = ConfigFileBytes(StoredRecord());
  // Behind six texts of 256 bytes the flags stand at 1536 and 1537; the second is send-report. The
  // size stays right, so the value alone makes the file unfit.
  badFlag[1537] = 7;
  const std::pair<std::string, std::string> cases[] = {
      {std::string(1793, '\0'), "QUORVANE.CFG is 1793 bytes; a configuration has 1794"},
      {badFlag, "send-report is 7 (a flag is 0 or 1)"},
  };
  for (const auto& [bytes, said] : cases) {
    SCOPED_TRACE(said);
    dir.Write("QUORVANE.CFG", bytes);
    TmuxSession editor(dir, "editor", Editor() + " QUORVANE.CFG");
    ASSERT_TRUE(editor.WaitForText(24, "Start from an empty record? (Y/N)"));
    EXPECT_NE(Message(editor).find(said), std::string::npos) << Message(editor);
    editor.Keys("y");
    ASSERT_TRUE(editor.WaitForText(6, "Your Name                  ········"));
    // Leaving without a save keeps the bytes for the comparison below; the file from the last
    // pass, with the bad flag, also serves the session after the loop.
    editor.Keys("M-x y");
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
    EXPECT_EQ(dir.Read("QUORVANE.CFG"), bytes);
  }
  {
    TmuxSession editor(dir, "saved", Editor() + " QUORVANE.CFG");
    ASSERT_TRUE(editor.WaitForText(24, "Start from an empty record? (Y/N)"));
    editor.Keys("y");
    ASSERT_TRUE(editor.WaitForText(2, kTitle));
    editor.Type("Sysop");
    editor.Keys("F10");
    KeepDespiteTheCheck(editor);
    EXPECT_EQ(editor.ExitCode(), 0) << editor.Errors();
  }
  // Built from an empty record: nothing of the refused file's contents may come through the save.
  ConfigRecord expected;
  expected.SysopName = "Sysop";
  EXPECT_EQ(dir.Read("QUORVANE.CFG"), ConfigFileBytes(expected));
}

}  // namespace
}  // namespace qv::config_editor
