#include "config_editor/key_decoder.h"

#include <curses.h>

#include "util/cp437.h"

namespace qv::config_editor {

namespace {

constexpr int32_t kEscChar = 27;

// Scan codes of the letters A to Z on a PC keyboard.
constexpr uint8_t kLetterScanCodes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

struct CursesKey {
  int code;
  KeyCode key;
};

// Keypad keys count as the cursor keys they are marked with; shifted
// arrows as the plain arrows, as on a PC keyboard.
const CursesKey kCursesKeys[] = {
    {KEY_UP, key::kUp},          {KEY_DOWN, key::kDown},
    {KEY_LEFT, key::kLeft},      {KEY_RIGHT, key::kRight},
    {KEY_SLEFT, key::kLeft},     {KEY_SRIGHT, key::kRight},
    {KEY_HOME, key::kHome},      {KEY_END, key::kEnd},
    {KEY_A1, key::kHome},        {KEY_C1, key::kEnd},
    {KEY_PPAGE, key::kPageUp},   {KEY_NPAGE, key::kPageDown},
    {KEY_A3, key::kPageUp},      {KEY_C3, key::kPageDown},
    {KEY_IC, key::kIns},         {KEY_DC, key::kDel},
    {KEY_BTAB, key::kShiftTab},  {KEY_BACKSPACE, key::kBackspace},
    {KEY_ENTER, key::kEnter},
};

// F1 to F10 (curses' F1 to F10), F11 and F12, and Shift-F1 to Shift-F10
// (curses' F13 to F22): the codes of each row of keys follow on from its
// first key's.
bool FunctionKey(int code, KeyCode* key) {
  const int n = code - KEY_F0;
  if (n >= 1 && n <= 10) *key = Extended(static_cast<uint8_t>(key::kF1.code + n - 1));
  else if (n == 11 || n == 12) *key = Extended(static_cast<uint8_t>(key::kF11.code + n - 11));
  else if (n >= 13 && n <= 22) *key = Extended(static_cast<uint8_t>(key::kShiftF1.code + n - 13));
  else return false;
  return true;
}

}  // namespace

bool AltLetterKey(int32_t ch, KeyCode* key) {
  int letter = -1;
  if (ch >= 'a' && ch <= 'z') letter = ch - 'a';
  if (ch >= 'A' && ch <= 'Z') letter = ch - 'A';
  if (letter < 0) return false;
  *key = Extended(static_cast<uint8_t>(kLetterScanCodes[letter] + 128));
  return true;
}

KeyCode KeyDecoder::ReadKeyCode() {
  KeyCode key;
  while (!Decode(source_.Read(true), &key)) {
  }
  return key;
}

bool KeyDecoder::Decode(const RawInput& input, KeyCode* key) {
  switch (input.kind) {
    case RawInput::Kind::kChar:
      return DecodeChar(input.value, key);
    case RawInput::Kind::kKey:
      return DecodeCursesKey(input.value, key);
    case RawInput::Kind::kMouse:
      if (input.value == 1) *key = key::kLeftButton;
      else if (input.value == 3) *key = key::kRightButton;
      else return false;
      return true;
    case RawInput::Kind::kNone:
      break;
  }
  return false;
}

bool KeyDecoder::DecodeChar(int32_t ch, KeyCode* key) {
  if (ch == kEscChar) return DecodeEscape(key);
  // Terminals send DEL (127) or Ctrl-H for Backspace, LF or CR for Enter.
  if (ch == 127 || ch == 8) {
    *key = key::kBackspace;
  } else if (ch == '\n' || ch == '\r') {
    *key = key::kEnter;
  } else if (ch >= 0 && ch < 32) {
    *key = Plain(static_cast<uint8_t>(ch));
  } else {
    uint8_t byte = 0;
    *key = util::UnicodeToCp437(static_cast<char32_t>(ch), &byte) ? Plain(byte)
                                                                  : key::kUntypable;
  }
  return true;
}

bool KeyDecoder::DecodeCursesKey(int32_t code, KeyCode* key) const {
  for (const CursesKey& entry : kCursesKeys) {
    if (entry.code == code) {
      *key = entry.key;
      return true;
    }
  }
  const auto bound = bound_.find(code);
  if (bound != bound_.end()) {
    *key = bound->second;
    return true;
  }
  return FunctionKey(code, key);
}

// What is already waiting behind an Esc came with it: a letter makes it
// Alt and the letter, "[" or "O" starts a key sequence the terminal
// description does not know (dropped whole, so that its tail is not typed
// into a field), anything else is an Alt combination without a code.
bool KeyDecoder::DecodeEscape(KeyCode* key) {
  const RawInput next = source_.Read(false);
  if (next.kind == RawInput::Kind::kNone) {
    *key = key::kEsc;
    return true;
  }
  if (next.kind != RawInput::Kind::kChar) return false;
  if (next.value == '[' || next.value == 'O') {
    SkipControlSequence();
    return false;
  }
  return AltLetterKey(next.value, key);
}

// Parameter and intermediate bytes (32-63) up to the final byte (64-126).
void KeyDecoder::SkipControlSequence() {
  for (;;) {
    const RawInput next = source_.Read(false);
    if (next.kind != RawInput::Kind::kChar) return;
    if (next.value >= 64 && next.value <= 126) return;
    if (next.value < 32 || next.value > 63) return;
  }
}

}  // namespace qv::config_editor
