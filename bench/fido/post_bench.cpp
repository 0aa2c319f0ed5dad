// Posting a long report into a Fido directory, timed against writing the
// same bytes to a plain file in 4000-byte writes.
//
//   fido_post_bench <scratch directory> [megabytes]
//
// Prints the times and their ratios to the plain writes (the goal is at
// most 2): the message area alone (the lines, already in memory, composed
// and stored through a FidoArea) and the whole post as the run does it
// (PostReport reading the report text file line by line as well).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/sample_post.h"
#include "config/work_files.h"
#include "msgbase/fido/fido_area.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "report/post_report.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::platform::Env;

constexpr int kRounds = 5;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Report lines of a typical width, about `bytes` in all.
std::vector<std::string> ReportLines(size_t bytes) {
  std::vector<std::string> lines;
  for (size_t total = 0; total < bytes;) {
    lines.push_back("  " + std::to_string(lines.size() % 100000) +
                    " 2:250/1 Jane Sysop         FILES.ZIP   123456  sent");
    total += lines.back().size() + 2;
  }
  return lines;
}

void ClearArea() {
  fs::remove_all("msgs");
  fs::create_directory("msgs");
}

double TimeArea(Env& env, const std::vector<std::string>& lines) {
  Clock::time_point start = Clock::now();
  {
    qv::msgbase::FidoArea area(env);
    area.SetAreaPath("msgs");
    area.StartNewMessage();
    for (const std::string& line : lines) area.AddLine(line);
    if (area.WriteMessage() != 0) std::exit(1);
  }
  double seconds = Seconds(start);
  ClearArea();
  return seconds;
}

// The message bytes written with a plain 4000-byte write loop.
double TimePlainWrites(Env& env, const std::string& bytes) {
  Clock::time_point start = Clock::now();
  qv::platform::Handle h = qv::platform::kNoHandle;
  qv::platform::CheckIo(env.Create("plain.out", &h));
  for (size_t at = 0; at < bytes.size(); at += 4000) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(4000, bytes.size() - at));
    uint32_t written = 0;
    qv::platform::CheckIo(env.Write(h, bytes.data() + at, n, &written));
  }
  qv::platform::CheckIo(env.Close(h));
  double seconds = Seconds(start);
  env.Delete("plain.out");
  return seconds;
}

double TimePost(Env& env) {
  const qv::report::ReportPost post = qv::bench::SamplePost("Fmsgs");
  Clock::time_point start = Clock::now();
  qv::report::PostReport(env, post);
  double seconds = Seconds(start);
  ClearArea();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <scratch directory> [megabytes]\n", argv[0]);
    return 2;
  }
  double megabytes = argc > 2 ? std::atof(argv[2]) : 5;
  fs::create_directories(argv[1]);
  fs::current_path(argv[1]);
  fs::create_directory("msgs");
  Env& env = qv::platform::DefaultEnv();
  const std::vector<std::string> lines =
      ReportLines(static_cast<size_t>(megabytes * 1e6));
  // What the message holds: a header and the lines ending in CR.
  std::string message(190, '\0');
  {
    qv::platform::TextWriter writer(env);
    qv::platform::CheckIo(writer.Create(qv::config::kReportName));
    for (const std::string& line : lines) {
      qv::platform::CheckIo(writer.WriteLine(line));
      message += line + '\r';
    }
    qv::platform::CheckIo(writer.Close());
  }
  double plain = 1e9, area = 1e9, posting = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    plain = std::min(plain, TimePlainWrites(env, message));
    area = std::min(area, TimeArea(env, lines));
    posting = std::min(posting, TimePost(env));
  }
  std::printf("report: %.1f MB, %zu lines, %zu bytes of message\n",
              megabytes, lines.size(), message.size());
  std::printf("plain 4000-byte writes:      %.4f s\n", plain);
  std::printf("lines into the Fido area:    %.4f s  ratio %.2f\n", area,
              area / plain);
  std::printf("whole post (file into area): %.4f s  ratio %.2f\n", posting,
              posting / plain);
  std::printf("goal: ratio at most 2\n");
  return 0;
}
