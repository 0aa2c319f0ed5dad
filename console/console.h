// The console layer of the programs: status texts at fixed cells of the
// screen, the cursor, and the colour roles by kind of display.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace qv::console {

struct ColourRoles {
  uint8_t title, highlight, notice, label, background;
  bool monochrome;
  static ColourRoles For(bool monochrome);
};

class Console {
 public:
  // The display may be null (no terminal): the screen is kept all the same.
  Console(Screen& screen, Display* display);

  const ColourRoles& roles() const { return roles_; }
  Screen& screen() { return screen_; }

  // Writes the text, cut to 80 characters, from the cell on, each character
  // in background * 16 + foreground. Characters past column 80 are dropped.
  void WriteAt(int column, int row, uint8_t fg, uint8_t bg,
               const std::string& text);
  // WriteAt at column 40 - length / 2 (never below 1).
  void WriteCentred(int row, uint8_t fg, uint8_t bg, const std::string& text);
  // Blanks in the text colours; cursor to 1,1.
  void ClearScreen();
  void HideCursor();
  // Scan lines 6-7 on a colour display, 12-13 on a monochrome one.
  void RestoreCursor();
  void PlaceCursor(int column, int row);
  // Writes the text at the cursor in the text colours, then a line
  // end (column 1 of the next row; the screen scrolls below row 25).
  void WriteLine(const std::string& text);

  // Shows the screen now (at the end of a run).
  void Flush();
  // Lets the display show the screen, at its own bounded rate.
  void Refresh() { Changed(); }

 private:
  void Changed();
  void PutAtCursor(uint8_t ch);

  Screen& screen_;
  Display* display_;
  ColourRoles roles_;
  // The text colours: light grey on black.
  static constexpr uint8_t kTextAttribute = 0x07;
};

}  // namespace qv::console
