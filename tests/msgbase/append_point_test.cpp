// The append point on real files: sizes noted, appends cut back, and a
// failing note or cut.
#include "msgbase/append_point.h"

#include <gtest/gtest.h>

#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::msgbase {
namespace {

using test::FaultEnv;
using test::Operation;
using test::TempDir;

// Two open files of different length, a.dat with 3 bytes and b.dat with 10, share one AppendPoint,
// so a test can see that each file keeps a point of its own. The file calls go through env_, which
// counts them or makes a chosen one fail.
class AppendPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.dat", "abc");
    dir_.Write("b.dat", "0123456789");
    files_.Assign(a_, "a.dat");
    files_.Assign(b_, "b.dat");
    ASSERT_EQ(files_.OpenExisting(a_, platform::kOpenReadWrite), 0);
    ASSERT_EQ(files_.OpenExisting(b_, platform::kOpenReadWrite), 0);
  }
  // Runs before the members are destroyed, so both files are closed while dir_ and env_ still
  // exist.
  void TearDown() override {
    files_.CloseFile(a_);
    files_.CloseFile(b_);
  }
  // Writes behind the current end, wherever the file position was. A failing ASSERT leaves only
  // this helper; the calling test goes on.
  void Append(SharedFile& file, const std::string& bytes) {
    uint32_t size = 0;
    ASSERT_EQ(files_.Size(file, &size), 0);
    ASSERT_EQ(files_.Seek(file, size), 0);
    ASSERT_EQ(files_.Write(file, bytes.data(), uint32_t(bytes.size())), 0);
  }

  TempDir dir_;
  // Each of the next three is built from the one before it, so their order here must stay.
  FaultEnv env_{platform::DefaultEnv()};
  FileAccess files_{env_};
  AppendPoint point_{files_};
  SharedFile a_;
  SharedFile b_;
};

TEST_F(AppendPointTest, CutBackTakesOffExactlyWhatWasAppended) {
  uint32_t size = 0;
  ASSERT_EQ(point_.Note(a_, &size), 0);
  EXPECT_EQ(size, 3u);
  point_.NoteAt(b_, 8);  // a partial record behind the last whole one
  Append(a_, "def");
  // Starts at byte 10, not at the noted 8: the file grows to 13 bytes, and the cut takes "89" off
  // together with "xyz".
  Append(b_, "xyz");
  EXPECT_TRUE(point_.IsNoted(a_));
  EXPECT_EQ(point_.CutBack(b_), 0);
  EXPECT_EQ(point_.CutBack(a_), 0);
  EXPECT_EQ(dir_.Read("a.dat"), "abc");
  EXPECT_EQ(dir_.Read("b.dat"), "01234567");
  EXPECT_FALSE(point_.IsNoted(a_));
  EXPECT_FALSE(point_.IsNoted(b_));
}

TEST_F(AppendPointTest, FilesNotNotedAreNotTouched) {
  uint32_t size = 0;
  ASSERT_EQ(point_.Note(a_, &size), 0);
  point_.Forget();
  Append(a_, "def");
  // Counted after Append, whose own calls would otherwise hide whether CutBack makes one.
  uint64_t calls = env_.Calls(Operation::kAny);
  EXPECT_EQ(point_.CutBack(a_), 0);
  EXPECT_EQ(point_.CutBack(b_), 0);
  EXPECT_EQ(env_.Calls(Operation::kAny), calls);
  EXPECT_EQ(dir_.Read("a.dat"), "abcdef");
}

TEST_F(AppendPointTest, NotingAgainMovesThePoint) {
  uint32_t size = 0;
  ASSERT_EQ(point_.Note(a_, &size), 0);
  Append(a_, "def");
  // The second note replaces the point at 3 with one at 6, so the cut takes off "ghi" and leaves
  // "def".
  ASSERT_EQ(point_.Note(a_, &size), 0);
  EXPECT_EQ(size, 6u);
  Append(a_, "ghi");
  EXPECT_EQ(point_.CutBack(a_), 0);
  EXPECT_EQ(dir_.Read("a.dat"), "abcdef");
}

TEST_F(AppendPointTest, AFailedNoteNotesNothing) {
  env_.FailCall(Operation::kFileSize, 1, platform::kAccessDenied);
  uint32_t size = 0;
  EXPECT_EQ(point_.Note(a_, &size), platform::kAccessDenied);
  EXPECT_FALSE(point_.IsNoted(a_));
  // Never assigned or opened, so the note fails with no fault set up.
  SharedFile closed;
  EXPECT_EQ(point_.Note(closed, &size), platform::kFileNotOpen);
  EXPECT_FALSE(point_.IsNoted(closed));
}

// A cut that fails gives its code and is not tried again: what stays
// behind the commit point is the next lock's to cut.
TEST_F(AppendPointTest, AFailingCutGivesItsCodeAndForgetsTheFile) {
  for (Operation op : {Operation::kSeek, Operation::kTruncate}) {
    SCOPED_TRACE(int(op));
    uint32_t size = 0;
    ASSERT_EQ(point_.Note(a_, &size), 0);
    Append(a_, "def");
    // Set only after Append, which seeks itself and would use up the failure meant for CutBack.
    env_.FailCall(op, 1, platform::kDiskWriteError);
    EXPECT_EQ(point_.CutBack(a_), platform::kDiskWriteError);
    EXPECT_FALSE(point_.IsNoted(a_));
    EXPECT_EQ(dir_.Read("a.dat"), "abcdef");
    // The one failure is spent, so this cut works and brings the file back to "abc" for the next
    // round.
    ASSERT_EQ(files_.CutAt(a_, 3), 0);
  }
}

}  // namespace
}  // namespace qv::msgbase
