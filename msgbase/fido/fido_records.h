// The stored layout of a Fido message file (fido_area.h draws it): the
// header's field offsets and lengths, the stamps' two word orders, the
// numbers in the files' names and the text of an INTL line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/message_types.h"
#include "util/dates.h"

namespace qv::msgbase::fido {

// Header field offsets.
inline constexpr int32_t kFromAt = 0;
inline constexpr int32_t kToAt = 36;
inline constexpr int32_t kSubjectAt = 72;
inline constexpr int32_t kDateTextAt = 144;
inline constexpr int32_t kTimeTextAt = 155;  // inside the date text
inline constexpr int32_t kDestNodeAt = 166;
inline constexpr int32_t kOrigNodeAt = 168;
inline constexpr int32_t kCostAt = 170;
inline constexpr int32_t kOrigNetAt = 172;
inline constexpr int32_t kDestNetAt = 174;
inline constexpr int32_t kWrittenAt = 176;
inline constexpr int32_t kArrivedAt = 180;
inline constexpr int32_t kReplyToAt = 184;
inline constexpr int32_t kAttributesAt = 186;
inline constexpr int32_t kFirstReplyAt = 188;
inline constexpr int32_t kHeaderSize = 190;
static_assert(kFirstReplyAt + 2 == kHeaderSize);
static_assert(kDateTextAt + 20 + 2 == kDestNodeAt);  // the times-read word between

inline constexpr size_t kNameLength = 35;
inline constexpr size_t kSubjectLength = 71;
inline constexpr char kControl = 1;  // ^A, the lead of a control line

// The number a message file name stands for: the part before the dot in
// decimal digits, up to 65535; -1 for any other name.
int32_t MessageNumberOfName(std::string_view name);

// "JAN" ... "DEC" compared upper-cased; 0 for anything else.
int MonthNumber(const std::string& name);

// The two words of a stored stamp in the order the format has them: the
// date word first, then the time word.
void PutDateFirst(uint8_t* at, util::PackedStamp stamp);

// A stamp read in the format's order, or, when that is no valid date and
// time, in the reverse order that this system wrote before; false when
// neither order is valid.
bool GetEitherOrder(const uint8_t* at, util::PackedStamp* stamp);

// FidoNet's INTL line names zone:net/node on both sides; points go only
// into FMPT and TOPT lines.
std::string IntlAddressText(NetAddress address);

}  // namespace qv::msgbase::fido
