/*
 * Drives a FormEngine with scripted keys and checks what the user would see and what ends up in
 * the bound variables. The fixture wires the engine to a Console over an in-memory Screen, a key
 * queue and a bell that counts; Ring builds the fields, a test queues keys, and EditFields runs
 * until a key or a zero link ends it. Since the engine asks for keys in the middle of that call,
 * tests look at intermediate screens through keys.onRead, which runs just before each key is
 * taken. Misuse cases expect RunEnd to be thrown.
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

// Code 250 is the middle dot of code page 437. The cast makes it a char, so it compares equal to
// string characters even where char is signed.
constexpr char kDot = static_cast<char>(250);

class FormTest : public ::testing::Test {
 protected:
  FormTest() : console(screen, nullptr), engine(console, keys, bell) {}

  // A ring of `count` one-row fields at column 10, rows 2, 3, ..., each
  // editing vars[k - 1] under the mask.
  void Ring(int count, const std::string& mask) {
    // Sized before any field is bound: the engine writes edited text back into these strings, and
    // a later resize could move them.
    vars.resize(static_cast<size_t>(count));
    engine.CreateFields(count);
    for (int k = 1; k <= count; ++k) {
      // The links close at the ends: of 4 fields, field 1 goes back to 4 and field 4 on to 1. A
      // single field links to itself, so Tab stores its text and enters it again.
      const int before = k == 1 ? count : k - 1;
      const int after = k == count ? 1 : k + 1;
      engine.AddField(k, {before, after, before, after}, 10, k + 1);
      engine.SetTextField(k, vars[static_cast<size_t>(k - 1)], mask);
    }
  }

  // The cells field k shows.
  std::string Shown(int k, size_t width) const {
    // Columns count from 1 and the string from 0, so column 10 is index 9.
    return screen.RowText(k + 1).substr(9, width);
  }
  uint8_t AttrAt(int column, int row) const { return screen.At(column, row).attr; }

  // Runs the form from field 1 with the keys given, ending it with Esc.
  void EditThenEsc() {
    // Esc drops what was typed in the current field, so a test that wants it kept must leave the
    // field first. No keys left over proves that the form did not end before the script did.
    keys.Add(key::kEsc);
    engine.EditFields(1);
    EXPECT_EQ(keys.Left(), 0u);
  }

  // Members are built in this order, whatever the initialiser list says, so engine must stay below
  // the screen, console, keys and bell it is built on.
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

// Tab stores "abc" and enters the same field again. Ins then switches to overwriting, Home and two
// Rights reach the third position, and "x" replaces the "c" there. The second Tab is needed
// because the Esc after it would drop an unstored "x".
TEST_F(FormTest, InsertStopsAtTheMaskOverwriteReplacesTheLastCharacter) {
  Ring(1, "***");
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
  // The literals are split after \x84 because a hex escape takes in the hex digits that follow:
  // "\x841" would be read as one number, too large for a char. Each refused character costs one
  // beep and leaves the text alone.
  const Case cases[] = {
      {"!!!!", "aZ\x84" "1", "AZ\x8E" "1", 0},  // ä raised to Ä
      {"######", "1-.Eex", "1-.Ee", 1},
      {"@@@@@@@@@@@@@", "Ab ,.:;\x81\x84\x8E\x94\x99\x9A", "Ab ,.:;\x81\x84\x8E\x94\x99\x9A", 0},
      {"@@@@", "\xE1" "1!z", "\xE1z", 2},  // ß, then digit and "!" refused
      {"****", std::string("\x1F") + " \xFF", " \xFF", 1},  // 31 is no character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // Without this, resize would keep the previous case's string, and its text would turn up in
    // the new field.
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

// The variable holds only what was typed, while the slash comes from the mask. The cursor can
// stand in columns 10, 11, 13 and 14.
TEST_F(FormTest, LiteralsAreShownAndSkippedByTheCursor) {
  Ring(1, "##/##");
  keys.Type("12");
  keys.Add(key::kF10);
  engine.EditFields(1);
  EXPECT_EQ(vars[0], "12");
  EXPECT_EQ(Shown(1, 5), std::string("12/") + kDot + kDot);
  EXPECT_EQ(screen.cursor.column, 13);  // past the "/" in column 12

  // The second run starts behind the stored "12". A full field keeps the cursor on its last
  // position, column 14, so the two Lefts go to 13 and then, over the slash, to 11.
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
  // Each entry is the column before a key acts. It stays 10 through the four idle keys, reaches 11
  // and 12 as "a" and "b" go in, repeats 12 because Right stops behind the text, then shows Home,
  // Right, End and Left as 10, 11, 12, 11.
  const std::vector<int> expected = {10, 10, 10, 10, 10, 11, 12, 12, 10, 11, 12, 11};
  EXPECT_EQ(columns, expected);
  EXPECT_EQ(vars[0], "ab");
  EXPECT_EQ(bell.beeps, 0);
}

TEST_F(FormTest, BackspaceAndDelRemoveAroundTheCursor) {
  Ring(1, "******");
  keys.Type("abcde");
  keys.Add({key::kHome, key::kRight, key::kDel});           // "acde"
  keys.Add({key::kEnd, key::kBackspace, key::kBackspace});  // "ac"
  keys.Add({key::kHome, key::kDel, key::kDel, key::kDel});  // "" and one too many
  keys.Type("z");
  keys.Add(key::kF10);
  engine.EditFields(1);
  EXPECT_EQ(vars[0], "z");
}

// Starting in field 2 of 4 gives the two directions different targets, 3 and 1; in a ring of two
// they would be the same field. The final Esc cannot undo "ab", because the move had already
// stored it.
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
    keys.Add(key::kEsc);
    engine.EditFields(2);
    EXPECT_EQ(engine.CurrentField(), c.field);
    EXPECT_EQ(vars[1], "ab");
  }
}

TEST_F(FormTest, TheRingWrapsBothWays) {
  Ring(9, "*");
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
  };
  // The box-line character ends the form although the "*" mask takes codes as high as 255, so its
  // role as an ending key wins over the mask.
  const Case cases[] = {
      {key::kEsc, "old"},
      {key::kRightButton, "old"},
      {key::kF10, "older"},
      {Plain(key::kF10.code), "older"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.key.code) << (c.key.extended ? " extended" : ""));
    vars.clear();
    Ring(2, "**********");
    vars[0] = "old";
    engine.SetTextField(1, vars[0], "**********");
    keys.Add(key::kEnd).Type("er");
    keys.Add(c.key);
    engine.EditFields(1);
    EXPECT_EQ(vars[0], c.stored);
    EXPECT_EQ(bell.beeps, 0);
  }
}

TEST_F(FormTest, AltDEmptiesFieldAndVariableAtOnce) {
  Ring(2, "*****");
  vars[0] = "abc";
  engine.SetTextField(1, vars[0], "*****");
  keys.Add(key::kAltD);
  keys.Type("x");
  // Had Alt-D cleared only the shown text, this Esc would leave "abc" in the variable. The "x"
  // typed afterwards is dropped as usual.
  EditThenEsc();
  EXPECT_EQ(vars[0], "");
}

TEST_F(FormTest, AltEAsksThenErasesEverythingOnlyOnY) {
  Ring(3, "*****");
  vars = {"one", "two", "three"};
  for (int k = 1; k <= 3; ++k) engine.SetTextField(k, vars[k - 1], "*****");
  console::Console writer(screen, nullptr);
  writer.WriteAt(1, 24, 7, 0, "footer");

  std::vector<std::string> rows24;
  std::vector<int> attrs24;
  // Row 24 is sampled before each key is taken, so index 2 is the screen while the first answer is
  // awaited and index 3 the screen after it.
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
  // The question has 39 characters, so it starts in column 40 - 39 / 2 = 21, which is index 20.
  EXPECT_EQ(rows24[2].substr(20, question.size()), question);  // centred
  EXPECT_EQ(attrs24[2], 4 * 16 + 14);                          // message colours
  EXPECT_EQ(rows24[4], rows24[2]);
  EXPECT_EQ(rows24[3].substr(0, 6), "footer");  // restored after each answer
  EXPECT_EQ(rows24[5].substr(0, 6), "footer");
  EXPECT_EQ(attrs24[5], 7);
  // The variables stay empty although Esc ends the form, so the erase itself stored them. It also
  // moved the form from field 2 back to field 1.
  EXPECT_EQ(vars, (std::vector<std::string>{"", "", ""}));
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

// Empty braces leave the links at 0, so Tab has nowhere to go. The script holds no ending key: a
// form that read on would throw ScriptExhausted.
TEST_F(FormTest, ALinkOfZeroEndsTheFormAfterStoring) {
  vars.resize(1);
  engine.CreateFields(1);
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
  keys.Add(key::kTab);
  EditThenEsc();
  EXPECT_EQ(Shown(1, 6), "xxxxx ");
  EXPECT_EQ(vars[0], std::string(80, 'x'));
}

// Insert mode shows the display's usual cursor, overwrite mode a block.
TEST_F(FormTest, InsKeyTogglesTheCursorShape) {
  // The Console picks its cursor shape by HasColours: 6 to 7 with colours, which a null display
  // counts as having, and 12 to 13 without.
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
  // Seven of the eight keys before F10 beep, and Plain(0) passes in silence. Plain(1) is refused
  // because the "*" mask takes no control characters.
  keys.Add({key::kF1, key::kPageUp, key::kPageDown, key::kF11, key::kShiftF1,
            key::kUntypable, Plain(1), Plain(0), key::kF10});
  engine.EditFields(1);
  EXPECT_EQ(bell.beeps, 7);
  EXPECT_EQ(vars[0], "ab");
  EXPECT_EQ(Shown(1, 3), std::string("ab") + kDot);
}

// The text has 3 + 80 + 7 = 90 characters, 10 more than the row, and loses 5 at each end: three
// "<" and two "m" in front, five ">" behind. That leaves 78 "m" and two ">".
TEST_F(FormTest, PromptLineKeepsTheMiddleOfALongText) {
  Ring(1, "*");
  const std::string text = std::string(3, '<') + std::string(80, 'm') + std::string(7, '>');
  std::string shown;
  keys.onRead = [&] { shown = screen.RowText(24); };
  keys.Type("y");
  EXPECT_EQ(engine.PromptLine(text), Plain('y'));
  EXPECT_EQ(shown, std::string(78, 'm') + ">>");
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

  // Wiping the screen makes sure that what the checks find was drawn by the second run.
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
  // The first two numbers are the active field's foreground and background, so its attribute is 2
  // * 16 + 1 = 33.
  engine.SetColours({1, 2, 3, 4, 5, 6});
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

// One wrong use of the engine. The call is a function so that a case can first bring the engine
// into the state it needs. The name becomes part of the test's name, where googletest takes only
// letters, digits and underscores.
struct MisuseCase {
  const char* name;
  std::function<void(FormEngine&)> call;
  std::string message;
};

class EngineErrorTest : public FormTest,
                        public ::testing::WithParamInterface<MisuseCase> {};

// The key is queued first because the engine waits for one before it throws RunEnd. A second wait
// would throw ScriptExhausted, which the catch does not take, and the test would fail.
TEST_P(EngineErrorTest, ShowsTheMessageWaitsForAKeyAndEndsWithTen) {
  keys.Type("x");
  try {
    GetParam().call(engine);
    FAIL() << "no error";
  } catch (const platform::RunEnd& end) {
    EXPECT_EQ(end.exitCode, 10);
  }
  const std::string& message = GetParam().message;
  EXPECT_EQ(screen.RowText(12).substr(0, message.size()), message);
  EXPECT_EQ(screen.At(1, 12).attr, 0x70);
  EXPECT_EQ(keys.Left(), 0u);  // the key it waited for
}

// The limits are tried one step outside: 0 and 41 fields, columns 0 and 81, row 26. Messages are
// matched character for character, so their spacing counts.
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
                     // With nine fields created, 10 is refused although 40 are allowed: an ID is
                     // held against the number created.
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
                     e.CreateFields(1);
                     e.DisposeFields();
                     e.DisposeFields();
                   },
                   "Error 10 : Cannot Dispose_fields, no fields exist"}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv::config_editor
