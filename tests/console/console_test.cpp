/*
 * Checks where console text lands on a screen of 80 columns and 25 rows, and which escape
 * sequences stand for its attributes. The console tests write through a Console and read the
 * result back from the Screen it was given, mostly with no display attached. Columns and rows
 * count from 1 but the text of a row is indexed from 0, so column 78 is index 77.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "console/terminal_display.h"

namespace qv::console {
namespace {

class MonochromeDisplay : public Display {
 public:
  // Adding the bool counts only the forced refreshes.
  void Refresh(const Screen&, bool force) override { forced += force; }
  bool HasColours() const override { return false; }
  int forced = 0;
};

TEST(Console, ColourRolesByDisplayKind) {
  const ColourRoles colour = ColourRoles::For(false);
  EXPECT_EQ(colour.title, 14);
  EXPECT_EQ(colour.highlight, 15);
  EXPECT_EQ(colour.notice, 1);
  EXPECT_EQ(colour.label, 4);
  EXPECT_EQ(colour.background, 0);
  const ColourRoles mono = ColourRoles::For(true);
  EXPECT_EQ(mono.title, 15);
  EXPECT_EQ(mono.highlight, 15);
  EXPECT_EQ(mono.notice, 7);
  EXPECT_EQ(mono.label, 7);
  EXPECT_EQ(mono.background, 0);
}

TEST(Console, WriteAtPutsCharactersAndAttributeAndCutsAt80) {
  Screen screen;
  Console console(screen, nullptr);
  console.WriteAt(78, 3, 14, 1, "abcdef");
  EXPECT_EQ(screen.RowText(3).substr(77), "abc");
  EXPECT_EQ(screen.At(78, 3).attr, 1 * 16 + 14);
  EXPECT_EQ(screen.At(1, 4).ch, ' ');  // nothing wraps to the next row
}

TEST(Console, WriteCentredColumns) {
  struct Case {
    std::string text;
    // The start column is 40 less half the length, rounded down, and at least 1: five characters
    // give 40 - 2 = 38, and 100 would give -10, so 1.
    int column;
  } cases[] = {
      {"FINISHED", 36}, {"Quorvane", 36}, {"v 3.0", 38},
      {std::string(80, 'x'), 1}, {std::string(100, 'y'), 1}, {"", 40},
  };
  for (const Case& c : cases) {
    Screen screen;
    Console console(screen, nullptr);
    console.WriteCentred(15, 14, 0, c.text);
    // Empty text has no first character to look for.
    if (c.text.empty()) continue;
    EXPECT_EQ(screen.At(c.column, 15).ch, static_cast<uint8_t>(c.text[0]))
        << c.text.size();
    if (c.column > 1) {
      EXPECT_EQ(screen.At(c.column - 1, 15).ch, ' ');
    }
  }
}

TEST(Console, CursorShapesByDisplayKind) {
  Screen screen;
  Console colour(screen, nullptr);
  colour.HideCursor();
  EXPECT_FALSE(screen.cursor.Visible());
  colour.RestoreCursor();
  EXPECT_EQ(screen.cursor.shapeStart, 6);
  EXPECT_EQ(screen.cursor.shapeEnd, 7);

  MonochromeDisplay display;
  Console mono(screen, &display);
  EXPECT_TRUE(mono.roles().monochrome);
  mono.RestoreCursor();
  EXPECT_EQ(screen.cursor.shapeStart, 12);
  EXPECT_EQ(screen.cursor.shapeEnd, 13);
  mono.Flush();
  EXPECT_EQ(display.forced, 1);
}

TEST(Console, WriteLineGoesOnAtTheCursorAndScrollsAtTheBottom) {
  Screen screen;
  Console console(screen, nullptr);
  console.PlaceCursor(15, 10);
  console.WriteLine("Improper");
  EXPECT_EQ(screen.RowText(10).substr(14, 8), "Improper");
  EXPECT_EQ(screen.cursor.column, 1);
  EXPECT_EQ(screen.cursor.row, 11);

  // Row 25 is the last, so ending the line scrolls everything up by one: "last" moves to row 24
  // and "Improper" from 10 to 9.
  console.PlaceCursor(1, 25);
  console.WriteLine("last");
  EXPECT_EQ(screen.RowText(24).substr(0, 4), "last");
  EXPECT_EQ(screen.RowText(9).substr(14, 8), "Improper");
  EXPECT_EQ(screen.cursor.row, 25);
}

TEST(TerminalDisplay, AttributeSequences) {
  EXPECT_EQ(TerminalDisplay::AttributeSequence(0x0E, 16), "\x1b[0;93;40m");
  // With 8 colours brightness needs the bold code: 14 becomes 1;33 instead of 93.
  EXPECT_EQ(TerminalDisplay::AttributeSequence(0x0E, 8), "\x1b[0;1;33;40m");
  EXPECT_EQ(TerminalDisplay::AttributeSequence(0x01, 16), "\x1b[0;34;40m");
  EXPECT_EQ(TerminalDisplay::AttributeSequence(0x14, 16), "\x1b[0;31;44m");
  EXPECT_EQ(TerminalDisplay::AttributeSequence(0x0F, 0), "\x1b[0;1m");
  EXPECT_EQ(TerminalDisplay::AttributeSequence(0x70, 0), "\x1b[0;7m");
}

}  // namespace
}  // namespace qv::console
