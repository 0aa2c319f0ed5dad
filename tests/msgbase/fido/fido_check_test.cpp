// The consistency walk of a Fido message directory on real files: clean
// directories, a table of damaged ones built from a clean one, what a
// killed post leaves, and a walk beside a lock of another process. Every
// walk must leave the files as they were and open them for reading only.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/fido/fido_area.h"
#include "platform/posix_env.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::msgbase {
namespace {

namespace fs = std::filesystem;
using test::FaultEnv;
using test::Operation;
using test::TempDir;

// A message file from the header table: names, subject and date text at
// their offsets, the rest of the header zero, then the text.
std::string MessageBytes(const std::string& subject, const std::string& text) {
  std::string bytes(190, '\0');
  bytes.replace(0, 10, "Jane Sysop");
  bytes.replace(36, 9, "All Users");
  bytes.replace(72, subject.size(), subject);
  bytes.replace(144, 19, "05 Mar 96  14:07:32");
  return bytes + text;
}

// An Env that notes the open mode of every open, to show that the walk
// opens for reading only.
class ModeNotingEnv : public FaultEnv {
 public:
  ModeNotingEnv() : FaultEnv(platform::DefaultEnv()) {}
  platform::DosError Open(const std::string& path, uint8_t mode, platform::Handle* h) override {
    modes.push_back(mode);
    return FaultEnv::Open(path, mode, h);
  }
  std::vector<uint8_t> modes;
};

// What a walk found, with the proof that it only read.
struct Walk {
  uint16_t code = 0;
  int32_t messages = -1;
  std::vector<AreaProblem> problems;
};

class FidoCheckTest : public ::testing::Test {
 protected:
  FidoCheckTest() { fs::create_directory(dir_.path() / "msgs"); }

  // The clean directory: messages of other programs (with and without a
  // NUL after the text, a name in upper case, number 1), a LastRead file,
  // and two posts of this system.
  void MakeCleanBase() {
    dir_.Write("msgs/1.msg", MessageBytes("first", "kept\r"));
    dir_.Write("msgs/2.msg", MessageBytes("second", "with its end\r" + std::string(1, '\0')));
    dir_.Write("msgs/5.MSG", MessageBytes("fifth", std::string(9000, 'w') + "\r"));
    dir_.Write("msgs/LastRead", std::string(4, '\0'));
    dir_.Write("msgs/notes.txt", "not a message");
    for (const char* subject : {"posted one", "posted two"}) {
      test::TestMessage m;
      m.subject = subject;
      FidoArea writer(platform::DefaultEnv());
      writer.SetAreaPath("msgs");
      ASSERT_EQ(test::PostMessage(writer, m), 0);
    }
  }

  // The walk through an Env that notes what it does; it must open for
  // reading only, lock and write nothing, leave no handle and no change.
  Walk Check() {
    const auto before = test::TreeSnapshot(dir_.path());
    ModeNotingEnv env;
    Walk walk;
    {
      FidoArea area(env);
      area.SetAreaPath("msgs");
      walk.code = area.CheckArea(&walk.problems, &walk.messages);
    }
    EXPECT_EQ(test::TreeSnapshot(dir_.path()), before);
    for (uint8_t mode : env.modes) EXPECT_EQ(mode, platform::kOpenRead);
    for (Operation op : {Operation::kCreate, Operation::kCreateNew, Operation::kCreateUnique,
                         Operation::kWrite, Operation::kTruncate, Operation::kLock,
                         Operation::kRename, Operation::kDelete, Operation::kMakeDirectory}) {
      EXPECT_EQ(env.Calls(op), 0u) << static_cast<int>(op);
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
    return walk;
  }

  TempDir dir_;
};

TEST_F(FidoCheckTest, ACleanDirectoryHasNoProblem) {
  ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
  const Walk walk = Check();
  EXPECT_EQ(walk.code, 0);
  EXPECT_EQ(walk.messages, 5);
  EXPECT_EQ(walk.problems, std::vector<AreaProblem>{});
}

TEST_F(FidoCheckTest, AnEmptyDirectoryHasNoMessageAndNoProblem) {
  const Walk walk = Check();
  EXPECT_EQ(walk.code, 0);
  EXPECT_EQ(walk.messages, 0);
  EXPECT_TRUE(walk.problems.empty());
}

TEST_F(FidoCheckTest, AMissingDirectoryCannotBeRead) {
  fs::remove(dir_.path() / "msgs");
  FidoArea area(platform::DefaultEnv());
  area.SetAreaPath("msgs");
  std::vector<AreaProblem> problems;
  int32_t messages = -1;
  EXPECT_EQ(area.CheckArea(&problems, &messages), platform::kPathNotFound);
  EXPECT_EQ(area.LastFileFailure().name, "msgs\\");
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "msgs"));
}

// One problem the walk must report: its number, its file's name in the
// directory and a word of its text.
struct Expected {
  int32_t number;
  std::string file;
  std::string word;
};

struct Damage {
  const char* what;
  std::function<void(TempDir&)> make;
  int32_t messages;  // of the clean base's 5
  std::vector<Expected> problems;
};

TEST_F(FidoCheckTest, EachDamageIsFoundInItsMessageAndFile) {
  const std::string posted = "msgs/7.msg";  // the second post, behind 5.MSG and 6.msg
  const std::vector<Damage> damages = {
      {"a header cut short",
       [&](TempDir& d) { d.Write(posted, d.Read(posted).substr(0, 100)); }, 5,
       {{7, "7.msg", "cut short"}}},
      {"an empty message file", [&](TempDir& d) { d.Write(posted, ""); }, 5,
       {{7, "7.msg", "cut short"}}},
      {"a header of 0xFF bytes",
       [&](TempDir& d) { d.Write(posted, std::string(190, '\xff') + "text\r"); }, 5,
       {{7, "7.msg", "sender name"}, {7, "7.msg", "recipient name"}, {7, "7.msg", "subject"}}},
      {"a NUL inside the text",
       [&](TempDir& d) {
         std::string bytes = d.Read(posted);
         bytes[195] = '\0';
         d.Write(posted, bytes);
       },
       5, {{7, "7.msg", "195"}}},
      {"the work file of a killed post",
       [](TempDir& d) { d.Write("msgs/00012345", std::string(190, '\0') + "half"); }, 5,
       {{0, "00012345", "cut short"}}},
      {"number 0", [](TempDir& d) { d.Write("msgs/0.msg", MessageBytes("zero", "")); }, 5,
       {{0, "0.msg", "number 0"}}},
      {"a number above 65535",
       [](TempDir& d) { d.Write("msgs/70000.msg", MessageBytes("high", "")); }, 5,
       {{0, "70000.msg", "65535"}}},
      {"a second name of a number",
       [](TempDir& d) { d.Write("msgs/02.msg", MessageBytes("again", "")); }, 5,
       {{2, "02.msg", "2.msg"}}},
      {"a number under another name only",
       [](TempDir& d) { d.Write("msgs/009.msg", MessageBytes("nine", "")); }, 5,
       {{9, "009.msg", "never read"}}},
      {"one number in two cases",
       [](TempDir& d) { d.Write("msgs/1.MSG", MessageBytes("twice", "")); }, 5,
       {{1, "1.msg", "1.MSG"}}},
      {"the highest number there is",
       [](TempDir& d) { d.Write("msgs/65535.msg", MessageBytes("last", "")); }, 6,
       {{65535, "65535.msg", "posted"}}},
      {"a LastRead file cut inside a word",
       [](TempDir& d) { d.Write("msgs/LastRead", std::string(5, '\0')); }, 5,
       {{0, "LastRead", "odd"}}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(dir_.path() / "msgs");
    fs::create_directory(dir_.path() / "msgs");
    ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
    ASSERT_TRUE(dir_.Exists(posted));
    damage.make(dir_);
    const Walk walk = Check();
    EXPECT_EQ(walk.code, 0);
    EXPECT_EQ(walk.messages, damage.messages);
    ASSERT_EQ(walk.problems.size(), damage.problems.size());
    for (size_t i = 0; i < damage.problems.size(); ++i) {
      const Expected& want = damage.problems[i];
      EXPECT_EQ(walk.problems[i].number, want.number) << i;
      EXPECT_EQ(walk.problems[i].file, "msgs\\" + want.file) << i;
      EXPECT_NE(walk.problems[i].text.find(want.word), std::string::npos)
          << i << ": " << walk.problems[i].text;
    }
  }
}

// A post killed at each of its file operations: the directory holds the
// two stored messages and the killed one whole, or a work file the walk
// reports, never anything else.
TEST_F(FidoCheckTest, WhatAKilledPostLeavesIsReported) {
  bool completed = false;
  bool sawWorkFile = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    SCOPED_TRACE("cut at operation " + std::to_string(cut));
    fs::remove_all(dir_.path() / "msgs");
    fs::create_directory(dir_.path() / "msgs");
    for (const char* subject : {"alpha", "bravo"}) {
      test::TestMessage m;
      m.subject = subject;
      ASSERT_EQ(test::PostOnce(platform::DefaultEnv(), AreaFormat::kFido, "msgs", m), 0);
    }
    const int exit = test::ExitCodeInChild([cut] {
      FaultEnv env(platform::DefaultEnv());
      env.DieAt(Operation::kAny, cut, 7);
      return test::PostOnce(env, AreaFormat::kFido, "msgs", test::TestMessage{}) == 0 ? 0 : 1;
    });
    completed = exit != FaultEnv::kDiedExitCode;
    const Walk walk = Check();
    EXPECT_EQ(walk.code, 0);
    if (walk.messages == 3) {
      EXPECT_TRUE(walk.problems.empty());
      continue;
    }
    EXPECT_EQ(walk.messages, 2);
    for (const AreaProblem& problem : walk.problems) {
      EXPECT_EQ(problem.number, 0);
      EXPECT_TRUE(platform::IsUniqueName(problem.file.substr(5))) << problem.file;
      EXPECT_NE(problem.text.find("work file"), std::string::npos) << problem.text;
    }
    EXPECT_LE(walk.problems.size(), 1u);
    sawWorkFile = sawWorkFile || !walk.problems.empty();
    if (HasFailure()) break;
  }
  EXPECT_TRUE(sawWorkFile);
}

// A reader takes no lock, so a writer's lock held by another process
// keeps the walk from nothing.
TEST_F(FidoCheckTest, AWriteLockOfAnotherProcessIsNoObstacle) {
  ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
  test::LockHolder holder(dir_ / "msgs/2.msg", 0, platform::kWholeFile);
  ASSERT_TRUE(holder.locked());
  const Walk walk = Check();
  EXPECT_EQ(walk.code, 0);
  EXPECT_EQ(walk.messages, 5);
  EXPECT_TRUE(walk.problems.empty());
}

// A message deleted between the listing and its reading is neither a
// problem nor a message.
TEST_F(FidoCheckTest, AMessageDeletedDuringTheWalkIsPassedOver) {
  ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
  FaultEnv env(platform::DefaultEnv());
  env.FailCall(Operation::kOpen, 1, platform::kFileNotFound);
  FidoArea area(env);
  area.SetAreaPath("msgs");
  std::vector<AreaProblem> problems;
  int32_t messages = 0;
  EXPECT_EQ(area.CheckArea(&problems, &messages), 0);
  EXPECT_EQ(messages, 4);
  EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace qv::msgbase
