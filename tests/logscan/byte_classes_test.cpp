// The block pass: the vector classification and the one-byte-at-a-time one
// against the definition, for watched sets exact and shared.
#include "logscan/byte_classes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qv::logscan {
namespace {

struct SetCase {
  std::string pairs, singles;
  bool exact;  // at most seven different pairs, the singles of one high half
};

// Pairs are written end to end, two characters each. Strings holding a NUL need an explicit
// length, or they would end at it. For the singles, NUL and 0x05 share the high half 0, so that
// set is exact; NUL and 'b' (0x62) do not.
const std::vector<SetCase> kSets = {
    {"", "", true},
    {"", "+", true},
    {"--OpQ:ngEvscfehofeng", "+", false},  // the FrontDoor loop's: eight pairs
    {"--OpQ:ngEvscfe", "+", true},
    {std::string("\0\x7f\x80\xff", 4), "", true},
    {"a\x01\x11\x21", std::string("\0\x05", 2), true},
    {"a\x01", std::string("\0b", 2), false},
    {"\x01\x11\x21\x31\x41\x51\x61\x71\x81\x91\xa1\xb1\xc1\xd1\xe1\xf1", "", false},
};

// The definition by plain search. Steps of two keep to whole pairs: in "--OpQ:" the bytes "pQ" are
// no pair. The casts matter because a plain char may be signed, and 0xff would then never match.
bool InSet(const SetCase& set, unsigned char byte, unsigned char next) {
  for (size_t i = 0; i + 1 < set.pairs.size(); i += 2) {
    if (static_cast<unsigned char>(set.pairs[i]) == byte &&
        static_cast<unsigned char>(set.pairs[i + 1]) == next) {
      return true;
    }
  }
  return set.singles.find(static_cast<char>(byte)) != std::string::npos;
}

TEST(WatchSet, HoldsItsPlacesAndOthersOnlyWhenShared) {
  for (const SetCase& set : kSets) {
    const WatchSet watched(set.pairs, set.singles);
    for (int b = 0; b < 256; ++b) {
      for (int n = 0; n < 256; ++n) {
        const auto byte = static_cast<unsigned char>(b), next = static_cast<unsigned char>(n);
        if (InSet(set, byte, next)) {
          ASSERT_TRUE(watched.Holds(byte, next)) << b << " " << n;
        } else if (set.exact) {
          // A shared set may hold places outside the definition, so only exact sets are checked
          // for false hits.
          ASSERT_FALSE(watched.Holds(byte, next)) << b << " " << n;
        }
      }
    }
  }
}

TEST(ClassifyBytes, BothWaysGiveTheBitsOfEveryByte) {
  // The fixed seed gives the same blocks on every run, so a failure can be repeated.
  std::mt19937 random(16);
  // Log-like bytes, so that CRs, LFs and watched places are frequent.
  const std::string alphabet = std::string("\r\n\r\n+-OpQ:ng a\x01\x11\x21\x81\xff", 20) + '\0';
  // Sizes lie on and beside multiples of 32 and 64, where a word of bits fills up or a tail is
  // left over.
  for (size_t size : {0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 1000}) {
    std::string block(size, ' ');
    for (char& c : block) c = alphabet[random() % alphabet.size()];
    for (const SetCase& set : kSets) {
      const WatchSet watched(set.pairs, set.singles);
      const size_t words = (size + 63) / 64;
      std::vector<uint64_t> cr(words), lf(words), marked(words);
      std::vector<uint64_t> cr1(words), lf1(words), marked1(words);
      ClassifyBytes(block.data(), size, watched, cr.data(), lf.data(), marked.data());
      ClassifyBytesOneByOne(block.data(), size, watched, cr1.data(), lf1.data(), marked1.data());
      EXPECT_EQ(cr, cr1);
      EXPECT_EQ(lf, lf1);
      EXPECT_EQ(marked, marked1);
      for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(block[i]);
        // The last byte is taken as followed by NUL, so a '-' ending the block does not complete
        // the pair "--".
        const auto next = static_cast<unsigned char>(i + 1 < size ? block[i + 1] : '\0');
        const auto bit = [&](const std::vector<uint64_t>& bits) {
          return (bits[i / 64] >> (i % 64) & 1) != 0;
        };
        EXPECT_EQ(bit(cr), byte == '\r') << i;
        EXPECT_EQ(bit(lf), byte == '\n') << i;
        // Compared with Holds, not InSet, since a shared set may mark extra places.
        EXPECT_EQ(bit(marked), watched.Holds(byte, next)) << i;
      }
      // At size 65 the second word has one valid bit and the other 63 must be zero. Size 0 has no
      // last word to look at.
      if (words > 0 && size % 64 != 0) {
        EXPECT_EQ(marked[words - 1] >> (size % 64), 0u) << "bits past the end, size " << size;
      }
    }
  }
}

}  // namespace
}  // namespace qv::logscan
