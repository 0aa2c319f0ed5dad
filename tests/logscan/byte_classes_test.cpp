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
  std::string bytes;
  bool exact;  // at most 8 different high halves
};

const std::vector<SetCase> kSets = {
    {"", true},
    {"+", true},
    {"-yQgvRfh+", true},  // the FrontDoor loop's: four high halves
    {std::string("\0\x7f\x80\xff", 4), true},
    {"\x01\x11\x21\x31\x41\x51\x61\x71", true},
    {"\x01\x11\x21\x31\x41\x51\x61\x71\x81\x91\xa1", false},
};

bool InSet(const std::string& set, unsigned char byte) {
  return set.find(static_cast<char>(byte)) != std::string::npos;
}

TEST(ByteSet, HoldsItsBytesAndOthersOnlyWhenShared) {
  for (const SetCase& set : kSets) {
    const ByteSet bytes(set.bytes);
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      if (InSet(set.bytes, byte)) {
        EXPECT_TRUE(bytes.Holds(byte)) << b;
      } else if (set.exact) {
        EXPECT_FALSE(bytes.Holds(byte)) << b;
      }
    }
  }
}

TEST(ClassifyBytes, BothWaysGiveTheBitsOfEveryByte) {
  std::mt19937 random(16);
  // Log-like bytes, so that CRs, LFs and watched bytes are frequent.
  const std::string alphabet = std::string("\r\n\r\n+-yQ a\x01\x81\xff", 15) + '\0';
  for (size_t size : {0, 1, 31, 32, 63, 64, 65, 127, 1000}) {
    std::string block(size, ' ');
    for (char& c : block) c = alphabet[random() % alphabet.size()];
    for (const SetCase& set : kSets) {
      const ByteSet watched(set.bytes);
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
        const auto bit = [&](const std::vector<uint64_t>& bits) {
          return (bits[i / 64] >> (i % 64) & 1) != 0;
        };
        EXPECT_EQ(bit(cr), byte == '\r') << i;
        EXPECT_EQ(bit(lf), byte == '\n') << i;
        EXPECT_EQ(bit(marked), watched.Holds(byte)) << i;
      }
      if (words > 0 && size % 64 != 0) {
        EXPECT_EQ(marked[words - 1] >> (size % 64), 0u) << "bits past the end, size " << size;
      }
    }
  }
}

}  // namespace
}  // namespace qv::logscan
