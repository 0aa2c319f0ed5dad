/*
 * Queues keys in script order and hands out one per read, so a test can drive key-reading code
 * without a terminal.
 */
#include "tests/config_editor/scripted_keys.h"

namespace qv::config_editor {

ScriptedKeys& ScriptedKeys::Add(KeyCode key) {
  keys_.push_back(key);
  return *this;
}

ScriptedKeys& ScriptedKeys::Add(std::initializer_list<KeyCode> keys) {
  keys_.insert(keys_.end(), keys);
  return *this;
}

ScriptedKeys& ScriptedKeys::Type(const std::string& text) {
  // Going through uint8_t keeps codes above 127 positive where char is signed.
  for (char ch : text) keys_.push_back(Plain(static_cast<uint8_t>(ch)));
  return *this;
}

KeyCode ScriptedKeys::ReadKeyCode() {
  if (onRead) onRead();
  if (keys_.empty()) throw ScriptExhausted();
  const KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace qv::config_editor
