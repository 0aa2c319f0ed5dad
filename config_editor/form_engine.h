// The form engine: keyboard-driven data entry on the text screen.
//
// A program declares the fields of one form (position, neighbours, a mask
// and the text each edits); EditFields shows them, moves between them,
// edits their text and stores each field into its text when it is left.
// The form ends with the accept key (F10, or the character with F10's
// code), which stores the field being edited, with Esc or the right mouse
// button, which do not, or through a link of 0.
//
// Misuse (calls out of order, numbers out of range) shows a numbered
// message on row 12, waits for a key and ends the program with exit code
// 10.
//
// Masks: "*" takes any character 32-255, "!" any character, raised to upper
// case, "#" the digits and "-", ".", "E", "e", "@" the letters, the blank,
// ",", ".", ":", ";" and the umlauts and sharp s of code page 437. Every
// other mask character is a literal, shown and skipped by the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config_editor/keys.h"
#include "console/console.h"

namespace qv::config_editor {

inline constexpr int kMaxInputFields = 40;
inline constexpr int kEngineErrorExitCode = 10;
// Values and masks keep at most this many characters.
inline constexpr size_t kMaxFieldText = 80;

struct FormColours {
  uint8_t activeFg = 15, activeBg = 1;      // the field being edited
  uint8_t inactiveFg = 1, inactiveBg = 7;   // the other fields
  uint8_t messageFg = 14, messageBg = 4;    // prompts on the message row
};

// Where Up, Down, Shift-Tab and Tab/Enter lead from a field; 0 ends the
// form.
struct FieldLinks {
  int up = 0, down = 0, previous = 0, next = 0;
};

class FormEngine {
 public:
  // The console is the screen the form is drawn on; keys and the bell are
  // the terminal's (or a test's).
  FormEngine(console::Console& console, KeySource& keys, Bell& bell);

  // Fields 1..count (1..40), each without position, links or text yet, in
  // place of any fields before; they are drawn when the form first runs.
  void CreateFields(int count);
  void SetColours(const FormColours& colours);
  // Position (the first mask character, 1-based) and neighbours of field k.
  // A link greater than the field count is not stored (the link keeps its
  // value).
  void AddField(int k, FieldLinks links, int column, int row);
  // Field k edits *text under the mask. The text must outlive the form; it
  // is read when the form is drawn and written (its first 80 characters)
  // when the field is left or cleared.
  void SetTextField(int k, std::string& text, const std::string& mask);
  // Runs the form from field `start` (1 when out of range) until it ends.
  // It may be run again; the fields keep what they show.
  void EditFields(int start);
  // Removes the fields and sets the colours and the insert mode back to
  // their first values.
  void DisposeFields();

  // Shows the text centred on the message row, reads one key and restores
  // the row. A text longer than 80 keeps its middle 80 characters.
  KeyCode PromptLine(const std::string& text);

  int CurrentField() const { return form_.currentField; }
  bool InsertMode() const { return form_.insertMode; }

 private:
  struct Field {
    uint8_t upLink = 0, downLink = 0, prevLink = 0, nextLink = 0;
    uint8_t column = 0, row = 0;
    uint8_t cursorIndex = 1;  // where in the value the next character goes
    uint8_t maxLength = 0;    // input positions of the mask
    std::string value;
    std::string mask;
    std::string* text = nullptr;  // the program's text, owned by it
  };
  struct Form {
    std::vector<Field> fields;  // field k is fields[k - 1]; empty: none created
    FormColours colours;
    bool displayed = false;
    bool insertMode = true;
    int currentField = 1;
  };
  // The misuse the engine reports, by the number its message shows.
  enum class Misuse {
    kFieldCount = 1,
    kNoFields = 3,
    kFieldNumber = 4,
    kPosition = 6,
    kDisposeWithoutFields = 10,
  };

  int FieldCount() const { return static_cast<int>(form_.fields.size()); }
  Field& FieldAt(int k) { return form_.fields[static_cast<size_t>(k - 1)]; }
  Field& Current() { return FieldAt(form_.currentField); }
  void FieldCheck(int k);
  [[noreturn]] void EngineError(Misuse misuse, long first = 0, long second = 0);

  KeyCode ReadKey();
  void PlaceFieldCursor(Field& field);
  int CursorColumn(const Field& field) const;
  void ShowField(const Field& field, bool active);
  void ShowAllFields();
  void PlaceScreenCursor();
  void ShowCursorShape();
  void MoveToField(int target);
  void StoreField(const Field& field);
  void ClearField(Field& field);

  void HandleKey();
  void HandleExtendedKey(KeyCode key);
  void Accept();
  void TypeCharacter(uint8_t ch);
  void CursorRight();
  void CursorLeft();
  void Backspace();
  void Delete();
  void EraseAll();

  console::Console& console_;
  KeySource& keys_;
  Bell& bell_;
  Form form_;
  bool formEnded_ = false;
};

}  // namespace qv::config_editor
