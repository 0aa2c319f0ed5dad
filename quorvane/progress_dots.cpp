#include "quorvane/progress_dots.h"

namespace qv::quorvane {

namespace {

// Blanking between passes starts here, so the first dots of each pass (in
// columns 10 and 11) stay.
constexpr int kBlankFrom = 12;
// Steps of an even pass (10, 12 .. 80) and an odd one (11, 13 .. 79): after
// a whole cycle the column and the pass are where they were, and a cycle
// draws every cell the dots use, so the row depends only on the last one.
constexpr uint64_t kCycle = 36 + 35;

}  // namespace

ProgressDots::ProgressDots(console::Console& console) : console_(console) {
  const console::Screen& screen = console_.screen();
  for (int column = 1; column <= kLastColumn; ++column) {
    rowBefore_[column - 1] = screen.At(column, kRow);
  }
}

void ProgressDots::Lines(uint64_t count) {
  // The row depends only on the last cycle of dots (kCycle).
  for (uint64_t dots = count > 2 * kCycle ? kCycle + count % kCycle : count; dots > 0; --dots) {
    DrawDot();
  }
  unshown_ += count;
  if (unshown_ >= kShowEvery) Show();
}

void ProgressDots::DrawDot() {
  console_.screen().At(column_, kRow) = console::Cell{'.', 0x0F};
  column_ += 2;
  if (column_ > kLastColumn) NextPass();
}

void ProgressDots::NextPass() {
  console::Screen& screen = console_.screen();
  for (int column = kBlankFrom; column <= kLastColumn; ++column) {
    screen.At(column, kRow) = console::Cell{' ', 0x00};
  }
  oddPass_ = !oddPass_;
  column_ = oddPass_ ? 11 : 10;
}

void ProgressDots::Show() {
  unshown_ = 0;
  console_.Refresh();
}

void ProgressDots::Withdraw() {
  console::Screen& screen = console_.screen();
  for (int column = 1; column <= kLastColumn; ++column) {
    screen.At(column, kRow) = rowBefore_[column - 1];
  }
  unshown_ = 0;
  column_ = 10;
  oddPass_ = false;
}

}  // namespace qv::quorvane
