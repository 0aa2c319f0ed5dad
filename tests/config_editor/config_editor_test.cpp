/*
 * Drives the full-screen editor with scripted keys and checks the screen it draws in memory and
 * the files it leaves. A run goes from the file-name prompt to the form, then to a question if the
 * check finds an error, and to a second prompt for the save; the script needs a key for each stop.
 * A hook called at each key read captures the screen as it stood just then, so tests find a screen
 * by counting keys. Other tests call the steps on their own: the name's case, the form's texts
 * stored in a record, the save under injected faults, and the prompt.
 */
#include "config_editor/config_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config_editor/editor_screen.h"
#include "config_editor/name_prompt.h"
#include "tests/config_editor/scripted_keys.h"
#include "tests/config_editor/stored_record.h"
#include "tests/support/config_file.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::config_editor {
namespace {

namespace fs = std::filesystem;
using config::ConfigBytes;
using config::ConfigRecord;
using test::ConfigFileBytes;

// The texts a record holds at its fields' offsets, checked byte by byte.
std::string Text(const std::string& file, size_t offset) {
  // A length byte precedes the text. The cast keeps a length above 127 from turning negative where
  // char is signed; with \x03Bob at the offset the result is Bob.
  const size_t length = static_cast<uint8_t>(file.at(offset));
  return file.substr(offset + 1, length);
}

// A set, so a comparison does not hang on the order in which the directory is read; a temporary
// file left behind shows as an extra name.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class EditorTest : public ::testing::Test {
 protected:
  // The console draws into the fixture's screen and has no display behind it, so tests read the
  // cells from memory. screen is declared before console because the console is built from it.
  EditorTest() : console(screen, nullptr) {}

  int Run(platform::Env& env) { return RunConfigEditor(env, console, keys, bell); }
  int Run() { return Run(platform::DefaultEnv()); }
  // Keys that empty the file-name prompt (it starts with "Quorvane.Cfg").
  void ClearPrompt() {
    keys.Add(key::kEnd);
    for (int i = 0; i < 12; ++i) keys.Add(key::kBackspace);
  }

  test::TempDir dir;
  console::Screen screen;
  console::Console console;
  ScriptedKeys keys;
  CountingBell bell;
};

TEST(NameCaseTest, RaisesTheFirstLetterOfEachWord) {
  // A word starts at the beginning and after a blank; its first letter a-z is raised and the
  // others lowered. A digit does not count as that letter, so 3com gives 3Com, while the hyphen in
  // x-ray starts no new word. The split literal keeps BC from being read as more hex digits of
  // \x8E.
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"o'neil mcdonald", "O'neil Mcdonald"},
      {"3com", "3Com"},
      {"  two  blanks ", "  Two  Blanks "},
      {"x-ray", "X-ray"},
      {"\x8E" "BC", "\x8E" "Bc"},  // Ä is no letter a-z: the word starts at B
      {"", ""},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(NameCase(typed), stored) << typed;
}

TEST(FormTextsTest, StoredAsAValidFileHoldsThem) {
  ConfigRecord record;
  // The fill marks the bytes no text reaches. Offset 1000 lies 232 bytes into the fourth text,
  // which starts at 768, far behind its 12 characters, so 0xAA must still be there after the
  // store.
  record.image.fill(0xAA);
  // The nine texts come in the order of the form. Blanks at the end go, those in front stay; the
  // sysop gets name case, the mailer capitals, and the paths are left as typed.
  StoreFormTexts({"jane DOE  ", " My BBS ", "2:250/1 ", "c:\\fd\\fd.log ", "intermail ",
                  "qv.log  ", "yEs ", "Y", "  FC:\\FD\\MAIL  "},
                 &record);
  EXPECT_EQ(record.SysopName, "Jane Doe");
  EXPECT_EQ(record.BbsName, " My BBS");
  EXPECT_EQ(record.BbsAddress, "2:250/1");
  EXPECT_EQ(record.MailerLogPath, "c:\\fd\\fd.log");
  EXPECT_EQ(record.MailerName, "INTERMAIL");
  EXPECT_EQ(record.ProgramLogPath, "qv.log");
  EXPECT_EQ(record.UpdateFilesBbs, 1);
  EXPECT_EQ(record.SendReport, 1);  // Y is YES
  EXPECT_EQ(record.AreaSpec, "  FC:\\FD\\MAIL");
  EXPECT_EQ(record.image[1000], 0xAA);  // the rest stays

  const FormTexts shown = FormTextsOf(record);
  EXPECT_EQ(shown[6], "YES");
  EXPECT_EQ(shown[7], "YES");
  EXPECT_EQ(shown[0], "Jane Doe");

  // Both flags are still 1 from the store above, so the first pass shows them being cleared. An
  // empty text counts as no, too.
  for (const char* no : {"n", "No ", "NO", ""}) {
    StoreFormTexts({"", "", "", "", "", "", no, no, ""}, &record);
    EXPECT_EQ(record.UpdateFilesBbs, 0) << no;
    EXPECT_EQ(record.SendReport, 0) << no;
    EXPECT_EQ(FormTextsOf(record)[7], "NO");
  }
}

TEST_F(EditorTest, CreatesAFileFromNothing) {
  keys.Add(key::kEnter);  // Quorvane.Cfg is not there
  keys.Type("JOHN SMITH");
  keys.Add(key::kF10);
  keys.Type("n");  // saved without an address all the same
  keys.Add(key::kEnter);
  EXPECT_EQ(Run(), 0);
  // The new file gets its name in lower case although the prompt shows capitals; an existing file
  // keeps its own, as the test with QUORVANE.CFG shows.
  const std::string file = dir.Read("quorvane.cfg");
  ASSERT_EQ(file.size(), config::kConfigRecordSize);
  std::string expected(config::kConfigRecordSize, '\0');
  expected.replace(0, 11, "\x0A" "John Smith");
  EXPECT_EQ(file, expected);
}

TEST_F(EditorTest, DrawsTheShadedPromptAndTheFormScreen) {
  std::vector<console::Screen> seen;
  // The hook runs before its key takes effect, so the four keys give four screens: the prompt, the
  // form, the question about the empty address and the second prompt.
  keys.onRead = [&] { seen.push_back(screen); };
  keys.Add({key::kEnter, key::kF10, Plain('n'), key::kEnter});
  Run();
  ASSERT_EQ(seen.size(), 4u);

  const console::Screen& prompt = seen[0];
  EXPECT_EQ(prompt.At(1, 1).ch, 177);
  EXPECT_EQ(prompt.At(1, 1).attr, 15);
  EXPECT_EQ(prompt.At(80, 25).ch, 177);
  EXPECT_EQ(prompt.RowText(12).substr(11, 31), "FileName for Configuration File");
  // RowText counts from 0 and At from 1, so position 43 is column 44, where the input begins. It
  // is 27 columns wide, 44 to 70; the cursor stands at 44 + 12 = 56, behind the 12 characters.
  EXPECT_EQ(prompt.RowText(12).substr(43, 27), "Quorvane.Cfg               ");
  EXPECT_EQ(prompt.At(44, 12).attr, 4 * 16 + 15);
  EXPECT_EQ(prompt.RowText(12).substr(70), std::string(10, '\xB1'));
  EXPECT_EQ(prompt.cursor.column, 56);  // behind the name

  const console::Screen& form = seen[1];
  EXPECT_EQ(form.RowText(1), "\xC9" + std::string(77, '\xCD') + "\xBB ");
  EXPECT_EQ(form.RowText(2).substr(21, 36), "Make Configuration File for Quorvane");
  EXPECT_EQ(form.At(22, 2).attr, 14);
  EXPECT_EQ(form.RowText(4), " \xC9" + std::string(75, '\xCD') + "\xBB  ");
  struct Cell {
    int column, row;
    std::string text;
    uint8_t attr;
  };
  // 0xFA is the raised dot that marks the unused width of a field. The mailer's nine dots and the
  // flag's three, each run followed by a blank, pin down how wide those fields are.
  const std::string dots40(40, '\xFA');
  const Cell cells[] = {
      {7, 6, "Your Name", 0x1B},
      {7, 7, "BBS Name", 0x1B},
      {7, 8, "BBS Node No.", 0x1B},
      {7, 9, "Name of Mailer Log File", 0x1B},
      {7, 10, "Name of Mailer", 0x1B},
      {7, 11, "Quorvane Log", 0x1B},
      {7, 12, "Update FILES.BBS", 0x1B},
      {7, 13, "Send Report as Message", 0x1B},
      {7, 14, "NetMail or Echo path", 0x1B},
      {34, 6, dots40, 0x4F},  // the field being edited
      {34, 7, dots40, 0x3F},
      {34, 10, std::string(9, '\xFA') + " ", 0x3F},
      {34, 12, std::string(3, '\xFA') + " ", 0x3F},
      {12, 15, "FIDO Message - F<Full Path>  ie  FC:\\FD\\MAIL", 0x1B},
      {12, 16, "HUDSON Message - H<Board # - 3 digits><Full Path>", 0x1B},
      {12, 17, "                             ie H<001>C:\\MSG", 0x1B},
      {12, 18, "SQUISH - S<Full Path>\\<first part of SQL file name> ", 0x1B},
      {17, 19, "                          ie SC:\\MSG\\Private\\Private", 0x1B},
      {12, 20, "EZYCOMM - E<Area # - 4 digits>  ie E0001C:\\MSG\\MAIL", 0x1B},
      {12, 21, "JAM - J<FullPath><Msg are filename> ie JC:\\MSG\\PRIV_MSG", 0x1B},
      {12, 22, "If No message is desired write NONE", 0x1B},
      {19, 24, " Enter data and press F10 to save input ", 0x1B},
      {60, 24, " Alt-X: no save ", 0x1B},
      {2, 24, "\xC8\xCD", 0x1E},
      {77, 24, "\xCD\xBC", 0x1E},
      {2, 23, "\xBA   ", 0x1E},  // the frame's side and its blank inside
      {78, 5, "\xBA", 0x1E},
      {1, 3, "\xC8\xCD", 0x0E},  // the title frame
      {79, 3, "\xBC", 0x0E},
      {79, 2, "\xBA", 0x0E},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.text);
    EXPECT_EQ(form.RowText(cell.row).substr(static_cast<size_t>(cell.column - 1), cell.text.size()),
              cell.text);
    EXPECT_EQ(form.At(cell.column, cell.row).attr, cell.attr);
  }
  EXPECT_EQ(form.cursor.column, 34);
  EXPECT_EQ(form.cursor.row, 6);
}

TEST_F(EditorTest, AMonochromeDisplayGetsTheMonochromeRoles) {
  // Answers no when asked for colours and draws nothing; that answer makes the editor pick its
  // other set of attributes, which the test reads from the screen in memory.
  struct MonoDisplay : console::Display {
    void Refresh(const console::Screen&, bool) override {}
    bool HasColours() const override { return false; }
  } mono;
  console::Console monoConsole(screen, &mono);
  std::vector<console::Screen> seen;
  keys.onRead = [&] { seen.push_back(screen); };
  keys.Add({key::kEnter, key::kF10, Plain('n'), key::kEnter});
  RunConfigEditor(platform::DefaultEnv(), monoConsole, keys, bell);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].At(7, 6).attr, 0x07);   // label 7 on 0
  EXPECT_EQ(seen[1].At(34, 6).attr, 0x70);  // active 0 on 7
  EXPECT_EQ(seen[1].At(34, 7).attr, 0x0F);  // inactive 15 on 0
  EXPECT_EQ(seen[1].At(1, 1).attr, 0x0F);   // title 15 on 0
}

TEST_F(EditorTest, AnUntouchedFileIsWrittenBackByteForByte) {
  const ConfigBytes original = config::EncodeConfig(StoredRecord());
  dir.Write("QUORVANE.CFG", ConfigFileBytes(original));
  std::vector<std::string> rows;
  // Positions 33 to 35 of rows 12 and 13 are the two flag fields. Read 0 is the prompt, so read 1
  // shows the form just loaded.
  keys.onRead = [&] {
    rows.push_back(screen.RowText(12).substr(33, 3) + screen.RowText(13).substr(33, 3));
  };
  // Esc ends the form as F10 does, and Enter takes the name offered. No question comes between, as
  // the stored record passes the check.
  keys.Add({key::kEnter, key::kEsc, key::kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(rows.at(1), "YESYES");
  EXPECT_EQ(dir.Read("QUORVANE.CFG"), ConfigFileBytes(original));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"QUORVANE.CFG"}));
}

TEST_F(EditorTest, EscInAFieldKeepsItsOldTextOthersAreSaved) {
  dir.Write("quorvane.cfg", ConfigFileBytes(StoredRecord()));
  keys.Add({key::kEnter, key::kAltD});
  keys.Type("bob");
  keys.Add({key::kTab, key::kTab});  // field 1 stored when left
  keys.Type("99");                    // typed into field 3, then Esc
  keys.Add({key::kEsc, key::kEnter});
  EXPECT_EQ(Run(), 0);
  const std::string file = dir.Read("quorvane.cfg");
  EXPECT_EQ(Text(file, 0), "Bob");
  EXPECT_EQ(Text(file, 256), "Night Owl");
  EXPECT_EQ(Text(file, 512), "2:250/1");
  EXPECT_EQ(Text(file, 1024), "FRONTDOOR");
}

// The save offers the name given for the load, trimmed, whether that file
// was there or not.
TEST_F(EditorTest, TheSavePromptOffersTheNameGivenForTheLoad) {
  const ConfigBytes original = config::EncodeConfig(StoredRecord());
  dir.Write("other.cfg", ConfigFileBytes(original));
  std::string offered;
  // Overwritten at each read, so after the run it holds the prompt as it stood before the last
  // Enter.
  keys.onRead = [&] { offered = screen.RowText(12).substr(43, 27); };
  keys.Type("  other.cfg ");
  keys.Add({key::kEnter, key::kDown, key::kDown, key::kDown, key::kDown});
  keys.Add(key::kAltD);
  keys.Type("intermail");
  keys.Add({key::kF10, key::kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(offered, "other.cfg                  ");
  EXPECT_FALSE(dir.Exists("quorvane.cfg"));
  const std::string saved = dir.Read("other.cfg");
  EXPECT_EQ(Text(saved, 1024), "INTERMAIL");
  EXPECT_EQ(saved.substr(1536, 2), std::string("\x01\x01"));
  // The length byte at 1024 and the nine characters of INTERMAIL end at 1033; from 1034 on the
  // file must be as before, flags and area included.
  EXPECT_EQ(saved.substr(1025 + 9), ConfigFileBytes(original).substr(1025 + 9));  // all behind it kept

  keys.Type("new.cfg");  // not there: an empty form
  keys.Add({key::kEnter, key::kF10});
  keys.Type("n");
  keys.Add(key::kEnter);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(offered, "new.cfg                    ");
  EXPECT_TRUE(dir.Exists("new.cfg"));
}

TEST_F(EditorTest, AFailedSaveSaysWhyAndAsksAgainKeepingTheTyping) {
  std::vector<std::string> row24, row12;
  keys.onRead = [&] {
    row24.push_back(screen.RowText(24));
    row12.push_back(screen.RowText(12).substr(43, 27));
  };
  keys.Add(key::kEnter);
  keys.Type("Sysop");
  keys.Add({key::kF10, Plain('n')});
  keys.Type("nodir\\x.cfg");
  keys.Add(key::kEnter);
  // The name tried comes back for correction.
  keys.Add({key::kHome, key::kDel, key::kDel, key::kDel, key::kDel, key::kDel,
                   key::kDel, key::kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Text(dir.Read("x.cfg"), 0), "Sysop");

  const size_t retry = row24.size() - 8;  // the read before the Home key
  const std::string notice = "Error 3 (path not found) saving nodir\\x.cfg";
  EXPECT_NE(row24[retry].find(notice), std::string::npos) << row24[retry];
  EXPECT_EQ(row12[retry], "nodir\\x.cfg                ");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"x.cfg"}));
}

TEST_F(EditorTest, AnEmptyNameAtTheSavePromptIsAskedAgain) {
  std::vector<std::string> row24;
  keys.onRead = [&] { row24.push_back(screen.RowText(24)); };
  keys.Add({key::kEnter, key::kF10, Plain('n'), key::kAltD});
  keys.Type("   ");
  // The first Enter is refused for the blank name; the second saves to quorvane.cfg, so the prompt
  // must have offered the earlier name again.
  keys.Add({key::kEnter, key::kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(dir.Exists("quorvane.cfg"));
  EXPECT_NE(row24.back().find("Give the name of the file"), std::string::npos);
}

// A file that is no configuration is named with the offer of an empty
// record; N asks for another name, the problem standing below the prompt.
// The file is not touched.
TEST_F(EditorTest, AFileThatIsNoConfigurationIsNamedAndAnotherNameMayBeGiven) {
  dir.Write("quorvane.cfg", std::string(1000, 'x'));
  dir.Write("other.cfg", ConfigFileBytes(StoredRecord()));
  std::vector<std::string> rows;
  keys.onRead = [&] {
    rows.push_back(screen.RowText(6) + "|" + screen.RowText(23) + "|" + screen.RowText(24));
  };
  keys.Add({key::kEnter, Plain('n')});
  keys.Type("other.cfg");
  keys.Add({key::kEnter, key::kAltX, Plain('y')});
  EXPECT_EQ(Run(), 0);
  // The reads are Enter, n, nine characters, Enter, Alt-X and y, numbered 0 to 13. Read 12 is thus
  // Alt-X, with other.cfg in the form, and the size is asserted before that index is used.
  ASSERT_GE(rows.size(), 13u);  // ... other.cfg's Enter, Alt-X
  const std::string problem = "Quorvane.Cfg is 1000 bytes; a configuration has 1794";
  EXPECT_NE(rows[1].find(problem + " "), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("Start from an empty record? (Y/N)"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find(problem), std::string::npos) << rows[2];  // the prompt's notice
  EXPECT_NE(rows[12].find("Jane Doe"), std::string::npos);  // other.cfg in the form
  EXPECT_EQ(dir.Read("quorvane.cfg"), std::string(1000, 'x'));
  EXPECT_EQ(dir.Read("other.cfg"), ConfigFileBytes(StoredRecord()));
}

// Whichever step of the save fails, the old file stays whole, nothing else
// is left in its directory and no handle stays open.
TEST(SaveConfigFileTest, AnyFailingStepLeavesTheOldFileWhole) {
  test::TempDir dir;
  const ConfigBytes original = config::EncodeConfig(StoredRecord());
  dir.Write("quorvane.cfg", ConfigFileBytes(original));
  ConfigRecord edited = config::DecodeConfig(original);
  edited.SysopName = "New Name";

  using test::Operation;
  for (Operation op : {Operation::kCreateUnique, Operation::kWrite, Operation::kCommit,
                       Operation::kClose, Operation::kReplace}) {
    SCOPED_TRACE(static_cast<int>(op));
    test::FaultEnv env(platform::DefaultEnv());
    // A new environment for each step starts the count afresh, so the first call of that one
    // operation fails and the other operations go through. The directory listing shows that a new
    // file made on the way is removed again.
    env.FailCall(op, 1, platform::kAccessDenied);
    EXPECT_EQ(SaveConfigFile(env, "QUORVANE.CFG", edited), platform::kAccessDenied);
    EXPECT_EQ(env.OpenHandles(), 0u);
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"quorvane.cfg"}));
    EXPECT_EQ(dir.Read("quorvane.cfg"), ConfigFileBytes(original));
  }
  // Without a fault the same call succeeds, so the refusals above come from the injected errors.
  // QUORVANE.CFG also finds and replaces the file that was written in lower case.
  test::FaultEnv env(platform::DefaultEnv());
  EXPECT_EQ(SaveConfigFile(env, "QUORVANE.CFG", edited), platform::kOk);
  EXPECT_EQ(dir.Read("quorvane.cfg"), ConfigFileBytes(edited));
  EXPECT_EQ(env.Calls(Operation::kCommit), 1u);  // on disk before it replaces the old
}

TEST(SaveConfigFileTest, AFullDiskGives101AndKeepsTheOldFile) {
  test::TempDir dir;
  const ConfigBytes original = config::EncodeConfig(StoredRecord());
  dir.Write("quorvane.cfg", ConfigFileBytes(original));
  test::FaultEnv env(platform::DefaultEnv());
  env.SetDiskSpace(100);
  EXPECT_EQ(SaveConfigFile(env, "quorvane.cfg", ConfigRecord{}), platform::kDiskWriteError);
  EXPECT_EQ(dir.Read("quorvane.cfg"), ConfigFileBytes(original));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"quorvane.cfg"}));
}

TEST(SaveConfigFileTest, SavesIntoOtherDirectories) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "cfg" / "sub");
  ConfigRecord record;
  record.BbsName = "Here";
  // Slash and backslash both separate directories, and CFG/Sub finds cfg/sub in spite of the case.
  EXPECT_EQ(SaveConfigFile(platform::DefaultEnv(), "CFG/Sub\\q.cfg", record), platform::kOk);
  EXPECT_EQ(Text(dir.Read("cfg/sub/q.cfg"), 256), "Here");
  EXPECT_EQ(Names(dir.path() / "cfg" / "sub"), (std::set<std::string>{"q.cfg"}));
}

TEST(SaveConfigFileTest, RefusesReadOnlyFiles) {
  test::TempDir dir;
  platform::Env& env = platform::DefaultEnv();
  ConfigRecord record;
  dir.Write("locked.cfg", "old");
  fs::permissions(dir.path() / "locked.cfg", fs::perms::owner_read | fs::perms::group_read);
  platform::FindState found;
  // Permission bits do not bind a user such as root, so the environment itself is asked whether it
  // sees the file as read-only.
  ASSERT_EQ(env.FindFirst("locked.cfg", platform::kAttrAny, &found), platform::kOk);
  if ((found.entry.attr & platform::kAttrReadOnly) == 0)
    GTEST_SKIP() << "this user may write any file";
  // Replacing a file by a rename needs rights to the directory, not to the file, so the save
  // itself has to respect the read-only file.
  EXPECT_EQ(SaveConfigFile(env, "locked.cfg", record), platform::kAccessDenied);
  EXPECT_EQ(dir.Read("locked.cfg"), "old");
}

class NamePromptTest : public ::testing::Test {
 protected:
  NamePromptTest() : console(screen, nullptr) {}
  std::string Ask(const std::string& initial) {
    return AskFileName(console, keys, bell, EditorColours::For(false), initial, "");
  }
  console::Screen screen;
  console::Console console;
  ScriptedKeys keys;
  CountingBell bell;
};

TEST_F(NamePromptTest, EditsLikeAnOrdinaryLine) {
  keys.Add({key::kHome, key::kDel});
  keys.Type("q");
  keys.Add({key::kEnd, key::kBackspace, key::kBackspace, key::kBackspace});
  keys.Type("dat");
  keys.Add({key::kLeft, key::kLeft, key::kLeft, key::kLeft, key::kRight});
  keys.Type("x");
  keys.Add({key::kF1, key::kEnter});
  // Home, Del and q give quorvane.Cfg; three Backspaces and dat make it quorvane.dat; four steps
  // left and one right put the cursor behind the dot, where x goes in. F1 means nothing to the
  // prompt and rings the bell once.
  EXPECT_EQ(Ask("Quorvane.Cfg"), "quorvane.xdat");
  EXPECT_EQ(bell.beeps, 1);
}

TEST_F(NamePromptTest, EscKeepsTheTextAndLongNamesScroll) {
  const std::string longName = "c:\\bbs\\config\\quorvane\\qv.cfg";  // 29 characters
  keys.Type(longName);
  keys.Add(key::kEsc);
  EXPECT_EQ(Ask(""), longName);
  // The input shows the end of the name with the cursor behind it.
  EXPECT_EQ(screen.RowText(12).substr(43, 27), longName.substr(3) + " ");
  EXPECT_EQ(screen.cursor.column, 70);
}

}  // namespace
}  // namespace qv::config_editor
