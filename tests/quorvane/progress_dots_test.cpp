// The scan's progress on row 7 of the status screen.
#include "quorvane/progress_dots.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/screen.h"

namespace qv::quorvane {
namespace {

TEST(ProgressDots, FillEvenThenOddColumns) {
  console::Screen screen;
  console::Console console(screen, nullptr);
  ProgressDots dots(console);
  auto row = [&screen] { return screen.RowText(7); };
  dots.Lines(1);
  EXPECT_EQ(row(), std::string(9, ' ') + "." + std::string(70, ' '));
  EXPECT_EQ(screen.At(10, 7).attr, 0x0F);
  std::string evens(80, ' ');
  for (int c = 10; c <= 78; c += 2) evens[c - 1] = '.';
  for (int i = 2; i <= 35; ++i) dots.Lines(1);
  EXPECT_EQ(row(), evens);
  dots.Lines(1);  // column 80, then the row is blanked from column 12
  EXPECT_EQ(row(), std::string(9, ' ') + "." + std::string(70, ' '));
  EXPECT_EQ(screen.At(80, 7).attr, 0x00);
  dots.Lines(1);  // the odd pass starts at 11
  EXPECT_EQ(row(), std::string(9, ' ') + ".." + std::string(69, ' '));
  for (int i = 2; i <= 35; ++i) dots.Lines(1);  // 11..79
  EXPECT_EQ(row(), std::string(9, ' ') + ".." + std::string(69, ' '));
  dots.Lines(1);  // the even pass again
  EXPECT_EQ(row(), std::string(9, ' ') + ".." + std::string(69, ' '));
  dots.Lines(1);
  EXPECT_EQ(row(), std::string(9, ' ') + "..." + std::string(68, ' '));
}

// Row 7's characters and colours.
std::vector<std::pair<uint8_t, uint8_t>> DotRow(const console::Screen& screen) {
  std::vector<std::pair<uint8_t, uint8_t>> cells;
  for (int column = 1; column <= 80; ++column) {
    cells.emplace_back(screen.At(column, 7).ch, screen.At(column, 7).attr);
  }
  return cells;
}

// Many lines at once draw the row as many single steps do, and the next
// dot goes where it would go after them.
TEST(ProgressDots, AdvanceDrawsWhatAsManyStepsDraw) {
  for (uint64_t lines : {0, 1, 35, 36, 70, 71, 72, 141, 142, 143, 144, 1000, 12345}) {
    SCOPED_TRACE(lines);
    console::Screen stepped, advanced;
    console::Console steppedConsole(stepped, nullptr), advancedConsole(advanced, nullptr);
    ProgressDots steps(steppedConsole), many(advancedConsole);
    steps.Lines(1);
    many.Lines(1);
    for (uint64_t i = 0; i < lines; ++i) steps.Lines(1);
    many.Lines(lines);
    EXPECT_EQ(DotRow(advanced), DotRow(stepped));
    steps.Lines(1);
    many.Lines(1);
    EXPECT_EQ(DotRow(advanced), DotRow(stepped));
  }
}

// The display is asked to show the dots now and then, never for each.
TEST(ProgressDots, TheDisplayIsAskedNowAndThen) {
  struct CountingDisplay : console::Display {
    void Refresh(const console::Screen& screen, bool) override {
      ++refreshes;
      shownRow = screen.RowText(7);
    }
    bool HasColours() const override { return true; }
    int refreshes = 0;
    std::string shownRow;
  } display;
  console::Screen screen;
  console::Console console(screen, &display);
  ProgressDots dots(console);
  for (int i = 0; i < 100000; ++i) dots.Lines(1);
  EXPECT_GT(display.refreshes, 0);
  EXPECT_LT(display.refreshes, 1000);
  EXPECT_NE(display.shownRow.find('.'), std::string::npos);
}

}  // namespace
}  // namespace qv::quorvane
