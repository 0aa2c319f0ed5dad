// What the message-base formats share about messages: addresses and their
// texts, the CRC-32 step, the date and time texts of a message, the words
// of a control line and fixed text fields. Free functions without state;
// texts are std::string of code page 437 bytes. General text routines are
// util/text.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/message_area.h"
#include "platform/env.h"
#include "util/dates.h"
#include "util/text.h"

namespace qv::msgbase {

using util::DateTimeRecord;

// "zone:net/node", and ".point" when the point is not 0.
std::string AddressToText(const NetAddress& address);
// An address field of a record: zone, net, node and point, four
// little-endian words (8 bytes).
void PutAddress(uint8_t* at, const NetAddress& address);
NetAddress GetAddress(const uint8_t* at);

// The two ways an address text "zone:net/node.point" is read. Both trim
// the text of blanks and give 0 for a part that is missing or is not a
// decimal number of 0 to 65535; they differ where a text strays from the
// form.
enum class AddressRule {
  // The board's own address, as the configuration holds it: the zone
  // before the first ":", the net between it and the first "/", node and
  // point after that "/", each part with blanks in front only. A text
  // without "/" is all node ("2:250" gives net 0 and node 0); "2:250 /1"
  // gives net 0.
  kBoardAddress,
  // An address stored in a message: zone, net and node taken in turn,
  // each after the one before, blanks around each part, "@domain" after
  // the address ignored. "2:250" gives zone 2 and node 250.
  kStoredAddress,
};
NetAddress ParseNodeAddress(std::string_view text, AddressRule rule);

// The reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320).
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[255] == 0x2D02EF8Du);

// One step; the start value and any final inversion are the caller's.
constexpr uint32_t UpdateCrc32(uint8_t byte, uint32_t crc) {
  return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The local date and time as a DOS packed stamp (date high, time low).
using util::PackedNow;
// "MM-DD-YY" and "HH:MM:SS" of a DOS packed stamp.
std::string PackedToDateText(int32_t stamp);
std::string PackedToTimeText(int32_t stamp);

// The date record of a message's "MM-DD-YY" date and "HH:MM" time texts
// (the two-digit year by util::FullYear, second 0). Each field is its two
// characters read by util::TextToInt, blanks after a digit allowed: missing
// or not a number gives 0.
DateTimeRecord DateTimeOfTexts(const std::string& date, const std::string& time);

// The n-th word (n from 1); words are runs of characters other than blank,
// tab and ";". A word just after a ";" comes with the ";" in front. ""
// when the text has fewer words.
std::string WordOfText(const std::string& text, int n);

// Fills the tokens of a mask (at most 15 characters) with the values of
// the date: DD day, MM month, II minute, SS second (two digits), HH hour
// (a leading blank below 10), NNN month name, YYYY or YY year. Characters
// that belong to no token stay as they are.
std::string FormatDateMask(const DateTimeRecord& date, const std::string& mask);

// The first size bytes of a field, cut before the first NUL.
std::string TextFromFixed(const uint8_t* field, size_t size);
// Writes the text and a NUL into the field: at most size - 1 characters;
// bytes after the NUL are left as they were. size 0 writes nothing.
void TextToFixed(const std::string& text, size_t size, uint8_t* field);

}  // namespace qv::msgbase
