/*
 * Exercises the string side of DOS paths: which names are valid, how a drive list is parsed and
 * looked up, where a path's directory part ends, and how bytes change case. The tests hand plain
 * strings to the helpers and compare the results, creating no files.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::platform {
namespace {

TEST(DosPath, NamesDosCouldHold) {
  struct Case {
    std::string path;
    bool valid;
  } cases[] = {
      {"C:\\AREA\\FILES.BBS", true},     {"C:\\AREA\\..\\OTHER\\", true},
      {"area/../../up", true},           {"..\\..\\x", true},
      {"C:\\..\\X", false},              {"C:..\\X", false},
      {"C:\\A\\..\\..\\X", false},       {"\\..\\etc", false},
      {"C:\\A*B\\", false},              {"C:\\A?B\\", false},
      {"C:\\A<B", false},                {"C:\\A>B", false},
      {"C:\\A|B", false},                {"C:\\A\"B", false},
      {"C:\\A:B", false},                {"AB:C", false},
      {std::string("C:\\A\0B", 6), false}, {"", true},
      {"C:", true},                      {"C:\\.\\.\\X", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDosPath(c.path), c.valid) << c.path;
}

TEST(DriveMap, LettersWithoutCaseFirstEntryWins) {
  // The empty entry and the bare `x` are skipped, and `E=` reads the same as an unmapped letter.
  const DriveMap map = DriveMap::Parse("c=/srv/c;D=/mnt/d;;x;C=/other;E=;F=/f");
  EXPECT_EQ(map.Directory('C'), "/srv/c");
  EXPECT_EQ(map.Directory('d'), "/mnt/d");
  EXPECT_EQ(map.Directory('E'), "");
  EXPECT_EQ(map.Directory('F'), "/f");
  EXPECT_EQ(map.Directory('Z'), "");
  EXPECT_EQ(DriveMap().Directory('C'), "");
}

TEST(DosPath, DirectoryOfAPath) {
  EXPECT_EQ(DirectoryOfPath("C:\\CFG\\QV.CFG"), "C:\\CFG\\");
  EXPECT_EQ(DirectoryOfPath("cfg/qv.cfg"), "cfg/");
  // With no separator the cut falls after the colon, so the drive is kept.
  EXPECT_EQ(DirectoryOfPath("C:QV.CFG"), "C:");
  EXPECT_EQ(DirectoryOfPath("QV.CFG"), "");
}

}  // namespace
// Only the ASCII letters change case: code page 437 letters stay.
TEST(AsciiCase, OnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower('A'), 'a');
  EXPECT_EQ(AsciiLower('z'), 'z');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower(static_cast<char>(0x8E)), static_cast<char>(0x8E));
  EXPECT_EQ(LowerCase("ABC xyz \x8E[Z]"), "abc xyz \x8E[z]");
}

}  // namespace qv::platform
