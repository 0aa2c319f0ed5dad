// Writes a FrontDoor log in which every call is a file request, for the
// history benchmark: 1 to 3 names each, drawn so that some files are asked
// for far more often than others, most of them sent, a few that the board
// does not have, from a few thousand systems, 800 calls a day.
// Usage: make_request_log FILE REQUESTS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/frontdoor_lines.h"

using namespace std::chrono;
using qv::bench::Clock;
using qv::bench::Separator;

namespace {

constexpr long kCallsPerDay = 800;
constexpr int kFiles = 5000;
constexpr int kSystems = 3000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_request_log FILE REQUESTS\n");
    return 64;
  }
  const long requests = std::atol(argv[2]);
  std::ofstream log(argv[1], std::ios::binary);
  std::mt19937 random(1994);
  // File i is asked for about 1/(i+1) as often as file 0.
  std::vector<double> weights(kFiles);
  for (int i = 0; i < kFiles; ++i) weights[i] = 1.0 / (i + 1);
  std::discrete_distribution<int> file(weights.begin(), weights.end());
  sys_days day = sys_days(year(2020) / January / 1);
  for (long call = 0; call < requests; ++call) {
    if (call % kCallsPerDay == 0) {
      if (call != 0) day += days(1);
      log << Separator(day) << "\r\n  00:00:01  FD 2.12.SW; begin, task 1\r\n";
    }
    const int t = 60 + static_cast<int>(call % kCallsPerDay) * 100;
    const unsigned node = random() % kSystems + 100;
    log << "+ " << Clock(t) << "  Incoming call, 28800/ARQ/V34\r\n";
    log << "+ " << Clock(t + 2) << "  2:" << node % 500 + 200 << '/' << node << " Board "
        << node << "\r\n";
    log << "  " << Clock(t + 2) << "  SysOp: Sysop " << node << "\r\n";
    const int names = 1 + static_cast<int>(random() % 3);
    int asked[3];
    for (int i = 0; i < names; ++i) {
      asked[i] = file(random);
      log << "* " << Clock(t + 3) << "  FREQ: FILE" << asked[i] << ".ZIP\r\n";
    }
    log << "  " << Clock(t + 3) << "  Processing request\r\n";
    for (int i = 0; i < names; ++i) {
      if (asked[i] % 10 == 9) continue;  // one file in ten is not on the board
      log << "* " << Clock(t + 10 + i) << "  Sent C:\\FILES\\AREA" << asked[i] % 50
          << "\\FILE" << asked[i] << ".ZIP; 123456b, 1600 cps\r\n";
    }
    log << "+ " << Clock(t + 30) << "  Session completed\r\n";
  }
  std::printf("log: %ld requests, %lld bytes\n", requests, static_cast<long long>(log.tellp()));
  return 0;
}
