/*
 * Checks the small text helpers: fitting and trimming, taking characters by position, converting
 * numbers, splitting paths, and asking whether a file exists. Most tests run a table of inputs,
 * with the edges (empty text, zero or negative counts, values just out of range) beside the plain
 * cases. The text helpers work on bytes and treat only the blank as white space. FileExists is
 * tested twice, against a fake Env to see what it asks for and against the real one to see what it
 * finds.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/util/fake_env.h"
#include "util/dates.h"

namespace qv::util {
namespace {

TEST(FitText, PadsCutsAndEmpties) {
  struct Case {
    std::string text;
    int width;
    char fill;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ABC", 5, '.', "ABC.."},
      {"ABCDEFG", 5, '.', "ABCDE"},
      {"ABCDE", 5, '.', "ABCDE"},
      {"ABC", 0, '.', ""},
      {"", 0, '.', ""},
      {"", 3, ' ', "   "},
      {"ABC", -1, '.', ""},
      {std::string(300, 'x'), 255, ' ', std::string(255, 'x')},
      {"A\xE1", 4, '\xC4', "A\xE1\xC4\xC4"},  // code-page bytes kept as they are
  };
  for (const Case& c : cases) {
    // A width of zero or less gives an empty text; otherwise the result is exactly that many
    // bytes, cut or filled on the right.
    EXPECT_EQ(FitText(c.text, c.width, c.fill), c.expected)
        << "text '" << c.text << "' width " << c.width;
  }
}

TEST(UpperCase, RaisesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("abc xyz"), "ABC XYZ");
  // The characters just outside both letter ranges (` and {, @ and [) catch a range check that is
  // off by one.
  EXPECT_EQ(UpperCase("`a{z@Z[1.cfg"), "`A{Z@Z[1.CFG");  // neighbours of a-z stay
  // The code-page letters ü, ä, ö, ñ are left alone here.
  EXPECT_EQ(UpperCase("\x81\x84\x94\xA4"), "\x81\x84\x94\xA4");
  EXPECT_EQ(UpperCase(""), "");
}

TEST(Trim, OnlyBlanksAreWhiteSpace) {
  for (size_t n : {1u, 2u, 32u, 255u}) {
    const std::string blanks(n, ' ');
    EXPECT_EQ(TrimRight(blanks), "") << n;
    EXPECT_EQ(TrimLeft(blanks), "") << n;
    EXPECT_EQ(TrimBoth(blanks), "") << n;
  }
  EXPECT_EQ(TrimRight("  a b  "), "  a b");
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(TrimBoth("  a b  "), "a b");
  EXPECT_EQ(TrimBoth("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimBoth(" \xFF "), "\xFF");  // 255 is not a blank
  EXPECT_EQ(TrimBoth(""), "");
}

TEST(Chars, OneBasedAndClipped) {
  struct Case {
    const char* text;
    int from, count;
    const char* chars;
  } cases[] = {
      {"abcdef", 1, 3, "abc"}, {"abcdef", 4, 10, "def"}, {"abcdef", 6, 1, "f"},
      {"abcdef", 7, 1, ""},    {"abcdef", 0, 2, ""},     {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},   {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    // A start of 0 gives nothing at all and is not moved up to 1, while a count running past the
    // end is cut: 4 and 10 give "def".
    EXPECT_EQ(Chars(c.text, c.from, c.count), c.chars) << c.text << " " << c.from << " " << c.count;
  }
}

// The one number rule of TextToInt (the log's dates read their digits
// with it too).
struct NumberCase {
  std::string text;
  int16_t expected;
};

const std::vector<NumberCase>& NumberCases() {
  // Leading blanks and one sign may come before the digits, and the digits must reach the end of
  // the text. Anything else gives 0, and so does a value outside 16 bits, which is neither wrapped
  // nor clamped. The value decides, not the length: 34 digits with leading zeros still give 12. A
  // caller can't tell "0" from bad text by the result.
  static const std::vector<NumberCase> cases = {
      {"07", 7},
      {"7a", 0},
      {"", 0},
      {"   ", 0},
      {"  42", 42},
      {" 9", 9},
      {"9 ", 0},
      {"\t5", 0},
      {"5\t", 0},
      {"-5", -5},
      {"+5", 5},
      {"  -0", 0},
      {"- 5", 0},
      {"-", 0},
      {"+", 0},
      {"--5", 0},
      {"1.5", 0},
      {"0x10", 0},
      {"$10", 0},
      {"32767", 32767},
      {"32768", 0},
      {"-32768", -32768},
      {"-32769", 0},
      {"65536", 0},
      {"99999999999999999999999999999999", 0},
      {"-99999999999999999999999999999999", 0},
      {"0000000000000000000000000000000012", 12},
  };
  return cases;
}

TEST(Numbers, TextToIntRule) {
  for (const NumberCase& c : NumberCases()) {
    EXPECT_EQ(TextToInt(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(Numbers, DecimalWordIsTheWholeText) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"0", true, 0},       {"65535", true, 65535}, {"00042", true, 42}, {"65536", false, 0},
      {"000001", false, 0}, {"", false, 0},         {" 1", false, 0},    {"1 ", false, 0},
      {"-1", false, 0},     {"+1", false, 0},       {"1a", false, 0},
  };
  // Unlike TextToInt, this reports failure apart from the value and takes neither blanks nor a
  // sign. More than five digits are refused even when the value would fit, as in "000001".
  for (const Case& c : cases) {
    uint16_t value = 7;
    EXPECT_EQ(ParseDecimalWord(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(Numbers, IntToTextRoundTrips) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(65535), "65535");
  // The lowest value has no positive counterpart in 32 bits, so it can't be converted by negating
  // it first.
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToText(7), "7");
  EXPECT_EQ(IntToText(-1), "-1");
  EXPECT_EQ(IntToText(32767), "32767");
  EXPECT_EQ(IntToText(-32768), "-32768");
  // The step of 97 samples the 16-bit range in 676 values, starting at its lowest.
  for (int v = -32768; v <= 32767; v += 97) {
    EXPECT_EQ(TextToInt(IntToText(static_cast<int16_t>(v))), v);
  }
}

TEST(Texts, PaddingStrippingAndBackslash) {
  EXPECT_EQ(PadLeftTo("7", '0', 2), "07");
  // A text that is too long keeps its left end, so the width holds either way.
  EXPECT_EQ(PadLeftTo("1234", '0', 2), "12");
  EXPECT_EQ(PadLeftTo("x", '0', 0), "");
  EXPECT_EQ(TrimmedLeft("00120", '0'), "120");
  EXPECT_EQ(TrimmedLeft("::", ':'), "");
  EXPECT_EQ(WithBackslash("C:\\MSG"), "C:\\MSG\\");
  EXPECT_EQ(WithBackslash("C:\\MSG\\"), "C:\\MSG\\");
  // An empty path stays empty, since a lone backslash would name the root directory.
  EXPECT_EQ(WithBackslash(""), "");
  EXPECT_EQ(WithBackslash("D:"), "D:\\");
}

TEST(PathParts, SplitAtTheLastBackslash) {
  struct Case {
    std::string path, dir, name;
  };
  // The directory keeps its closing backslash, so joining the two parts gives the path back, apart
  // from the blanks trimmed off the name.
  const std::vector<Case> cases = {
      {"C:\\FILES\\A.ZIP", "C:\\FILES\\", "A.ZIP"},
      {"A.ZIP", "", "A.ZIP"},
      {"C:\\FILES\\", "C:\\FILES\\", ""},
      {"\\A.ZIP", "\\", "A.ZIP"},
      {" C:\\DIR\\  B.ZIP  ", " C:\\DIR\\", "B.ZIP"},  // only the name is trimmed
      {"C:/FILES/A.ZIP", "", "C:/FILES/A.ZIP"},       // "/" is not a separator here
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirPart(c.path), c.dir) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
}

TEST(FileExists, AsksForEveryAttribute) {
  test::FakeEnv env;
  env.names = {"C:\\BBS\\QUORVANE.CFG"};
  EXPECT_TRUE(FileExists(env, "C:\\BBS\\QUORVANE.CFG"));
  // With a narrower mask, hidden files or directories could be reported as missing.
  EXPECT_EQ(env.lastMask, platform::kAttrAny);
  EXPECT_FALSE(FileExists(env, "C:\\BBS\\OTHER.CFG"));
  EXPECT_EQ(env.lastPattern, "C:\\BBS\\OTHER.CFG");
}

TEST(FileExists, FindsEntriesOfEveryKindOnDisk) {
  test::TempDir dir;
  dir.Write("quorvane.cfg", "x");
  dir.Write("files/a.zip", "x");
  dir.Write(".hidden", "x");
  dir.Write("locked.txt", "x");
  // The file is left readable only, to show that existence doesn't depend on being able to write
  // to it.
  std::filesystem::permissions(dir / "locked.txt", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "empty");
  platform::Env& env = platform::DefaultEnv();

  // Names match in any letter case, with either slash, and with wildcards as long as something
  // fits; directories count as well, even empty ones.
  for (const char* name : {"QUORVANE.CFG", "quorvane.cfg", "FILES", "empty", "FILES\\A.ZIP",
                           "files/a.zip", ".hidden", "LOCKED.TXT", "*.CFG", "FILES\\?.ZIP"}) {
    EXPECT_TRUE(FileExists(env, name)) << name;
  }
  // A directory name with a closing backslash names no entry, and a file can't serve as a
  // directory.
  for (const char* name : {"", "QUORVANE.DAT", "*.ARC", "NODIR\\A.ZIP", "FILES\\B.ZIP",
                           "FILES\\", "QUORVANE.CFG\\X"}) {
    EXPECT_FALSE(FileExists(env, name)) << name;
  }
}

}  // namespace
}  // namespace qv::util
