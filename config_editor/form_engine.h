// The form engine: keyboard-driven data entry on the text screen.
//
// A program declares the fields of one form (position, neighbours, a mask
// and the text each edits); EditFields shows them, moves between them,
// edits their text and stores each field into its text when it is left.
// The form ends with the accept key (F10, or the character with F10's
// code), which stores the field being edited, with Esc or the right mouse
// button, which put its text back as it was when the field was entered,
// through a link of 0, or with the quit key, when one is set, after a Y to
// its question.
//
// A field may have a check of its own: a text it refuses beeps and keeps
// the cursor in the field, whether it is left or the form accepted.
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
#include <functional>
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

// Whether a field may be left with the text it shows.
using FieldCheckFn = std::function<bool(const std::string& value)>;

// How a form ended: accepted (F10, a link of 0), left with Esc or the right
// button, or quit with the quit key.
enum class FormEnd { kAccepted, kEscaped, kQuit };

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
  // Field k is left (or the form accepted in it) only with a text `valid`
  // takes; without a check, any text.
  void SetFieldCheck(int k, FieldCheckFn valid);
  // `key` ends the form after a Y to `question`, putting the text of the
  // field being edited back as Esc does.
  void SetQuitKey(KeyCode key, const std::string& question);
  // Runs the form from field `start` (1 when out of range) until it ends.
  // It may be run again; the fields keep what they show.
  FormEnd EditFields(int start);
  // Removes the fields and sets the colours and the insert mode back to
  // their first values.
  void DisposeFields();

  // Shows the text centred on the message row, reads one key and restores
  // the row. A text longer than 80 keeps its middle 80 characters.
  KeyCode PromptLine(const std::string& text);
  // PromptLine for several lines, the last on the message row and the
  // others on the rows above it (as many as there are rows).
  KeyCode PromptLines(const std::vector<std::string>& lines);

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
    FieldCheckFn valid;           // none: every text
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
  void EnterField(int k);
  void MoveToField(int target);
  bool ValidateField(const Field& field);
  void StoreField(const Field& field);
  void ClearField(Field& field);
  void EndWithEntryText(FormEnd end);

  void HandleKey();
  void HandleExtendedKey(KeyCode key);
  void Accept();
  void TypeCharacter(uint8_t ch);
  void CursorRight();
  void CursorLeft();
  void Backspace();
  void Delete();
  void EraseAll();
  void AskToQuit();

  console::Console& console_;
  KeySource& keys_;
  Bell& bell_;
  Form form_;
  KeyCode quitKey_ = {};  // code 0: none
  std::string quitQuestion_;
  // The current field's program text when the field was entered, which
  // Esc puts back.
  std::string entryText_;
  bool formEnded_ = false;
  FormEnd end_ = FormEnd::kAccepted;
};

}  // namespace qv::config_editor
