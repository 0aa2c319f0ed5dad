/*
 * Runs a full-screen entry form: the program declares fields, binds them to strings of its own,
 * and EditFields handles keys until the form ends. Set-up starts with CreateFields, as the other
 * field calls refuse to work without it. HandleKey reads one key, lets a handler change the
 * current field's value and cursor, then redraws that field. Typed text reaches the program's
 * string when the field is left or accepted, while clearing a field is stored at once. entryText_
 * keeps the text as it was on entry, so that Esc can put it back.
 */
#include "config_editor/form_engine.h"

#include <algorithm>
#include <utility>

#include "platform/run_end.h"
#include "util/dates.h"

namespace qv::config_editor {

namespace {

// Any other mask character is a literal, shown as it stands and skipped by the cursor.
bool IsInputPosition(char maskChar) {
  return maskChar == '!' || maskChar == '#' || maskChar == '*' ||
         maskChar == '@';
}

int CountInputPositions(const std::string& mask) {
  return static_cast<int>(std::count_if(mask.begin(), mask.end(), IsInputPosition));
}

// 1-based mask position of input position n (1-based); 0 when the mask has
// fewer input positions.
int MaskPositionOf(const std::string& mask, int n) {
  // With mask "##/##", input position 3 is the first "#" behind the slash, so the result is 4.
  int seen = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (IsInputPosition(mask[i]) && ++seen == n) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool IsCodePageLetter(uint8_t ch) {
  // ü, ä, Ä, ö, Ö, Ü, ß
  return ch == 129 || ch == 132 || ch == 142 || ch == 148 || ch == 153 ||
         ch == 154 || ch == 225;
}

// ch is unsigned because the code page letters lie above 127 and would be negative in a signed
// char. The '\0' that TypeCharacter passes when there is no input position suits nothing.
bool SuitsMask(char maskChar, uint8_t ch) {
  switch (maskChar) {
    case '*':
    case '!':
      return ch >= 32;
    case '#':
      return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'E' ||
             ch == 'e';
    case '@':
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
             ch == ' ' || ch == ',' || ch == '.' || ch == ':' || ch == ';' ||
             IsCodePageLetter(ch);
    default:
      return false;
  }
}

std::string FieldText(const std::string& text) { return text.substr(0, kMaxFieldText); }

constexpr uint8_t kFillChar = 250;  // the middle dot, in empty input positions
constexpr int kMessageRow = 24;
constexpr int kErrorRow = 12;

}  // namespace

FormEngine::FormEngine(console::Console& console, KeySource& keys, Bell& bell)
    : console_(console), keys_(keys), bell_(bell) {}

// ---------------------------------------------------------------- set-up

void FormEngine::CreateFields(int count) {
  if (count < 1 || count > kMaxInputFields)
    EngineError(Misuse::kFieldCount, count, kMaxInputFields);
  // Old fields and their text bindings are dropped; clearing displayed makes the next EditFields
  // load and draw the new ones.
  form_.fields.assign(static_cast<size_t>(count), Field{});
  form_.displayed = false;
  form_.currentField = 1;
}

void FormEngine::SetColours(const FormColours& colours) { form_.colours = colours; }

void FormEngine::AddField(int k, FieldLinks links, int column, int row) {
  FieldCheck(k);
  if (column < 1 || column > console::kScreenColumns || row < 1 ||
      row > console::kScreenRows)
    EngineError(Misuse::kPosition, k);
  const int count = FieldCount();
  Field& field = FieldAt(k);
  // A target outside 0 to count is ignored and the link keeps its earlier value; 0 is accepted and
  // ends the form when followed.
  auto link = [count](uint8_t& stored, int value) {
    if (value >= 0 && value <= count) stored = static_cast<uint8_t>(value);
  };
  link(field.upLink, links.up);
  link(field.downLink, links.down);
  link(field.prevLink, links.previous);
  link(field.nextLink, links.next);
  field.column = static_cast<uint8_t>(column);
  field.row = static_cast<uint8_t>(row);
}

void FormEngine::SetTextField(int k, std::string& text, const std::string& mask) {
  FieldCheck(k);
  Field& field = FieldAt(k);
  // The address is kept, so the caller's string must stay alive and in place while the fields are
  // in use. The value is a separate, possibly shortened copy.
  field.text = &text;
  field.value = FieldText(text);
  field.mask = FieldText(mask);
  // Literals do not count: "##/##" gives a maxLength of 4. PlaceFieldCursor needs this and the
  // value, so it comes last.
  field.maxLength = static_cast<uint8_t>(CountInputPositions(field.mask));
  PlaceFieldCursor(field);
}

void FormEngine::SetFieldCheck(int k, FieldCheckFn valid) {
  FieldCheck(k);
  FieldAt(k).valid = std::move(valid);
}

// The key and question are held outside form_, so they outlast DisposeFields. A key of code 0
// switches the question off.
void FormEngine::SetQuitKey(KeyCode key, const std::string& question) {
  quitKey_ = key;
  quitQuestion_ = question;
}

void FormEngine::DisposeFields() {
  if (form_.fields.empty()) EngineError(Misuse::kDisposeWithoutFields);
  // The fresh Form also resets the colours and the insert mode, so SetColours is needed again for
  // the next form.
  form_ = Form{};
}

// ---------------------------------------------------------------- errors

void FormEngine::FieldCheck(int k) {
  if (form_.fields.empty()) EngineError(Misuse::kNoFields);
  if (k < 1 || k > FieldCount()) EngineError(Misuse::kFieldNumber, k);
}

// The messages are fixed texts: they keep the operation names they have
// always shown, whatever the functions are called in the code.
void FormEngine::EngineError(Misuse misuse, long first, long second) {
  const std::string a = std::to_string(first);
  const std::string b = std::to_string(second);
  std::string message;
  switch (misuse) {
    case Misuse::kFieldCount:
      message = "Error 1: Invalid value of " + a +
                " in Create_Fields with a MaxInputFields of " + b;
      break;
    case Misuse::kNoFields:
      message = "Error 3 : Field operation not allowed before before Create_Fields";
      break;
    case Misuse::kFieldNumber:
      message = "Error 4 : Field ID: " + a + " out of range";
      break;
    case Misuse::kPosition:
      message = "Error 6 : Invalid X or Y value defined in Add_Field ID: " + a;
      break;
    case Misuse::kDisposeWithoutFields:
      message = "Error 10 : Cannot Dispose_fields, no fields exist";
      break;
  }
  // The message stays until a key is pressed, then travels on inside the exception. The function
  // never returns normally, and the checks that call it rely on that.
  console_.WriteAt(1, kErrorRow, 0, 7, message);
  ReadKey();
  throw platform::RunEnd{kEngineErrorExitCode, message, {}};
}

// ---------------------------------------------------------------- drawing

// Every wait for a key shows the screen first.
KeyCode FormEngine::ReadKey() {
  console_.Flush();
  return keys_.ReadKeyCode();
}

// The cursor goes behind the last character, or onto the last input
// position of a full field.
void FormEngine::PlaceFieldCursor(Field& field) {
  const int length = static_cast<int>(field.value.size());
  // With room for 5, a text of 3 puts the cursor at 4 and a text of 5 at 5. Under a mask without
  // input positions a text gives 0, which the next line raises to 1 so that cursorIndex - 1 stays
  // valid.
  const int index = field.value.empty() ? 1 : std::min(length + 1, int{field.maxLength});
  field.cursorIndex = static_cast<uint8_t>(std::max(index, 1));
}

int FormEngine::CursorColumn(const Field& field) const {
  int position = MaskPositionOf(field.mask, field.cursorIndex);
  if (position == 0) position = MaskPositionOf(field.mask, field.maxLength);
  if (position == 0) position = 1;  // a mask without input positions
  return field.column - 1 + position;
}

void FormEngine::ShowField(const Field& field, bool active) {
  // Starts from a copy of the mask so that literals stay in place: "##/##" with the value "123"
  // shows as 12/3 and one fill character. Characters beyond the last input position are not shown.
  std::string text = field.mask;
  size_t next = 0;
  for (char& maskChar : text) {
    if (!IsInputPosition(maskChar)) continue;
    maskChar = next < field.value.size() ? field.value[next] : static_cast<char>(kFillChar);
    ++next;
  }
  const FormColours& colours = form_.colours;
  if (active)
    console_.WriteAt(field.column, field.row, colours.activeFg, colours.activeBg, text);
  else
    console_.WriteAt(field.column, field.row, colours.inactiveFg, colours.inactiveBg, text);
}

void FormEngine::ShowAllFields() {
  for (Field& field : form_.fields) {
    // The program's string is the source here, so edits not yet stored are lost.
    field.value = field.text != nullptr ? FieldText(*field.text) : "";
    PlaceFieldCursor(field);
    ShowField(field, false);
  }
  form_.displayed = true;
}

void FormEngine::PlaceScreenCursor() {
  const Field& field = Current();
  console_.PlaceCursor(CursorColumn(field), field.row);
}

// The usual cursor in insert mode, a block in overwrite mode.
void FormEngine::ShowCursorShape() {
  const bool mono = console_.roles().monochrome;
  console::CursorState& cursor = console_.screen().cursor;
  cursor.shapeStart = form_.insertMode ? (mono ? 12 : 6) : 0;
  cursor.shapeEnd = mono ? 13 : 7;
}

// ---------------------------------------------------------------- the form

FormEnd FormEngine::EditFields(int start) {
  if (form_.fields.empty()) EngineError(Misuse::kNoFields);
  if (!form_.displayed) ShowAllFields();
  formEnded_ = false;
  // Leaving by a link or by F10 does not touch end_, so this default is what those ways return.
  end_ = FormEnd::kAccepted;
  EnterField((start >= 1 && start <= FieldCount()) ? start : 1);
  ShowCursorShape();
  while (!formEnded_) HandleKey();
  return end_;
}

void FormEngine::EnterField(int k) {
  form_.currentField = k;
  Field& field = Current();
  // The whole string is kept, not the shortened value, so that EndWithEntryText can restore text
  // longer than the field holds.
  entryText_ = field.text != nullptr ? *field.text : field.value;
  ShowField(field, true);
  PlaceScreenCursor();
}

// Leaving a field stores it; a text its check refuses keeps the cursor in
// it. A target of 0, or one outside the form, ends the form.
void FormEngine::MoveToField(int target) {
  Field& leaving = Current();
  if (!ValidateField(leaving)) return;
  StoreField(leaving);
  ShowField(leaving, false);
  if (target < 1 || target > FieldCount()) {
    formEnded_ = true;
    return;
  }
  EnterField(target);
}

bool FormEngine::ValidateField(const Field& field) {
  if (!field.valid || field.valid(field.value)) return true;
  bell_.Beep();
  return false;
}

void FormEngine::StoreField(const Field& field) {
  if (field.text != nullptr) *field.text = field.value;
}

void FormEngine::ClearField(Field& field) {
  field.value.clear();
  StoreField(field);
  PlaceFieldCursor(field);
}

// Alt-D stores the empty text at once, so the entry text goes back into
// the program's text (whole, as it may be longer than the field keeps) as
// well as onto the screen.
void FormEngine::EndWithEntryText(FormEnd end) {
  // Only the current field goes back; fields left earlier were stored by MoveToField and keep
  // their new texts, also after a quit.
  Field& field = Current();
  field.value = FieldText(entryText_);
  if (field.text != nullptr) *field.text = entryText_;
  PlaceFieldCursor(field);
  ShowField(field, true);
  formEnded_ = true;
  end_ = end;
}

// ---------------------------------------------------------------- keys

// The accept key is told by its code alone, so the character with F10's
// code accepts as well. Esc and the right button end the form with the
// field being edited as it was entered. A key of code 0 (what Ctrl-Space
// types) does nothing.
void FormEngine::HandleKey() {
  const KeyCode key = ReadKey();
  if (key.code == key::kF10.code) {
    Accept();
  } else if (key.code != 0) {
    // The quit key is tested before the general branches, or an extended one such as Alt-X would
    // end up in HandleExtendedKey and only beep.
    if (quitKey_.code != 0 && key == quitKey_) {
      AskToQuit();
    } else if (key.extended) {
      HandleExtendedKey(key);
    } else if (key.code >= 32) {
      TypeCharacter(key.code);
    } else if (key == key::kBackspace) {
      Backspace();
    } else if (key == key::kTab || key == key::kEnter) {
      MoveToField(Current().nextLink);
    } else if (key == key::kEsc) {
      EndWithEntryText(FormEnd::kEscaped);
    } else {
      bell_.Beep();
    }
  }
  if (formEnded_) return;
  // Typing and cursor handlers leave the drawing to this redraw. After a move, Current() is
  // already the new field.
  ShowField(Current(), true);
  PlaceScreenCursor();
}

void FormEngine::HandleExtendedKey(KeyCode key) {
  Field& field = Current();
  switch (key.code) {
    case key::kUp.code:
    case key::kMouseUp.code:
      MoveToField(field.upLink);
      break;
    case key::kDown.code:
    case key::kMouseDown.code:
      MoveToField(field.downLink);
      break;
    case key::kShiftTab.code:
    case key::kCtrlLeft.code:
    case key::kMouseLeft.code:
      MoveToField(field.prevLink);
      break;
    case key::kCtrlRight.code:
    case key::kMouseRight.code:
    case key::kLeftButton.code:
      MoveToField(field.nextLink);
      break;
    case key::kRightButton.code:
      EndWithEntryText(FormEnd::kEscaped);
      break;
    case key::kAltE.code:
      EraseAll();
      break;
    case key::kAltD.code:
      ClearField(field);
      break;
    case key::kHome.code:
      field.cursorIndex = 1;
      break;
    case key::kLeft.code:
      CursorLeft();
      break;
    case key::kRight.code:
      CursorRight();
      break;
    case key::kEnd.code:
      PlaceFieldCursor(field);
      break;
    case key::kIns.code:
      form_.insertMode = !form_.insertMode;
      ShowCursorShape();
      break;
    case key::kDel.code:
      Delete();
      break;
    default:
      bell_.Beep();
      break;
  }
}

void FormEngine::Accept() {
  if (!ValidateField(Current())) return;
  StoreField(Current());
  formEnded_ = true;
}

void FormEngine::TypeCharacter(uint8_t ch) {
  Field& field = Current();
  const int position = MaskPositionOf(field.mask, field.cursorIndex);
  const char maskChar = position > 0 ? field.mask[static_cast<size_t>(position - 1)] : '\0';
  if (maskChar == '!') ch = static_cast<uint8_t>(util::UpperLetter(static_cast<char>(ch)));
  if (!SuitsMask(maskChar, ch)) {
    bell_.Beep();
    return;
  }
  const size_t at = field.cursorIndex - 1u;
  if (form_.insertMode) {
    // cursorIndex never passes value.size() + 1, so the insert stays in range. "AB" with the
    // cursor at 3 takes C and becomes "ABC", cursor 4.
    if (field.value.size() < field.maxLength) {
      field.value.insert(at, 1, static_cast<char>(ch));
      CursorRight();
    } else if (field.maxLength == 1) {
      // The cursor cannot get behind the single character, so typing replaces it even in insert
      // mode.
      field.value.assign(1, static_cast<char>(ch));
    } else {
      bell_.Beep();
    }
    return;
  }
  // Overwriting erases and inserts at the same place: "ABC" with the cursor at 2 and X typed
  // becomes "AXC", cursor 3. Behind the last character nothing is erased and the text grows by
  // one, within maxLength because the cursor never passes it.
  if (at < field.value.size()) field.value.erase(at, 1);
  field.value.insert(std::min(at, field.value.size()), 1, static_cast<char>(ch));
  CursorRight();
}

// Right stops behind the last character and on the last input position.
void FormEngine::CursorRight() {
  Field& field = Current();
  if (field.cursorIndex > field.value.size() || field.cursorIndex >= field.maxLength)
    return;
  ++field.cursorIndex;
}

void FormEngine::CursorLeft() {
  Field& field = Current();
  if (field.cursorIndex > 1) --field.cursorIndex;
}

void FormEngine::Backspace() {
  Field& field = Current();
  if (field.cursorIndex <= 1) return;
  // The cursor steps first, then the character it lands on goes: "ABC" at 4 becomes "AB" at 3. In
  // a full field of three the cursor stands on C, so B goes and "AC" remains.
  CursorLeft();
  if (field.cursorIndex <= field.value.size()) field.value.erase(field.cursorIndex - 1u, 1);
}

void FormEngine::Delete() {
  Field& field = Current();
  if (field.cursorIndex >= 1 && field.cursorIndex <= field.value.size())
    field.value.erase(field.cursorIndex - 1u, 1);
}

void FormEngine::EraseAll() {
  bell_.Beep();
  const KeyCode answer = PromptLine("Erase all entries!  Are you sure? (Y/N)");
  if (answer.code != 'Y' && answer.code != 'y') return;
  // ClearField must empty the program's strings first, as ShowAllFields reads the values back from
  // them.
  for (Field& field : form_.fields) ClearField(field);
  ShowAllFields();
  // Field 1 is entered anew, empty: Esc keeps the erase.
  form_.currentField = 1;
  entryText_.clear();
}

void FormEngine::AskToQuit() {
  const KeyCode answer = PromptLine(quitQuestion_);
  if (answer.code == 'Y' || answer.code == 'y') EndWithEntryText(FormEnd::kQuit);
}

KeyCode FormEngine::PromptLine(const std::string& text) { return PromptLines({text}); }

KeyCode FormEngine::PromptLines(const std::vector<std::string>& lines) {
  const size_t count = std::min<size_t>(lines.size(), kMessageRow);
  // The lines end in row 24 and grow upwards: three start in row 22. Of more than 24 only the last
  // 24 are shown; with none, the loops do nothing and a key is still awaited.
  const int top = kMessageRow - static_cast<int>(count) + 1;
  std::vector<console::Cell> saved;
  for (int row = top; row <= kMessageRow; ++row) {
    for (int column = 1; column <= console::kScreenColumns; ++column)
      saved.push_back(console_.screen().At(column, row));
  }
  const FormColours& colours = form_.colours;
  for (size_t i = 0; i < count; ++i) {
    const std::string& text = lines[lines.size() - count + i];
    std::string line(console::kScreenColumns, ' ');
    if (text.size() > line.size()) {
      // An overlong line keeps its middle: of 100 characters the first and last 10 are cut.
      line = text.substr((text.size() - line.size()) / 2, line.size());
    } else {
      line.replace((line.size() - text.size()) / 2, text.size(), text);
    }
    console_.WriteAt(1, top + static_cast<int>(i), colours.messageFg, colours.messageBg, line);
  }
  const KeyCode answer = ReadKey();
  // Put back in the order they were saved, row by row, since the saved cells carry no positions.
  auto cell = saved.begin();
  for (int row = top; row <= kMessageRow; ++row) {
    for (int column = 1; column <= console::kScreenColumns; ++column)
      console_.screen().At(column, row) = *cell++;
  }
  return answer;
}

}  // namespace qv::config_editor
