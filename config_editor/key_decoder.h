// Turns what a terminal sends into the editor's key codes.
//
// The input arrives as RawInput items, as curses delivers them: typed
// characters (Unicode), curses key codes (cursor and function keys) and
// mouse button presses. The decoder maps them:
// - characters to code page 437 (one that code page 437 cannot hold becomes
//   key::kUntypable); Enter, Tab, Backspace and control characters to their
//   DOS codes;
// - cursor, editing and function keys to scan code + 128, extended;
// - Esc followed at once by a letter (what a terminal sends for Alt and the
//   letter) to the Alt key; a lone Esc to 27. The bytes of one key arrive
//   together, so whatever is already waiting behind an Esc belongs to it and
//   nothing needs to be waited for;
// - the left button to 133, the right button to 132.
// Keys with no code (unknown escape sequences, resize notices, other
// buttons) are dropped and the next key is read.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "config_editor/keys.h"

namespace qv::config_editor {

struct RawInput {
  enum class Kind { kNone, kChar, kKey, kMouse };
  Kind kind = Kind::kNone;
  // kChar: the Unicode character; kKey: the curses key code; kMouse: the
  // button number (1 left, 2 middle, 3 right).
  int32_t value = 0;
  bool operator==(const RawInput&) const = default;
};

class RawSource {
 public:
  virtual ~RawSource() = default;
  // The next input. With wait false it returns at once, kNone when nothing
  // is waiting.
  virtual RawInput Read(bool wait) = 0;
};

class KeyDecoder : public KeySource {
 public:
  explicit KeyDecoder(RawSource& source) : source_(source) {}

  // A further curses key code (one the terminal defines at run time, such
  // as Ctrl-Left) and the key it stands for.
  void BindKey(int cursesKey, KeyCode key) { bound_[cursesKey] = key; }
  // BindKey unless the code is bound already.
  void BindKeyIfFree(int cursesKey, KeyCode key) { bound_.emplace(cursesKey, key); }

  KeyCode ReadKeyCode() override;

 private:
  // False when the input has no key code.
  bool Decode(const RawInput& input, KeyCode* key);
  bool DecodeChar(int32_t ch, KeyCode* key);
  bool DecodeCursesKey(int32_t code, KeyCode* key) const;
  bool DecodeEscape(KeyCode* key);
  void SkipControlSequence();

  RawSource& source_;
  std::map<int, KeyCode> bound_;
};

// The extended code of Alt and the letter (either case): the letter's scan
// code + 128; false for anything but a letter.
bool AltLetterKey(int32_t ch, KeyCode* key);

}  // namespace qv::config_editor
