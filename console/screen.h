// The 80 x 25 text screen: the programs' video memory.
//
// Both programs draw into a Screen; a Display shows it on a terminal. Tests
// read the cells directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv::console {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch = ' ';     // code page 437
  uint8_t attr = 0x07;  // background * 16 + foreground
};

struct CursorState {
  int column = 1, row = 1;  // 1-based
  // Cursor scan lines; start > end hides it (no scan lines on).
  uint8_t shapeStart = 6, shapeEnd = 7;
  bool Visible() const { return shapeStart <= shapeEnd; }
};

class Screen;

// Cells whose drawing waits until the screen is next read or written, so
// that what changes many times between two looks (the progress dots of a
// scan) costs a count rather than a write each time.
class PendingCells {
 public:
  virtual ~PendingCells() = default;
  // Brings the cells up to date; called before any cell is read or written.
  virtual void DrawInto(Screen& screen) = 0;
};

class Screen {
 public:
  Screen() = default;
  // A copy holds the cells as drawn, with nothing pending; an assignment
  // keeps the target's own pending cells.
  Screen(const Screen& other);
  Screen& operator=(const Screen& other);

  // Draws what is pending, then makes `pending` (null: none) the cells
  // drawn before each later read or write.
  void SetPending(PendingCells* pending);

  // Cells by 1-based column and row; positions outside give a scratch cell.
  Cell& At(int column, int row);
  const Cell& At(int column, int row) const;
  // The 80 characters of a row.
  std::string RowText(int row) const;
  void Fill(uint8_t ch, uint8_t attr);
  // Moves rows 2..25 up one, the last row filled with blanks in attr.
  void ScrollUp(uint8_t attr);

  CursorState cursor;

 private:
  void DrawPending() const;

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  Cell scratch_{};
  mutable PendingCells* pending_ = nullptr;
};

// Shows a screen somewhere. Refresh may skip drawing to keep its rate
// bounded; Refresh with force draws what changed now.
// A display owns its terminal: it cannot be copied.
class Display {
 public:
  Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  virtual ~Display() = default;
  virtual void Refresh(const Screen& screen, bool force) = 0;
  // Whether the display shows colours (false: monochrome roles).
  virtual bool HasColours() const = 0;
};

}  // namespace qv::console
