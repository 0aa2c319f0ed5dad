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
// The byte whose glyph is the character; false when code page 437 has no
// such character.
bool UnicodeToCp437(char32_t ch, uint8_t* byte);

}  // namespace qv::util
