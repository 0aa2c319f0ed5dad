#include "filelists/counter_field.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qv::filelists {
namespace {

TEST(RaiseCounter, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Two characters: the list's own rule.
      {"ALLFILES.ZIP [07] List of all files", "ALLFILES.ZIP [08] List of all files"},
      {"A [09]", "A [10]"},
      {"A [99]", "A [100]"},
      {"A [00]", "A [01]"},
      {"A [10] x", "A [11] x"},
      {"A [x5]", "A [01]"},  // not a number: counts as 0
      {"A [0x]", "A [01]"},
      {"A [ 5]", "A [06]"},
      {"A [5 ]", "A [01]"},
      {"A [-5]", "A [0-4]"},
      // One digit, or three to nine: the number plus one, two digits at least.
      {"A [0]", "A [01]"},
      {"A [7]", "A [08]"},
      {"A [9]", "A [10]"},
      {"A [100]", "A [101]"},
      {"A [007]", "A [08]"},
      {"A [999999999]", "A [1000000000]"},
      // Anything else stays as it is.
      {"A [1234567890]", "A [1234567890]"},
      {"A [see readme]", "A [see readme]"},
      {"A [x]", "A [x]"},
      {"A [12x]", "A [12x]"},
      {"A []", "A []"},
      {"A [", "A ["},
      {"A [07", "A [07"},
      {"A 07]", "A 07]"},
      {"", ""},
      // The first "[" and the "]" after it.
      {"A [03] see [x]", "A [04] see [x]"},
      {"] A [05]", "] A [06]"},
      {"A [[1]", "A [01]"},  // the field "[1" has two characters
  };
  for (const auto& [line, raised] : cases) {
    EXPECT_EQ(RaiseCounter(line), raised) << line;
  }
  const std::string tail(400, 'd');
  EXPECT_EQ(RaiseCounter("LONG.ZIP [41] " + tail), "LONG.ZIP [42] " + tail);
}

// Sent names, each sent once.
std::vector<SentName> SentOnce(const std::vector<std::string>& names) {
  std::vector<SentName> sent;
  for (const std::string& name : names) sent.push_back(SentName{name});
  return sent;
}

// One raise per name, in order, each on the line as the earlier names left
// it; the same name twice raises twice, and a name sent n times in a row
// raises as often as n names would.
TEST(RaiseMatches, EachNameInListOrder) {
  const auto raise = [](const std::string& line, const std::vector<std::string>& names) {
    const std::vector<SentName> sent = SentOnce(names);
    return RaiseMatches(line, sent, NameSet(sent));
  };
  const auto raiseSent = [](const std::string& line, const std::vector<SentName>& sent) {
    return RaiseMatches(line, sent, NameSet(sent));
  };
  EXPECT_EQ(raiseSent("A.ZIP [98] x", {{"A.ZIP", 3}}), "A.ZIP [101] x");
  EXPECT_EQ(raiseSent("X [07]", {{"[07]", 3}, {"[08]", 2}}), "X [09]");
  EXPECT_EQ(raiseSent("X [07]", {{"X", 0}}), "X [07]");
  EXPECT_EQ(raise("A.ZIP [01] x", {"A.ZIP", "A.ZIP"}), "A.ZIP [03] x");
  EXPECT_EQ(raise("DATA.ZIP [01] x", {"A.ZIP", "DATA.ZIP"}), "DATA.ZIP [03] x");
  EXPECT_EQ(raise("B.ZIP [01] x", {"A.ZIP", "", "C.ZIP"}), "B.ZIP [01] x");
  // A raise can make or break a later name's match.
  EXPECT_EQ(raise("X [09]", {"[09]", "[10]"}), "X [11]");
  EXPECT_EQ(raise("X [09]", {"[10]", "[09]"}), "X [10]");
  EXPECT_EQ(raise("X [09]", {"[09]", "[09]"}), "X [10]");
  // Case-sensitive.
  EXPECT_EQ(raise("a.zip [01]", {"A.ZIP"}), "a.zip [01]");
}

// The set answers exactly what a test of every name would, for names of
// many lengths, many names of one length, names at both ends of a line and
// names longer than it.
TEST(NameSet, AgreesWithTestingEveryName) {
  std::mt19937 random(7);
  const std::string alphabet = "AB.[]0 ";
  const auto text = [&](size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<SentName> names;
    const int count = static_cast<int>(random() % (round % 10 == 0 ? 300 : 6));
    for (int i = 0; i < count; ++i) names.push_back(SentName{text(random() % 6)});
    const NameSet set(names);
    const std::string line = text(random() % 40);
    bool expected = false;
    for (const SentName& sent : names) {
      expected = expected || (!sent.name.empty() && line.find(sent.name) != std::string::npos);
    }
    ASSERT_EQ(set.AnyOccursIn(line), expected) << round << " [" << line << "]";
  }
  const NameSet fileNames(SentOnce({"ALLFILES.ZIP", "A.ZIP", "NODELIST.Z14"}));
  EXPECT_TRUE(fileNames.AnyOccursIn("ALLFILES.ZIP [07] x"));
  EXPECT_TRUE(fileNames.AnyOccursIn("x NODELIST.Z14"));
  EXPECT_TRUE(fileNames.AnyOccursIn("DATA.ZIP"));
  EXPECT_FALSE(fileNames.AnyOccursIn("ALLFILES.ZI"));
  EXPECT_FALSE(fileNames.AnyOccursIn(""));
  EXPECT_FALSE(NameSet(SentOnce({"", ""})).AnyOccursIn("anything"));
}

}  // namespace
}  // namespace qv::filelists
