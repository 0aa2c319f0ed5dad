// The scan's work copy: every byte of the log, also of a log the mailer
// holds locked; a missing log makes nothing.
#include "logscan/log_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "logscan/log_lines.h"
#include "logscan/scanners.h"
#include "tests/logscan/memory_lines.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace qv::logscan {
namespace {

using test::LockHolder;
using test::TempDir;

// Copies the log as a first run of InterMail scans it (the whole log);
// false when the log is not there.
bool Copy(const std::string& log, const std::string& workCopy) {
  test::WorkFilesInMemory files(report::ReportLayout::kInterMail);
  test::CountedProgress progress;
  return ScanLog(platform::DefaultEnv(), kInterMailScanner, log, workCopy,
                 [] { return std::optional<ResumePoint>(); }, files, progress)
      .has_value();
}

TEST(WorkCopy, CopiesEveryByte) {
  TempDir dir;
  std::string bytes;
  for (size_t i = 0; i < 3 * kLogBlockSize + 17; ++i) {
    bytes += static_cast<char>((i * 7919 + i / 13) % 256);
  }
  bytes += std::string("\0\r\n\r\x1a", 5);
  dir.Write("mailer.log", bytes);
  EXPECT_TRUE(Copy("MAILER.LOG", "FFTMP.$$$"));
  EXPECT_EQ(dir.Read("fftmp.$$$"), bytes);
  dir.Write("empty.log", "");
  EXPECT_TRUE(Copy("EMPTY.LOG", "FFTMP.$$$"));
  EXPECT_EQ(dir.Read("fftmp.$$$"), "");
  EXPECT_FALSE(Copy("MISSING.LOG", "OTHER.$$$"));
  EXPECT_FALSE(dir.Exists("other.$$$"));
}

// The mailer holds the log open for writing and locks it; the copy is made
// all the same.
TEST(WorkCopy, CopiesALogTheMailerHoldsLocked) {
  TempDir dir;
  const std::string bytes = "----------  Thu 14 Apr 94\r\n  09:00:00 InterMail begin\r\n";
  dir.Write("fd.log", bytes);
  LockHolder mailer("FD.LOG", 0, 1 << 20);
  ASSERT_TRUE(mailer.locked());
  platform::Env& env = platform::DefaultEnv();
  platform::Handle h = platform::kNoHandle;
  ASSERT_EQ(env.Open("FD.LOG", platform::kOpenRead, &h), 0);
  EXPECT_EQ(env.Lock(h, 0, 1), platform::kLockViolation);  // the lock is real
  env.Close(h);
  EXPECT_TRUE(Copy("FD.LOG", "FFTMP.$$$"));
  EXPECT_EQ(dir.Read("fftmp.$$$"), bytes);
}

}  // namespace
}  // namespace qv::logscan
