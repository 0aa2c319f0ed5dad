/*
 * Feeds scripted keystrokes to a form engine and checks what it leaves behind: the edited strings,
 * the screen cells and colours, the cursor, the beeps and the way the form ended. A test sets up
 * its fields, queues the keys and then calls EditFields, which takes them from the queue until one
 * ends the form. Where the state between two keys matters, the onRead hook samples it as a key is
 * read, before that key takes effect. The fields edit strings owned by the test, so stored text is
 * read straight from those strings. The parameterized suite at the end covers calls the engine
 * refuses, which end in a thrown RunEnd.
 */
#include "config_editor/form_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "platform/run_end.h"
#include "tests/config_editor/scripted_keys.h"

namespace qv::config_editor {
namespace {

using console::Screen;

// Shown in each free position of a field. The cast is needed where char is signed, since 250 is
// above 127 there.
constexpr char kDot = static_cast<char>(250);

class FormTest : public ::testing::Test {
 protected:
  // The null display leaves the cells and the cursor to be read from screen alone.
  FormTest() : console(screen, nullptr), engine(console, keys, bell) {}

  // A ring of `count` one-row fields at column 10, rows 2, 3, ..., each
  // editing vars[k - 1] under the mask.
  void Ring(int count, const std::string& mask) {
    // The fields write into these strings, so the vector gets its full size before the first
    // SetTextField. Growing it afterwards could move the strings and leave the fields tied to the
    // old places.
    vars.resize(static_cast<size_t>(count));
    engine.CreateFields(count);
    for (int k = 1; k <= count; ++k) {
      // The ends join up: with a count of 4, field 1 has the neighbours 4 and 2, field 4 has 3 and
      // 1. With a count of 1 the field is its own neighbour, so a move key stores it and enters it
      // again.
      const int before = k == 1 ? count : k - 1;
      const int after = k == count ? 1 : k + 1;
      engine.AddField(k, {before, after, before, after}, 10, k + 1);
      engine.SetTextField(k, vars[static_cast<size_t>(k - 1)], mask);
    }
  }

  // The cells field k shows.
  std::string Shown(int k, size_t width) const {
    // Holds only for fields placed by Ring: field k is on row k + 1, and column 10 is index 9 of
    // the row's text, as columns count from 1.
    return screen.RowText(k + 1).substr(9, width);
  }
  // The attribute is background * 16 + foreground, so 15 on 1 is 31.
  uint8_t AttrAt(int column, int row) const { return screen.At(column, row).attr; }

  // Runs the form from field 1 with the keys given, ending it with Esc.
  void EditThenEsc() {
    keys.Add(key::kEsc);
    engine.EditFields(1);
    // An empty queue shows that no earlier key ended the form. Esc undoes only the field it is
    // pressed in, so a test that wants typed text stored has to leave that field first.
    EXPECT_EQ(keys.Left(), 0u);
  }

  // Members are built in the order they are declared: the console needs the screen, and the engine
  // needs the console, keys and bell, so the engine has to come after them.
  Screen screen;
  console::Console console;
  ScriptedKeys keys;
  CountingBell bell;
  FormEngine engine;
  std::vector<std::string> vars;
};

TEST_F(FormTest, ShowsValueThenMiddleDotsWithCursorBehindTheText) {
  Ring(2, "*****");
  vars[0] = "ab";
  vars[1] = "xyz";
  // Ring bound the variables while they were empty, so the fields are bound again once the values
  // are set.
  engine.SetTextField(1, vars[0], "*****");
  engine.SetTextField(2, vars[1], "*****");
  keys.onRead = [&] {
    EXPECT_EQ(Shown(1, 5), std::string("ab") + kDot + kDot + kDot);
    EXPECT_EQ(Shown(2, 5), std::string("xyz") + kDot + kDot);
    EXPECT_EQ(AttrAt(10, 2), 1 * 16 + 15);  // active: 15 on 1
    EXPECT_EQ(AttrAt(10, 3), 7 * 16 + 1);   // inactive: 1 on 7
    EXPECT_EQ(screen.cursor.column, 12);    // on the third position
    EXPECT_EQ(screen.cursor.row, 2);
    keys.onRead = nullptr;
  };
  EditThenEsc();
}

TEST_F(FormTest, InsertStopsAtTheMaskOverwriteReplacesTheLastCharacter) {
  Ring(1, "***");
  // "abc" fills the mask and "d" is refused with the one beep. Tab leads back to the same field
  // and stores "abc". Ins then switches to overwriting, Home and two Rights put the cursor on "c",
  // and "x" replaces it. The second Tab stores "abx", which Esc would otherwise undo.
  keys.Type("abcd");
  keys.Add({key::kTab, key::kIns, key::kHome, key::kRight, key::kRight});
  keys.Type("x");
  keys.Add(key::kTab);
  EditThenEsc();
  EXPECT_EQ(vars[0], "abx");
  EXPECT_EQ(bell.beeps, 1);  // the fourth character
  EXPECT_FALSE(engine.InsertMode());
}

TEST_F(FormTest, MasksTakeTheirCharactersOnly) {
  struct Case {
    const char* mask;
    std::string typed;
    std::string stored;
    int beeps;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: "\x841"
  // would be read as one character. Each mask has room for what is typed, so a beep means the
  // wrong kind of character and not a full field: "x" is refused although the sixth "#" is still
  // free.
  const Case cases[] = {
      {"!!!!", "aZ\x84" "1", "AZ\x8E" "1", 0},  // ä raised to Ä
      {"######", "1-.Eex", "1-.Ee", 1},
      {"@@@@@@@@@@@@@", "Ab ,.:;\x81\x84\x8E\x94\x99\x9A", "Ab ,.:;\x81\x84\x8E\x94\x99\x9A", 0},
      {"@@@@", "\xE1" "1!z", "\xE1z", 2},  // ß, then digit and "!" refused
      {"****", std::string("\x1F") + " \xFF", " \xFF", 1},  // 31 is no character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // Without this, resize in Ring would find a string already there and keep the text of the
    // previous case.
    vars.clear();
    bell.beeps = 0;
    Ring(1, c.mask);
    keys.Type(c.typed);
    keys.Add(key::kF10);
    engine.EditFields(1);
    EXPECT_EQ(vars[0], c.stored);
    EXPECT_EQ(bell.beeps, c.beeps);
  }
}

TEST_F(FormTest, LiteralsAreShownAndSkippedByTheCursor) {
  // The "/" belongs to the display only and is not part of the value: "12" is stored while "12/"
  // and two dots are shown.
  Ring(1, "##/##");
  keys.Type("12");
  keys.Add(key::kF10);
  engine.EditFields(1);
  EXPECT_EQ(vars[0], "12");
  EXPECT_EQ(Shown(1, 5), std::string("12/") + kDot + kDot);
  EXPECT_EQ(screen.cursor.column, 13);  // past the "/" in column 12

  // The second run goes on with the stored text, its cursor behind the "12". Once "34" fills the
  // field the cursor rests on the "4" in column 14, so the first Left goes to 13 and the second
  // jumps over the "/" to 11.
  keys.Type("34");
  keys.Add({key::kLeft, key::kLeft, key::kF10});
  engine.EditFields(1);
  EXPECT_EQ(vars[0], "1234");
  EXPECT_EQ(Shown(1, 5), "12/34");
  EXPECT_EQ(screen.cursor.column, 11);  // on the "2"
}

TEST_F(FormTest, CursorKeysStayInsideTheText) {
  Ring(1, "*****");
  std::vector<int> columns;
  keys.onRead = [&] { columns.push_back(screen.cursor.column); };
  // Empty field: Left, Home, Backspace, Right do nothing.
  keys.Add({key::kLeft, key::kHome, key::kBackspace, key::kRight});
  keys.Type("ab");
  keys.Add({key::kRight, key::kHome, key::kRight, key::kEnd, key::kLeft});
  keys.Add(key::kF10);
  engine.EditFields(1);
  // Entry n is the column just before key n acts, so a key's effect shows in the next entry. The
  // two 12s in a row are the Right pressed behind "ab", which does not move, and the last 11 comes
  // from the Left after End.
  const std::vector<int> expected = {10, 10, 10, 10, 10, 11, 12, 12, 10, 11, 12, 11};
  EXPECT_EQ(columns, expected);
  EXPECT_EQ(vars[0], "ab");
  EXPECT_EQ(bell.beeps, 0);
}

TEST_F(FormTest, BackspaceAndDelRemoveAroundTheCursor) {
  Ring(1, "******");
  keys.Type("abcde");
  // Del removes the character under the cursor, here the "b", while Backspace removes the one
  // before it.
  keys.Add({key::kHome, key::kRight, key::kDel});           // "acde"
  keys.Add({key::kEnd, key::kBackspace, key::kBackspace});  // "ac"
  keys.Add({key::kHome, key::kDel, key::kDel, key::kDel});  // "" and one too many
  // Shows that the emptied field still takes text after the surplus Del.
  keys.Type("z");
  keys.Add(key::kF10);
  engine.EditFields(1);
  EXPECT_EQ(vars[0], "z");
}

TEST_F(FormTest, EveryMoveKeyFollowsItsLinkAndStoresTheFieldLeft) {
  struct Case {
    KeyCode key;
    int field;  // current field after the key, from field 2 of 4
  };
  const Case cases[] = {
      {key::kTab, 3},        {key::kEnter, 3},       {key::kDown, 3},
      {key::kMouseDown, 3},  {key::kCtrlRight, 3},   {key::kMouseRight, 3},
      {key::kLeftButton, 3}, {key::kUp, 1},          {key::kMouseUp, 1},
      {key::kShiftTab, 1},   {key::kCtrlLeft, 1},    {key::kMouseLeft, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.code);
    vars.clear();
    Ring(4, "***");
    keys.Type("ab");
    keys.Add(c.key);
    // Esc is pressed in the field just entered, so it cannot undo the "ab" stored on leaving field
    // 2.
    keys.Add(key::kEsc);
    // Starting from field 2 gives the two directions different targets, 1 and 3, without wrapping.
    engine.EditFields(2);
    EXPECT_EQ(engine.CurrentField(), c.field);
    EXPECT_EQ(vars[1], "ab");
  }
}

TEST_F(FormTest, TheRingWrapsBothWays) {
  Ring(9, "*");
  // Up goes from 1 to 9, where "x" is typed. Down wraps to 1, Shift-Tab goes back to 9 and Tab to
  // 1 again, where "y" lands. It lands there only because filling the one-character field 9 does
  // not itself move on to the next field.
  keys.Add({key::kUp});
  keys.Type("x");
  keys.Add({key::kDown, key::kShiftTab, key::kTab});
  keys.Type("y");
  keys.Add(key::kF10);
  engine.EditFields(1);
  EXPECT_EQ(vars[8], "x");
  EXPECT_EQ(vars[0], "y");
}

// Esc and the right button leave the text as it was before the field was
// entered; F10, and the character with F10's code (196, a box line),
// store what the field shows.
TEST_F(FormTest, EveryEndingKeyEndsTheFormEscKeepsTheTextF10StoresIt) {
  struct Case {
    KeyCode key;
    const char* stored;
    FormEnd end;
  };
  const Case cases[] = {
      {key::kEsc, "old", FormEnd::kEscaped},
      {key::kRightButton, "old", FormEnd::kEscaped},
      {key::kF10, "older", FormEnd::kAccepted},
      {Plain(key::kF10.code), "older", FormEnd::kAccepted},
  };
  for (const Case& c : cases) {
    // Two cases share a code and differ only in the extended flag, so the trace names both. The
    // cast prints the code as a number and not as a character.
    SCOPED_TRACE(testing::Message() << int(c.key.code) << (c.key.extended ? " extended" : ""));
    vars.clear();
    Ring(2, "**********");
    vars[0] = "old";
    engine.SetTextField(1, vars[0], "**********");
    keys.Add(key::kEnd).Type("er");
    keys.Add(c.key);
    EXPECT_EQ(engine.EditFields(1), c.end);
    EXPECT_EQ(vars[0], c.stored);
    EXPECT_EQ(bell.beeps, 0);
  }
}

// Alt-D empties the text at once: a field left after it stays empty.
TEST_F(FormTest, AltDEmptiesFieldAndVariableAtOnce) {
  Ring(2, "*****");
  vars[0] = "abc";
  engine.SetTextField(1, vars[0], "*****");
  std::vector<std::string> texts;
  keys.onRead = [&] { texts.push_back(vars[0]); };
  keys.Add({key::kAltD, key::kTab});
  EditThenEsc();
  // The samples are taken before Alt-D, Tab and Esc. The second is already empty though the field
  // has not been left, so it was Alt-D that cleared the variable.
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "", ""}));
  EXPECT_EQ(vars[0], "");
}

// Esc and the right button put back the text the field had when it was
// entered, whatever keys changed it since, Alt-D (which stores at once)
// included, and the whole text, also beyond the 80 characters a field
// keeps.
TEST_F(FormTest, EscPutsBackTheTextTheFieldWasEnteredWith) {
  struct Case {
    const char* keys;
    std::string entered;
    std::vector<KeyCode> typed;
    std::string kept;
  };
  const std::string longText(100, 'x');
  const Case cases[] = {
      {"Alt-D", "old", {key::kAltD}, "old"},
      {"Alt-D, typing", "old", {key::kAltD, Plain('n'), Plain('e'), Plain('w')}, "old"},
      {"Del", "old", {key::kHome, key::kDel, key::kDel}, "old"},
      {"Backspace", "old", {key::kEnd, key::kBackspace}, "old"},
      {"entered again", "old",
       {key::kEnd, Plain('a'), Plain('b'), key::kTab, key::kShiftTab, key::kAltD}, "oldab"},
      {"a long text", longText, {key::kAltD}, longText},
  };
  for (KeyCode ending : {key::kEsc, key::kRightButton}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.keys << ", ended with " << int(ending.code));
      vars.clear();
      Ring(2, "**********");
      vars[0] = c.entered;
      engine.SetTextField(1, vars[0], "**********");
      for (KeyCode key : c.typed) keys.Add(key);
      keys.Add(ending);
      EXPECT_EQ(engine.EditFields(1), FormEnd::kEscaped);
      EXPECT_EQ(vars[0], c.kept);
      // The field must be redrawn too, not just its variable restored. Dots fill short texts up to
      // five cells: "old" gives three letters and two dots, while "oldab" and the long text leave
      // no room for dots.
      EXPECT_EQ(Shown(1, 5), (c.kept + std::string(5, kDot)).substr(0, 5));
    }
  }
}

// A field's check keeps a text it refuses in the field, with a beep,
// whichever key would leave it, F10 included; Esc leaves unchecked.
TEST_F(FormTest, AFieldsCheckKeepsTheCursorInTheFieldUntilItTakesTheText) {
  const KeyCode leaving[] = {key::kTab,      key::kEnter,      key::kDown, key::kUp,
                             key::kShiftTab, key::kLeftButton, key::kF10};
  for (KeyCode leave : leaving) {
    SCOPED_TRACE(int(leave.code));
    vars.clear();
    bell.beeps = 0;
    Ring(2, "***");
    engine.SetFieldCheck(1, [](const std::string& value) { return value == "ok"; });
    keys.Type("no");
    // The refused key beeps and the two Backspaces then clear "no". Had the cursor moved, they and
    // the "ok" would have gone to field 2, and vars would show it.
    keys.Add({leave, key::kBackspace, key::kBackspace});  // still in field 1
    keys.Type("ok");
    keys.Add(leave);
    // F10 has already ended the form, so an Esc queued here would stay unread and end the next
    // round too early.
    if (leave != key::kF10) keys.Add(key::kEsc);
    engine.EditFields(1);
    EXPECT_EQ(vars, (std::vector<std::string>{"ok", ""}));
    EXPECT_EQ(bell.beeps, 1);
    EXPECT_EQ(engine.CurrentField(), leave == key::kF10 ? 1 : 2);
  }
  vars.clear();
  bell.beeps = 0;
  Ring(2, "***");
  engine.SetFieldCheck(1, [](const std::string& value) { return value == "ok"; });
  keys.Type("no");
  // The comma operator makes sure the key is queued before the form runs.
  EXPECT_EQ((keys.Add(key::kEsc), engine.EditFields(1)), FormEnd::kEscaped);
  EXPECT_EQ(bell.beeps, 0);
}

// The quit key asks its question on the message row; only Y ends the form,
// with the field being edited as it was entered.
TEST_F(FormTest, TheQuitKeyEndsTheFormOnlyAfterAY) {
  Ring(2, "**********");
  vars[0] = "old";
  engine.SetTextField(1, vars[0], "**********");
  engine.SetQuitKey(key::kAltX, "Leave? (Y/N)");
  std::vector<std::string> rows24;
  keys.onRead = [&] { rows24.push_back(screen.RowText(24)); };
  keys.Add(key::kEnd).Type("er");
  // The "n" is taken as the answer and does not reach the field. The "s" after it does, making
  // "olders", which the later quit throws away.
  keys.Add(key::kAltX).Type("n");  // the typing goes on
  keys.Type("s");
  keys.Add(key::kAltX).Type("y");
  EXPECT_EQ(engine.EditFields(1), FormEnd::kQuit);
  EXPECT_EQ(vars[0], "old");
  EXPECT_EQ(Shown(1, 4), std::string("old") + kDot);
  // Reads: End, e, r, Alt-X, its answer, s, Alt-X, its answer.
  ASSERT_EQ(rows24.size(), 8u);
  // The answer is read while the question is up, so the sample at index 4 shows it. Its 12
  // characters start at (80 - 12) / 2 = 34.
  EXPECT_EQ(rows24[4].substr(34, 12), "Leave? (Y/N)");
  EXPECT_EQ(rows24[5], std::string(80, ' '));  // restored
  EXPECT_EQ(rows24[7], rows24[4]);
  EXPECT_EQ(Shown(2, 1), std::string(1, kDot));
}

TEST_F(FormTest, AltEAsksThenErasesEverythingOnlyOnY) {
  Ring(3, "*****");
  vars = {"one", "two", "three"};
  for (int k = 1; k <= 3; ++k) engine.SetTextField(k, vars[k - 1], "*****");
  // A second console on the same screen puts text on the message row, so that restoring can be
  // told apart from blanking.
  console::Console writer(screen, nullptr);
  writer.WriteAt(1, 24, 7, 0, "footer");

  std::vector<std::string> rows24;
  std::vector<int> attrs24;
  keys.onRead = [&] {
    rows24.push_back(screen.RowText(24));
    attrs24.push_back(screen.At(1, 24).attr);
  };
  keys.Add({key::kTab, key::kAltE});
  keys.Type("n");
  keys.Add(key::kAltE);
  keys.Type("y");
  keys.Add(key::kEsc);
  engine.EditFields(1);

  const std::string question = "Erase all entries!  Are you sure? (Y/N)";
  // Reads: Tab, Alt-E, the answer n, Alt-E, the answer y, Esc.
  ASSERT_EQ(rows24.size(), 6u);
  // The question has 39 characters, and (80 - 39) / 2 rounds down to 20.
  EXPECT_EQ(rows24[2].substr(20, question.size()), question);  // centred
  // Column 1 lies left of the centred text, so the message colours fill the row and not just the
  // words.
  EXPECT_EQ(attrs24[2], 4 * 16 + 14);                          // message colours
  EXPECT_EQ(rows24[4], rows24[2]);
  EXPECT_EQ(rows24[3].substr(0, 6), "footer");  // restored after each answer
  EXPECT_EQ(rows24[5].substr(0, 6), "footer");
  EXPECT_EQ(attrs24[5], 7);
  EXPECT_EQ(vars, (std::vector<std::string>{"", "", ""}));
  // Alt-E was pressed in field 2: erasing takes the form back to field 1. After an "n" it stays
  // where it was.
  EXPECT_EQ(engine.CurrentField(), 1);
  EXPECT_EQ(bell.beeps, 2);  // each Alt-E beeps before asking
  EXPECT_EQ(Shown(3, 5), std::string(5, kDot));
}

TEST_F(FormTest, AltEWithNChangesNothing) {
  Ring(2, "*****");
  vars = {"one", "two"};
  for (int k = 1; k <= 2; ++k) engine.SetTextField(k, vars[k - 1], "*****");
  keys.Add({key::kTab, key::kAltE});
  keys.Type("n");
  keys.Add(key::kF10);
  engine.EditFields(1);
  EXPECT_EQ(vars, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(engine.CurrentField(), 2);
}

TEST_F(FormTest, ALinkOfZeroEndsTheFormAfterStoring) {
  vars.resize(1);
  engine.CreateFields(1);
  // Empty braces set all links to zero, so Tab has no field to go to. It stores the text and ends
  // the form, which is why no ending key is queued.
  engine.AddField(1, {}, 5, 5);
  engine.SetTextField(1, vars[0], "***");
  keys.Type("ok");
  keys.Add(key::kTab);
  engine.EditFields(1);
  EXPECT_EQ(vars[0], "ok");
}

TEST_F(FormTest, LongVariablesShowTheMaskWidthAndKeepEightyCharacters) {
  Ring(2, "*****");
  vars[0] = std::string(100, 'x');
  engine.SetTextField(1, vars[0], "*****");
  // Tab is what cuts the variable to 80 characters, by storing the field. Esc in field 1 would
  // have put back all 100.
  keys.Add(key::kTab);
  EditThenEsc();
  // One cell more than the mask is read, to show that nothing is drawn past the field's end.
  EXPECT_EQ(Shown(1, 6), "xxxxx ");
  EXPECT_EQ(vars[0], std::string(80, 'x'));
}

// Insert mode shows the display's usual cursor, overwrite mode a block.
TEST_F(FormTest, InsKeyTogglesTheCursorShape) {
  // Stands in for a display without colours, which moves the cursor's last line from 7 to 13. The
  // case with no display at all gets the colour shape.
  struct MonoDisplay : console::Display {
    void Refresh(const Screen&, bool) override {}
    bool HasColours() const override { return false; }
  } mono;
  struct Case {
    const char* display;
    console::Display* shown;
    int insertStart, end;
  };
  const Case cases[] = {{"colour", nullptr, 6, 7}, {"monochrome", &mono, 12, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    console::Console shownConsole(screen, c.shown);
    FormEngine form(shownConsole, keys, bell);
    std::string text;
    form.CreateFields(1);
    form.AddField(1, {}, 10, 2);
    form.SetTextField(1, text, "***");
    std::vector<std::pair<int, int>> shapes;
    // The hook holds a reference to this round's shapes, so it has to be set anew in each round
    // before the form runs.
    keys.onRead = [&] { shapes.emplace_back(screen.cursor.shapeStart, screen.cursor.shapeEnd); };
    keys.Add({key::kIns, key::kIns, key::kEsc});
    form.EditFields(1);
    const std::vector<std::pair<int, int>> expected = {
        {c.insertStart, c.end}, {0, c.end}, {c.insertStart, c.end}};
    EXPECT_EQ(shapes, expected);
    EXPECT_TRUE(form.InsertMode());
  }
}

// Keys the form has no use for beep and change nothing; a key of code 0
// is not even refused.
TEST_F(FormTest, UnknownKeysBeep) {
  Ring(1, "***");
  vars[0] = "ab";
  engine.SetTextField(1, vars[0], "***");
  // Ten keys are queued: the first eight beep, Plain(0) is passed over in silence and F10 ends the
  // form.
  keys.Add({key::kF1, key::kPageUp, key::kPageDown, key::kF11, key::kShiftF1,
            key::kUntypable, Plain(1), key::kAltX, Plain(0), key::kF10});
  engine.EditFields(1);
  EXPECT_EQ(bell.beeps, 8);  // Alt-X too: no quit key is set
  EXPECT_EQ(vars[0], "ab");
  EXPECT_EQ(Shown(1, 3), std::string("ab") + kDot);
}

TEST_F(FormTest, PromptLineKeepsTheMiddleOfALongText) {
  Ring(1, "*");
  const std::string text = std::string(3, '<') + std::string(80, 'm') + std::string(7, '>');
  std::string shown;
  keys.onRead = [&] { shown = screen.RowText(24); };
  keys.Type("y");
  EXPECT_EQ(engine.PromptLine(text), Plain('y'));
  // The text has 90 characters for 80 columns, so (90 - 80) / 2 = 5 go at each end. The front
  // loses its three "<" and two "m", leaving 78; the back keeps two of its seven ">".
  EXPECT_EQ(shown, std::string(78, 'm') + ">>");
}

// Several lines stand on the rows that end with the message row, each
// centred; every row is restored after the answer.
TEST_F(FormTest, PromptLinesStandAboveTheMessageRowAndAreRestored) {
  Ring(1, "*");
  console::Console writer(screen, nullptr);
  writer.WriteAt(1, 23, 7, 0, "help");
  std::vector<std::string> rows;
  keys.onRead = [&] {
    for (int row = 21; row <= 24; ++row) rows.push_back(screen.RowText(row));
  };
  keys.Type("y");
  // Copied after "help" is written, so the comparison below covers a row that had text under the
  // prompt.
  const Screen before = screen;
  EXPECT_EQ(engine.PromptLines({"first", "second line", "third"}), Plain('y'));
  ASSERT_EQ(rows.size(), 4u);
  // Three lines take rows 22 to 24, so row 21 must stay untouched.
  EXPECT_EQ(rows[0], std::string(80, ' '));
  // An odd remainder rounds down: (80 - 5) / 2 gives 37 and (80 - 11) / 2 gives 34.
  EXPECT_EQ(rows[1].substr(37, 7), "first  ");
  EXPECT_EQ(rows[2].substr(34, 12), "second line ");
  EXPECT_EQ(rows[3].substr(37, 6), "third ");
  for (int row = 22; row <= 24; ++row) {
    EXPECT_EQ(screen.RowText(row), before.RowText(row));
    EXPECT_EQ(screen.At(1, row).attr, before.At(1, row).attr);
  }
  EXPECT_EQ(screen.RowText(23).substr(0, 5), "help ");
}

// After DisposeFields the form has no fields; fields created anew are drawn
// again, in the first colours.
// Fields created in place of others have not been drawn yet: the form
// draws them all when it next runs, and starts where it is told.
TEST_F(FormTest, FieldsCreatedAnewAreDrawnWhenTheFormRuns) {
  Ring(2, "***");
  keys.Add({key::kTab, key::kEsc});
  engine.EditFields(1);
  EXPECT_EQ(engine.CurrentField(), 2);

  // Wipes what the first run drew, so cells found later can only come from the new fields being
  // drawn. The run before also left field 2 current, which makes the return to field 1 visible.
  screen.Fill(' ', 7);
  vars.clear();
  Ring(3, "****");
  vars[2] = "abc";
  engine.SetTextField(3, vars[2], "****");
  keys.onRead = [&] {
    EXPECT_EQ(Shown(2, 4), std::string(4, kDot));
    EXPECT_EQ(Shown(3, 4), std::string("abc") + kDot);
    EXPECT_EQ(AttrAt(10, 3), 7 * 16 + 1);  // inactive
    EXPECT_EQ(AttrAt(10, 4), 7 * 16 + 1);
    EXPECT_EQ(engine.CurrentField(), 1);
  };
  keys.Add(key::kEsc);
  engine.EditFields(1);
}

TEST_F(FormTest, DisposeRemovesTheFieldsAndTheColours) {
  Ring(2, "***");
  // The first two numbers are the active field's foreground and background, hence 2 * 16 + 1
  // below.
  engine.SetColours({1, 2, 3, 4, 5, 6});
  // Ins switches to overwriting, so that InsertMode() being true after DisposeFields shows that
  // disposing also resets the mode.
  keys.Add({key::kIns, key::kEsc});
  engine.EditFields(1);
  EXPECT_EQ(AttrAt(10, 2), 2 * 16 + 1);
  engine.DisposeFields();
  EXPECT_TRUE(engine.InsertMode());

  screen.Fill(' ', 7);
  Ring(2, "***");
  keys.Add(key::kEsc);
  engine.EditFields(1);
  EXPECT_EQ(Shown(2, 3), std::string(3, kDot));
  EXPECT_EQ(AttrAt(10, 2), 1 * 16 + 15);  // active: 15 on 1
  EXPECT_EQ(AttrAt(10, 3), 7 * 16 + 1);   // inactive: 1 on 7
}

// One refused call: name becomes part of the test's name, call makes the mistake on a fresh
// engine, and message is the text expected on the screen.
struct MisuseCase {
  const char* name;
  std::function<void(FormEngine&)> call;
  std::string message;
};

class EngineErrorTest : public FormTest,
                        public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(EngineErrorTest, ShowsTheMessageWaitsForAKeyAndEndsWithTen) {
  // The engine reads this key while reporting the error, so it has to be queued before the call.
  keys.Type("x");
  try {
    GetParam().call(engine);
    FAIL() << "no error";
  } catch (const platform::RunEnd& end) {
    EXPECT_EQ(end.exitCode, 10);
  }
  const std::string& message = GetParam().message;
  // Only the start of the row is compared, character for character. A message must fit in the
  // row's 80 columns, or the shorter substring could not equal it.
  EXPECT_EQ(screen.RowText(12).substr(0, message.size()), message);
  EXPECT_EQ(screen.At(1, 12).attr, 0x70);
  EXPECT_EQ(keys.Left(), 0u);  // the key it waited for
}

// The messages include the spaces before some colons, which count in the comparison. The last
// argument takes each test's name from its case, and googletest needs these names to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Misuse, EngineErrorTest,
    ::testing::Values(
        MisuseCase{"FortyOneFields", [](FormEngine& e) { e.CreateFields(41); },
                   "Error 1: Invalid value of 41 in Create_Fields with a MaxInputFields of 40"},
        MisuseCase{"NoFields", [](FormEngine& e) { e.CreateFields(0); },
                   "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 40"},
        MisuseCase{"AddBeforeCreate", [](FormEngine& e) { e.AddField(1, {}, 1, 1); },
                   "Error 3 : Field operation not allowed before before Create_Fields"},
        MisuseCase{"TextBeforeCreate",
                   [](FormEngine& e) {
                     std::string text;
                     e.SetTextField(1, text, "*");
                   },
                   "Error 3 : Field operation not allowed before before Create_Fields"},
        MisuseCase{"EditWithoutFields", [](FormEngine& e) { e.EditFields(1); },
                   "Error 3 : Field operation not allowed before before Create_Fields"},
        MisuseCase{"FieldTen",
                   [](FormEngine& e) {
                     // Nine fields make 10 the first number past the end. The limit is the count
                     // passed to CreateFields, not the maximum of 40.
                     e.CreateFields(9);
                     std::string text;
                     e.SetTextField(10, text, "*");
                   },
                   "Error 4 : Field ID: 10 out of range"},
        MisuseCase{"FieldZero",
                   [](FormEngine& e) {
                     e.CreateFields(9);
                     e.AddField(0, {}, 1, 1);
                   },
                   "Error 4 : Field ID: 0 out of range"},
        MisuseCase{"Column81",
                   [](FormEngine& e) {
                     // The mistake is made on field 2 here and on field 1 in the next two cases,
                     // which shows that the message carries the number of the field concerned.
                     e.CreateFields(2);
                     e.AddField(2, {}, 81, 1);
                   },
                   "Error 6 : Invalid X or Y value defined in Add_Field ID: 2"},
        MisuseCase{"Row26",
                   [](FormEngine& e) {
                     e.CreateFields(2);
                     e.AddField(1, {}, 1, 26);
                   },
                   "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
        MisuseCase{"Column0",
                   [](FormEngine& e) {
                     e.CreateFields(2);
                     e.AddField(1, {}, 0, 1);
                   },
                   "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
        MisuseCase{"DisposeWithoutFields", [](FormEngine& e) { e.DisposeFields(); },
                   "Error 10 : Cannot Dispose_fields, no fields exist"},
        MisuseCase{"DisposeTwice",
                   [](FormEngine& e) {
                     // The first DisposeFields succeeds. The second finds no fields and gives the
                     // same error as an engine that never had any.
                     e.CreateFields(1);
                     e.DisposeFields();
                     e.DisposeFields();
                   },
                   "Error 10 : Cannot Dispose_fields, no fields exist"}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv::config_editor
