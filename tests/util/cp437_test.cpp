/*
 * Checks the code page 437 conversions both ways: byte to glyph, glyph to byte, and whole texts
 * between DOS bytes and UTF-8. The first tests pin the byte-to-glyph table; the round-trip test
 * then feeds that direction's results into the reverse one. The two directions are not mirror
 * images: the control bytes have glyphs on the screen, but typing such a glyph must not yield a
 * control byte. Refused input must leave the caller's output as it was.
 */
#include "util/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qv::util {
namespace {

std::string Utf8Row(int row) {
  std::string text;
  // The counter is an int because the last row ends at 256, a bound that a uint8_t would wrap past
  // without ever reaching.
  for (int b = row * 16; b < row * 16 + 16; ++b) text += Cp437ToUtf8(static_cast<uint8_t>(b));
  return text;
}

TEST(Cp437, EveryByteShowsItsDosGlyph) {
  // Byte 0 is an empty cell; 255 is the no-break space.
  const char8_t* rows[16] = {
      u8" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 0x00
      u8"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 0x10
      u8" !\"#$%&'()*+,-./",  // 0x20
      u8"0123456789:;<=>?",  // 0x30
      u8"@ABCDEFGHIJKLMNO",  // 0x40
      u8"PQRSTUVWXYZ[\\]^_",  // 0x50
      u8"`abcdefghijklmno",  // 0x60
      u8"pqrstuvwxyz{|}~⌂",  // 0x70
      u8"ÇüéâäàåçêëèïîìÄÅ",  // 0x80
      u8"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 0x90
      u8"áíóúñÑªº¿⌐¬½¼¡«»",  // 0xA0
      u8"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // 0xB0
      u8"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // 0xC0
      u8"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // 0xD0
      u8"αßΓπΣσµτΦΘΩδ∞φε∩",  // 0xE0
      u8"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // 0xF0
  };
  for (int row = 0; row < 16; ++row) {
    // The u8 literals are char8_t in C++20, which std::string does not compare with, hence the
    // cast to the same bytes as char.
    EXPECT_EQ(Utf8Row(row), reinterpret_cast<const char*>(rows[row])) << "row " << row;
  }
}

TEST(Cp437, GlyphSpotChecks) {
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(0x07), U'\u2022');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(0x84), U'\u00E4');
  EXPECT_EQ(Cp437ToUnicode(0xB0), U'\u2591');
  EXPECT_EQ(Cp437ToUnicode(0xC4), U'\u2500');
  EXPECT_EQ(Cp437ToUnicode(0xE1), U'\u00DF');
  EXPECT_EQ(Cp437ToUnicode(0xFA), U'\u00B7');
  EXPECT_EQ(Cp437ToUtf8(0x41), "A");
  EXPECT_EQ(Cp437ToUtf8(0x84), "\xC3\xA4");
  EXPECT_EQ(Cp437ToUtf8(0x01), "\xE2\x98\xBA");
}

TEST(Cp437, TypedCharactersMapBack) {
  struct Case {
    char32_t ch;
    int expected;  // -1: refused
  };
  const std::vector<Case> cases = {
      {U'A', 65},       {U' ', 32},       {U'~', 126},      {U'\u00E4', 132},
      {U'\u00F6', 148}, {U'\u00FC', 129}, {U'\u00DF', 225}, {U'\u00C4', 142},
      {U'\u00D6', 153}, {U'\u00DC', 154}, {U'\u00E9', 130}, {U'\u00F1', 164},
      {U'\u00A3', 156}, {U'\u00B5', 230}, {U'\u00A0', 255}, {U'\u2591', 176},
      {U'\u00B7', 250}, {U'\u03C0', 227},
      // Not in the code page.
      {U'\u20AC', -1}, {U'\u00F8', -1}, {U'\U0001F600', -1}, {U'\u0100', -1},
      // Control characters, and the glyphs of the control bytes.
      {U'\0', -1}, {U'\r', -1}, {U'\x1B', -1}, {U'\x7F', -1}, {U'\u0080', -1},
      {U'\u263A', -1}, {U'\u2022', -1}, {U'\u25D8', -1}, {U'\u2302', -1},
  };
  for (const Case& c : cases) {
    // 7 marks the byte as untouched. It can't be mistaken for a result, since the reverse lookup
    // yields no byte below 32.
    uint8_t byte = 7;
    const bool found = UnicodeToCp437(c.ch, &byte);
    EXPECT_EQ(found, c.expected >= 0) << "U+" << std::hex << static_cast<uint32_t>(c.ch);
    EXPECT_EQ(byte, found ? c.expected : 7) << "U+" << std::hex << static_cast<uint32_t>(c.ch);
  }
}

TEST(Cp437, PrintableBytesRoundTrip) {
  std::set<char32_t> glyphs;
  for (int b = 0; b < 256; ++b) glyphs.insert(Cp437ToUnicode(static_cast<uint8_t>(b)));
  EXPECT_EQ(glyphs.size(), 255u);  // only bytes 0 and 32 share a glyph
  // Bytes 0-31 and 127 are left out because their glyphs are refused: U+2302 is what byte 127
  // shows, yet it does not map back to 127.
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), &back)) << b;
    EXPECT_EQ(back, b);
  }
}

}  // namespace
}  // namespace qv::util

namespace qv::util {
namespace {

TEST(Cp437, Utf8TextsBecomeDosTextsOrAreRefused) {
  const std::pair<std::string, std::string> held[] = {
      {"Plain 1:2/3", "Plain 1:2/3"}, {"J\xC3\xB6rg", "J\x94rg"}, {"\xE2\x95\x94", "\xC9"}};
  // For "J\xC3\xB6rg" the pair C3 B6 decodes to 3 << 6 | 0x36 = U+00F6, which the table holds at
  // 0x94.
  for (const auto& [utf8, dos] : held) {
    std::string text, why;
    EXPECT_TRUE(Utf8ToDosText(utf8, &text, &why)) << utf8;
    EXPECT_EQ(text, dos);
    EXPECT_EQ(DosTextToUtf8(text), utf8);
  }
  const std::pair<std::string, std::string> refused[] = {
      {"\xE2\x82\xAC", "code page 437 has no character \xE2\x82\xAC"},
      {"cut \xC3", "the text is no UTF-8"},
      {"\xC0\xAF", "the text is no UTF-8"},       // overlong
      {"\xED\xA0\x80", "the text is no UTF-8"},   // a surrogate
      {"\xF4\x90\x80\x80", "the text is no UTF-8"},  // beyond U+10FFFF
  };
  for (const auto& [utf8, said] : refused) {
    // The output is assigned only once the whole text has converted, so "cut \xC3" must not leave
    // "cut " behind.
    std::string text = "kept", why;
    EXPECT_FALSE(Utf8ToDosText(utf8, &text, &why)) << utf8;
    EXPECT_EQ(why, said);
    EXPECT_EQ(text, "kept");
  }
}

// A text for a terminal: glyphs for 128-255, control bytes in caret form.
TEST(Cp437, VisibleTextsShowControlBytesInCaretForm) {
  EXPECT_EQ(VisibleDosText("\x01MSGID: 1\x1b[2J\x7f\x84\r"), "^AMSGID: 1^[[2J^?\u00e4^M");
  // The length is given because a plain literal would end at the zero byte and leave just "a".
  EXPECT_EQ(VisibleDosText(std::string("a\0b", 3)), "a^@b");
}

}  // namespace
}  // namespace qv::util
