// Key codes of the editor and the interfaces it reads keys and sounds
// through.
//
// A key is a code 0-255 and an extended mark. Ordinary characters (code
// page 437) carry their character code; extended keys carry their keyboard
// scan code + 128 and the mark, so that Up (200, extended) is told apart
// from the character 200. Mouse events are extended codes 128-133.
#pragma once

#include <cstdint>

namespace qv::config_editor {

struct KeyCode {
  uint8_t code = 0;
  bool extended = false;
  bool operator==(const KeyCode&) const = default;
};

constexpr KeyCode Plain(uint8_t code) { return {code, false}; }
constexpr KeyCode Extended(uint8_t code) { return {code, true}; }

namespace key {
inline constexpr KeyCode kBackspace = Plain(8);
inline constexpr KeyCode kTab = Plain(9);
inline constexpr KeyCode kEnter = Plain(13);
inline constexpr KeyCode kEsc = Plain(27);

inline constexpr KeyCode kMouseUp = Extended(128);
inline constexpr KeyCode kMouseDown = Extended(129);
inline constexpr KeyCode kMouseLeft = Extended(130);
inline constexpr KeyCode kMouseRight = Extended(131);
inline constexpr KeyCode kRightButton = Extended(132);
inline constexpr KeyCode kLeftButton = Extended(133);
// F11 and F12 have the scan codes 133 and 134, which come out as scan + 6.
inline constexpr KeyCode kF11 = Extended(139);
inline constexpr KeyCode kF12 = Extended(140);
inline constexpr KeyCode kShiftTab = Extended(143);
inline constexpr KeyCode kAltE = Extended(146);
inline constexpr KeyCode kAltD = Extended(160);
inline constexpr KeyCode kAltX = Extended(173);
inline constexpr KeyCode kF1 = Extended(187);  // to F10, 196
inline constexpr KeyCode kF10 = Extended(196);
inline constexpr KeyCode kHome = Extended(199);
inline constexpr KeyCode kUp = Extended(200);
inline constexpr KeyCode kPageUp = Extended(201);
inline constexpr KeyCode kLeft = Extended(203);
inline constexpr KeyCode kRight = Extended(205);
inline constexpr KeyCode kEnd = Extended(207);
inline constexpr KeyCode kDown = Extended(208);
inline constexpr KeyCode kPageDown = Extended(209);
inline constexpr KeyCode kIns = Extended(210);
inline constexpr KeyCode kDel = Extended(211);
inline constexpr KeyCode kShiftF1 = Extended(212);  // to Shift-F10, 221
inline constexpr KeyCode kShiftF10 = Extended(221);
inline constexpr KeyCode kCtrlLeft = Extended(243);
inline constexpr KeyCode kCtrlRight = Extended(244);

// A typed character that code page 437 cannot hold. No keyboard scan code
// gives extended 1, so the form refuses it (beeps) like any unknown key.
inline constexpr KeyCode kUntypable = Extended(1);
}  // namespace key

// Where keys come from: the terminal, or a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key.
  virtual KeyCode ReadKeyCode() = 0;
};

// The error sound.
class Bell {
 public:
  virtual ~Bell() = default;
  virtual void Beep() = 0;
};

}  // namespace qv::config_editor
