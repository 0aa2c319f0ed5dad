// A whole run of the example board through an OverlayEnv writes nothing
// anywhere, and the overlay then holds what the same run writes for real.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/overlay_env.h"
#include "tests/quorvane/example_board.h"
#include "tests/support/fault_env.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;
using test::ExampleBoard;

const platform::LocalTime kClock{2026, 12, 24, 9, 5, 7, 4};
const platform::LocalTime kLater{2026, 12, 24, 10, 30, 0, 4};

int RunAt(ExampleBoard& board, platform::Env& env, const platform::LocalTime& clock) {
  test::FaultEnv clocked(env);
  clocked.SetTime(clock);
  return board.Run(clocked);
}

// The files a run changed, by their path below the board: their bytes
// now, or nothing for a file it removed.
using FileChanges = std::map<std::string, std::optional<std::string>>;

// Bytes as two runs on two boards can share them: the board's directory
// (the program log names it) and the serial of a message's id (unique to
// each post) put as placeholders.
std::string Comparable(std::string bytes, const ExampleBoard& board) {
  const std::string root = board.dir().path().string();
  for (size_t at; (at = bytes.find(root)) != std::string::npos;) {
    bytes.replace(at, root.size(), "BOARD");
  }
  const std::string id = "MSGID: 2:250/1 ";
  if (const size_t at = bytes.find(id); at != std::string::npos) {
    bytes.replace(at + id.size(), 8, "SERIAL");
  }
  return bytes;
}

FileChanges ChangedOnDisk(const ExampleBoard& board,
                          const std::map<std::string, std::string>& before) {
  const std::map<std::string, std::string> after = test::TreeSnapshot(board.dir().path());
  FileChanges changes;
  for (const auto& [name, entry] : after) {
    const auto old = before.find(name);
    if (!fs::is_directory(board.dir().path() / name) &&
        (old == before.end() || old->second != entry)) {
      changes[name] = Comparable(board.dir().Read(name), board);
    }
  }
  for (const auto& [name, entry] : before) {
    if (after.count(name) == 0) changes[name] = std::nullopt;
  }
  return changes;
}

// A file the overlay wrote again with the bytes it has on disk (a lock
// file's process id, a stamp of the same point) is no change on disk.
FileChanges ChangedInOverlay(const ExampleBoard& board, const platform::OverlayEnv& overlay) {
  const fs::path root = fs::canonical(board.dir().path());
  FileChanges changes;
  for (const platform::OverlayChange& change : overlay.Changes()) {
    const std::string name = fs::path(change.hostPath).lexically_relative(root).string();
    if (change.existed && change.exists && change.bytes == board.dir().Read(name)) continue;
    changes[name] =
        change.exists ? std::optional<std::string>(Comparable(change.bytes, board)) : std::nullopt;
  }
  return changes;
}

// Each run twice, first through an overlay, then for real: the first run
// of the board, and a run for a later call that finds the stamp, the
// locks, the program log and the report of the first on disk.
TEST(OverlayRun, WritesNothingAndHoldsWhatTheRunWrites) {
  struct Run {
    platform::LocalTime clock;
    std::string message;  // the report it posts
  };
  ExampleBoard board;
  for (const Run& run : {Run{kClock, "c/msg/reports/2.msg"}, Run{kLater, "c/msg/reports/3.msg"}}) {
    SCOPED_TRACE(run.message);
    const platform::LocalTime& clock = run.clock;
    const std::map<std::string, std::string> before = test::TreeSnapshot(board.dir().path());
    platform::OverlayEnv overlay(platform::DefaultEnv());
    ASSERT_EQ(RunAt(board, overlay, clock), 0);
    EXPECT_EQ(test::TreeSnapshot(board.dir().path()), before);
    const FileChanges held = ChangedInOverlay(board, overlay);

    ASSERT_EQ(RunAt(board, platform::DefaultEnv(), clock), 0);
    FileChanges written = ChangedOnDisk(board, before);
    // The second name of a list rewritten in place changes on disk only.
    ASSERT_EQ(written.erase("c/allfiles.bbs"), 1u);
    EXPECT_EQ(held, written);
    for (const std::string& name :
         {std::string("c/files/files.bbs"), run.message, std::string("work/qvnlog.$$$")}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(held.count(name), 1u);
      EXPECT_TRUE(held.at(name).has_value());
    }
    board.AddLaterCall();
  }
}

}  // namespace
}  // namespace qv::quorvane
