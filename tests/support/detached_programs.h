// The installed programs as cron or a shell runs them, on a copy of the
// example board: for the tests of what they print and exit with.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace qv::test {

namespace fs = std::filesystem;

struct Result {
  int exitCode;
  std::string out, err;
};

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Runs `command` in `dir` in a session of its own: no controlling terminal,
// as under cron or systemd.
inline Result RunDetached(const fs::path& dir, const std::string& command) {
  const std::string line = "cd " + Quote(dir.string()) + " && setsid -w " + command +
                           " </dev/null >out.txt 2>err.txt";
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          test::ReadHostFile(dir / "out.txt"), test::ReadHostFile(dir / "err.txt")};
}

// quorvane, quorvane-config, quorvane-area or quorvane-stats, as built.
inline std::string Program(const std::string& name) {
  const std::string folder = name == "quorvane"          ? "quorvane"
                             : name == "quorvane-config" ? "config_editor"
                             : name == "quorvane-stats"  ? "stats_tool"
                                                         : "area_tool";
  return Quote(test::BinDir() + "/" + folder + "/" + name);
}

// The example board in dir/c (drive C:), a Fido area, work files in
// dir/work; the configuration changed by `change`.
class Board {
 public:
  explicit Board(const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "work");
    fs::copy(fs::path(QV_EXAMPLES_DIR) / "c", root_ / "c", fs::copy_options::recursive);
    fs::create_directories(root_ / "c" / "msg" / "reports");
  }
  void Change(const std::function<void(config::ConfigRecord&)>& change) {
    const std::string bytes = test::ReadHostFile(ConfigPath());
    config::ConfigBytes image{};
    std::copy_n(bytes.begin(), image.size(), image.begin());
    config::ConfigRecord record = config::DecodeConfig(image);
    change(record);
    test::WriteHostFile(ConfigPath(), test::ConfigFileBytes(record));
  }
  Result Run(const std::string& config = "C:\\QUORVANE\\QUORVANE.CFG") const {
    return RunWith("", config);
  }
  // A run with options before the configuration file.
  Result RunWith(const std::string& options,
                 const std::string& config = "C:\\QUORVANE\\QUORVANE.CFG") const {
    const std::string drives = "env QUORVANE_DRIVES=" + Quote("C=" + (root_ / "c").string());
    return RunDetached(root_ / "work",
                       drives + " " + Program("quorvane") + " " + options + " " + Quote(config));
  }
  // What jq's filter gives of the JSON document in the text.
  std::string Jq(const std::string& json, const std::string& filter) const {
    test::WriteHostFile(root_ / "doc.json", json);
    return RunDetached(root_, "jq -r " + Quote(filter) + " doc.json").out;
  }
  fs::path Root() const { return root_; }
  fs::path ConfigPath() const { return root_ / "c" / "quorvane" / "quorvane.cfg"; }
  fs::path LogPath() const { return root_ / "c" / "quorvane" / "quorvane.log"; }
  // The log's lines with the times taken out: "+ text", "! text".
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    std::istringstream lines(test::ReadHostFile(LogPath()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("----------  ", 0) == 0) {
        entries.push_back("----------");
      } else {
        entries.push_back(line.substr(0, 1) + " " + line.substr(12));
      }
    }
    return entries;
  }

 private:
  fs::path root_;
};

}  // namespace qv::test
