// What a post reads of an Ezycom base: a bounded amount, the same in a base
// of 100 messages as in one of thousands.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/area_factory.h"
#include "msgbase/ezycom/ezycom_area.h"
#include "platform/env_wrapper.h"
#include "tests/msgbase/ezycom/ezycom_fixture.h"

namespace qv::test::ezycom {
namespace {

// The bytes every Read of the Env returned.
class ReadCounter : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint64_t bytes = 0;

  platform::DosError Read(platform::Handle h, void* buf, uint32_t n, uint32_t* got) override {
    const platform::DosError code = EnvWrapper::Read(h, buf, n, got);
    bytes += got != nullptr ? *got : n;
    return code;
  }
};

constexpr char kMsgId[] = "\x01MSGID: 2:250/1 0000abcd";

// Adds `count` messages of a few lines to area 7 through one open area.
void Fill(const EzycomBase& base, int count) {
  msgbase::EzycomArea area(platform::DefaultEnv());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  TestMessage message;
  for (int i = 0; i < count; ++i) {
    message.lines = {"an earlier report, message " + std::to_string(i), "  1 2:250/1 sent"};
    ASSERT_EQ(PostMessage(area, message), 0);
  }
  area.CloseArea();
}

// The bytes of the base that one post of a 40-line report reads, made as a
// resumed run makes it: the highest number, a look for its message among
// the last two, then the write.
uint64_t BytesReadByOnePost(const EzycomBase& base) {
  ReadCounter env(platform::DefaultEnv());
  std::unique_ptr<msgbase::MessageWriter> writer =
      msgbase::NewMessageWriter(env, msgbase::AreaFormat::kEzycom, base.Spec(7));
  EXPECT_EQ(writer->Open(), 0);
  EXPECT_FALSE(writer->HoldsAbove(writer->HighestNumber() - 2, kMsgId));
  writer->StartMessage(msgbase::OutgoingHeader{});
  writer->AddKludge(kMsgId);
  for (int i = 1; i <= 40; ++i) writer->AddLine("  " + std::to_string(i) + " 2:250/1 FILES.ZIP");
  int32_t number = 0;
  EXPECT_EQ(writer->WriteMessage(&number), 0);
  EXPECT_EQ(size_t(number), base.Headers(7).size());
  writer->Close();
  return env.bytes;
}

TEST(EzycomPostBound, APostReadsTheSameInABaseOfAnySize) {
  EzycomBase small, large;
  Fill(small, 100);
  Fill(large, 3000);
  const uint64_t fromSmall = BytesReadByOnePost(small);
  const uint64_t fromLarge = BytesReadByOnePost(large);
  EXPECT_LT(fromLarge, 64u * 1024);
  EXPECT_LE(fromLarge, fromSmall + 1024);
  // The post is stored whole behind the others.
  EXPECT_EQ(ReadArea(platform::DefaultEnv(), AreaFormat::kEzycom, large.Spec(7)).size(), 3001u);
}

}  // namespace
}  // namespace qv::test::ezycom
