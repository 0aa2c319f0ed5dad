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

Screen::Screen(const Screen& other) : cursor(other.cursor) {
  other.DrawPending();
  cells_ = other.cells_;
}

Screen& Screen::operator=(const Screen& other) {
  if (this == &other) return *this;
  other.DrawPending();
  DrawPending();
  cells_ = other.cells_;
  cursor = other.cursor;
  return *this;
}

void Screen::SetPending(PendingCells* pending) {
  DrawPending();
  pending_ = pending;
}

// The pending cells are written through the same screen; while they are,
// nothing is pending. Drawing them changes what the screen shows, not what
// it is, so a const read may do it.
void Screen::DrawPending() const {
  PendingCells* const pending = pending_;
  if (pending == nullptr) return;
  pending_ = nullptr;
  pending->DrawInto(const_cast<Screen&>(*this));
  pending_ = pending;
}

Cell& Screen::At(int column, int row) {
  DrawPending();
  if (!OnScreen(column, row)) return scratch_;
  return cells_[IndexOf(column, row)];
}

const Cell& Screen::At(int column, int row) const {
  DrawPending();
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
  DrawPending();
  cells_.fill(Cell{ch, attr});
}

void Screen::ScrollUp(uint8_t attr) {
  DrawPending();
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{' ', attr});
}

}  // namespace qv::console
