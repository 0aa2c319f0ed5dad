/*
 * Converts the names, month texts, stamps and addresses of stored Fido messages to and from the
 * values the area code works with. The functions keep no state and report bad input through -1, 0
 * or false.
 */
#include "msgbase/fido/fido_records.h"

#include <utility>

#include "msgbase/support.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase::fido {

namespace {

bool IsValidStamp(uint16_t date, uint16_t time) {
  util::DateTimeRecord t = util::UnpackStamp(
      static_cast<util::PackedStamp>(uint32_t{date} << 16 | time));
  return t.day >= 1 && t.day <= 31 && t.month >= 1 && t.month <= 12 &&
         t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

}  // namespace

int32_t MessageNumberOfName(std::string_view name) {
  uint16_t number = 0;
  // A name without a dot is parsed whole, so "12" and "12.MSG" both give 12.
  return util::ParseDecimalWord(name.substr(0, name.find('.')), &number) ? number : -1;
}

int MonthNumber(const std::string& name) {
  std::string upper = util::UpperCase(name);
  for (int month = 1; month <= 12; ++month) {
    if (util::UpperCase(util::MonthAbbrev(month)) == upper) return month;
  }
  return 0;
}

void PutDateFirst(uint8_t* at, util::PackedStamp stamp) {
  util::PutWord(at, static_cast<uint16_t>(static_cast<uint32_t>(stamp) >> 16));
  util::PutWord(at + 2, static_cast<uint16_t>(stamp));
}

bool GetEitherOrder(const uint8_t* at, util::PackedStamp* stamp) {
  uint16_t first = util::GetWord(at);
  uint16_t second = util::GetWord(at + 2);
  // A stamp valid in both orders is taken date first; the swap is tried only after that reading
  // fails. When both fail, the caller's stamp stays untouched.
  if (!IsValidStamp(first, second)) std::swap(first, second);
  if (!IsValidStamp(first, second)) return false;
  *stamp = static_cast<util::PackedStamp>(uint32_t{first} << 16 | second);
  return true;
}

std::string IntlAddressText(NetAddress address) {
  address.point = 0;
  return AddressToText(address);
}

}  // namespace qv::msgbase::fido
