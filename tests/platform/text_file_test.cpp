// Text files read and written through an Env.
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

using test::FaultEnv;
using test::Operation;

using qv::test::TempDir;
using Lines = std::vector<std::string>;

// Every line of the file; checks that the end is reported consistently.
Lines ReadLines(Env& env, const std::string& path, size_t maxLength = 255) {
  TextReader reader(env);
  EXPECT_EQ(reader.Open(path), kOk);
  Lines lines;
  for (;;) {
    // AtEnd is asked before ReadLine, so its answer is a forecast that the following call must
    // confirm.
    bool reportsEnd = reader.AtEnd();
    // The preset value shows that ReadLine clears the output at the end of the file instead of
    // leaving it untouched.
    std::string line = "junk";
    bool atEnd = false;
    EXPECT_EQ(reader.ReadLine(&line, &atEnd, maxLength), kOk);
    EXPECT_EQ(atEnd, reportsEnd);
    if (atEnd) {
      EXPECT_EQ(line, "");
      break;
    }
    lines.push_back(line);
  }
  EXPECT_EQ(reader.Close(), kOk);
  return lines;
}

// CR LF, a lone CR and a lone LF each end one line, and an end as the last bytes starts no further
// line. In "a\r\r\nb" the first CR ends "a" and the CR LF pair ends an empty line; in "a\n\rb" the
// LF and the CR do not pair, so an empty line lies between them.
TEST(TextReader, LineEnds) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      // Ctrl-Z and NUL are ordinary characters.
      {"x\x1Ay\r\nz\x1A", {"x\x1Ay", "z\x1A"}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write("t.txt", c.bytes);
    // The file is written as t.txt but opened as T.TXT, so the lookup has to ignore case.
    EXPECT_EQ(ReadLines(DefaultEnv(), "T.TXT"), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(TextReader, LongLinesAreCut) {
  TempDir dir;
  dir.Write("t.txt", std::string(300, 'a') + "\r\nb\r\n" + std::string(255, 'c') + "\n");
  // What exceeds the limit is dropped, not returned as a further line: 300 a's give 255 and the
  // next line is "b". The 255 c's fit exactly.
  EXPECT_EQ(ReadLines(DefaultEnv(), "t.txt"),
            (Lines{std::string(255, 'a'), "b", std::string(255, 'c')}));
  EXPECT_EQ(ReadLines(DefaultEnv(), "t.txt", 10),
            (Lines{std::string(10, 'a'), "b", std::string(10, 'c')}));
  // A limit of 0 means no limit.
  EXPECT_EQ(ReadLines(DefaultEnv(), "t.txt", 0),
            (Lines{std::string(300, 'a'), "b", std::string(255, 'c')}));
}

// The reader works in 64 KiB blocks; these line ends fall on and around
// the first block boundary.
TEST(TextReader, LineEndsAtBlockBoundaries) {
  TempDir dir;
  const size_t kBlock = 64 * 1024;
  // The lengths run from 65533 to 65537. At 65535 the CR is the last byte of the first block and
  // its LF the first of the second, so the pair must be recognised across two reads or an empty
  // line would appear before "b".
  for (size_t length = kBlock - 3; length <= kBlock + 1; ++length) {
    std::string head(length, 'a');
    for (const char* end : {"\r\n", "\r", "\n"}) {
      dir.Write("t.txt", head + end + "b");
      EXPECT_EQ(ReadLines(DefaultEnv(), "t.txt", 0), (Lines{head, "b"}))
          << length << " bytes before " << testing::PrintToString(std::string(end));
    }
    // With 65535 bytes before it, the CR fills the block and the file ends there. Looking for an
    // LF then finds nothing, which must not produce an extra empty line.
    dir.Write("t.txt", head + "\r");
    EXPECT_EQ(ReadLines(DefaultEnv(), "t.txt", 0), Lines{head}) << length;
  }
  // The cut line covers three whole blocks, so its unwanted rest has to be skipped across reads
  // until the LF.
  dir.Write("t.txt", std::string(3 * kBlock, 'x') + "\nend");
  EXPECT_EQ(ReadLines(DefaultEnv(), "t.txt"), (Lines{std::string(255, 'x'), "end"}));
}

TEST(TextReader, ErrorsAreReported) {
  TempDir dir;
  TextReader reader(DefaultEnv());
  std::string line;
  bool atEnd = false;
  EXPECT_EQ(reader.ReadLine(&line, &atEnd), kFileNotOpen);
  // Reporting the end together with the error lets a loop that tests just atEnd stop.
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(reader.Close(), kFileNotOpen);
  EXPECT_EQ(reader.Open("missing.txt"), kFileNotFound);
  EXPECT_FALSE(reader.IsOpen());

  dir.Write("t.txt", "one\r\ntwo\r\n");
  FaultEnv faults(DefaultEnv());
  TextReader failing(faults);
  ASSERT_EQ(failing.Open("t.txt"), kOk);
  faults.FailCall(Operation::kRead, 1, kAccessDenied);
  EXPECT_EQ(failing.ReadLine(&line, &atEnd), kAccessDenied);
  EXPECT_EQ(line, "");
  EXPECT_EQ(failing.ReadLine(&line, &atEnd), kOk);  // the next try reads again
  EXPECT_EQ(line, "one");
  // A failure met by AtEnd comes with the next ReadLine.
  faults.FailCall(Operation::kRead, 1, kReadPastEnd);
  // "two" is already in the buffer from the earlier read, so the armed failure is not met yet.
  EXPECT_EQ(failing.ReadLine(&line, &atEnd), kOk);
  EXPECT_EQ(line, "two");
  // AtEnd has to read to learn whether more follows and meets the failure. It answers false so
  // that the caller goes on to ReadLine, which returns the error.
  EXPECT_FALSE(failing.AtEnd());
  EXPECT_EQ(failing.ReadLine(&line, &atEnd), kReadPastEnd);
  EXPECT_TRUE(failing.AtEnd());
  EXPECT_EQ(failing.Close(), kOk);
  EXPECT_EQ(faults.OpenHandles(), 0u);
}

TEST(TextWriter, LinesEndInCrLf) {
  TempDir dir;
  TextWriter writer(DefaultEnv());
  ASSERT_EQ(writer.Create("OUT.TXT"), kOk);
  EXPECT_EQ(writer.WriteLine("one"), kOk);
  // Write adds no line end, so this text and the next WriteLine form the single line "two\x1A".
  EXPECT_EQ(writer.Write("tw"), kOk);
  EXPECT_EQ(writer.WriteLine("o\x1A"), kOk);
  EXPECT_EQ(writer.WriteLine(""), kOk);
  EXPECT_EQ(writer.Close(), kOk);
  EXPECT_EQ(dir.Read("out.txt"), "one\r\ntwo\x1A\r\n\r\n");
  EXPECT_EQ(writer.WriteLine("late"), kFileNotOpen);
  EXPECT_EQ(writer.Close(), kFileNotOpen);
}

TEST(TextWriter, BigFilesRoundTrip) {
  TempDir dir;
  Lines lines;
  // Lengths cycle from 0 to 299, which mixes in empty lines and makes 747,500 bytes with the line
  // ends, far more than one 64 KiB block.
  for (int i = 0; i < 5000; ++i) lines.push_back(std::string(size_t(i % 300), char('a' + i % 26)));
  {
    TextWriter writer(DefaultEnv());
    ASSERT_EQ(writer.Create("big.txt"), kOk);
    for (const std::string& line : lines) ASSERT_EQ(writer.WriteLine(line), kOk);
  }  // the destructor flushes and closes
  // The limit is lifted because lines of up to 299 characters would be cut at the default 255.
  EXPECT_EQ(ReadLines(DefaultEnv(), "big.txt", 0), lines);
}

TEST(TextWriter, FullDiskSurfacesAndClosesTheFile) {
  TempDir dir;
  FaultEnv faults(DefaultEnv());
  // A line of 98 characters takes 100 bytes with its CR LF, so exactly ten lines fit.
  faults.SetDiskSpace(1000);
  TextWriter writer(faults);
  ASSERT_EQ(writer.Create("out.txt"), kOk);
  DosError first = kOk;
  for (int i = 0; i < 1000 && first == kOk; ++i) first = writer.WriteLine(std::string(98, 'x'));
  // The error may surface in a WriteLine or here, so both results are considered and the earlier
  // one is kept. Close must release the handle even after a failed write.
  DosError closed = writer.Close();
  if (first == kOk) first = closed;
  EXPECT_EQ(first, kDiskWriteError);
  EXPECT_EQ(faults.OpenHandles(), 0u);
  EXPECT_EQ(dir.Read("out.txt").size(), 1000u);
}

// Every file operation of writing a text file fails in turn; each failure
// surfaces and leaves no handle open.
TEST(TextWriter, EveryFailingCallSurfaces) {
  TempDir dir;
  // Round n fails the nth call. The loop ends with the first round that makes fewer than n calls,
  // where the fault never struck and the file must be complete.
  for (uint64_t n = 1;; ++n) {
    FaultEnv faults(DefaultEnv());
    faults.FailCall(Operation::kAny, n, kAccessDenied);
    DosError first = kOk;
    {
      TextWriter writer(faults);
      first = writer.Create("out.txt");
      for (int i = 0; i < 3 && first == kOk; ++i) first = writer.WriteLine("line");
      // A writer that is not open would answer kFileNotOpen, so Close is skipped then.
      DosError closed = writer.IsOpen() ? writer.Close() : kOk;
      if (first == kOk) first = closed;
    }
    EXPECT_EQ(faults.OpenHandles(), 0u) << n;
    if (faults.Calls(Operation::kAny) < n) {
      EXPECT_EQ(first, kOk);
      EXPECT_EQ(dir.Read("out.txt"), "line\r\nline\r\nline\r\n");
      // At least two calls must have been failed in earlier rounds, otherwise the loop would have
      // proved next to nothing.
      EXPECT_GT(n, 2u);
      break;
    }
    EXPECT_EQ(first, kAccessDenied) << n;
  }
}

}  // namespace
}  // namespace qv::platform
