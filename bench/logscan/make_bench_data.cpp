// Writes the data of the log scan and counter update benchmark:
//   <out>/board/c/fd/fd.log      a FrontDoor log of about a million calls
//   <out>/board/quorvane.dat     a resume stamp older than the whole log
//   <out>/areas/c/areaNNN/files.bbs   file areas
//   <out>/areas/qvn.dat          a list of sent files in those areas
// Usage: make_bench_data OUT [calls [areas [lines-per-list [sent-files]]]]
//    or: make_bench_data --log SHAPE FILE BYTES, a log of about BYTES bytes
//        after a first separator and time line: "repeated" (a small
//        real-looking log over and over), "long" (lines of 10 000
//        characters), "short" (pieces of real-looking lines, 1 to 9
//        characters).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/frontdoor_lines.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using qv::bench::Clock;
using qv::bench::Separator;

namespace {

// The caller's generator is shared by reference, so a different number of calls also changes what
// WriteAreas draws afterwards. The stream is binary, which keeps the CR LF pairs exactly as
// written here.
void WriteLog(const fs::path& path, long calls, std::mt19937& random) {
  std::ofstream log(path, std::ios::binary);
  const long callsPerDay = 1000;
  sys_days day = sys_days(year(2001) / January / 1);
  long requests = 0, sentFiles = 0;
  for (long call = 0; call < calls; ++call) {
    // A day holds 1000 calls: call 0 opens 1 Jan 2001 without moving the date, call 1000 opens 2
    // Jan, and the last of a million calls falls on 27 Sep 2003.
    if (call % callsPerDay == 0) {
      if (call != 0) day += days(1);
      log << Separator(day) << "\r\n  00:00:01  FD 2.12.SW; begin, task 1\r\n";
    }
    // Calls start 80 seconds apart and log nothing later than t + 30, so they do not overlap. The
    // last call of a day starts at 60 + 999 * 80 = 79980, or 22:13:00, which keeps the times below
    // midnight; raising callsPerDay much needs a smaller step.
    int t = 60 + static_cast<int>(call % callsPerDay) * 80;
    const unsigned node = random() % 9000 + 100;
    log << "+ " << Clock(t) << "  Incoming call, 28800/ARQ/V34\r\n";
    // Node 1234 becomes 2:434/1234, since 1234 % 500 + 200 = 434; the nets run from 200 to 699.
    log << "+ " << Clock(t + 2) << "  2:" << node % 500 + 200 << '/' << node
        << " Board " << node << "\r\n";
    log << "  " << Clock(t + 2) << "  SysOp: Sysop " << node << "\r\n";
    // One call in 33 is a request (calls 7, 40, 73 and so on); the others log a received file
    // instead.
    if (call % 33 == 7) {
      ++requests;
      const int names = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < names; ++i) {
        log << "* " << Clock(t + 3) << "  FREQ: FILE" << random() % 3000 << ".ZIP\r\n";
      }
      log << "  " << Clock(t + 3) << "  Processing request\r\n";
      for (int i = 0; i < names; ++i) {
        char sent[96];
        // The sent names are drawn anew, so they agree with the requested ones in number but,
        // except by chance, not in name.
        std::snprintf(sent, sizeof sent, "C:\\FILES\\AREA%03u\\FILE%05u.ZIP; %ub, 1600 cps",
                      unsigned(random() % 300 + 1), unsigned(random() % 3000 + 1),
                      unsigned(random() % 900000 + 1000));
        log << "* " << Clock(t + 10 + i) << "  Sent " << sent << "\r\n";
        ++sentFiles;
      }
      // This extra file is not added to sentFiles, so the printed count covers the loop above
      // alone.
      log << "* " << Clock(t + 20) << "  Sent C:\\FD\\OUT\\00EF0003.TH0; 2048b, 1600 cps\r\n";
      log << "+ " << Clock(t + 21) << "  transfer completed\r\n";
    } else {
      log << "* " << Clock(t + 5) << "  Received C:\\FD\\IN\\0000FFFE.MO0; 4096b\r\n";
    }
    log << "+ " << Clock(t + 30) << "  Session completed\r\n";
  }
  std::printf("log: %ld calls, %ld requests, %ld sent files, %lld bytes\n", calls, requests,
              sentFiles, static_cast<long long>(log.tellp()));
}

// The lists and qvn.dat use the same number formats, so C:\AREA012\FILE00034.ZIP stands for the
// entry FILE00034.ZIP in c/area012/files.bbs. When sent is above 0, areas and lines must be at
// least 1, because the draws divide by them.
void WriteAreas(const fs::path& root, int areas, int lines, int sent, std::mt19937& random) {
  for (int area = 1; area <= areas; ++area) {
    char name[16];
    std::snprintf(name, sizeof name, "area%03d", area);
    fs::create_directories(root / "c" / name);
    std::ofstream list(root / "c" / name / "files.bbs", std::ios::binary);
    for (int line = 1; line <= lines; ++line) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "FILE%05d.ZIP [%02u] Archive number %05d of area %03d, uploaded by a user\r\n",
                    line, unsigned(random() % 100), line, area);
      list << text;
      // Continuation lines come on top of the count: a list of 3000 entries has 3006 lines.
      if (line % 500 == 0) list << "             +continued description line\r\n";
    }
  }
  std::ofstream list(root / "qvn.dat", std::ios::binary);
  for (int i = 0; i < sent; ++i) {
    char text[64];
    // Drawn with replacement, so the same file can be listed more than once.
    std::snprintf(text, sizeof text, "C:\\AREA%03u\\FILE%05u.ZIP\r\n",
                  unsigned(random() % areas + 1), unsigned(random() % lines + 1));
    list << text;
  }
  std::printf("areas: %d lists of %d lines, %d sent files\n", areas, lines, sent);
}

// A few calls as a mailer logs them, with a request among them.
std::string SmallLog() {
  // The sample opens with its own separator, so in the "repeated" shape the same day begins again
  // with each copy.
  std::string log = Separator(sys_days(year(2001) / January / 1)) + "\r\n";
  for (int call = 0; call < 6; ++call) {
    const std::string node = std::to_string(100 + call);
    const int t = 3600 + call * 80;
    log += "+ " + Clock(t) + "  Incoming call, 28800/ARQ/V34\r\n";
    log += "+ " + Clock(t + 2) + "  2:280/" + node + " Board " + node + "\r\n";
    log += "  " + Clock(t + 2) + "  SysOp: Sysop " + node + "\r\n";
    if (call == 3) {
      log += "* " + Clock(t + 3) + "  FREQ: FILES\r\n";
      log += "  " + Clock(t + 3) + "  Processing request\r\n";
      log += "* " + Clock(t + 9) + "  Sent C:\\FILES\\ALLFILES.ZIP; 123456b, 1600 cps\r\n";
      log += "+ " + Clock(t + 20) + "  transfer completed\r\n";
    } else {
      log += "* " + Clock(t + 5) + "  Received C:\\FD\\IN\\0000FFFE.MO0; 4096b\r\n";
    }
    log += "+ " + Clock(t + 30) + "  Session completed\r\n";
  }
  return log;
}

// Text gathers in out, and written grows in flush alone, so the size is compared with what has
// been flushed. The file therefore overshoots: asking for 100 bytes of "repeated" gives a little
// over 1 MiB.
int WriteShapedLog(const std::string& shape, const fs::path& path, long long bytes) {
  std::mt19937 random(1994);
  const std::string sample = SmallLog();
  std::string out = Separator(sys_days(year(2001) / January / 1)) + "\r\n  00:00:01  begin\r\n";
  std::ofstream log(path, std::ios::binary);
  long long written = 0;
  auto flush = [&] {
    log << out;
    written += static_cast<long long>(out.size());
    out.clear();
  };
  while (written < bytes) {
    if (shape == "repeated") {
      out += sample;
    } else if (shape == "long") {
      for (int i = 0; i < 100; ++i) {
        // The start takes 12 characters, so 9988 letters fill the line up to 10 000. One pass adds
        // 1 000 200 bytes, just under the limit below, so a flush comes after two passes.
        std::string line = "+ " + Clock(3600 + i) + "  ";
        while (line.size() < 10000) line += static_cast<char>('a' + random() % 26);
        out += line + "\r\n";
      }
    } else if (shape == "short") {
      // Steps of 1 to 40 with pieces of 1 to 9 characters let pieces overlap or skip text, and a
      // piece that spans a line end brings its CR LF along. The sample must be longer than 64
      // characters, or out would not grow and the outer loop would not end.
      for (size_t at = 0; at + 64 < sample.size(); at += 1 + random() % 40) {
        out.append(sample, at, 1 + random() % 9);
        out += "\r\n";
      }
    } else {
      std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
      return 2;
    }
    if (out.size() > (1 << 20)) flush();
  }
  // After a pass the loop ends only on a flush, which leaves out empty. This call matters when no
  // pass ran, for a size of 0: it writes the opening lines.
  flush();
  std::printf("%s log: %lld bytes\n", shape.c_str(), written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--log") {
    return WriteShapedLog(argv[2], argv[3], std::stoll(argv[4]));
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT [calls [areas [lines [sent]]]]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  const long calls = argc > 2 ? std::stol(argv[2]) : 1000000;
  const int areas = argc > 3 ? std::stoi(argv[3]) : 300;
  const int lines = argc > 4 ? std::stoi(argv[4]) : 3000;
  const int sent = argc > 5 ? std::stoi(argv[5]) : 10000;
  std::mt19937 random(1994);
  // Opening an ofstream does not create directories, so these must exist before the log and the
  // stamp are written.
  fs::create_directories(out / "board" / "c" / "fd");
  WriteLog(out / "board" / "c" / "fd" / "fd.log", calls, random);
  // 1 Jan 1999 00:00:00: older than every line of the log.
  const uint32_t stamp = uint32_t((1999 - 1980) * 512 + 1 * 32 + 1) << 16;
  // The high word is a packed DOS date, 19 * 512 + 1 * 32 + 1 = 9761 or 0x2621, and the low word a
  // time of zero. The bytes go out in host order: 00 00 21 26 on a little-endian machine.
  std::ofstream(out / "board" / "quorvane.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&stamp), 4);
  WriteAreas(out / "areas", areas, lines, sent, random);
  return 0;
}
