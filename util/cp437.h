// Code page 437 and Unicode, for the terminal back ends.
#pragma once

#include <cstdint>
#include <string>

namespace qv::util {

// The Unicode character the byte shows on a DOS screen (control codes as
// their screen glyphs: 1 is a smiley, 7 a bullet, 0 a blank).
char32_t Cp437ToUnicode(uint8_t byte);
// UTF-8 of Cp437ToUnicode.
std::string Cp437ToUtf8(uint8_t byte);
// The byte whose glyph is the character, for typed keys: ASCII 32-126 as
// itself, everything else from the glyphs of bytes 128-255. False (and
// *byte untouched) when code page 437 has no such character, for Unicode
// control characters and for the glyphs of bytes 0-31 and 127: those bytes
// are control keys to the programs, never typed characters.
bool UnicodeToCp437(char32_t ch, uint8_t* byte);

}  // namespace qv::util
