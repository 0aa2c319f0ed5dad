// Test doubles of the editor's key source and bell.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "config_editor/keys.h"

namespace qv::config_editor {

// Thrown by ScriptedKeys when a test's script runs out: the program asked
// for more keys than the test meant to give.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

// Keys from a list, for tests. Text adds one plain key per character.
class ScriptedKeys : public KeySource {
 public:
  // Called before each key is taken, so that a test can look at the
  // screen the program waits on.
  std::function<void()> onRead;

  ScriptedKeys() = default;
  ScriptedKeys(std::initializer_list<KeyCode> keys) : keys_(keys) {}

  ScriptedKeys& Add(KeyCode key);
  ScriptedKeys& Add(std::initializer_list<KeyCode> keys);
  ScriptedKeys& Type(const std::string& text);

  KeyCode ReadKeyCode() override;
  size_t Left() const { return keys_.size(); }

 private:
  std::deque<KeyCode> keys_;
};

// Counts beeps, for tests.
class CountingBell : public Bell {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

}  // namespace qv::config_editor
