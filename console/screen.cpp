/*
 * Reads, fills and scrolls the row-major cell array by whole rows, leaving the cursor to the
 * caller.
 */
#include "console/screen.h"

#include <algorithm>

namespace qv::console {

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
  // The ranges overlap; copying forwards works because the destination starts first.
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{' ', attr});
}

}  // namespace qv::console
