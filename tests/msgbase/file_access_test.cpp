// The shared file access: retries, locks against a second process, the
// name-based routines and the buffered file, on real files.
#include "msgbase/file_access.h"

#include <gtest/gtest.h>

#include <random>

#include "msgbase/message_area.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace qv::msgbase {
namespace {

using test::FaultEnv;
using test::Operation;
using qv::test::LockHolder;
using qv::test::TempDir;

// Tells the lock holder to let go at the given pause.
class ReleasingEnv : public FaultEnv {
 public:
  // The holder is kept by reference, so it must outlive this Env; the tests declare it first.
  ReleasingEnv(LockHolder& holder, uint64_t atPause)
      : FaultEnv(platform::DefaultEnv()), holder_(holder), at_(atPause) {}
  // The base class counts the pause before the comparison, so pauses are numbered from 1. The
  // equality holds at one pause only, so the holder is released once.
  void Pause(uint32_t ms) override {
    FaultEnv::Pause(ms);
    if (PauseCount() == at_) holder_.Release();
  }

 private:
  LockHolder& holder_;
  uint64_t at_;
};

// Member order matters: files_ works through env_, so env_ must be built before it and destroyed
// after it. The tests pass bare file names to files_ and find the same files through dir_.
class FileAccessTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FaultEnv env_{platform::DefaultEnv()};
  FileAccess files_{env_};
};

// An open refused with access denied is tried 150 times with no pause between tries, unlike a
// lock, which pauses after each refusal.
TEST_F(FileAccessTest, AccessDeniedIsRetriedAtOnceUpTo150Times) {
  dir_.Write("a.dat", "abc");
  SharedFile file;
  files_.Assign(file, "a.dat");
  // The last argument makes the fault last: every open from the first on is refused. Without it
  // only the numbered call fails, as in the second half.
  env_.FailCall(Operation::kOpen, 1, platform::kAccessDenied, true);
  EXPECT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure().code, platform::kAccessDenied);
  EXPECT_EQ(env_.Calls(Operation::kOpen), 150u);
  EXPECT_EQ(env_.PauseCount(), 0u);
  EXPECT_FALSE(file.IsOpen());

  env_.ClearFaults();
  // Fault numbers count from the moment the fault is set, so these two hit the next two opens
  // although 150 have gone before.
  env_.FailCall(Operation::kOpen, 1, platform::kAccessDenied);
  env_.FailCall(Operation::kOpen, 2, platform::kAccessDenied);
  EXPECT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), 0);
  // ClearFaults leaves the call counter alone: 150 from the first half, two refused opens and the
  // one that succeeds make 153.
  EXPECT_EQ(env_.Calls(Operation::kOpen), 153u);
  EXPECT_EQ(files_.CloseFile(file), 0);
}

TEST_F(FileAccessTest, OtherErrorsEndTheRetryAtOnce) {
  SharedFile file;
  files_.Assign(file, "missing.dat");
  EXPECT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), platform::kFileNotFound);
  EXPECT_EQ(files_.LastFailure().name, "missing.dat");
  // One open in total shows that a missing file ends the loop at the first try.
  EXPECT_EQ(env_.Calls(Operation::kOpen), 1u);

  dir_.Write("a.dat", "abcdef");
  files_.Assign(file, "a.dat");
  ASSERT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), 0);
  env_.FailCall(Operation::kWrite, 1, platform::kDiskWriteError);
  EXPECT_EQ(files_.Write(file, "xy", 2), platform::kDiskWriteError);
  EXPECT_EQ(files_.LastFailure().code, platform::kDiskWriteError);
  EXPECT_EQ(env_.Calls(Operation::kWrite), 1u);
  // Positions, counts and sizes in bytes; running into the end is no error.
  char buf[8] = {};
  uint32_t done = 0;
  // The failed write changed nothing, so from offset 2 of the six bytes four are left. Asking for
  // 8 gives those 4 and code 0; callers must look at the count to notice a short read.
  ASSERT_EQ(files_.Seek(file, 2), 0);
  EXPECT_EQ(files_.Read(file, buf, 8, &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  uint32_t size = 0;
  EXPECT_EQ(files_.Size(file, &size), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(files_.CloseFile(file), 0);
  // A file object outlives its handle: after the close each operation answers kFileNotOpen.
  EXPECT_EQ(files_.CloseFile(file), platform::kFileNotOpen);
  EXPECT_EQ(files_.Read(file, buf, 1, &done), platform::kFileNotOpen);
  EXPECT_EQ(files_.Write(file, "x", 1), platform::kFileNotOpen);
  EXPECT_EQ(files_.Seek(file, 0), platform::kFileNotOpen);
}

// An offset past 4 GiB (a record number of a damaged file times its record
// size) is refused, not taken modulo 2^32 as a real position.
TEST_F(FileAccessTest, SeekPast4GiBFailsAndLeavesThePosition) {
  dir_.Write("a.dat", "abcdef");
  SharedFile file;
  files_.Assign(file, "a.dat");
  ASSERT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), 0);
  ASSERT_EQ(files_.Seek(file, 1), 0);
  // Cut to 32 bits this offset would be 4, a valid place in the six-byte file, so a wrapped seek
  // would succeed silently at the wrong record.
  EXPECT_NE(files_.Seek(file, (uint64_t{1} << 32) + 4), 0);
  EXPECT_NE(files_.CutAt(file, (uint64_t{1} << 32) + 4), 0);
  char c = 0;
  uint32_t done = 0;
  // The refused calls must leave the position at 1, where the byte is 'b'.
  EXPECT_EQ(files_.Read(file, &c, 1, &done), 0);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(files_.CutAt(file, 3), 0);
  EXPECT_EQ(files_.CloseFile(file), 0);
  EXPECT_EQ(dir_.Read("a.dat"), "abc");
}

TEST_F(FileAccessTest, LockHeldByAnotherProcessIsWaitedFor150Tries) {
  dir_.Write("base.dat", std::string(100, 'x'));
  // The holder owns bytes 10 to 29. A request for 0 to 14 overlaps it in 10 to 14 and is refused,
  // while 30 to 34 starts just behind it and is granted.
  LockHolder holder(dir_ / "base.dat", 10, 20);
  ASSERT_TRUE(holder.locked());
  SharedFile file;
  files_.Assign(file, "base.dat");
  ASSERT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), 0);
  EXPECT_EQ(files_.LockRegionRetry(file, 0, 15), platform::kLockViolation);
  EXPECT_EQ(env_.Calls(Operation::kLock), 150u);
  // Each refused try is followed by a pause of 100 ms, the last one too, so 150 tries give 150
  // pauses and 15000 ms in all.
  EXPECT_EQ(env_.PauseCount(), 150u);
  EXPECT_EQ(env_.PausedMilliseconds(), 150u * 100u);
  // A region beside the held one is free at once.
  EXPECT_EQ(files_.LockRegionRetry(file, 30, 5), 0);
  EXPECT_EQ(files_.UnlockRegion(file, 30, 5), 0);
  files_.CloseFile(file);
}

TEST_F(FileAccessTest, LockReleasedWhileWaitingIsTaken) {
  dir_.Write("base.dat", std::string(100, 'x'));
  LockHolder holder(dir_ / "base.dat", 0, 100);
  ASSERT_TRUE(holder.locked());
  // The release comes inside the tenth pause. Ten tries are refused, each with its pause, and the
  // eleventh gets the lock, hence 10 pauses and 11 lock calls.
  ReleasingEnv env(holder, 10);
  FileAccess files(env);
  SharedFile file;
  files.Assign(file, "base.dat");
  ASSERT_EQ(files.OpenExisting(file, platform::kOpenReadWrite), 0);
  EXPECT_EQ(files.LockRegionRetry(file, 50, 10), 0);
  EXPECT_EQ(env.PauseCount(), 10u);
  EXPECT_EQ(env.Calls(Operation::kLock), 11u);
  EXPECT_EQ(files.UnlockRegion(file, 50, 10), 0);
  files.CloseFile(file);
}

TEST_F(FileAccessTest, NoSharingSupportCountsAsGranted) {
  dir_.Write("base.dat", "x");
  SharedFile file;
  files_.Assign(file, "base.dat");
  ASSERT_EQ(files_.OpenExisting(file, platform::kOpenReadWrite), 0);
  // kInvalidFunction is the answer of a system without file sharing. Lock, retried lock and unlock
  // all turn it into 0, and the retry loop must not pause over it.
  env_.FailCall(Operation::kLock, 1, platform::kInvalidFunction, true);
  env_.FailCall(Operation::kUnlock, 1, platform::kInvalidFunction, true);
  EXPECT_EQ(files_.LockRegion(file, 0, 1), 0);
  EXPECT_EQ(files_.LockRegionRetry(file, 0, 1), 0);
  EXPECT_EQ(files_.UnlockRegion(file, 0, 1), 0);
  EXPECT_EQ(env_.PauseCount(), 0u);
  files_.CloseFile(file);
}

TEST_F(FileAccessTest, PresenceAndSizeByName) {
  dir_.Write("empty.dat", "");
  dir_.Write("five.dat", "12345");
  dir_.Write(".hidden", "ab");
  std::filesystem::create_directory(dir_.path() / "sub.dir");
  // Names match in any case, and a name with a leading dot counts as present. A directory does
  // not, even though the name exists.
  EXPECT_TRUE(files_.FilePresent("EMPTY.DAT"));
  EXPECT_TRUE(files_.FilePresent(".hidden"));
  EXPECT_FALSE(files_.FilePresent("sub.dir"));
  EXPECT_FALSE(files_.FilePresent("missing.dat"));
  // The -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(files_.FileSizeByName("missing.dat"), -1);
  EXPECT_EQ(files_.FileSizeByName("empty.dat"), 0);
  EXPECT_EQ(files_.FileSizeByName("Five.Dat"), 5);
}

TEST_F(FileAccessTest, ReadFileAt) {
  char buf[4] = {};
  // The missing file is noticed before an open is tried, so the caller gets kNoFileToRead instead
  // of an open error and the open count stays 0.
  EXPECT_EQ(files_.ReadFileAt("missing.dat", buf, 2, 0), kNoFileToRead);
  EXPECT_EQ(env_.Calls(Operation::kOpen), 0u);
  dir_.Write("lr.dat", "abcdef");
  EXPECT_EQ(files_.ReadFileAt("lr.dat", buf, 2, 3), 0);
  EXPECT_EQ(std::string(buf, 2), "de");
  EXPECT_EQ(files_.ReadFileStart("lr.dat", buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

// Each routine fails at a step after its open, where an early return could forget the close, so
// the handles are counted after each one.
TEST_F(FileAccessTest, FailuresInTheMiddleLeaveNoHandleOpen) {
  dir_.Write("lr.dat", "abcdef");
  char buf[2];
  env_.FailCall(Operation::kRead, 1, platform::kReadPastEnd);
  EXPECT_EQ(files_.ReadFileAt("lr.dat", buf, 2, 0), platform::kReadPastEnd);
  EXPECT_EQ(env_.OpenHandles(), 0u);
  // The write must not follow a failed seek: the bytes would land wherever the file happens to
  // stand. The last check of the contents shows that "xy" went nowhere.
  env_.FailCall(Operation::kSeek, 1, platform::kAccessDenied);
  EXPECT_EQ(files_.WriteFileAt("lr.dat", "xy", 2, 0), platform::kAccessDenied);
  EXPECT_EQ(env_.OpenHandles(), 0u);
  env_.FailCall(Operation::kWrite, 1, platform::kDiskWriteError);
  EXPECT_EQ(files_.ExtendFileTo("lr.dat", 100), platform::kDiskWriteError);
  EXPECT_EQ(env_.OpenHandles(), 0u);
  EXPECT_EQ(dir_.Read("lr.dat"), "abcdef");
}

TEST_F(FileAccessTest, WriteFileAt) {
  // A null buffer with count 0 is allowed and still creates the file.
  EXPECT_EQ(files_.WriteFileStart("new.dat", nullptr, 0), 0);
  EXPECT_TRUE(dir_.Exists("new.dat"));
  EXPECT_EQ(dir_.Read("new.dat"), "");
  dir_.Write("old.dat", "abcdef");
  // The write replaces bytes in place: what lies before and behind the two bytes stays, and the
  // file is not cut.
  EXPECT_EQ(files_.WriteFileAt("OLD.DAT", "XY", 2, 2), 0);
  EXPECT_EQ(dir_.Read("old.dat"), "abXYef");
  // Offset 8 lies two bytes behind the end of a six-byte file; bytes 6 and 7 are filled with
  // zeros. The length 9 is given to the string because it holds NULs.
  EXPECT_EQ(files_.WriteFileAt("old.dat", "Z", 1, 8), 0);
  EXPECT_EQ(dir_.Read("old.dat"), std::string("abXYef\0\0Z", 9));
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(FileAccessTest, ExtendFileToWritesZerosIn8000ByteBlocks) {
  uint64_t writes = env_.Calls(Operation::kWrite);
  EXPECT_EQ(files_.ExtendFileTo("lastread", 20000), 0);
  EXPECT_EQ(dir_.Read("lastread"), std::string(20000, '\0'));
  EXPECT_EQ(env_.Calls(Operation::kWrite) - writes, 3u);  // 8000 8000 4000
  dir_.Write("long.dat", "0123456789");
  writes = env_.Calls(Operation::kWrite);
  // A target below the present size neither cuts the file nor writes to it.
  EXPECT_EQ(files_.ExtendFileTo("long.dat", 4), 0);
  EXPECT_EQ(dir_.Read("long.dat"), "0123456789");
  EXPECT_EQ(env_.Calls(Operation::kWrite), writes);
  // Only the missing part is written: 13 less the 10 bytes there gives three zeros behind the old
  // text.
  EXPECT_EQ(files_.ExtendFileTo("long.dat", 13), 0);
  EXPECT_EQ(dir_.Read("long.dat"), std::string("0123456789\0\0\0", 13));
}

// --- BufferedFile

TEST_F(FileAccessTest, HeaderThenOneByteGivesA191ByteFile) {
  // The second argument is the size of the window in bytes. Opening a name that does not exist
  // creates the file.
  BufferedFile file(files_, 4000);
  ASSERT_TRUE(file.Open("new.msg", platform::kOpenReadWrite));
  ASSERT_TRUE(file.Seek(0));
  std::string header(190, 'h');
  ASSERT_TRUE(file.Write(header.data(), 190));
  ASSERT_TRUE(file.Seek(190));
  ASSERT_TRUE(file.Write("t", 1));
  EXPECT_EQ(file.Size(), 191);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(dir_.Read("new.msg"), header + "t");
}

TEST_F(FileAccessTest, ReadRunningPastTheEndGivesWhatThereIs) {
  dir_.Write("a.msg", "0123456789");
  BufferedFile file(files_, 4);
  ASSERT_TRUE(file.Open("a.msg", platform::kOpenReadWrite));
  char buf[20];
  uint16_t done = 0;
  ASSERT_TRUE(file.Seek(3));
  ASSERT_TRUE(file.Read(buf, 2, &done));  // loads the window 3..6
  ASSERT_TRUE(file.Seek(5));              // inside it
  // From 5 to the end at 10 there are five bytes, more than the window still holds, so the read
  // has to go on past the window. Reaching the end is success with a smaller count.
  EXPECT_TRUE(file.Read(buf, 20, &done));
  EXPECT_EQ(done, 5);
  EXPECT_EQ(std::string(buf, done), "56789");
  EXPECT_TRUE(file.Read(buf, 20, &done));
  EXPECT_EQ(done, 0);
  // A seek behind the end is allowed; reading there gives no bytes and must not lengthen the file,
  // as the last check shows.
  ASSERT_TRUE(file.Seek(30));
  EXPECT_TRUE(file.Read(buf, 20, &done));
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(dir_.Read("a.msg"), "0123456789");
}

TEST_F(FileAccessTest, AppendedBytesStayInTheWindowUntilItIsFull) {
  BufferedFile file(files_, 4000);
  ASSERT_TRUE(file.Open("new.msg", platform::kOpenReadWrite));
  ASSERT_TRUE(file.Seek(0));
  uint64_t writes = env_.Calls(Operation::kWrite);
  for (int i = 0; i < 9000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    // The seek goes to where the file already stands. If it emptied the window, each byte would
    // cost a write of its own.
    ASSERT_TRUE(file.Seek(i));
    ASSERT_TRUE(file.Write(&c, 1));
  }
  EXPECT_EQ(env_.Calls(Operation::kWrite) - writes, 2u);  // 2 full windows
  // The size includes bytes still in the window: 8000 are written, the last 1000 wait for Close,
  // which makes the third write.
  EXPECT_EQ(file.Size(), 9000);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(env_.Calls(Operation::kWrite) - writes, 3u);
  std::string expected;
  for (int i = 0; i < 9000; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(dir_.Read("new.msg"), expected);
}

TEST_F(FileAccessTest, AFailingWriteSurfacesAtCloseAndCanBeRetried) {
  BufferedFile file(files_, 4000);
  ASSERT_TRUE(file.Open("new.msg", platform::kOpenReadWrite));
  ASSERT_TRUE(file.Seek(0));
  std::string text(100, 'x');
  env_.SetDiskSpace(10);
  // A successful Write says nothing about the disk: the 100 bytes fit the window of 4000, so the
  // full disk shows up only at Close.
  EXPECT_TRUE(file.Write(text.data(), 100));  // still in the window
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.LastError(), platform::kDiskWriteError);
  // After a failed Close the file stays open and keeps its unwritten bytes; that is what lets the
  // second Close write the whole text.
  EXPECT_TRUE(file.IsOpen());
  env_.ClearDiskSpace();
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(dir_.Read("new.msg"), text);
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

// The destructor cannot report that the three waiting bytes were not written, but it must still
// give the handle back.
TEST_F(FileAccessTest, DestroyingAFileThatCannotBeWrittenReleasesIt) {
  {
    BufferedFile file(files_, 16);
    ASSERT_TRUE(file.Open("new.msg", platform::kOpenReadWrite));
    ASSERT_TRUE(file.Seek(0));
    env_.SetDiskSpace(0);
    EXPECT_TRUE(file.Write("abc", 3));
  }
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(FileAccessTest, ClosedFileRefusesEverything) {
  BufferedFile file(files_, 16);
  char c = 0;
  uint16_t done = 0;
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Write("a", 1));
  EXPECT_FALSE(file.Read(&c, 1, &done));
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.LastError(), platform::kFileNotOpen);
  // A failed Open replaces the earlier error, so LastError tells the missing directory and no
  // longer kFileNotOpen.
  EXPECT_FALSE(file.Open("nodir/x.msg", platform::kOpenReadWrite));
  EXPECT_EQ(file.LastError(), platform::kPathNotFound);
}

// Random seeks, reads and writes against a plain string of the expected
// bytes, with windows small enough to be left and reloaded often.
TEST_F(FileAccessTest, BehavesLikeAPlainFileUnderRandomUse) {
  // Sizes 1, 3 and 7 are below the longest write of 12 bytes and read of 15, so one call can span
  // several windows; 64 holds the whole starting text of 25 bytes.
  for (uint16_t bufferSize : {1, 3, 7, 64}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      // The seed is fixed for each pair, so a failing run can be repeated exactly.
      std::mt19937 random(seed * 100 + bufferSize);
      std::string name = "r" + std::to_string(bufferSize) + "_" +
                         std::to_string(seed) + ".dat";
      std::string model = "initial bytes of the file";
      dir_.Write(name, model);
      BufferedFile file(files_, bufferSize);
      ASSERT_TRUE(file.Open(name, platform::kOpenReadWrite));
      int32_t position = 0;
      for (int step = 0; step < 400; ++step) {
        int op = random() % 10;
        if (op < 3) {
          // Positions reach up to five bytes behind the end, so that reads there and writes
          // leaving a gap are tried too.
          position = random() % (model.size() + 6);
          ASSERT_TRUE(file.Seek(position));
        } else if (op < 7) {
          std::string bytes(1 + random() % 12, '\0');
          for (char& b : bytes) b = static_cast<char>('A' + random() % 26);
          ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
          // A gap must read as zeros. With 25 bytes and position 30, writing 4 bytes first grows
          // the model to 34, and bytes 25 to 29 stay zero.
          if (model.size() < position + bytes.size()) {
            model.resize(position + bytes.size(), '\0');
          }
          model.replace(position, bytes.size(), bytes);
          position += bytes.size();
        } else if (op < 9) {
          char buf[16];
          uint16_t count = random() % 16, done = 0;
          ASSERT_TRUE(file.Read(buf, count, &done));
          size_t expected =
              position < static_cast<int32_t>(model.size())
                  ? std::min<size_t>(count, model.size() - position)
                  : 0;
          ASSERT_EQ(done, expected) << "step " << step;
          if (done > 0) {
            ASSERT_EQ(std::string(buf, done), model.substr(position, done));
          }
          // The position moves by what was read, not by what was asked for, so a read at or behind
          // the end leaves it where it was.
          position += done;
        } else {
          // Flushing must change neither position nor size, which the checks after each step
          // confirm.
          ASSERT_TRUE(file.Flush());
        }
        ASSERT_EQ(file.Position(), position);
        ASSERT_EQ(file.Size(), static_cast<int32_t>(model.size()));
      }
      ASSERT_TRUE(file.Close());
      EXPECT_EQ(dir_.Read(name), model) << name;
    }
  }
}

}  // namespace
}  // namespace qv::msgbase
