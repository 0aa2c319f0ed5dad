// The floor of the counter update: rewrites every list once through the
// same file layer, line by line with CR LF, forces it to disk and puts it
// in place, raising nothing.
// Usage: rewrite_lists AREA-ROOT   (every files.bbs below it)
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/env.h"
#include "platform/text_file.h"

namespace fs = std::filesystem;
using namespace qv::platform;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Env& env = DefaultEnv();
  int lists = 0;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (entry.path().filename() != "files.bbs") continue;
    const std::string list = entry.path().string();
    const std::string temporary = (entry.path().parent_path() / "files.$$$").string();
    TextReader in(env);
    TextWriter out(env);
    if (in.Open(list) != kOk || out.Create(temporary) != kOk) return 1;
    std::string line;
    bool atEnd = false;
    for (;;) {
      if (in.ReadLine(&line, &atEnd, 0) != kOk) return 1;
      if (atEnd) break;
      if (out.WriteLine(line) != kOk) return 1;
    }
    if (out.Commit() != kOk || out.Close() != kOk || in.Close() != kOk) return 1;
    if (env.Replace(temporary, list) != kOk) return 1;
    ++lists;
  }
  std::printf("rewrote %d lists\n", lists);
  return 0;
}
