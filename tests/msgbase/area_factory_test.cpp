// Choosing the format from the first letter of an area specification.
#include "msgbase/area_factory.h"

#include <gtest/gtest.h>

namespace qv::msgbase {
namespace {

// Only the first character decides: a lone "s" is already Squish though no path follows, while a
// leading blank is not skipped and makes the specification improper.
TEST(AreaFactory, FirstLetterWithoutCase) {
  struct Case {
    const char* spec;
    AreaFormat format;
  } cases[] = {
      {"FC:\\MAIL\\REPORTS", AreaFormat::kFido},
      {"fC:\\MSGS", AreaFormat::kFido},
      {"SC:\\MSG\\Private\\Private", AreaFormat::kSquish},
      {"s", AreaFormat::kSquish},
      {"H012C:\\BBS\\MSG", AreaFormat::kHudson},
      {"E0001C:\\MSG\\MAIL", AreaFormat::kEzycom},
      {"jC:\\MSG\\PRIV_MSG", AreaFormat::kJam},
      {"XC:\\MSGS", AreaFormat::kImproper},
      {"NONE", AreaFormat::kImproper},
      {" FC:\\MSGS", AreaFormat::kImproper},
      {"", AreaFormat::kImproper},
  };
  for (const Case& c : cases) {
    // The quotes make an empty specification or a leading blank visible in a failure message.
    EXPECT_EQ(FormatOfSpec(c.spec), c.format) << '"' << c.spec << '"';
  }
  // An improper format yields a null pointer, so a caller has to check the result before using the
  // area.
  EXPECT_EQ(NewMessageArea(platform::DefaultEnv(), AreaFormat::kImproper),
            nullptr);
  EXPECT_NE(NewMessageArea(platform::DefaultEnv(), AreaFormat::kFido),
            nullptr);
}

TEST(AreaFactory, LocationIsTheSpecificationWithoutItsLetter) {
  EXPECT_EQ(LocationOfSpec("FC:\\MAIL\\REPORTS"), "C:\\MAIL\\REPORTS");
  // Just the letter goes; the digits "012" stay in front of the path.
  EXPECT_EQ(LocationOfSpec("H012C:\\BBS\\MSG"), "012C:\\BBS\\MSG");
  EXPECT_EQ(LocationOfSpec("F"), "");
  EXPECT_EQ(LocationOfSpec(""), "");
  // Everything the record's 255 characters hold.
  const std::string longSpec = "F" + std::string(254, 'a') + "bcd";
  // The specification has 1 + 254 + 3 = 258 characters; the first 255 count, so "bcd" is cut off
  // and 254 remain after the letter.
  EXPECT_EQ(LocationOfSpec(longSpec), std::string(254, 'a'));
}

}  // namespace
}  // namespace qv::msgbase
