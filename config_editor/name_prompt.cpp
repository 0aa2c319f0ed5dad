/*
 * Asks for a file name on a shaded screen. The label and an optional notice are drawn once; then a
 * loop redraws the input, flushes the console, reads a key and applies it, until Enter or Esc ends
 * it. The key handling changes only the text and the cursor position, and the next redraw scrolls
 * the visible part to follow them.
 */
#include "config_editor/name_prompt.h"

#include <algorithm>

namespace qv::config_editor {

namespace {

constexpr uint8_t kShade = 177;
constexpr uint8_t kShadeAttr = 15;
constexpr int kRow = 12;
constexpr int kInputColumn = 44;
constexpr size_t kInputWidth = 27;
// The label has 32 characters with its closing blank and fills columns 12 to 43, so a change to
// its text or column must be matched in the input column.
constexpr int kLabelColumn = 12;  // the label ends one blank before the input
constexpr size_t kMaxNameLength = 255;
constexpr int kNoticeRow = 24;

class NamePrompt {
 public:
  NamePrompt(console::Console& console, KeySource& keys, Bell& bell,
             const EditorColours& colours, const std::string& initial)
      : console_(console), keys_(keys), bell_(bell), colours_(colours),
        text_(initial.substr(0, kMaxNameLength)), cursor_(text_.size()) {}

  // Enter and Esc both return the text as it stands, which may be empty; Esc does not bring back
  // the name first offered.
  std::string Run() {
    for (;;) {
      Show();
      console_.Flush();
      const KeyCode key = keys_.ReadKeyCode();
      if (key == key::kEnter || key == key::kEsc) return text_;
      Handle(key);
    }
  }

 private:
  // The first character typed replaces the text offered; after any other
  // key the text is edited. A refused key changes nothing.
  void Handle(KeyCode key) {
    // The extended mark must be tested too: Up has code 200 and would otherwise be typed as
    // character 200.
    if (!key.extended && key.code >= 32) {
      if (untouched_) Clear();
      Insert(static_cast<char>(key.code));
    } else if (key == key::kAltD) {
      Clear();
    } else if (key == key::kLeft) {
      if (cursor_ > 0) --cursor_;
    } else if (key == key::kRight) {
      if (cursor_ < text_.size()) ++cursor_;
    } else if (key == key::kHome) {
      cursor_ = 0;
    } else if (key == key::kEnd) {
      cursor_ = text_.size();
    } else if (key == key::kBackspace) {
      if (cursor_ > 0) text_.erase(--cursor_, 1);
    } else if (key == key::kDel) {
      if (cursor_ < text_.size()) text_.erase(cursor_, 1);
    } else {
      bell_.Beep();
      return;
    }
    // Reached even by a key that moved nothing, such as Right at the end of the text, so pressing
    // one is enough to keep the offered name for editing.
    untouched_ = false;
  }

  void Clear() {
    text_.clear();
    cursor_ = 0;
  }

  void Insert(char ch) {
    if (text_.size() >= kMaxNameLength) {
      bell_.Beep();
      return;
    }
    text_.insert(cursor_++, 1, ch);
  }

  // The input shows the part of the text around the cursor.
  void Show() {
    if (cursor_ < first_) first_ = cursor_;
    // Scrolls just far enough to keep the cursor in the last column. With 30 characters and the
    // cursor at 30, the first shown becomes 30 - 27 + 1 = 4, and the cursor lands on column 44 +
    // 26 = 70.
    if (cursor_ >= first_ + kInputWidth) first_ = cursor_ - kInputWidth + 1;
    std::string shown = text_.substr(std::min(first_, text_.size()), kInputWidth);
    // The blanks wipe what a longer text left on the row and give the cursor a cell behind the
    // last character.
    shown.resize(kInputWidth, ' ');
    console_.WriteAt(kInputColumn, kRow, colours_.activeFg, colours_.activeBg, shown);
    console_.PlaceCursor(kInputColumn + static_cast<int>(cursor_ - first_), kRow);
  }

  console::Console& console_;
  KeySource& keys_;
  Bell& bell_;
  const EditorColours& colours_;
  std::string text_;
  // Must stay declared after the text, whose size initialises it.
  size_t cursor_;     // 0-based, 0..size
  size_t first_ = 0;  // the first character shown
  bool untouched_ = true;  // no key yet: the text is the one offered
};

}  // namespace

void ShadeScreen(console::Console& console) {
  console.screen().Fill(kShade, kShadeAttr);
  console.PlaceCursor(1, 8);
  console.RestoreCursor();
}

std::string AskFileName(console::Console& console, KeySource& keys, Bell& bell,
                        const EditorColours& colours,
                        const std::string& initial, const std::string& notice) {
  ShadeScreen(console);
  console.WriteAt(kLabelColumn, kRow, colours.frameFg, colours.frameBg,
                  "FileName for Configuration File ");
  if (!notice.empty()) {
    std::string line(console::kScreenColumns, ' ');
    const std::string cut = notice.substr(0, line.size());
    // A notice wider than the screen has lost its end by now; an odd number of spare columns
    // leaves the extra blank on the right, 9 giving 4 and 5.
    line.replace((line.size() - cut.size()) / 2, cut.size(), cut);
    console.WriteAt(1, kNoticeRow, colours.promptFg, colours.promptBg, line);
  }
  return NamePrompt(console, keys, bell, colours, initial).Run();
}

}  // namespace qv::config_editor
