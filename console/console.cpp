/*
 * Turns text and cursor calls into changes to the caller's Screen and offers them to the display,
 * if there is one. Positioned writes leave the cursor alone, while WriteLine writes at it and
 * moves it. The display is told once a whole text is in the cells, not per character.
 */
#include "console/console.h"

#include <algorithm>

namespace qv::console {

ColourRoles ColourRoles::For(bool monochrome) {
  if (monochrome) return {15, 15, 7, 7, 0, true};
  return {14, 15, 1, 4, 0, false};
}

// A null display gets the colour roles; the monochrome ones need a display that reports no
// colours.
Console::Console(Screen& screen, Display* display)
    : screen_(screen),
      display_(display),
      roles_(ColourRoles::For(display != nullptr && !display->HasColours())) {}

void Console::WriteAt(int column, int row, uint8_t fg, uint8_t bg,
                      const std::string& text) {
  const uint8_t attr = static_cast<uint8_t>(bg * 16 + fg);
  const size_t length = std::min<size_t>(text.size(), kScreenColumns);
  for (size_t i = 0; i < length; ++i) {
    const int cellColumn = column + static_cast<int>(i);
    if (cellColumn > kScreenColumns) break;
    screen_.At(cellColumn, row) = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  Changed();
}

void Console::WriteCentred(int row, uint8_t fg, uint8_t bg,
                           const std::string& text) {
  const int length =
      static_cast<int>(std::min<size_t>(text.size(), kScreenColumns));
  // Ten characters start at column 35; a full 80 would give 0, hence the floor of 1.
  WriteAt(std::max(1, 40 - length / 2), row, fg, bg, text);
}

void Console::ClearScreen() {
  screen_.Fill(' ', kTextAttribute);
  // PlaceCursor ends in Changed, which reports the fill as well.
  PlaceCursor(1, 1);
}

void Console::HideCursor() {
  screen_.cursor.shapeStart = 0x20;
  screen_.cursor.shapeEnd = 0;
  Changed();
}

void Console::RestoreCursor() {
  screen_.cursor.shapeStart = roles_.monochrome ? 12 : 6;
  screen_.cursor.shapeEnd = roles_.monochrome ? 13 : 7;
  Changed();
}

void Console::PlaceCursor(int column, int row) {
  screen_.cursor.column = std::clamp(column, 1, kScreenColumns);
  screen_.cursor.row = std::clamp(row, 1, kScreenRows);
  Changed();
}

void Console::PutAtCursor(uint8_t ch) {
  CursorState& cursor = screen_.cursor;
  screen_.At(cursor.column, cursor.row) = Cell{ch, kTextAttribute};
  if (++cursor.column > kScreenColumns) {
    cursor.column = 1;
    if (++cursor.row > kScreenRows) {
      // Past column 80 of row 25 the cells move up and writing goes on at column 1 of row 25.
      screen_.ScrollUp(kTextAttribute);
      cursor.row = kScreenRows;
    }
  }
}

void Console::WriteLine(const std::string& text) {
  for (char ch : text) PutAtCursor(static_cast<uint8_t>(ch));
  CursorState& cursor = screen_.cursor;
  cursor.column = 1;
  if (++cursor.row > kScreenRows) {
    screen_.ScrollUp(kTextAttribute);
    cursor.row = kScreenRows;
  }
  Changed();
}

// Unforced refreshes may be skipped, so the last changes can stay undrawn until this forced one.
void Console::Flush() {
  if (display_ != nullptr) display_->Refresh(screen_, true);
}

void Console::Changed() {
  if (display_ != nullptr) display_->Refresh(screen_, false);
}

}  // namespace qv::console
