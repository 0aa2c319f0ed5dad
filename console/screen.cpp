#include "console/screen.h"

#include <algorithm>

namespace qv::console {

namespace {
bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 &&
         row <= kScreenRows;
}
size_t IndexOf(int column, int row) {
  return static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
}
}  // namespace

Cell& Screen::At(int column, int row) {
  if (!OnScreen(column, row)) return scratch_;
  return cells_[IndexOf(column, row)];
}

const Cell& Screen::At(int column, int row) const {
  if (!OnScreen(column, row)) return scratch_;
  return cells_[IndexOf(column, row)];
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(At(column, row).ch);
  return text;
}

void Screen::Fill(uint8_t ch, uint8_t attr) {
  cells_.fill(Cell{ch, attr});
}

void Screen::ScrollUp(uint8_t attr) {
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{' ', attr});
}

}  // namespace qv::console
