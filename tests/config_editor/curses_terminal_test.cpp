#include "config_editor/curses_terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <type_traits>

namespace qv::config_editor {
namespace {

// The terminal owns the curses screen and the two /dev/tty streams: a copy
// would close them twice.
static_assert(!std::is_copy_constructible_v<CursesTerminal>);
static_assert(!std::is_copy_assignable_v<CursesTerminal>);
static_assert(!std::is_move_constructible_v<CursesTerminal>);

TEST(CellLookTest, DosAttributesBecomeTerminalColours) {
  struct Case {
    uint8_t ch, attr;
    int colours;
    CellLook look;
  };
  const Case cases[] = {
      // Monochrome: bright is bold, any background reverse.
      {'a', 0x07, 0, {U'a', A_NORMAL, 0}},
      {'a', 0x0F, 0, {U'a', A_BOLD, 0}},
      {'a', 0x70, 0, {U'a', A_REVERSE, 0}},
      {177, 0x0F, 0, {U'▒', A_BOLD, 0}},
      // Eight colours: pairs by bg * 8 + fg, bright as bold.
      {250, 0x4F, 8, {U'·', A_BOLD, 4 * 8 + 7}},
      {205, 0x1E, 8, {U'═', A_BOLD, 1 * 8 + 6}},
      {'a', 0x3F, 8, {U'a', A_BOLD, 3 * 8 + 7}},
      {'a', 0x07, 8, {U'a', A_NORMAL, 7}},
      // Sixteen colours: bright foregrounds get their own pairs.
      {'a', 0x4F, 16, {U'a', A_NORMAL, 4 * 16 + 15 + 1}},
      {'a', 0x00 + 0x01, 16, {U'a', A_NORMAL, 2}},
      // Foreground equal to background shows nothing: a blank, never pair 0.
      {'x', 0x00, 8, {U' ', A_NORMAL, 7}},
      {'x', 0x44, 8, {U' ', A_NORMAL, 4 * 8 + 7}},
      {'x', 0x00, 0, {U' ', A_NORMAL, 0}},
      // The blink bit is not shown.
      {'a', 0x9F, 8, {U'a', A_BOLD, 1 * 8 + 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.ch) << " attr " << int(c.attr) << " colours "
                                    << c.colours);
    const CellLook look = LookOf(console::Cell{c.ch, c.attr}, c.colours);
    EXPECT_EQ(look.glyph, c.look.glyph);
    EXPECT_EQ(look.attributes, c.look.attributes);
    EXPECT_EQ(look.pair, c.look.pair);
  }
}

}  // namespace
}  // namespace qv::config_editor
