// Code page 437 and Unicode, for the terminal back ends and the texts the
// programs print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::util {

// The Unicode character the byte shows on a DOS screen (control codes as
// their screen glyphs: 1 is a smiley, 7 a bullet, 0 a blank).
char32_t Cp437ToUnicode(uint8_t byte);
// UTF-8 of Cp437ToUnicode.
std::string Cp437ToUtf8(uint8_t byte);
// A DOS text (a name, a path, a report line) as UTF-8: bytes 128-255 as
// their glyphs, ASCII and control bytes as they are.
std::string DosTextToUtf8(std::string_view text);
// DosTextToUtf8 for a terminal, which must never get a control byte:
// bytes 0-31 as ^@ ... ^_ and 127 as ^?.
std::string VisibleDosText(std::string_view text);
// UTF-8 to a DOS text: ASCII as it is, other characters as the byte whose
// glyph they are (UnicodeToCp437). False, with *why naming the character,
// for one code page 437 cannot hold and for a text that is no UTF-8.
bool Utf8ToDosText(std::string_view utf8, std::string* text, std::string* why);
// The character of the UTF-8 sequence at text[*at] (*at within the text),
// *at moved past it; false, *at unchanged, for a sequence that is cut,
// overlong or no character.
bool NextUtf8Character(std::string_view text, size_t* at, char32_t* ch);
// The byte whose glyph is the character, for typed keys: ASCII 32-126 as
// itself, everything else from the glyphs of bytes 128-255. False (and
// *byte untouched) when code page 437 has no such character, for Unicode
// control characters and for the glyphs of bytes 0-31 and 127: those bytes
// are control keys to the programs, never typed characters.
bool UnicodeToCp437(char32_t ch, uint8_t* byte);

}  // namespace qv::util
