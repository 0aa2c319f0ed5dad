// What a post reads of the base: a bounded amount, the same in a base of
// thousands of messages as in one of a hundred, counted through the Env.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "msgbase/area_factory.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"
#include "tests/msgbase/hudson/hudson_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"

namespace qv::test::hudson {
namespace {

// Every byte read through it.
class ReadCounter : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint64_t bytes = 0;
  platform::DosError Read(platform::Handle h, void* buf, uint32_t n, uint32_t* got) override {
    platform::DosError code = EnvWrapper::Read(h, buf, n, got);
    bytes += got != nullptr ? *got : n;
    return code;
  }
};

// `count` messages on boards 1 and 2, every tenth deleted, texts of one
// to three blocks.
std::vector<RawMessage> ManyMessages(int count) {
  std::vector<RawMessage> messages(count);
  for (int i = 0; i < count; ++i) {
    RawHeader& h = messages[i].header;
    h.number = uint16_t(i + 1);
    h.board = uint8_t(1 + i % 2);
    h.to = h.from = "Sysop";
    h.subject = "An earlier report";
    messages[i].text = std::string(100 + (i % 3) * 255, 'a' + i % 26) + "\r";
    messages[i].deleted = i % 10 == 9;
  }
  return messages;
}

// A post as the poster makes it when it resumes a stopped one (open, the
// highest number, the question whether the part being written is stored, a
// report of 40 lines, write, close) through a counting Env: the bytes it
// read.
uint64_t BytesOfOnePost(const HudsonBase& base, int32_t* number) {
  ReadCounter env(platform::DefaultEnv());
  std::unique_ptr<msgbase::MessageWriter> writer =
      msgbase::NewMessageWriter(env, AreaFormat::kHudson, base.Spec(1));
  EXPECT_EQ(writer->Open(), 0);
  EXPECT_FALSE(writer->HoldsAbove(writer->HighestNumber() - 2, "\x01MSGID: 2:250/1 0badf00d"));
  msgbase::OutgoingHeader header;
  header.from = header.to = {2, 250, 1, 0};
  header.fromName = header.toName = "Sysop";
  header.subject = "Quorvane Report";
  header.date = "05-14-24";
  header.time = "21:07";
  writer->StartMessage(header);
  for (int i = 0; i < 40; ++i) writer->AddLine("  sent FILES.ZIP to 2:250/" + std::to_string(i));
  EXPECT_EQ(writer->WriteMessage(number), 0);
  EXPECT_EQ(writer->Close(), 0);
  return env.bytes;
}

// (messages in the base, blocks cut off the end of MSGTXT.BBS: a text file
// that a restore left short of the last texts.) The new text goes behind
// every range the last headers claim, and the post reads no more of a base
// of 4000 messages than of one of 100.
TEST(HudsonPostCost, APostReadsTheSameBoundedAmountInABaseOfAnySize) {
  struct Case {
    int messages;
    uint32_t cutBlocks;
  };
  const Case cases[] = {{100, 0}, {4000, 0}, {100, 20}, {4000, 20}};
  uint64_t readInto100 = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.messages) + " messages, " + std::to_string(c.cutBlocks) +
                 " blocks cut");
    HudsonBase base;
    base.Build(ManyMessages(c.messages));
    std::vector<RawHeader> before = base.Headers();
    const uint32_t claimedEnd = before.back().firstBlock + before.back().blockCount;
    std::filesystem::resize_file(base.HostFile("MSGTXT.BBS"),
                                 uint64_t{claimedEnd - c.cutBlocks} * 256);

    int32_t number = 0;
    uint64_t read = BytesOfOnePost(base, &number);
    EXPECT_LT(read, 64u * 1024);
    if (c.messages == 100) readInto100 = read;
    EXPECT_LE(read, readInto100 + 1024);

    std::vector<RawHeader> after = base.Headers();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(number, c.messages + 1);
    EXPECT_EQ(after.back().number, c.messages + 1);
    EXPECT_EQ(after.back().firstBlock, claimedEnd);
    EXPECT_EQ(base.TextOf(after.back()).substr(0, 26), "  sent FILES.ZIP to 2:250/");
    RawInfo info = base.Info();
    EXPECT_EQ(info.highest, c.messages + 1);
    EXPECT_EQ(info.active, c.messages - c.messages / 10 + 1);
  }
}

// A post killed once its records are whole but before its counters (at
// the write of the counts, or of the highest number behind them) in a base
// longer than the headers a post looks back at: the next post completes
// it, under its number, and comes behind it.
TEST(HudsonPostCost, APostKilledBeforeItsCommitInALongBaseIsCompleted) {
  // The writes of a post: text, recipient entry, index entry, header,
  // counts, highest number.
  for (uint64_t write : {5u, 6u}) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    HudsonBase base;
    base.Build(ManyMessages(300));
    TestMessage killed = PrivateMessage();
    killed.lines = {"killed before its commit"};
    int exit = ExitCodeInChild([&] {
      FaultEnv env(platform::DefaultEnv());
      env.DieAt(Operation::kWrite, write);
      return PostOnce(env, AreaFormat::kHudson, base.Spec(1), killed);
    });
    ASSERT_EQ(exit, FaultEnv::kDiedExitCode);
    ASSERT_EQ(base.Headers().size(), 301u);
    EXPECT_EQ(base.Info().highest, 300);

    int32_t number = 0;
    BytesOfOnePost(base, &number);
    EXPECT_EQ(number, 302);
    std::vector<RawHeader> headers = base.Headers();
    ASSERT_EQ(headers.size(), 302u);
    EXPECT_EQ(headers[300].number, 301);
    EXPECT_EQ(base.TextOf(headers[300]), "killed before its commit\r");
    EXPECT_EQ(headers[301].firstBlock, headers[300].firstBlock + headers[300].blockCount);
    RawInfo info = base.Info();
    EXPECT_EQ(info.highest, 302);
    EXPECT_EQ(info.active, 300 - 30 + 2);
    EXPECT_EQ(info.perBoard[1], 150 + 2);  // the deleted ones are on board 2
    EXPECT_EQ(info.perBoard[2], 150 - 30);
  }
}

}  // namespace
}  // namespace qv::test::hudson
