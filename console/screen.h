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

class Screen {
 public:
  // Cells by 1-based column and row; positions outside give a scratch cell.
  Cell& At(int column, int row) {
    return OnScreen(column, row) ? cells_[Index(column, row)] : scratch_;
  }
  const Cell& At(int column, int row) const {
    return OnScreen(column, row) ? cells_[Index(column, row)] : scratch_;
  }
  // The 80 characters of a row.
  std::string RowText(int row) const;
  void Fill(uint8_t ch, uint8_t attr);
  // Moves rows 2..25 up one, the last row filled with blanks in attr.
  void ScrollUp(uint8_t attr);

  CursorState cursor;

 private:
  static bool OnScreen(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
  }
  static size_t Index(int column, int row) {
    return static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
  }

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  Cell scratch_{};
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
