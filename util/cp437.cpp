#include "util/cp437.h"

namespace qv::util {

namespace {

// What each byte shows on a DOS text screen, row by row of 16.
constexpr char32_t kGlyphs[256] = {
    // 0x00: the screen shows NUL as an empty cell, then the control glyphs.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7E are ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80: accented letters and currency signs
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shading and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematical signs
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(char32_t ch, std::string* out) {
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | ch >> 6));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    // Every glyph of the table lies in the Basic Multilingual Plane.
    out->push_back(static_cast<char>(0xE0 | ch >> 12));
    out->push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return kGlyphs[byte]; }

std::string Cp437ToUtf8(uint8_t byte) {
  std::string utf8;
  AppendUtf8(kGlyphs[byte], &utf8);
  return utf8;
}

std::string VisibleDosText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32) {
      shown += '^';
      shown += static_cast<char>('@' + byte);
    } else if (byte == 127) {
      shown += "^?";
    } else {
      shown += DosTextToUtf8(std::string_view(&c, 1));
    }
  }
  return shown;
}

// Bytes 0-31 and 127 are what a DOS program receives for control keys
// (Enter 13, Esc 27, Backspace 8, Ctrl-Backspace 127, Ctrl-letters), so
// their screen glyphs are refused rather than typed as those keys; so is
// every Unicode control character. The blank has two glyph entries (bytes 0
// and 32) and comes back as 32.
std::string DosTextToUtf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += Cp437ToUtf8(byte);
    }
  }
  return utf8;
}

bool NextUtf8Character(std::string_view text, size_t* at, char32_t* ch) {
  const auto lead = static_cast<uint8_t>(text[*at]);
  if (lead < 0x80) {
    *ch = lead;
    ++*at;
    return true;
  }
  const size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (more == 0 || *at + more >= text.size()) return false;
  char32_t value = lead & (0x7F >> (more + 1));
  for (size_t i = 1; i <= more; ++i) {
    const auto next = static_cast<uint8_t>(text[*at + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (value < kLeast[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *at += more + 1;
  *ch = value;
  return true;
}

bool Utf8ToDosText(std::string_view utf8, std::string* text, std::string* why) {
  std::string dos;
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    char32_t ch = 0;
    if (!NextUtf8Character(utf8, &at, &ch)) {
      *why = "the text is no UTF-8";
      return false;
    }
    uint8_t byte = 0;
    if (ch < 0x80) {
      byte = static_cast<uint8_t>(ch);
    } else if (!UnicodeToCp437(ch, &byte)) {
      *why = "code page 437 has no character " + std::string(utf8.substr(start, at - start));
      return false;
    }
    dos += static_cast<char>(byte);
  }
  *text = dos;
  return true;
}

bool UnicodeToCp437(char32_t ch, uint8_t* byte) {
  if (ch >= 0x20 && ch <= 0x7E) {
    *byte = static_cast<uint8_t>(ch);
    return true;
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (kGlyphs[b] == ch) {
      *byte = static_cast<uint8_t>(b);
      return true;
    }
  }
  return false;
}

}  // namespace qv::util
