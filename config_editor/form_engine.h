// The form input engine: keyboard-driven data entry on the text screen.
//
// A program declares fields (position, neighbours, a mask and the text
// variable each edits); Edit_Fields shows them, moves between them, edits
// their text and stores each field into its variable when it is left. The
// form ends with the accept key (F10, or the character with F10's code), with
// Esc or the right mouse button when escape is allowed, through a link of
// 0, or through a hook's action 99.
//
// Forms live in tables (up to 10, the first one current) of up to 40 fields
// each. Misuse (calls out of order, numbers out of range) shows a numbered
// message on row 12, waits for a key and ends the program with exit code
// 10.
//
// Masks: "*" takes any character 32-255, "!" any character, raised to upper
// case, "#" the digits and "-", ".", "E", "e", "@" the letters, the blank,
// ",", ".", ":", ";" and the umlauts and sharp s of code page 437. Every
// other mask character is a literal, shown and skipped by the cursor.
//
// This engine has text fields only: the number, real and date kinds, field
// messages, per-field key sets and options, and activating another table
// are not offered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config_editor/keys.h"
#include "console/console.h"

namespace qv::config_editor {

inline constexpr int kMaxTables = 10;
inline constexpr int kMaxInputFields = 40;
inline constexpr int kEngineErrorExitCode = 10;
// Values and masks keep at most this many characters.
inline constexpr size_t kMaxFieldText = 80;

// Action codes a hook may return.
inline constexpr uint8_t kRedrawField = 1;  // the current field from its variable
inline constexpr uint8_t kRedrawAll = 2;    // every field from its variable
inline constexpr uint8_t kEndForm = 99;     // every field, then end the form

// Leave and enter hooks get the field number and an action code (0), and
// may change both. A key hook also gets the key, which it may change (0
// swallows it). The cursor hook gets the insert mode.
using FieldHook = std::function<void(uint8_t& field, uint8_t& action)>;
using KeyHook =
    std::function<void(KeyCode& key, uint8_t& field, uint8_t& action)>;
using CursorHook = std::function<void(bool insertMode)>;

enum class FieldKind : uint8_t { kNone = 0, kText = 1 };

struct InputField {
  // Where Up, Down, Shift-Tab and Tab/Enter lead; 0 ends the form.
  uint8_t upLink = 0, downLink = 0, prevLink = 0, nextLink = 0;
  uint8_t column = 0, row = 0;  // the first mask character, 1-based
  uint8_t cursorIndex = 1;      // where in the value the next character goes
  uint8_t maxLength = 0;        // input positions of the mask
  std::string value;
  std::string mask;
  FieldKind kind = FieldKind::kNone;
  std::string* variable = nullptr;  // the program's text, owned by it
};

struct FieldTable {
  uint8_t activeFg = 15, activeBg = 1;
  uint8_t inactiveFg = 1, inactiveBg = 7;
  uint8_t messageFg = 14, messageBg = 4;
  int fieldCount = kMaxInputFields;
  int currentField = 1;
  bool escapeEnds = true;
  bool fieldsCreated = false;
  bool displayed = false;
  bool beepOn = true;
  uint8_t fillChar = 250;  // the middle dot
  int messageRow = 24;
  bool insertMode = true;
  FieldHook leaveHook, enterHook;  // empty: do nothing
  KeyHook keyHook;                 // empty: do nothing
  CursorHook cursorHook;           // empty: the cursor shape by insert mode
  uint8_t acceptKey = key::kF10.code;  // the character of that code as well
  std::vector<InputField> fields;  // field k is fields[k - 1]
};

class FormEngine {
 public:
  // The console is the screen the form is drawn on; keys and the bell are
  // the terminal's (or a test's).
  FormEngine(console::Console& console, KeySource& keys, Bell& bell);

  // Tables 1..count with default settings; count outside 1..10 leaves no
  // table at all.
  void Create_Tables(int count);
  // Fields 1..count (1..40) in the current table, tables created first
  // when there are none.
  void Create_Fields(int count);
  void Set_Colours(uint8_t activeFg, uint8_t activeBg, uint8_t inactiveFg,
                   uint8_t inactiveBg, uint8_t messageFg, uint8_t messageBg);
  // Whether Esc and the right mouse button end the form.
  void Set_EscapeExit(bool escapeEnds);
  void Set_Beep(bool beepOn);
  void Set_LeaveHook(FieldHook hook);
  void Set_EnterHook(FieldHook hook);
  void Set_KeyHook(KeyHook hook);
  void Set_CursorHook(CursorHook hook);
  // Position and neighbours of field k. A link greater than the field count
  // is not stored (the link keeps its value).
  void Add_Field(int k, int up, int down, int previous, int next, int column,
                 int row);
  // Makes field k a text field that edits *variable under the mask. The
  // variable must outlive the form; it is read when the form is drawn and
  // written (its first 80 characters) when the field is left or cleared.
  void Set_StringField(int k, std::string& variable, const std::string& mask);
  // Runs the form from field `start` (1 when out of range) until it ends.
  void Edit_Fields(int start);
  void Dispose_fields();
  void Dispose_Tables();

  // Shows the text centred on the message row, reads one key and restores
  // the row. A text longer than 80 keeps its middle 80 characters.
  KeyCode PromptLine(const std::string& text);

  // The current table, for looking at the form's state.
  const FieldTable& Table() const;

 private:
  FieldTable& Current();
  InputField& FieldAt(int k) { return Current().fields[static_cast<size_t>(k - 1)]; }
  void RequireTables();
  void FieldCheck(int k);
  [[noreturn]] void EngineError(int code, long first = 0, long second = 0);

  KeyCode ReadKey();
  void ErrorBeep();
  void PlaceFieldCursor(InputField& field);
  int CursorColumn(const InputField& field) const;
  void ShowField(const InputField& field, bool active);
  void ShowAllFields();
  void PlaceScreenCursor();
  void CallCursorHook();
  void RunEnterHook();
  void Perform(uint8_t action);
  void MoveToField(int target);
  bool ValidateField(const InputField& field) const;
  void StoreField(const InputField& field);
  void ClearField(InputField& field);

  void HandleKey();
  void HandleExtendedKey(KeyCode key);
  void Accept();
  void TypeCharacter(uint8_t ch);
  void CursorRight();
  void CursorLeft();
  void Backspace();
  void Delete();
  void EraseAll();
  void Escape();

  console::Console& console_;
  KeySource& keys_;
  Bell& bell_;
  std::vector<FieldTable> tables_;  // empty: no tables created
  int currentTable_ = 1;
  bool formEnded_ = false;
};

}  // namespace qv::config_editor
