// The requests of a period staged in a work file and read back as they
// were, whatever bytes their texts hold.
#include <gtest/gtest.h>

#include "history/staged_requests.h"
#include "platform/posix_env.h"
#include "tests/support/temp_dir.h"

namespace qv::history {
namespace {

// Copies each request it is handed, in order, for comparison after the reading is done.
struct Collected : logscan::RequestSink {
  void Add(const logscan::RequestRecord& request) override { requests.push_back(request); }
  std::vector<logscan::RequestRecord> requests;
};

// Makes one text of each sent file, such as "X.ZIP=C:\X.ZIP", so that a single comparison covers
// the number of files, their order and both fields.
std::vector<std::string> Texts(const std::vector<logscan::SentFile>& files) {
  std::vector<std::string> texts;
  for (const logscan::SentFile& file : files) texts.push_back(file.name + "=" + file.entry);
  return texts;
}

TEST(StagedRequests, EveryRequestComesBackAsItWasWritten) {
  test::TempDir dir;
  const std::string path = (dir.path() / "qvnhist.$$$").string();
  // Tab, CR, LF and percent sign stand inside the texts, where they must not be taken for the end
  // of a field or a line. The second request has an empty sysop and empty lists, which must come
  // back empty.
  const std::vector<logscan::RequestRecord> requests = {
      {"Mon 21 Dec 26", "09:47:11", "2:280/1234 The\tExample 100%", "John\rDoe",
       {"FILES", "NODE\nLIST.Z*"}, {{"ALLFILES.ZIP", "C:\\FILES\\ALLFILES.ZIP"}}},
      {"Tue 22 Dec 26", "02:15:20", "1:234/567", "", {}, {}},
  };
  {
    platform::TextWriter writer(platform::DefaultEnv());
    ASSERT_EQ(writer.CreateWorkFile(path), platform::kOk);
    StagedRequestWriter staged(writer);
    for (const logscan::RequestRecord& request : requests) staged.Add(request);
    // Asked once after the loop, which checks no single Add.
    EXPECT_EQ(staged.error(), platform::kOk);
    // Closed before the file is read and extended below, so that everything staged is in it.
    ASSERT_EQ(writer.Close(), platform::kOk);
  }
  // A line of an unknown kind at the end must be passed over: the reading still gives kOk and the
  // number of requests stays two.
  test::WriteHostFile(path, test::ReadHostFile(path) + "SOMETHING\tnew\r\n");
  Collected back;
  ASSERT_EQ(ReadStagedRequests(platform::DefaultEnv(), path, back), platform::kOk);
  // Stops the test on a different count, as the loop indexes both lists by the same number.
  ASSERT_EQ(back.requests.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(back.requests[i].date, requests[i].date);
    EXPECT_EQ(back.requests[i].time, requests[i].time);
    EXPECT_EQ(back.requests[i].system, requests[i].system);
    EXPECT_EQ(back.requests[i].sysop, requests[i].sysop);
    EXPECT_EQ(back.requests[i].requested, requests[i].requested);
    EXPECT_EQ(Texts(back.requests[i].sent), Texts(requests[i].sent));
  }
}

}  // namespace
}  // namespace qv::history
