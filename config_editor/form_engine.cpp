#include "config_editor/form_engine.h"

#include <algorithm>
#include <utility>

#include "platform/run_end.h"
#include "util/dates.h"

namespace qv::config_editor {

namespace {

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

std::string First80(const std::string& text) { return text.substr(0, kMaxFieldText); }

}  // namespace

FormEngine::FormEngine(console::Console& console, KeySource& keys, Bell& bell)
    : console_(console), keys_(keys), bell_(bell) {}

// ---------------------------------------------------------------- set-up

void FormEngine::Create_Tables(int count) {
  tables_.clear();
  currentTable_ = 1;
  if (count < 1 || count > kMaxTables) return;
  tables_.resize(static_cast<size_t>(count));
}

void FormEngine::Create_Fields(int count) {
  if (tables_.empty()) Create_Tables(1);
  if (count < 1 || count > kMaxInputFields) EngineError(1, count, kMaxInputFields);
  FieldTable& table = Current();
  table.fields.assign(static_cast<size_t>(count), InputField{});
  table.fieldCount = count;
  table.fieldsCreated = true;
}

void FormEngine::Set_Colours(uint8_t activeFg, uint8_t activeBg,
                             uint8_t inactiveFg, uint8_t inactiveBg,
                             uint8_t messageFg, uint8_t messageBg) {
  RequireTables();
  FieldTable& table = Current();
  table.activeFg = activeFg;
  table.activeBg = activeBg;
  table.inactiveFg = inactiveFg;
  table.inactiveBg = inactiveBg;
  table.messageFg = messageFg;
  table.messageBg = messageBg;
}

void FormEngine::Set_EscapeExit(bool escapeEnds) {
  RequireTables();
  Current().escapeEnds = escapeEnds;
}

void FormEngine::Set_Beep(bool beepOn) {
  RequireTables();
  Current().beepOn = beepOn;
}

void FormEngine::Set_LeaveHook(FieldHook hook) {
  RequireTables();
  Current().leaveHook = std::move(hook);
}

void FormEngine::Set_EnterHook(FieldHook hook) {
  RequireTables();
  Current().enterHook = std::move(hook);
}

void FormEngine::Set_KeyHook(KeyHook hook) {
  RequireTables();
  Current().keyHook = std::move(hook);
}

void FormEngine::Set_CursorHook(CursorHook hook) {
  RequireTables();
  Current().cursorHook = std::move(hook);
}

void FormEngine::Add_Field(int k, int up, int down, int previous, int next,
                           int column, int row) {
  FieldCheck(k);
  if (column < 1 || column > console::kScreenColumns || row < 1 ||
      row > console::kScreenRows)
    EngineError(6, k);
  const int count = Current().fieldCount;
  InputField& field = FieldAt(k);
  auto link = [count](uint8_t& stored, int value) {
    if (value >= 0 && value <= count) stored = static_cast<uint8_t>(value);
  };
  link(field.upLink, up);
  link(field.downLink, down);
  link(field.prevLink, previous);
  link(field.nextLink, next);
  field.column = static_cast<uint8_t>(column);
  field.row = static_cast<uint8_t>(row);
}

void FormEngine::Set_StringField(int k, std::string& variable,
                                 const std::string& mask) {
  FieldCheck(k);
  InputField& field = FieldAt(k);
  field.kind = FieldKind::kText;
  field.variable = &variable;
  field.value = First80(variable);
  field.mask = First80(mask);
  field.maxLength = static_cast<uint8_t>(CountInputPositions(field.mask));
  PlaceFieldCursor(field);
}

void FormEngine::Dispose_fields() {
  RequireTables();
  if (!Current().fieldsCreated) EngineError(10);
  Current() = FieldTable{};
}

void FormEngine::Dispose_Tables() {
  RequireTables();
  tables_.clear();
  currentTable_ = 1;
}

const FieldTable& FormEngine::Table() const {
  return tables_.at(static_cast<size_t>(currentTable_ - 1));
}

FieldTable& FormEngine::Current() {
  return tables_[static_cast<size_t>(currentTable_ - 1)];
}

// ---------------------------------------------------------------- errors

// "No tables" covers Create_Tables with a count out of range as well: such
// a call leaves nothing to work on.
void FormEngine::RequireTables() {
  if (tables_.empty()) EngineError(14);
}

void FormEngine::FieldCheck(int k) {
  RequireTables();
  if (!Current().fieldsCreated) EngineError(3);
  if (k < 1 || k > Current().fieldCount) EngineError(4, k);
}

void FormEngine::EngineError(int code, long first, long second) {
  const std::string a = std::to_string(first);
  const std::string b = std::to_string(second);
  std::string message;
  switch (code) {
    case 1:
      message = "Error 1: Invalid value of " + a +
                " in Create_Fields with a MaxInputFields of " + b;
      break;
    case 3:
      message = "Error 3 : Field operation not allowed before before Create_Fields";
      break;
    case 4:
      message = "Error 4 : Field ID: " + a + " out of range";
      break;
    case 6:
      message = "Error 6 : Invalid X or Y value defined in Add_Field ID: " + a;
      break;
    case 10:
      message = "Error 10 : Cannot Dispose_fields, no fields exist";
      break;
    case 14:
      message = "Error 14 : call Create_Tables or Create_Fields first";
      break;
    default:
      message = "Aborting";
      break;
  }
  console_.WriteAt(1, 12, 0, 7, message);
  ReadKey();
  throw platform::RunEnd{kEngineErrorExitCode, message, {}};
}

// ---------------------------------------------------------------- drawing

// Every wait for a key shows the screen first.
KeyCode FormEngine::ReadKey() {
  console_.Flush();
  return keys_.ReadKeyCode();
}

void FormEngine::ErrorBeep() {
  if (Current().beepOn) bell_.Beep();
}

// The cursor goes behind the last character, or onto the last input
// position of a full field.
void FormEngine::PlaceFieldCursor(InputField& field) {
  const int length = static_cast<int>(field.value.size());
  const int index = field.value.empty() ? 1 : std::min(length + 1, int{field.maxLength});
  field.cursorIndex = static_cast<uint8_t>(std::max(index, 1));
}

int FormEngine::CursorColumn(const InputField& field) const {
  int position = MaskPositionOf(field.mask, field.cursorIndex);
  if (position == 0) position = MaskPositionOf(field.mask, field.maxLength);
  if (position == 0) position = 1;  // a mask without input positions
  return field.column - 1 + position;
}

void FormEngine::ShowField(const InputField& field, bool active) {
  const FieldTable& table = Current();
  std::string text = field.mask;
  size_t next = 0;
  for (char& maskChar : text) {
    if (!IsInputPosition(maskChar)) continue;
    maskChar = next < field.value.size() ? field.value[next]
                                         : static_cast<char>(table.fillChar);
    ++next;
  }
  if (active)
    console_.WriteAt(field.column, field.row, table.activeFg, table.activeBg, text);
  else
    console_.WriteAt(field.column, field.row, table.inactiveFg, table.inactiveBg, text);
}

void FormEngine::ShowAllFields() {
  FieldTable& table = Current();
  for (InputField& field : table.fields) {
    field.value = field.variable != nullptr ? First80(*field.variable) : "";
    PlaceFieldCursor(field);
    ShowField(field, false);
  }
  table.displayed = true;
}

void FormEngine::PlaceScreenCursor() {
  const InputField& field = FieldAt(Current().currentField);
  console_.PlaceCursor(CursorColumn(field), field.row);
}

// The default hook: the usual cursor in insert mode, a block in overwrite
// mode.
void FormEngine::CallCursorHook() {
  FieldTable& table = Current();
  if (table.cursorHook) {
    table.cursorHook(table.insertMode);
    return;
  }
  const bool mono = console_.roles().monochrome;
  console::CursorState& cursor = console_.screen().cursor;
  cursor.shapeStart = table.insertMode ? (mono ? 12 : 6) : 0;
  cursor.shapeEnd = mono ? 13 : 7;
}

// ---------------------------------------------------------------- the form

void FormEngine::Edit_Fields(int start) {
  RequireTables();
  FieldTable& table = Current();
  // A form without fields has nothing to edit.
  if (!table.fieldsCreated) EngineError(3);
  if (!table.displayed) ShowAllFields();
  formEnded_ = false;
  table.currentField = (start >= 1 && start <= table.fieldCount) ? start : 1;
  RunEnterHook();
  if (formEnded_) return;
  ShowField(FieldAt(table.currentField), true);
  PlaceScreenCursor();
  CallCursorHook();
  while (!formEnded_) HandleKey();
}

// The enter hook may send the cursor on; it is asked again for each field
// it sends it to. A field outside the table ends the form.
void FormEngine::RunEnterHook() {
  FieldTable& table = Current();
  if (!table.enterHook) return;
  for (;;) {
    uint8_t field = static_cast<uint8_t>(table.currentField);
    uint8_t action = 0;
    table.enterHook(field, action);
    const bool moved = field != table.currentField;
    table.currentField = field;
    if (field < 1 || field > table.fieldCount) {
      table.currentField = 1;
      formEnded_ = true;
      return;
    }
    Perform(action);
    if (formEnded_ || !moved) return;
  }
}

void FormEngine::Perform(uint8_t action) {
  InputField& field = FieldAt(Current().currentField);
  switch (action) {
    case kRedrawField:
      field.value = field.variable != nullptr ? First80(*field.variable) : "";
      PlaceFieldCursor(field);
      ShowField(field, true);
      break;
    case kRedrawAll:
      ShowAllFields();
      break;
    case kEndForm:
      ShowAllFields();
      formEnded_ = true;
      break;
    default:
      break;
  }
}

// Leaving a field validates and stores it; an invalid field keeps the
// cursor. A target of 0, or one outside the table, ends the form.
void FormEngine::MoveToField(int target) {
  FieldTable& table = Current();
  InputField& leaving = FieldAt(table.currentField);
  if (!ValidateField(leaving)) return;
  StoreField(leaving);
  ShowField(leaving, false);
  if (table.leaveHook) {
    uint8_t field = static_cast<uint8_t>(table.currentField);
    uint8_t action = 0;
    table.leaveHook(field, action);
    if (field != 0 && field != table.currentField) target = field;
    Perform(action);
    if (formEnded_) return;
  }
  if (target < 1 || target > table.fieldCount) {
    formEnded_ = true;
    return;
  }
  table.currentField = target;
  RunEnterHook();
  if (formEnded_) return;
  ShowField(FieldAt(table.currentField), true);
  PlaceScreenCursor();
}

// Text fields take every value, the empty one included.
bool FormEngine::ValidateField(const InputField&) const { return true; }

void FormEngine::StoreField(const InputField& field) {
  if (field.kind == FieldKind::kText && field.variable != nullptr)
    *field.variable = field.value;
}

void FormEngine::ClearField(InputField& field) {
  field.value.clear();
  StoreField(field);
  PlaceFieldCursor(field);
}

// ---------------------------------------------------------------- keys

void FormEngine::HandleKey() {
  FieldTable& table = Current();
  KeyCode key = ReadKey();
  if (table.keyHook) {
    uint8_t field = static_cast<uint8_t>(table.currentField);
    uint8_t action = 0;
    table.keyHook(key, field, action);
    Perform(action);
    if (!formEnded_ && field != table.currentField) MoveToField(field);
  }
  if (formEnded_) return;
  if (key.code == table.acceptKey) {
    Accept();
    return;
  }
  if (key.code != 0) {
    if (key.extended) {
      HandleExtendedKey(key);
    } else if (key.code >= 32) {
      TypeCharacter(key.code);
    } else if (key == key::kBackspace) {
      Backspace();
    } else if (key == key::kTab || key == key::kEnter) {
      MoveToField(FieldAt(table.currentField).nextLink);
    } else if (key == key::kEsc) {
      Escape();
    } else {
      ErrorBeep();
    }
  }
  if (formEnded_) return;
  ShowField(FieldAt(table.currentField), true);
  PlaceScreenCursor();
}

void FormEngine::HandleExtendedKey(KeyCode key) {
  FieldTable& table = Current();
  InputField& field = FieldAt(table.currentField);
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
      Escape();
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
      table.insertMode = !table.insertMode;
      CallCursorHook();
      break;
    case key::kDel.code:
      Delete();
      break;
    default:
      ErrorBeep();
      break;
  }
}

void FormEngine::Accept() {
  InputField& field = FieldAt(Current().currentField);
  if (!ValidateField(field)) return;
  StoreField(field);
  formEnded_ = true;
}

void FormEngine::TypeCharacter(uint8_t ch) {
  FieldTable& table = Current();
  InputField& field = FieldAt(table.currentField);
  const int position = MaskPositionOf(field.mask, field.cursorIndex);
  const char maskChar = position > 0 ? field.mask[static_cast<size_t>(position - 1)] : '\0';
  if (maskChar == '!') ch = static_cast<uint8_t>(util::UpperLetter(static_cast<char>(ch)));
  if (!SuitsMask(maskChar, ch)) {
    ErrorBeep();
    return;
  }
  const size_t at = field.cursorIndex - 1u;
  if (table.insertMode) {
    if (field.value.size() < field.maxLength) {
      field.value.insert(at, 1, static_cast<char>(ch));
      CursorRight();
    } else if (field.maxLength == 1) {
      field.value.assign(1, static_cast<char>(ch));
    } else {
      ErrorBeep();
    }
    return;
  }
  if (at < field.value.size()) field.value.erase(at, 1);
  field.value.insert(std::min(at, field.value.size()), 1, static_cast<char>(ch));
  CursorRight();
}

// Right stops behind the last character and on the last input position.
void FormEngine::CursorRight() {
  InputField& field = FieldAt(Current().currentField);
  if (field.cursorIndex > field.value.size() || field.cursorIndex >= field.maxLength)
    return;
  ++field.cursorIndex;
}

void FormEngine::CursorLeft() {
  InputField& field = FieldAt(Current().currentField);
  if (field.cursorIndex > 1) --field.cursorIndex;
}

void FormEngine::Backspace() {
  InputField& field = FieldAt(Current().currentField);
  if (field.cursorIndex <= 1) return;
  CursorLeft();
  if (field.cursorIndex <= field.value.size()) field.value.erase(field.cursorIndex - 1u, 1);
}

void FormEngine::Delete() {
  InputField& field = FieldAt(Current().currentField);
  if (field.cursorIndex >= 1 && field.cursorIndex <= field.value.size())
    field.value.erase(field.cursorIndex - 1u, 1);
}

void FormEngine::EraseAll() {
  ErrorBeep();
  const KeyCode answer = PromptLine("Erase all entries!  Are you sure? (Y/N)");
  if (answer.code != 'Y' && answer.code != 'y') return;
  FieldTable& table = Current();
  for (InputField& field : table.fields) ClearField(field);
  ShowAllFields();
  table.currentField = 1;
}

void FormEngine::Escape() {
  if (Current().escapeEnds)
    formEnded_ = true;
  else
    ErrorBeep();
}

KeyCode FormEngine::PromptLine(const std::string& text) {
  RequireTables();
  const FieldTable& table = Current();
  std::string line(console::kScreenColumns, ' ');
  if (text.size() > line.size()) {
    line = text.substr((text.size() - line.size()) / 2, line.size());
  } else {
    line.replace((line.size() - text.size()) / 2, text.size(), text);
  }
  const int row = table.messageRow;
  std::vector<console::Cell> saved;
  for (int column = 1; column <= console::kScreenColumns; ++column)
    saved.push_back(console_.screen().At(column, row));
  console_.WriteAt(1, row, table.messageFg, table.messageBg, line);
  const KeyCode answer = ReadKey();
  for (int column = 1; column <= console::kScreenColumns; ++column)
    console_.screen().At(column, row) = saved[static_cast<size_t>(column - 1)];
  return answer;
}

}  // namespace qv::config_editor
