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

#include "filelists/counter_field.h"
#include "platform/posix_env.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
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
    const std::string name = util::NamePart(line);
    std::string dir = util::DirPart(line);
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
      UpdateDownloadCounters(env);
      return 0;
    } catch (const platform::RunEnd& end) {
      return end.exitCode;
    }
  }
  Tree Areas() const { return ReadTree(dir.path() / "c"); }

  test::TempDir dir;
  FaultEnv env{platform::DefaultEnv()};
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
    UpdateDownloadCounters(readOnly);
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
      EXPECT_EQ(code, platform::kDiskWriteError);
      EXPECT_TRUE(dir.Exists("qvn.dat"));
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
        UpdateDownloadCounters(killing);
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

}  // namespace
}  // namespace qv::filelists
