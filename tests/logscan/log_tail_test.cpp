// The last time line of the work copy, read from the copy's tail by the
// log's line rules, on real files.
#include "logscan/log_tail.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logscan/log_fields.h"
#include "logscan/scanners.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::logscan {
namespace {

const std::string kThursday = "----------  Thu 14 Apr 94, FrontDoor 2.12";

LastLogLine Last(const std::string& date, const std::string& time, uint16_t count) {
  return {LogLineStamp(date, time), static_cast<uint16_t>(std::stoi(time.substr(6, 2))), count};
}

// A log longer than the tail whose tail begins inside a line, at a piece
// that would be a time line of its own.
std::string LogWithACutLineAtTheTail() {
  const std::string piece = "  09:47:21  not a line of its own\r\n";
  const std::string filler = std::string(kTailBytes - piece.size() - 2, 'n') + "\r\n";
  return kThursday + "\r\n  09:00:00  a line that goes on" + std::string(100, 'y') + piece +
         filler;
}

TEST(FindLastLogLine, TakesTheLastTimeLineOfTheTail) {
  const struct {
    const char* what;
    std::string log;
    std::string scanDate;
    std::optional<LastLogLine> last;
  } cases[] = {
      {"under the last date line",
       "----------  Wed 13 Apr 94, x\r\n  23:00:00  a\r\n" + kThursday +
           "\r\n  09:47:21  b\r\n  no time\r\n",
       "", Last("Thu 14 Apr 94", "09:47:21", 1)},
      {"line ends of every kind; a last line without one counts",
       kThursday + "\n  09:47:20  a\r  09:47:21  b\r\n  09:47:21  c", "",
       Last("Thu 14 Apr 94", "09:47:21", 2)},
      {"equal lines counted under every date line, from the first on",
       "  09:47:21  before the first date line\r\n" + kThursday + "\r\n  09:47:21  a\r\n" +
           kThursday + "\r\n  09:47:20  b\r\n  09:47:21  c\r\n",
       "Thu 14 Apr 94", Last("Thu 14 Apr 94", "09:47:21", 2)},
      {"a separator past the cut at 255 sets no date",
       kThursday + "\r\n  09:47:21  " + std::string(250, 'x') + "----  Fri 15 Apr 94, x\r\n", "",
       Last("Thu 14 Apr 94", "09:47:21", 1)},
      {"no date line: the scan's date", "  09:47:21  a\r\n", "Thu 14 Apr 94",
       Last("Thu 14 Apr 94", "09:47:21", 1)},
      {"no date line and no date of the scan", "  09:47:21  a\r\n", "", std::nullopt},
      {"a date line only after it", "  09:47:21  a\r\n" + kThursday + "\r\n", "Thu 14 Apr 94",
       std::nullopt},
      {"no time line", kThursday + "\r\n  no time\r\n", "", std::nullopt},
      {"seconds above 59", kThursday + "\r\n  09:47:21  a\r\n  09:47:60  b\r\n", "",
       std::nullopt},
      {"the tail's first piece dropped", LogWithACutLineAtTheTail(), "Thu 14 Apr 94",
       std::nullopt},
      {"an empty copy", "", "Thu 14 Apr 94", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.Write("fftmp.$$$", c.log);
    test::FaultEnv env(platform::DefaultEnv());
    EXPECT_EQ(FindLastLogLine(env, "FFTMP.$$$", frontdoor::DateText, c.scanDate), c.last);
    EXPECT_EQ(env.OpenHandles(), 0u);
  }
}

// A copy too large for a file position (its size gives 5) has no last
// line: the stamp alone is kept, as for a log without time lines.
TEST(FindLastLogLine, NoneForACopyBeyondTheFilePositions) {
  test::TempDir dir;
  dir.Write("fftmp.$$$", kThursday + "\r\n  09:47:21  a\r\n");
  test::FaultEnv env(platform::DefaultEnv());
  env.FailCall(test::Operation::kFileSize, 1, platform::kAccessDenied);
  EXPECT_EQ(FindLastLogLine(env, "FFTMP.$$$", frontdoor::DateText, ""), std::nullopt);
  EXPECT_EQ(env.OpenHandles(), 0u);
}

}  // namespace
}  // namespace qv::logscan
