// Text and file-name routines shared by the report run and the editor.
//
// Texts are std::string of code page 437 bytes, at most 255 characters.
// Positions are 1-based. Only the blank (32) counts as white space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace qv::util {

// Exactly `width` characters: the text left-aligned, filled with `fill`,
// or cut to its first `width` characters. A width below 1 gives "".
std::string FitText(std::string_view text, int width, char fill);
// Fill characters put in front up to width; a longer text gives its first
// width characters.
std::string PadLeftTo(const std::string& text, char fill, int width);
// a-z raised; every other byte, code-page letters included, unchanged.
std::string UpperCase(const std::string& text);
std::string TrimRight(const std::string& text);
// The text without its trailing blanks, as a view of it.
std::string_view TrimmedRight(std::string_view text);
// The text without its leading blanks (or copies of another character), as
// a view of it.
std::string_view TrimmedLeft(std::string_view text, char c = ' ');
std::string TrimLeft(const std::string& text);
std::string TrimBoth(const std::string& text);
// Characters from..from+count-1 (1-based) of the text, as far as it goes;
// "" when count < 1, from < 1 or from is past the end.
std::string Chars(const std::string& text, int from, int count);
// Decimal number with leading blanks and a sign allowed; 0 for the empty
// text and for anything that is not entirely a number. A number outside
// the 16-bit range gives 0 as well. A caller that allows blanks after the
// number trims them first (TrimmedRight).
int16_t TextToInt(std::string_view text);
// A decimal word: true with its value when the whole text is 1 to 5
// decimal digits of at most 65535 (no blanks, no sign).
// Digit by digit, without a copy (it reads every name of a directory).
bool ParseDecimalWord(std::string_view text, uint16_t* value);
// Decimal, "-" for negatives, no padding.
std::string IntToText(int32_t value);
// "1 request", "2 requests": a count and its noun, in the plural unless 1.
std::string Counted(uint64_t count, const std::string& noun);
// True when a directory search with every attribute finds the name
// (directories included; wildcards allowed).
bool FileExists(platform::Env& env, const std::string& name);
// Up to and including the last "\"; empty when there is none. A view of
// the path, as is the next.
std::string_view DirPart(std::string_view path);
// After the last "\" (the whole text when there is none), trimmed.
std::string_view NamePart(std::string_view path);
// The text with "\" appended when it is not empty and does not end in one.
std::string WithBackslash(const std::string& text);

}  // namespace qv::util
