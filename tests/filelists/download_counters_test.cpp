// The counter update on real file areas in a temporary directory, drive C
// mapped to its "c" folder.
#include "filelists/download_counters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/work_files.h"
#include "filelists/counter_field.h"
#include "platform/posix_env.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "platform/run_end.h"
#include "tests/support/temp_dir.h"
#include "util/text.h"

namespace qv::filelists {
namespace {

namespace fs = std::filesystem;
using test::FaultEnv;
using test::Operation;

// Every file under a directory, by relative path.
using Tree = std::map<std::string, std::string>;

Tree ReadTree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      tree[fs::relative(entry.path(), root).string()] = test::ReadHostFile(entry.path());
    }
  }
  return tree;
}

void WriteTree(const fs::path& root, const Tree& tree) {
  for (const auto& [name, bytes] : tree) test::WriteHostFile(root / name, bytes);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end;
    if (at < text.size() && text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    if (at < text.size()) ++at;
  }
  return lines;
}

// The counter update done the slow way, straight from its description: one
// pass over the directory's list for every line of "QVN.DAT". Works on the
// host tree of drive C (paths relative to it) and passes over other lines.
Tree OnePassPerName(Tree tree, const std::string& sentList) {
  for (std::string line : SplitLines(sentList)) {
    line = line.substr(0, 255);
    const std::string name(util::NamePart(line));
    std::string dir(util::DirPart(line));
    if (dir.rfind("C:\\", 0) != 0) continue;
    dir = dir.substr(3);
    for (char& ch : dir) ch = ch == '\\' ? '/' : static_cast<char>(std::tolower(ch));
    for (auto& [path, bytes] : tree) {
      std::string lower = path;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
      if (lower != dir + "files.bbs") continue;
      std::string rewritten;
      for (const std::string& listLine : SplitLines(bytes)) {
        const bool match = !name.empty() && listLine.find(name) != std::string::npos;
        rewritten += (match ? RaiseCounter(listLine) : listLine) + "\r\n";
      }
      bytes = rewritten;
    }
  }
  return tree;
}

class CounterUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + (dir.path() / "c").string()));
    env.SetTime({2024, 5, 6, 7, 8, 10, 1});
  }
  void TearDown() override { platform::SetDefaultDrives(platform::DriveMap::FromEnvironment()); }

  // The exit code the update ended with; 0 when it returned.
  int Update() {
    try {
      UpdateDownloadCounters(env, config::kSentListName);
      return 0;
    } catch (const platform::RunEnd& end) {
      endedAt = end.file;
      return end.exitCode;
    }
  }
  Tree Areas() const { return ReadTree(dir.path() / "c"); }

  test::TempDir dir;
  FaultEnv env{platform::DefaultEnv()};
  std::string endedAt;  // the file the last run-time error named
};

const fs::path kData = QV_FILELISTS_DATA;

// A unique temporary name as the rewrite makes them, with its directory.
bool IsTemporaryName(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.size() == 8 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(CounterUpdate, FixtureGivesTheExpectedListsAndEqualsOnePassPerName) {
  const Tree areas = ReadTree(kData / "areas" / "c");
  WriteTree(dir.path() / "c", areas);
  const std::string sentList = test::ReadHostFile(kData / "areas" / "QVN.DAT");
  dir.Write("qvn.dat", sentList);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(Areas(), ReadTree(kData / "expected" / "c"));
  EXPECT_EQ(Areas(), OnePassPerName(areas, sentList));
  EXPECT_FALSE(dir.Exists("qvn.dat"));
  EXPECT_EQ(env.OpenHandles(), 0u);
}

// Random areas and sent lists from a small alphabet, so that names repeat,
// overlap and hit counters of every shape.
TEST_F(CounterUpdate, RandomAreasEqualOnePassPerName) {
  std::mt19937 random(20240506);
  const std::vector<std::string> names = {"A.ZIP", "DATA.ZIP", "B.ZIP", "[09]", "A", "ZIP", "AB.ZIP", "[1"};
  const std::vector<std::string> counters = {"[07]", "[09]", "[99]", "[x5]", "[0]", "[100]", "[", "", "[see]"};
  const std::vector<std::string> dirs = {"ONE", "one", "TWO", "Three"};
  for (int round = 0; round < 40; ++round) {
    fs::remove_all(dir.path() / "c");
    Tree areas;
    for (const char* d : {"one", "two"}) {
      std::string list;
      const int lines = 1 + static_cast<int>(random() % 12);
      for (int i = 0; i < lines; ++i) {
        list += names[random() % names.size()] + " " + counters[random() % counters.size()] +
                " " + names[random() % names.size()] + (random() % 5 == 0 ? "\n" : "\r\n");
      }
      areas[std::string(d) + "/files.bbs"] = list;
    }
    WriteTree(dir.path() / "c", areas);
    std::string sentList;
    const int sent = static_cast<int>(random() % 15);
    for (int i = 0; i < sent; ++i) {
      sentList += "C:\\" + dirs[random() % dirs.size()] + "\\" + names[random() % names.size()] + "\r\n";
    }
    dir.Write("qvn.dat", sentList);
    ASSERT_EQ(Update(), 0);
    ASSERT_EQ(Areas(), OnePassPerName(areas, sentList)) << "round " << round << "\n" << sentList;
  }
}

TEST_F(CounterUpdate, LinesLongerThan255AreKeptAndSearchedWhole) {
  const std::string longLine = "NOTE.TXT [03] " + std::string(500, '.') + " mentions BIG.ARJ";
  test::WriteHostFile(dir.path() / "c" / "f" / "files.bbs",
                      longLine + "\nBIG.ARJ [41] big\n" + std::string(1000, 'y'));
  dir.Write("qvn.dat", "C:\\F\\BIG.ARJ\r\n");
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(test::ReadHostFile(dir.path() / "c" / "f" / "files.bbs"),
            "NOTE.TXT [04] " + std::string(500, '.') + " mentions BIG.ARJ\r\nBIG.ARJ [42] big\r\n" +
                std::string(1000, 'y') + "\r\n");
}

TEST_F(CounterUpdate, OddSentListLines) {
  // No backslash: the list of the current directory, the whole line as name.
  dir.Write("files.bbs", "HERE.ZIP [01] in the current directory\r\n");
  // A directory that does not exist, one without a list, an empty name.
  fs::create_directories(dir.path() / "c" / "nolist");
  test::WriteHostFile(dir.path() / "c" / "keep" / "files.bbs", "KEEP.ZIP [05]\n");
  dir.Write("qvn.dat",
            "HERE.ZIP\r\nC:\\NOWHERE\\X.ZIP\r\nC:\\NOLIST\\Y.ZIP\r\nC:\\KEEP\\\r\nD:\\UNMAPPED\\Z.ZIP\r\n");
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(dir.Read("files.bbs"), "HERE.ZIP [02] in the current directory\r\n");
  // Rewritten with nothing raised: only the line ends change.
  EXPECT_EQ(test::ReadHostFile(dir.path() / "c" / "keep" / "files.bbs"), "KEEP.ZIP [05]\r\n");
  EXPECT_FALSE(dir.Exists("qvn.dat"));
  EXPECT_FALSE(fs::exists(dir.path() / "c" / "nowhere"));
}

TEST_F(CounterUpdate, NoSentListDoesNothing) {
  test::WriteHostFile(dir.path() / "c" / "f" / "files.bbs", "A.ZIP [01]\n");
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(Areas(), (Tree{{"f/files.bbs", "A.ZIP [01]\n"}}));
  EXPECT_EQ(env.Calls(Operation::kOpen) + env.Calls(Operation::kCreate), 0u);
}

TEST_F(CounterUpdate, ReadOnlyListStopsTheRunUntouched) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const fs::path list = dir.path() / "c" / "f" / "files.bbs";
  test::WriteHostFile(list, "A.ZIP [01]\n");
  fs::permissions(list, fs::perms::owner_read);
  dir.Write("qvn.dat", "C:\\F\\A.ZIP\r\n");
  EXPECT_EQ(Update(), platform::kAccessDenied);
  EXPECT_EQ(test::ReadHostFile(list), "A.ZIP [01]\n");
  EXPECT_EQ(Areas(), (Tree{{"f/files.bbs", "A.ZIP [01]\n"}}));  // no temporary file left
  EXPECT_TRUE(dir.Exists("qvn.dat"));
}

// Marks every files.bbs read-only in its directory entry, as a search by a
// process without write permission sees it (root sees none read-only).
class ReadOnlyListsEnv : public test::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  platform::DosError FindFirst(const std::string& pattern, uint8_t mask,
                               platform::FindState* state) override {
    const platform::DosError code = EnvWrapper::FindFirst(pattern, mask, state);
    if (code == platform::kOk && util::UpperCase(state->entry.name) == "FILES.BBS") {
      state->entry.attr |= platform::kAttrReadOnly;
    }
    return code;
  }
};

TEST_F(CounterUpdate, ListMarkedReadOnlyStopsTheRunUntouched) {
  const fs::path list = dir.path() / "c" / "f" / "files.bbs";
  test::WriteHostFile(list, "A.ZIP [01]\n");
  dir.Write("qvn.dat", "C:\\F\\A.ZIP\r\n");
  ReadOnlyListsEnv readOnly(platform::DefaultEnv());
  try {
    UpdateDownloadCounters(readOnly, config::kSentListName);
    ADD_FAILURE() << "the update went on";
  } catch (const platform::RunEnd& end) {
    EXPECT_EQ(end.exitCode, platform::kAccessDenied);
    EXPECT_EQ(end.message, "Runtime error 5");
  }
  EXPECT_EQ(test::ReadHostFile(list), "A.ZIP [01]\n");
  EXPECT_EQ(Areas(), (Tree{{"f/files.bbs", "A.ZIP [01]\n"}}));  // no temporary file left
  EXPECT_TRUE(dir.Exists("qvn.dat"));
}

const std::string kSentList =
    "C:\\F\\A.ZIP\r\nC:\\G\\B.ZIP\r\nC:\\F\\DATA.ZIP\r\nC:\\f\\A.ZIP\r\n";
const Tree kAreas = {{"f/files.bbs", "A.ZIP [01] a\nDATA.ZIP [09] data\nC.ZIP [04] c\n"},
                     {"g/FILES.BBS", "B.ZIP [99] b\r\nA.ZIP [00]\r\n"}};

// After any failure each list is either as it was or fully updated, no
// temporary file is left and no handle stays open.
void ExpectEachListOldOrNew(const Tree& areas, const Tree& updated, int code,
                            const std::string& context) {
  EXPECT_EQ(areas.size(), updated.size()) << context;
  for (const auto& [name, bytes] : areas) {
    EXPECT_TRUE(bytes == kAreas.at(name) || bytes == updated.at(name))
        << context << " " << name << " code " << code;
  }
}

TEST_F(CounterUpdate, EachFailingOperationKeepsEveryListWhole) {
  const Tree updated = OnePassPerName(kAreas, kSentList);
  int failures = 0;
  for (uint64_t n = 1;; ++n) {
    fs::remove_all(dir.path() / "c");
    WriteTree(dir.path() / "c", kAreas);
    dir.Write("qvn.dat", kSentList);
    env.ClearFaults();
    env.FailCall(Operation::kAny, n, 29);
    const uint64_t before = env.Calls(Operation::kAny);
    const int code = Update();
    const std::string context = "n=" + std::to_string(n);
    ExpectEachListOldOrNew(Areas(), updated, code, context);
    EXPECT_EQ(env.OpenHandles(), 0u) << context;
    if (code == 29) {
      ++failures;
      EXPECT_TRUE(dir.Exists("qvn.dat")) << context;
      continue;
    }
    // A failed directory search finds nothing: that list, or the whole
    // sent list, is passed over.
    EXPECT_EQ(code, 0) << context;
    if (env.Calls(Operation::kAny) - before < n) {
      EXPECT_EQ(Areas(), updated);
      break;
    }
  }
  EXPECT_GT(failures, 10);
}

TEST_F(CounterUpdate, FullDiskKeepsEveryListWhole) {
  const Tree updated = OnePassPerName(kAreas, kSentList);
  bool completed = false;
  for (uint64_t space = 0; !completed; space += 3) {
    fs::remove_all(dir.path() / "c");
    WriteTree(dir.path() / "c", kAreas);
    dir.Write("qvn.dat", kSentList);
    env.SetDiskSpace(space);
    const int code = Update();
    env.ClearDiskSpace();
    ExpectEachListOldOrNew(Areas(), updated, code, "space " + std::to_string(space));
    if (code == 0) {
      completed = true;
      EXPECT_EQ(Areas(), updated);
    } else {
      ASSERT_EQ(code, platform::kDiskWriteError);  // else it never completes
      EXPECT_TRUE(dir.Exists("qvn.dat"));
      // The error line names the list that could not be rewritten.
      EXPECT_TRUE(endedAt.ends_with("/files.bbs") || endedAt.ends_with("/FILES.BBS")) << endedAt;
    }
  }
}

// Ends the process without any cleanup at its nth file operation, as a kill
// would.
class KillingEnv : public test::EnvWrapper {
 public:
  KillingEnv(platform::Env& target, uint64_t killAt) : EnvWrapper(target), killAt_(killAt) {}
  platform::DosError Open(const std::string& p, uint8_t m, platform::Handle* h) override {
    Tick();
    return EnvWrapper::Open(p, m, h);
  }
  platform::DosError Create(const std::string& p, platform::Handle* h) override {
    Tick();
    return EnvWrapper::Create(p, h);
  }
  platform::DosError Read(platform::Handle h, void* b, uint32_t n, uint32_t* got) override {
    Tick();
    return EnvWrapper::Read(h, b, n, got);
  }
  platform::DosError Write(platform::Handle h, const void* b, uint32_t n, uint32_t* w) override {
    Tick();
    return EnvWrapper::Write(h, b, n, w);
  }
  platform::DosError Commit(platform::Handle h) override {
    Tick();
    return EnvWrapper::Commit(h);
  }
  platform::DosError Close(platform::Handle h) override {
    Tick();
    return EnvWrapper::Close(h);
  }
  platform::DosError Replace(const std::string& f, const std::string& t) override {
    Tick();
    return EnvWrapper::Replace(f, t);
  }
  platform::DosError Delete(const std::string& p) override {
    Tick();
    return EnvWrapper::Delete(p);
  }

 private:
  void Tick() {
    if (++calls_ == killAt_) _exit(9);
  }
  uint64_t killAt_;
  uint64_t calls_ = 0;
};

TEST_F(CounterUpdate, KilledProcessLeavesEveryListWhole) {
  const Tree updated = OnePassPerName(kAreas, kSentList);
  for (uint64_t killAt = 1;; ++killAt) {
    fs::remove_all(dir.path() / "c");
    WriteTree(dir.path() / "c", kAreas);
    dir.Write("qvn.dat", kSentList);
    const pid_t child = fork();
    if (child == 0) {
      KillingEnv killing(platform::DefaultEnv(), killAt);
      try {
        UpdateDownloadCounters(killing, config::kSentListName);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    Tree areas = Areas();
    // A killed rewrite may leave its temporary file (eight hexadecimal
    // digits) behind; the lists are whole.
    std::erase_if(areas, [](const auto& entry) { return IsTemporaryName(entry.first); });
    ExpectEachListOldOrNew(areas, updated, WEXITSTATUS(status), "kill at " + std::to_string(killAt));
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(Areas(), updated);
      EXPECT_FALSE(dir.Exists("qvn.dat"));
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_TRUE(dir.Exists("qvn.dat"));
  }
}

// Paths of the sent list come from the mailer's log. One that DOS could not
// hold names no directory and is passed over like a missing one, even where
// the host has a directory of that name with a list in it.
TEST_F(CounterUpdate, PathsDosCouldNotHoldNameNoDirectory) {
  const std::string list = "X.ZIP [05]\r\n";
  const Tree planted = {{"outside/files.bbs", list}, {"c/ar*a/files.bbs", list},
                        {"c/a?b/files.bbs", list},   {"c/a<b/files.bbs", list},
                        {"c/a>b/files.bbs", list},   {"c/a|b/files.bbs", list},
                        {"c/a\"b/files.bbs", list},  {"c/a:b/files.bbs", list},
                        {"c/area/files.bbs", list}};
  struct Case {
    std::string line;
  } cases[] = {
      {"C:\\..\\OUTSIDE\\X.ZIP"},
      {"C:\\AREA\\..\\..\\OUTSIDE\\X.ZIP"},
      {"C:..\\OUTSIDE\\X.ZIP"},
      {"C:\\AR*A\\X.ZIP"},
      {"C:\\A?B\\X.ZIP"},
      {"C:\\A<B\\X.ZIP"},
      {"C:\\A>B\\X.ZIP"},
      {"C:\\A|B\\X.ZIP"},
      {"C:\\A\"B\\X.ZIP"},
      {"C:\\A:B\\X.ZIP"},
      {std::string("C:\\AREA\0\\..\\X.ZIP", 18)},
      {std::string("C:\\AR\0EA\\X.ZIP", 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(dir.path() / "c");
    fs::remove_all(dir.path() / "outside");
    WriteTree(dir.path(), planted);
    dir.Write("qvn.dat", c.line + "\r\n");
    EXPECT_EQ(Update(), 0);
    Tree after = ReadTree(dir.path());
    for (const auto& [name, bytes] : planted) EXPECT_EQ(after[name], bytes) << name;
    EXPECT_FALSE(dir.Exists("qvn.dat"));
  }
  // The same list is raised through a path DOS can hold.
  dir.Write("qvn.dat", "C:\\AREA\\..\\AREA\\X.ZIP\r\n");
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(dir.Read("c/area/files.bbs"), "X.ZIP [06]\r\n");
}

// A list linked on purpose is rewritten where the link leads, with the owner
// and mode it had, and stays a link; a link to anything but a regular file,
// or one planted by a user who does not own what it leads to, stops the run
// (5, naming the list) with nothing changed.
TEST_F(CounterUpdate, LinkedListsAreRewrittenAtTheirTarget) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    const char* linkTo;  // relative to the area directory; null: a plain list
    uid_t linkOwner;     // applied as root only
    int exitCode;
    bool raised;
  } cases[] = {
      {"plain list", nullptr, 0, 0, true},
      {"link to a list", "../lists/area.bbs", 0, 0, true},
      {"link by the list's owner", "../lists/area.bbs", 1234, 0, true},
      {"link by another user", "../lists/area.bbs", 4321, 5, false},
      {"link to a directory", "../lists", 0, 5, false},
      {"link to a device", "/dev/null", 0, 5, false},
      {"link leading nowhere", "../lists/gone.bbs", 0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linkOwner != 0 && !root) continue;
    fs::remove_all(dir.path() / "c");
    const fs::path area = dir.path() / "c" / "area";
    const fs::path real = c.linkTo ? dir.path() / "c" / "lists" / "area.bbs" : area / "files.bbs";
    test::WriteHostFile(real, "A.ZIP [01]\r\nB.ZIP [02]\r\n");
    fs::create_directories(area);
    fs::permissions(real, fs::perms(0664));
    if (root) {
      ASSERT_EQ(chown(real.c_str(), 1234, 1234), 0);
    }
    if (c.linkTo) {
      fs::create_symlink(c.linkTo, area / "files.bbs");
      if (root) {
        ASSERT_EQ(lchown((area / "files.bbs").c_str(), c.linkOwner, c.linkOwner), 0);
      }
    }
    dir.Write("qvn.dat", "C:\\AREA\\A.ZIP\r\n");
    endedAt.clear();
    EXPECT_EQ(Update(), c.exitCode);
    EXPECT_EQ(test::ReadHostFile(real),
              c.raised ? "A.ZIP [02]\r\nB.ZIP [02]\r\n" : "A.ZIP [01]\r\nB.ZIP [02]\r\n");
    EXPECT_EQ(fs::is_symlink(area / "files.bbs"), c.linkTo != nullptr);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0664));
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 1234u);
    }
    // No temporary file is left beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), {}), 1);
    if (c.exitCode != 0) {
      EXPECT_TRUE(endedAt.ends_with("files.bbs")) << endedAt;
      EXPECT_TRUE(dir.Exists("qvn.dat"));
    }
  }
}

// Eight runs at once, each raising 50 different counters of one list of
// 20 000 lines: every raise lands and every run ends well.
TEST(CounterUpdateAtOnce, EightRunsLoseNoRaise) {
  test::TempDir dir;
  const fs::path area = dir.path() / "c" / "area";
  constexpr int kRuns = 8, kRaises = 50, kLines = 20000;
  std::string list;
  char line[64];
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "F%05d.ZIP [00] file number %d\r\n", i, i);
    list += line;
  }
  test::WriteHostFile(area / "files.bbs", list);
  for (int run = 0; run < kRuns; ++run) {
    std::string sent;
    for (int k = 0; k < kRaises; ++k) {
      std::snprintf(line, sizeof line, "C:\\AREA\\F%05d.ZIP\r\n", (run * kRaises + k) * 37);
      sent += line;
    }
    test::WriteHostFile(dir.path() / ("run" + std::to_string(run)) / "qvn.dat", sent);
  }
  platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + (dir.path() / "c").string()));
  const std::vector<int> codes = test::RunAtOnce(kRuns, [&](int run) {
    if (chdir((dir.path() / ("run" + std::to_string(run))).c_str()) != 0) return 99;
    try {
      UpdateDownloadCounters(platform::DefaultEnv(), config::kSentListName);
    } catch (const platform::RunEnd& end) {
      return end.exitCode;
    }
    return 0;
  });
  platform::SetDefaultDrives(platform::DriveMap::FromEnvironment());
  EXPECT_EQ(codes, std::vector<int>(kRuns, 0));
  const std::string after = test::ReadHostFile(area / "files.bbs");
  size_t raised = 0;
  for (size_t at = after.find("[01]"); at != std::string::npos; at = after.find("[01]", at + 1))
    ++raised;
  EXPECT_EQ(raised, size_t{kRuns * kRaises});
  EXPECT_EQ(after.size(), list.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(area), {}), 1);
}

}  // namespace
}  // namespace qv::filelists
