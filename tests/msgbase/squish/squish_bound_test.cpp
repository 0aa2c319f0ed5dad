// What a post reads of a Squish base does not grow with the base: the
// whole sequence of the poster (open, the highest number, the messages
// above a number for a resumed post, the write with its lock, rollback and
// commit, close) reads about as much of a base of thousands of messages as
// of a base of a hundred.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "msgbase/area_factory.h"
#include "msgbase/message_writer.h"
#include "platform/env_wrapper.h"
#include "tests/msgbase/squish/squish_fixture.h"

namespace qv::test::squish {
namespace {

// Every byte read through the Env.
class ReadCounter : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint64_t bytes = 0;

  platform::DosError Read(platform::Handle h, void* buffer, uint32_t n,
                          uint32_t* got) override {
    const platform::DosError code = EnvWrapper::Read(h, buffer, n, got);
    bytes += got != nullptr ? *got : n;
    return code;
  }
};

// One post of a 40-line report as a resumed run makes it; the bytes read.
uint64_t BytesOfAPost(const SquishBase& base) {
  ReadCounter env(Real());
  std::unique_ptr<msgbase::MessageWriter> writer =
      msgbase::NewMessageWriter(env, AreaFormat::kSquish, base.Path());
  EXPECT_EQ(writer->Open(), 0);
  const int32_t highest = writer->HighestNumber();
  EXPECT_FALSE(writer->HoldsAbove(highest - 2, "\x01MSGID: 2:250/1 0badf00d"));
  msgbase::OutgoingHeader header;
  header.fromName = header.toName = "Sysop";
  header.subject = "Report";
  header.date = "05-14-24";
  header.time = "21:07";
  writer->StartMessage(header);
  writer->AddKludge("\x01MSGID: 2:250/1 0badf00d");
  for (int i = 0; i < 40; ++i) writer->AddLine("  a line of the report " + std::to_string(i));
  int32_t number = 0;
  EXPECT_EQ(writer->WriteMessage(&number), 0);
  EXPECT_EQ(number, highest + 1);
  EXPECT_EQ(writer->Close(), 0);
  EXPECT_EQ(CheckBase(ReadRaw(base)), "");
  return env.bytes;
}

// Bases of 100 and of 4000 messages, without and with free frames. The
// post reads the last records of the index at its open, its lock and its
// search above a number: a few KiB more than the whole index of 100.
TEST(SquishBound, APostReadsTheSameInABaseOfAnySize) {
  struct Case {
    const char* what;
    std::function<void(const SquishBase&)> change;
  };
  const Case cases[] = {
      {"no free frame", [](const SquishBase&) {}},
      {"two messages deleted",
       [](const SquishBase& base) {
         Delete(base, 10);
         Delete(base, 60);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase small, large;
    BuildBase(small, 100, 0);
    BuildBase(large, 4000, 0);
    c.change(small);
    c.change(large);
    const uint64_t fromSmall = BytesOfAPost(small);
    const uint64_t fromLarge = BytesOfAPost(large);
    EXPECT_LT(fromLarge, 64u * 1024);
    EXPECT_LT(fromLarge, fromSmall + 8192) << "the base of 100 messages: " << fromSmall;
  }
}

}  // namespace
}  // namespace qv::test::squish
