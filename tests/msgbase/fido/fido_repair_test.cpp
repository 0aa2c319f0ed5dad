// The repair of a Fido message directory on real files: a table of
// damaged directories built from a clean one (the repair mends, the walk
// is then clean, every message a reader read reads the same and every
// message file's bytes are still there), a clean directory, the cases the
// repair cannot be sure of, what it leaves, and a repair killed at each of
// its file operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "msgbase/fido/fido_area.h"
#include "platform/posix_env.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::msgbase {
namespace {

namespace fs = std::filesystem;
using test::FaultEnv;
using test::Operation;
using test::TempDir;

std::string MessageBytes(const std::string& subject, const std::string& text) {
  std::string bytes(190, '\0');
  bytes.replace(0, 10, "Jane Sysop");
  bytes.replace(36, 9, "All Users");
  bytes.replace(72, subject.size(), subject);
  bytes.replace(144, 19, "05 Mar 96  14:07:32");
  return bytes + text;
}

// A file last written `hours` from now (a negative count: before now).
void SetWrittenIn(const fs::path& file, int hours) {
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(hours));
}

// The work file of a post killed a day ago.
void AddStaleWorkFile(TempDir& dir) {
  dir.Write("msgs/00012345", std::string(190, '\0') + "half");
  SetWrittenIn(dir.path() / "msgs/00012345", -24);
}

struct Outcome {
  uint16_t code = 0;
  std::vector<AreaProblem> steps;
};

struct Walk {
  int32_t messages = -1;
  std::vector<AreaProblem> problems;
};

// One step the repair must tell: its number, its file's name in the
// directory and a word of its text.
struct Expected {
  int32_t number;
  std::string file;
  std::string word;
};

void ExpectSteps(const std::vector<AreaProblem>& steps, const std::vector<Expected>& wanted) {
  ASSERT_EQ(steps.size(), wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_EQ(steps[i].number, wanted[i].number) << i;
    EXPECT_EQ(steps[i].file, "msgs\\" + wanted[i].file) << i;
    EXPECT_NE(steps[i].text.find(wanted[i].word), std::string::npos) << i << ": " << steps[i].text;
  }
}

class FidoRepairTest : public ::testing::Test {
 protected:
  FidoRepairTest() { fs::create_directory(dir_.path() / "msgs"); }

  // Messages of other programs (one in upper case, number 1), a LastRead
  // file, a file of no message and two posts of this system (6 and 7).
  void MakeCleanBase() {
    fs::remove_all(dir_.path() / "msgs");
    fs::create_directory(dir_.path() / "msgs");
    dir_.Write("msgs/1.msg", MessageBytes("first", "kept\r"));
    dir_.Write("msgs/2.msg", MessageBytes("second", "with its end\r" + std::string(1, '\0')));
    dir_.Write("msgs/5.MSG", MessageBytes("fifth", std::string(9000, 'w') + "\r"));
    dir_.Write("msgs/LastRead", std::string(4, '\0'));
    dir_.Write("msgs/notes.txt", "not a message");
    for (const char* subject : {"posted one", "posted two"}) {
      test::TestMessage m;
      m.subject = subject;
      ASSERT_EQ(test::PostOnce(platform::DefaultEnv(), AreaFormat::kFido, "msgs", m), 0);
    }
  }

  Outcome Repair(bool dryRun, platform::Env& env = platform::DefaultEnv()) {
    Outcome outcome;
    FidoArea area(env);
    area.SetAreaPath("msgs");
    outcome.code = area.RepairArea(dryRun, &outcome.steps);
    return outcome;
  }

  Walk Check() {
    Walk walk;
    FidoArea area(platform::DefaultEnv());
    area.SetAreaPath("msgs");
    EXPECT_EQ(area.CheckArea(&walk.problems, &walk.messages), 0);
    return walk;
  }

  // The messages a reader reads whole: it opens no file for a number
  // counted under another name only, and every message here has a sender.
  std::vector<test::ReadMessage> ReadWhole() {
    std::vector<test::ReadMessage> read =
        test::ReadArea(platform::DefaultEnv(), AreaFormat::kFido, "msgs");
    std::erase_if(read, [](const test::ReadMessage& m) { return m.from.empty(); });
    return read;
  }

  // The bytes of every message file, whatever its name.
  std::multiset<std::string> MessageFileBytes() {
    std::multiset<std::string> bytes;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path() / "msgs")) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::toupper);
      if (extension == ".MSG") bytes.insert(test::ReadHostFile(entry.path()));
    }
    return bytes;
  }

  // A directory mended: the walk finds no problem and one message more for
  // each name made readable; every message read whole before reads the
  // same under its number; no message file's bytes are lost.
  void ExpectMended(const std::vector<test::ReadMessage>& before,
                    const std::multiset<std::string>& bytesBefore, int32_t messages) {
    const Walk walk = Check();
    EXPECT_EQ(walk.problems, std::vector<AreaProblem>{});
    EXPECT_EQ(walk.messages, messages);
    const std::vector<test::ReadMessage> after = ReadWhole();
    for (const test::ReadMessage& message : before) {
      EXPECT_NE(std::find(after.begin(), after.end(), message), after.end())
          << "message " << message.number << " " << message.subject;
    }
    EXPECT_EQ(MessageFileBytes(), bytesBefore);
  }

  TempDir dir_;
};

struct Damage {
  const char* what;
  std::function<void(TempDir&)> make;
  std::vector<Expected> steps;
  int32_t madeReadable;
};

// Every kind of damage the walk finds and the repair can be sure of.
TEST_F(FidoRepairTest, EachDamageIsMendedAndTheMessagesStay) {
  const std::vector<Damage> damages = {
      {"the work file of a post killed long ago",
       AddStaleWorkFile,
       {{0, "00012345", "removed"}}, 0},
      {"number 0", [](TempDir& d) { d.Write("msgs/0.msg", MessageBytes("zero", "")); },
       {{8, "0.msg", "8.msg"}}, 1},
      {"a second name of a number",
       [](TempDir& d) { d.Write("msgs/02.msg", MessageBytes("again", "")); },
       {{8, "02.msg", "8.msg"}}, 1},
      {"a number under another name only",
       [](TempDir& d) { d.Write("msgs/009.msg", MessageBytes("nine", "")); },
       {{9, "009.msg", "9.msg"}}, 1},
      {"two names of a number without the one a reader opens",
       [](TempDir& d) {
         d.Write("msgs/009.msg", MessageBytes("nine", ""));
         d.Write("msgs/0009.msg", MessageBytes("nine again", ""));
       },
       {{9, "0009.msg", "9.msg"}, {10, "009.msg", "10.msg"}}, 2},
      {"one number in two cases",
       [](TempDir& d) { d.Write("msgs/1.MSG", MessageBytes("twice", "")); },
       {{8, "1.msg", "8.msg"}}, 1},
      {"a LastRead file cut inside a word",
       [](TempDir& d) { d.Write("msgs/LastRead", std::string(5, '\0')); },
       {{0, "LastRead", "whole words"}}, 0},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
    damage.make(dir_);
    const auto before = ReadWhole();
    const auto bytesBefore = MessageFileBytes();
    const auto tree = test::TreeSnapshot(dir_.path());

    const Outcome dry = Repair(true);
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(test::TreeSnapshot(dir_.path()), tree);

    const Outcome done = Repair(false);
    EXPECT_EQ(done.code, 0);
    ExpectSteps(done.steps, damage.steps);
    EXPECT_EQ(dry.steps, done.steps);
    ExpectMended(before, bytesBefore, 5 + damage.madeReadable);
    EXPECT_EQ(dir_.Read("msgs/LastRead").size(), 4u);

    const Outcome again = Repair(false);
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.steps.empty());
  }
}

TEST_F(FidoRepairTest, ACleanDirectoryHasNothingToMend) {
  ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
  const auto tree = test::TreeSnapshot(dir_.path());
  for (bool dryRun : {true, false}) {
    const Outcome outcome = Repair(dryRun);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.steps.empty());
    EXPECT_EQ(test::TreeSnapshot(dir_.path()), tree);
  }
}

TEST_F(FidoRepairTest, AMissingDirectoryIsAFailureAndStaysMissing) {
  fs::remove(dir_.path() / "msgs");
  const Outcome outcome = Repair(false);
  EXPECT_EQ(outcome.code, platform::kPathNotFound);
  EXPECT_TRUE(outcome.steps.empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "msgs"));
}

struct Unsure {
  const char* what;
  std::function<void(TempDir&)> make;
  std::vector<Expected> reasons;
};

// Beside damage it could mend: the repair says why it is unsure and
// changes nothing, in a dry run as in a real one.
TEST_F(FidoRepairTest, WhatTheRepairCannotBeSureOfChangesNothing) {
  const std::vector<Unsure> cases = {
      {"a work file written just now",
       [](TempDir& d) { d.Write("msgs/00054321", std::string(190, '\0')); },
       {{0, "00054321", "may still be writing"}}},
      {"a work file written in the future",
       [](TempDir& d) {
         d.Write("msgs/00054321", std::string(190, '\0'));
         SetWrittenIn(d.path() / "msgs/00054321", 24);
       },
       {{0, "00054321", "may still be writing"}}},
      {"no number free for a name a reader never opens",
       [](TempDir& d) {
         d.Write("msgs/65535.msg", MessageBytes("last", ""));
         d.Write("msgs/65535.MSG", MessageBytes("last again", ""));
       },
       {{0, "0.msg", "no number"}, {65535, "65535.msg", "no number"}}},
  };
  for (const Unsure& unsure : cases) {
    SCOPED_TRACE(unsure.what);
    ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
    AddStaleWorkFile(dir_);
    dir_.Write("msgs/0.msg", MessageBytes("zero", ""));
    dir_.Write("msgs/LastRead", std::string(5, '\0'));
    unsure.make(dir_);
    const auto tree = test::TreeSnapshot(dir_.path());
    for (bool dryRun : {true, false}) {
      const Outcome outcome = Repair(dryRun);
      EXPECT_EQ(outcome.code, kRepairUnsure);
      ExpectSteps(outcome.steps, unsure.reasons);
      EXPECT_EQ(test::TreeSnapshot(dir_.path()), tree);
    }
  }
}

// Damage inside a message file and names a reader never counts are no
// repair's to mend: left as they are, and the walk still tells them.
TEST_F(FidoRepairTest, WhatNoRepairCanMendIsLeftAsItIs) {
  ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
  dir_.Write("msgs/7.msg", dir_.Read("msgs/7.msg").substr(0, 100));
  dir_.Write("msgs/2.msg", MessageBytes("hidden", "shown\r" + std::string(1, '\0') + "hidden"));
  dir_.Write("msgs/70000.msg", MessageBytes("high", ""));
  const auto tree = test::TreeSnapshot(dir_.path());
  const auto problems = Check().problems;
  ASSERT_EQ(problems.size(), 3u);
  const Outcome outcome = Repair(false);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(outcome.steps.empty());
  EXPECT_EQ(test::TreeSnapshot(dir_.path()), tree);
  EXPECT_EQ(Check().problems, problems);
}

// A repair killed at each of its file operations in turn: a second repair
// then mends the rest, and the directory is as one repair leaves it.
TEST_F(FidoRepairTest, ARepairKilledAnywhereIsFinishedByTheNext) {
  bool completed = false;
  uint64_t deaths = 0;
  for (uint64_t cut = 1; !completed; ++cut) {
    SCOPED_TRACE("killed at operation " + std::to_string(cut));
    ASSERT_NO_FATAL_FAILURE(MakeCleanBase());
    AddStaleWorkFile(dir_);
    dir_.Write("msgs/0.msg", MessageBytes("zero", ""));
    dir_.Write("msgs/02.msg", MessageBytes("again", ""));
    dir_.Write("msgs/009.msg", MessageBytes("nine", ""));
    dir_.Write("msgs/LastRead", std::string(5, '\0'));
    const auto before = ReadWhole();
    const auto bytesBefore = MessageFileBytes();
    const int exit = test::ExitCodeInChild([this, cut] {
      FaultEnv env(platform::DefaultEnv());
      env.DieAt(Operation::kAny, cut, 1);
      return Repair(false, env).code == 0 ? 0 : 1;
    });
    completed = exit != FaultEnv::kDiedExitCode;
    if (!completed) ++deaths;
    EXPECT_TRUE(exit == 0 || exit == FaultEnv::kDiedExitCode) << exit;
    EXPECT_EQ(Repair(false).code, 0);
    ExpectMended(before, bytesBefore, 5 + 3);
    EXPECT_EQ(dir_.Read("msgs/LastRead").size(), 4u);
    if (HasFailure()) break;
  }
  EXPECT_GE(deaths, 5u);  // at least as many operations as the five changes
}

}  // namespace
}  // namespace qv::msgbase
