// The example board in a temporary directory, for whole runs of
// RunQuorvane: the drive C: in <dir>/c with its Fido report area, the work
// files in <dir>/work, one list under two names.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "msgbase/area_factory.h"
#include "platform/posix_env.h"
#include "quorvane/run_driver.h"
#include "tests/support/area_messages.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"

namespace qv::test {

class ExampleBoard {
 public:
  static constexpr const char* kConfig = "C:\\QUORVANE\\QUORVANE.CFG";

  ExampleBoard() {
    namespace fs = std::filesystem;
    fs::copy(fs::path(QV_EXAMPLES_DIR) / "c", dir_.path() / "c", fs::copy_options::recursive);
    fs::create_directories(dir_.path() / "c" / "msg" / "reports");
    fs::create_directories(dir_.path() / "work");
    // One list under two names, as a list of all files that is an area's.
    fs::create_hard_link(dir_.path() / "c" / "files" / "files.bbs",
                         dir_.path() / "c" / "allfiles.bbs");
    // A stamp open to the sysop's group, as a umask of 002 leaves it: the
    // temps that replace it take that mode, and still go when left over.
    fs::permissions(dir_.path() / "c" / "quorvane" / "quorvane.dat", fs::perms::group_write,
                    fs::perm_options::add);
  }

  // A run of the configuration in the work directory; standard error into
  // *errors when given.
  int Run(platform::Env& env, const std::string& config = kConfig, std::string* errors = nullptr) {
    return Run(env, std::vector<std::string>{config}, errors);
  }
  // A run with these arguments.
  int Run(platform::Env& env, const std::vector<std::string>& args, std::string* errors) {
    namespace fs = std::filesystem;
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + (dir_.path() / "c").string()));
    const fs::path before = fs::current_path();
    fs::current_path(dir_.path() / "work");
    console::Screen screen;
    console::Console console(screen, nullptr);
    std::ostringstream lines;
    std::string wrong;
    const std::optional<quorvane::CommandLine> line = quorvane::ParseCommandLine(args, &wrong);
    EXPECT_TRUE(line) << wrong;
    const int code =
        quorvane::RunQuorvane(env, console, line.value_or(quorvane::CommandLine{}), lines, false);
    fs::current_path(before);
    if (errors != nullptr) *errors = lines.str();
    return code;
  }

  // A second configuration beside the first (and its stamp, a copy of the
  // first's), changed by `change`.
  void AddConfig(const std::string& name,
                 const std::function<void(config::ConfigRecord&)>& change) {
    config::ConfigRecord record = Config();
    change(record);
    dir_.Write("c/quorvane/" + name + ".cfg", ConfigFileBytes(record));
    dir_.Write("c/quorvane/" + name + ".dat", dir_.Read("c/quorvane/quorvane.dat"));
  }
  void ChangeConfig(const std::function<void(config::ConfigRecord&)>& change) {
    config::ConfigRecord record = Config();
    change(record);
    dir_.Write("c/quorvane/quorvane.cfg", ConfigFileBytes(record));
  }
  config::ConfigRecord Config() const {
    const std::string bytes = dir_.Read("c/quorvane/quorvane.cfg");
    config::ConfigBytes image{};
    std::copy_n(bytes.begin(), image.size(), image.begin());
    return config::DecodeConfig(image);
  }

  // A call of 24 December after the first run's (10:00), for a second
  // period.
  void AddLaterCall() {
    dir_.Write("c/fd/fd.log", dir_.Read("c/fd/fd.log") +
                                  "----------  Thu 24 Dec 26, FrontDoor 2.12.SW\r\n"
                                  "+ 10:00:02  Incoming call, 33600/ARQ/V34\r\n"
                                  "+ 10:00:05  2:250/400 Later Caller\r\n"
                                  "  10:00:05  SysOp: Late Sysop\r\n"
                                  "* 10:00:11  FREQ: QUORVANE.ZIP\r\n"
                                  "* 10:00:20  Sent C:\\FILES\\QUORVANE.ZIP; 88000b, 3200 cps\r\n"
                                  "+ 10:00:25  Session completed, 23 seconds\r\n");
  }

  std::map<std::string, std::string> Lists() const {
    return {{"files", dir_.Read("c/files/files.bbs")},
            {"allfiles", dir_.Read("c/allfiles.bbs")},
            {"nodelist", dir_.Read("c/nodelist/files.bbs")}};
  }
  // The body lines of every message of a Fido area below c/ that carries
  // report lines (an empty report holds only the tear and origin lines).
  std::vector<std::vector<std::string>> Reports(const std::string& area = "msg/reports") const {
    std::vector<std::vector<std::string>> reports;
    for (const ReadMessage& m : ReadArea(platform::DefaultEnv(), msgbase::AreaFormat::kFido,
                                         (dir_.path() / "c" / area).string())) {
      const std::vector<std::string> body = BodyLinesOf(m.text);
      if (body.size() > 2) reports.push_back(body);
    }
    return reports;
  }
  // Any file of a waiting period in the work directory.
  bool JournalLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "work")) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 12 && (name.rfind("qvn", 0) == 0 || name.rfind("QVN", 0) == 0)) {
        return true;
      }
    }
    return false;
  }
  // Files a stopped run made under a unique name (eight digits) and that
  // are still there: a new list, a stamp, a message before its rename.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 8 && name.find_first_not_of("0123456789") == std::string::npos) {
        left.push_back(std::filesystem::relative(entry.path(), dir_.path()).string());
      }
    }
    return left;
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

}  // namespace qv::test
