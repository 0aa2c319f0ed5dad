// What a post reads of the base: the same, and little, whatever the
// base's size.
#include <gtest/gtest.h>

#include <memory>

#include "msgbase/area_factory.h"
#include "platform/env_wrapper.h"
#include "tests/msgbase/jam/jam_fixture.h"

namespace qv::test::jam {
namespace {

using msgbase::JamArea;

platform::Env& Real() { return platform::DefaultEnv(); }

// Counts the bytes read through it. A post of a short report reads no
// file but the base's.
class ReadCounter : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint64_t bytesRead = 0;
  platform::DosError Read(platform::Handle h, void* buf, uint32_t n, uint32_t* got) override {
    const platform::DosError code = EnvWrapper::Read(h, buf, n, got);
    bytesRead += got != nullptr ? *got : 0;
    return code;
  }
};

// A base made by CreateArea holding `count` messages, written through one
// open area.
void Fill(const JamBase& base, int count) {
  JamArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  ASSERT_EQ(area.OpenArea(), 0);
  for (int i = 1; i <= count; ++i) ASSERT_EQ(PostMessage(area, Numbered(i)), 0);
  EXPECT_EQ(area.CloseArea(), 0);
}

// One post as the poster makes it when it resumes (open, highest number,
// whether its part is stored, a 40-line report, write, close): the bytes
// it read of the base.
uint64_t BytesReadByPost(const JamBase& base, int32_t expectedNumber) {
  ReadCounter env(Real());
  std::unique_ptr<msgbase::MessageWriter> writer =
      msgbase::NewMessageWriter(env, AreaFormat::kJam, base.Path());
  EXPECT_EQ(writer->Open(), 0);
  EXPECT_EQ(writer->HighestNumber(), expectedNumber - 1);
  // A resumed post asks whether its part is stored above the number before it.
  EXPECT_FALSE(writer->HoldsAbove(expectedNumber - 3, "\x01MSGID: 2:250/1 0badf00d"));
  msgbase::OutgoingHeader header;
  header.from = header.to = {2, 250, 1, 0};
  header.fromName = header.toName = "Sysop";
  header.subject = "Quorvane Report";
  header.date = "05-14-24";
  header.time = "21:07";
  writer->StartMessage(header);
  for (int i = 1; i <= 40; ++i) {
    writer->AddLine("  " + std::to_string(i) + " 2:250/1 Jane Sysop  FILES.ZIP  123456  sent");
  }
  int32_t number = 0;
  EXPECT_EQ(writer->WriteMessage(&number), 0);
  EXPECT_EQ(number, expectedNumber);
  EXPECT_EQ(writer->Close(), 0);
  return env.bytesRead;
}

TEST(JamBound, PostReadsTheSameLittleInABaseOfAnySize) {
  JamBase small;
  JamBase large;
  Fill(small, 100);
  Fill(large, 4000);
  const uint64_t fromSmall = BytesReadByPost(small, 101);
  const uint64_t fromLarge = BytesReadByPost(large, 4001);
  EXPECT_LT(fromLarge, 64u * 1024);
  EXPECT_LE(fromLarge, fromSmall + 1024);
  // The post is whole and counted.
  EXPECT_EQ(Le32(large.Bytes(".JHR"), 12), 4001u);
  EXPECT_EQ(large.TextOf(large.HeaderOf(4001)).substr(0, 3), "  1");
}

}  // namespace
}  // namespace qv::test::jam
