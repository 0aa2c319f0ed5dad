// The Env that keeps every change in memory, over the real one: what a run
// reads, writes, renames, searches and locks through it, while the
// temporary directory on disk stays exactly as it was (checked after every
// test).
#include "platform/overlay_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;

// The bytes of a file as the Env sees them, or "error N".
std::string Contents(Env& env, const std::string& path) {
  Handle h = kNoHandle;
  if (DosError e = env.Open(path, kOpenRead, &h)) return "error " + std::to_string(e);
  std::string bytes(4096, '\0');
  uint32_t got = 0;
  const DosError e = env.Read(h, bytes.data(), uint32_t(bytes.size()), &got);
  env.Close(h);
  if (e != kOk) return "error " + std::to_string(e);
  bytes.resize(got);
  return bytes;
}

DosError WriteText(Env& env, Handle h, const std::string& text) {
  uint32_t written = 0;
  return env.Write(h, text.data(), uint32_t(text.size()), &written);
}

// The names and sizes a search finds.
std::map<std::string, uint32_t> Found(Env& env, const std::string& pattern, uint8_t mask) {
  std::map<std::string, uint32_t> found;
  FindState state;
  for (DosError e = env.FindFirst(pattern, mask, &state); e == kOk; e = env.FindNext(&state)) {
    found[state.entry.name] = state.entry.attr & kAttrDirectory ? 9999 : state.entry.size;
  }
  return found;
}

class OverlayEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("sub/old.txt", "old bytes");
    dir.Write("sub/other.txt", "other");
    before = test::TreeSnapshot(dir.path());
  }
  void TearDown() override { EXPECT_EQ(test::TreeSnapshot(dir.path()), before); }

  std::string Host(const std::string& name) const {
    return (fs::canonical(dir.path()) / name).string();
  }

  TempDir dir;
  OverlayEnv env{DefaultEnv()};
  std::map<std::string, std::string> before;
};

TEST_F(OverlayEnvTest, ReadsGoThroughUntilAChangeThenEveryHandleSeesTheCopy) {
  EXPECT_EQ(Contents(env, "SUB\\OLD.TXT"), "old bytes");
  Handle reader = kNoHandle, writer = kNoHandle;
  ASSERT_EQ(env.Open("sub/old.txt", kOpenRead, &reader), kOk);
  char head[4];
  uint32_t got = 0;
  ASSERT_EQ(env.Read(reader, head, 4, &got), kOk);
  EXPECT_EQ(std::string(head, got), "old ");
  ASSERT_EQ(env.Open("Sub\\Old.Txt", kOpenReadWrite, &writer), kOk);
  ASSERT_EQ(env.Seek(writer, 0, SeekFrom::kEnd, nullptr), kOk);
  ASSERT_EQ(WriteText(env, writer, " new"), kOk);
  EXPECT_EQ(WriteText(env, reader, "x"), kAccessDenied);
  // The reader goes on where it was, in the copy.
  char rest[32];
  ASSERT_EQ(env.Read(reader, rest, sizeof rest, &got), kOk);
  EXPECT_EQ(std::string(rest, got), "bytes new");
  EXPECT_EQ(Contents(env, Host("sub/old.txt")), "old bytes new");
  EXPECT_EQ(Contents(DefaultEnv(), "sub/old.txt"), "old bytes");
  EXPECT_EQ(env.Close(reader), kOk);
  EXPECT_EQ(env.Close(writer), kOk);
  const std::vector<OverlayChange> changed = {
      {Host("sub/old.txt"), true, true, false, "old bytes new"}};
  EXPECT_EQ(env.Changes(), changed);
}

// Each change, then what the names show: their bytes or the error an open
// gives.
TEST_F(OverlayEnvTest, RenameReplaceDeleteAndCreateAreSeenUnderTheirNames) {
  struct Case {
    const char* what;
    std::function<DosError(Env&)> change;
    DosError code;
    std::string old, other, fresh;
  };
  const std::string gone = "error 2";
  const Case cases[] = {
      {"rename", [](Env& e) { return e.Rename("sub\\OLD.TXT", "SUB\\NEW.TXT"); }, kOk, gone,
       "other", "old bytes"},
      {"rename onto a name in another case",
       [](Env& e) { return e.Rename("sub/old.txt", "sub/OTHER.TXT"); }, kAccessDenied, "old bytes",
       "other", gone},
      {"rename of a missing file", [](Env& e) { return e.Rename("sub/no.txt", "sub/new.txt"); },
       kFileNotFound, "old bytes", "other", gone},
      {"rename to a free name",
       [](Env& e) { return e.RenameToFreeName("sub/other.txt", "SUB\\NEW.TXT"); }, kOk, "old bytes",
       gone, "other"},
      {"replace", [](Env& e) { return e.Replace("sub/old.txt", "sub/other.txt"); }, kOk, gone,
       "old bytes", gone},
      {"delete", [](Env& e) { return e.Delete("SUB\\OLD.TXT"); }, kOk, gone, "other", gone},
      {"delete of a missing file", [](Env& e) { return e.Delete("sub/new.txt"); }, kFileNotFound,
       "old bytes", "other", gone},
      {"create over a file",
       [](Env& e) {
         Handle h = kNoHandle;
         const DosError code = e.Create("sub/old.txt", &h);
         e.Close(h);
         return code;
       },
       kOk, "", "other", gone},
      {"create new over a file",
       [](Env& e) {
         Handle h = kNoHandle;
         return e.CreateNew("sub/Other.txt", &h);
       },
       kAccessDenied, "old bytes", "other", gone},
      {"create new, renamed over a deleted name",
       [](Env& e) {
         Handle h = kNoHandle;
         DosError code = e.CreateNew("sub/NEW.TXT", &h);
         if (code == kOk) code = WriteText(e, h, "made");
         if (code == kOk) code = e.Close(h);
         if (code == kOk) code = e.Delete("sub/old.txt");
         if (code == kOk) code = e.Rename("sub/new.txt", "sub/old.txt");
         return code;
       },
       kOk, "made", "other", gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverlayEnv overlay(DefaultEnv());
    EXPECT_EQ(c.change(overlay), c.code);
    EXPECT_EQ(Contents(overlay, "sub/old.txt"), c.old);
    EXPECT_EQ(Contents(overlay, "sub/other.txt"), c.other);
    EXPECT_EQ(Contents(overlay, "sub/new.txt"), c.fresh);
  }
}

// As on disk, a handle keeps the file it opened when the name is deleted
// or replaced; a new open sees what the name holds now.
TEST_F(OverlayEnvTest, AHandleKeepsItsFileWhenTheNameGoes) {
  Handle kept = kNoHandle, same = kNoHandle;
  ASSERT_EQ(env.Open("sub/old.txt", kOpenReadWrite, &kept), kOk);
  bool current = false;
  ASSERT_EQ(env.IsSameFile(kept, "SUB/OLD.TXT", &current), kOk);
  EXPECT_TRUE(current);
  ASSERT_EQ(env.Replace("sub/other.txt", "sub/old.txt"), kOk);
  ASSERT_EQ(env.IsSameFile(kept, "sub/old.txt", &current), kOk);
  EXPECT_FALSE(current);
  EXPECT_EQ(Contents(env, "sub/old.txt"), "other");
  ASSERT_EQ(env.Open("sub/old.txt", kOpenRead, &same), kOk);
  ASSERT_EQ(env.IsSameFile(same, "sub/old.txt", &current), kOk);
  EXPECT_TRUE(current);
  ASSERT_EQ(env.Delete("sub/old.txt"), kOk);
  char bytes[32];
  uint32_t got = 0;
  ASSERT_EQ(env.Read(kept, bytes, sizeof bytes, &got), kOk);
  EXPECT_EQ(std::string(bytes, got), "old bytes");
  ASSERT_EQ(env.Read(same, bytes, sizeof bytes, &got), kOk);
  EXPECT_EQ(std::string(bytes, got), "other");
  // Writing the handle of a file that is gone changes no name.
  ASSERT_EQ(WriteText(env, kept, "!"), kOk);
  EXPECT_EQ(Contents(env, "sub/old.txt"), "error 2");
  env.Close(kept);
  env.Close(same);
  const std::vector<OverlayChange> changed = {{Host("sub/old.txt"), true, false, false, ""},
                                              {Host("sub/other.txt"), true, false, false, ""}};
  EXPECT_EQ(env.Changes(), changed);
}

TEST_F(OverlayEnvTest, SearchesMergeTheDirectoryWithTheOverlaysEntries) {
  dir.Write("area/1.msg", "a");
  dir.Write("area/2.msg", "bb");
  dir.Write("area/3.msg", "ccc");
  fs::create_directory(dir.path() / "area" / "sub");
  before = test::TreeSnapshot(dir.path());
  Handle h = kNoHandle;
  ASSERT_EQ(env.Delete("area\\1.msg"), kOk);
  ASSERT_EQ(env.Open("area\\2.MSG", kOpenReadWrite, &h), kOk);
  ASSERT_EQ(env.Seek(h, 0, SeekFrom::kEnd, nullptr), kOk);
  ASSERT_EQ(WriteText(env, h, "dddd"), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  std::string unique;
  ASSERT_EQ(env.CreateUnique("AREA", &unique, &h), kOk);
  ASSERT_EQ(WriteText(env, h, "e"), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  ASSERT_EQ(env.RenameToFreeName(unique, "AREA\\10.MSG"), kOk);
  ASSERT_EQ(env.MakeDirectory("area\\made"), kOk);

  const std::map<std::string, uint32_t> messages = {{"10.msg", 1}, {"2.msg", 6}, {"3.msg", 3}};
  EXPECT_EQ(Found(env, "AREA\\*.MSG", kAttrAny), messages);
  const std::map<std::string, uint32_t> all = {
      {"10.msg", 1}, {"2.msg", 6}, {"3.msg", 3}, {"made", 9999}, {"sub", 9999}};
  EXPECT_EQ(Found(env, "area/*", kAttrDirectory), all);
  EXPECT_EQ(Found(env, "area/*", 0), messages);
  FindState state;
  EXPECT_EQ(env.FindFirst("area\\1.msg", kAttrAny, &state), kFileNotFound);
  EXPECT_EQ(env.FindFirst("nowhere\\*.msg", kAttrAny, &state), kPathNotFound);
  // In byte order, each entry looked at when its turn comes.
  ASSERT_EQ(env.FindFirst("area\\*.msg", 0, &state), kOk);
  EXPECT_EQ(state.entry.name, "10.msg");
  ASSERT_EQ(env.Delete("area\\2.msg"), kOk);
  ASSERT_EQ(env.FindNext(&state), kOk);
  EXPECT_EQ(state.entry.name, "3.msg");
  EXPECT_EQ(env.FindNext(&state), kNoMoreFiles);

  std::vector<std::string> names;
  ASSERT_EQ(env.ListFiles("AREA\\*.MSG", &names), kOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"10.msg", "3.msg"}));
  EXPECT_EQ(env.ListFiles("nowhere\\*.msg", &names), kPathNotFound);
}

TEST_F(OverlayEnvTest, UniqueNamesAreNotedBeforeTheFileExists) {
  std::string noted, path;
  Handle h = kNoHandle;
  const auto note = [&](const std::string& name) {
    noted = name;
    FindState state;
    EXPECT_EQ(env.FindFirst(name, kAttrAny, &state), kFileNotFound);
  };
  ASSERT_EQ(env.CreateUnique("SUB", &path, &h, note), kOk);
  EXPECT_EQ(path, noted);
  ASSERT_EQ(path.size(), 12u);
  EXPECT_EQ(path.substr(0, 4), "SUB\\");
  EXPECT_TRUE(IsUniqueName(path.substr(4)));
  ASSERT_EQ(WriteText(env, h, "temp"), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  EXPECT_EQ(Contents(env, "sub/" + path.substr(4)), "temp");
  std::string second;
  ASSERT_EQ(env.CreateUnique("sub/", &second, &h), kOk);
  EXPECT_EQ(second.substr(0, 4), "sub/");
  EXPECT_NE(second.substr(4), path.substr(4));
  ASSERT_EQ(env.Close(h), kOk);
  EXPECT_EQ(env.CreateUnique("missing", &second, &h), kPathNotFound);
  EXPECT_EQ(h, kNoHandle);
  // Files made and gone again in memory are no change.
  ASSERT_EQ(env.Delete(path), kOk);
  ASSERT_EQ(env.Delete(second), kOk);
  EXPECT_EQ(env.Changes(), std::vector<OverlayChange>{});
}

// Region locks as open-file-description locks, among the overlay's own
// handles only: the file on disk is never locked.
TEST_F(OverlayEnvTest, LocksAreKeptAmongTheOverlaysOwnHandles) {
  enum Who { kA, kB, kReader1, kReader2, kOther };
  Handle h[5];
  ASSERT_EQ(env.Open("sub/old.txt", kOpenReadWrite, &h[kA]), kOk);
  ASSERT_EQ(env.Open("SUB\\OLD.TXT", kOpenReadWriteDenyWrite, &h[kB]), kOk);
  ASSERT_EQ(env.Open("sub/old.txt", kOpenRead, &h[kReader1]), kOk);
  ASSERT_EQ(env.Open("sub/old.txt", kOpenRead, &h[kReader2]), kOk);
  ASSERT_EQ(env.Open("sub/other.txt", kOpenReadWrite, &h[kOther]), kOk);
  struct Step {
    Who who;
    bool lock;
    uint32_t offset, length;
    DosError want;
  };
  const Step steps[] = {
      {kA, true, 0, 10, kOk},
      {kB, true, 5, 10, kLockViolation},
      {kReader1, true, 9, 1, kLockViolation},
      {kOther, true, 0, kWholeFile, kOk},  // another file
      {kB, true, 10, 0, kOk},              // length 0 locks nothing
      {kA, false, 0, 5, kOk},
      {kB, true, 0, 5, kOk},
      {kB, true, 5, 1, kLockViolation},
      {kA, false, 5, 5, kOk},
      {kB, true, 5, kWholeFile, kOk},
      {kB, false, 0, kWholeFile, kOk},
      {kReader1, true, 0, 10, kOk},
      {kReader2, true, 0, 10, kOk},
      {kA, true, 3, 1, kLockViolation},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "handle " << s.who << (s.lock ? " locks " : " unlocks ")
                                      << s.offset << "+" << s.length);
    EXPECT_EQ(
        s.lock ? env.Lock(h[s.who], s.offset, s.length) : env.Unlock(h[s.who], s.offset, s.length),
        s.want);
  }
  // Nothing is locked on disk.
  Handle real = kNoHandle;
  ASSERT_EQ(DefaultEnv().Open("sub/old.txt", kOpenReadWrite, &real), kOk);
  EXPECT_EQ(DefaultEnv().Lock(real, 0, kWholeFile), kOk);
  DefaultEnv().Close(real);
  // A lock holds on when a write copies the file into memory, and goes
  // with its handle.
  ASSERT_EQ(WriteText(env, h[kB], "changed"), kOk);
  EXPECT_EQ(env.Lock(h[kA], 0, 1), kLockViolation);
  ASSERT_EQ(env.Close(h[kReader1]), kOk);
  ASSERT_EQ(env.Close(h[kReader2]), kOk);
  EXPECT_EQ(env.Lock(h[kA], 0, 1), kOk);
  for (Who who : {kA, kB, kOther}) EXPECT_EQ(env.Close(h[who]), kOk);
}

TEST_F(OverlayEnvTest, HandlesAreNeverReusedAndPositionsStayWithinDosRange) {
  Handle first = kNoHandle, second = kNoHandle;
  ASSERT_EQ(env.Create("sub/new.txt", &first), kOk);
  uint32_t position = 0;
  EXPECT_EQ(env.Seek(first, UINT32_MAX, SeekFrom::kStart, &position), kOk);
  EXPECT_EQ(position, UINT32_MAX);
  EXPECT_EQ(env.Seek(first, 1, SeekFrom::kCurrent, &position), kAccessDenied);
  EXPECT_EQ(env.Seek(first, -1, SeekFrom::kStart, &position), kAccessDenied);
  EXPECT_EQ(env.Seek(first, 0, SeekFrom::kCurrent, &position), kOk);
  EXPECT_EQ(position, UINT32_MAX);
  uint32_t written = 0;
  EXPECT_EQ(env.Write(first, "x", 1, &written), kDiskWriteError);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(env.Close(first), kOk);
  ASSERT_EQ(env.Open("sub/new.txt", kOpenRead, &second), kOk);
  EXPECT_NE(second, first);
  char byte;
  uint32_t got = 0;
  for (DosError e : {env.Read(first, &byte, 1, &got), env.Seek(first, 0, SeekFrom::kStart, nullptr),
                     env.Lock(first, 0, 1), env.Commit(first), env.Close(first)}) {
    EXPECT_EQ(e, kInvalidHandle);
  }
  ASSERT_EQ(env.Close(second), kOk);
}

TEST_F(OverlayEnvTest, DirectoriesMadeInMemoryHoldFiles) {
  ASSERT_EQ(env.MakeDirectory("MADE"), kOk);
  EXPECT_EQ(env.MakeDirectory("made"), kAccessDenied);
  EXPECT_EQ(env.MakeDirectory("sub\\old.txt"), kAccessDenied);
  EXPECT_EQ(env.MakeDirectory("no\\deeper"), kPathNotFound);
  ASSERT_EQ(env.MakeDirectory("Made\\Deeper"), kOk);
  Handle h = kNoHandle;
  ASSERT_EQ(env.CreateNew("made\\DEEPER\\File.Txt", &h), kOk);
  ASSERT_EQ(WriteText(env, h, "x"), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  EXPECT_EQ(Contents(env, "MADE/deeper/FILE.TXT"), "x");
  EXPECT_EQ(env.Open("made\\deeper\\none", kOpenRead, &h), kFileNotFound);
  EXPECT_EQ(env.Open("made\\deeper", kOpenRead, &h), kAccessDenied);
  std::string host;
  ASSERT_EQ(env.FullPath("made/deeper/file.txt", &host), kOk);
  EXPECT_EQ(host, Host("made/deeper/file.txt"));
  ASSERT_EQ(env.HostPath("MADE\\DEEPER\\NEW.TXT", &host), kOk);
  EXPECT_EQ(host, Host("made/deeper/new.txt"));
  EXPECT_EQ(env.FullPath("made/none", &host), kFileNotFound);
  EXPECT_EQ(Found(env, "made\\*.*", kAttrDirectory),
            (std::map<std::string, uint32_t>{{"deeper", 9999}}));
  EXPECT_EQ(Found(env, "made\\deeper\\*", 0), (std::map<std::string, uint32_t>{{"file.txt", 1}}));
  const std::vector<OverlayChange> changed = {
      {Host("made"), false, true, true, ""},
      {Host("made/deeper"), false, true, true, ""},
      {Host("made/deeper/file.txt"), false, true, false, "x"}};
  EXPECT_EQ(env.Changes(), changed);
}

// Work files and logs on disk are the target's to trust until they are
// changed; a file made in memory is this process's own.
TEST_F(OverlayEnvTest, TrustIsTheTargetsForFilesOnDisk) {
  dir.Write("shared.log", "planted");
  fs::permissions(dir.path() / "shared.log", fs::perms::group_write, fs::perm_options::add);
  dir.Write("own.log", "line 1\r\n");
  before = test::TreeSnapshot(dir.path());
  Handle h = kNoHandle;
  EXPECT_EQ(env.CheckTrusted("SHARED.LOG"), kAccessDenied);
  EXPECT_EQ(env.OpenAppend("shared.log", &h), kAccessDenied);
  EXPECT_EQ(env.CreateWorkFile("shared.log", &h), kAccessDenied);
  EXPECT_EQ(env.OpenWorkFile("shared.log", &h), kAccessDenied);
  EXPECT_EQ(env.Changes(), std::vector<OverlayChange>{});

  ASSERT_EQ(env.OpenAppend("OWN.LOG", &h), kOk);
  ASSERT_EQ(env.Seek(h, 0, SeekFrom::kStart, nullptr), kOk);
  ASSERT_EQ(WriteText(env, h, "line 2\r\n"), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  EXPECT_EQ(Contents(env, "own.log"), "line 1\r\nline 2\r\n");
  ASSERT_EQ(env.CreateWorkFile("work.$$$", &h), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  EXPECT_EQ(env.CheckTrusted("WORK.$$$"), kOk);
  ASSERT_EQ(env.OpenWorkFile("work.$$$", &h), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  EXPECT_EQ(env.OpenWorkFile("none.$$$", &h), kFileNotFound);
}

// The rewrite of a list: in one step by a replace, or, for a list with a
// second name, copied over it in place, which only the name written
// through then shows.
TEST_F(OverlayEnvTest, ListRewritesReplaceOrCopyInPlace) {
  fs::create_hard_link(dir.path() / "sub" / "other.txt", dir.path() / "all.txt");
  before = test::TreeSnapshot(dir.path());
  std::string target;
  ASSERT_EQ(env.RewriteTarget("SUB\\OLD.TXT", &target), kOk);
  FileReplacement replaced(env, target);
  ASSERT_EQ(replaced.Begin(), kOk);
  ASSERT_EQ(replaced.Write("raised"), kOk);
  ASSERT_EQ(replaced.Finish(), kOk);
  EXPECT_EQ(Contents(env, "sub/old.txt"), "raised");
  ASSERT_EQ(env.RewriteTarget("sub/old.txt", &target), kOk);
  EXPECT_EQ(target, Host("sub/old.txt"));

  Handle list = kNoHandle;
  uint32_t links = 0;
  ASSERT_EQ(env.Open("sub/other.txt", kOpenReadWrite, &list), kOk);
  ASSERT_EQ(env.LinkCount(list, &links), kOk);
  EXPECT_EQ(links, 2u);
  FileReplacement copied(env, "sub/other.txt");
  ASSERT_EQ(copied.Begin(), kOk);
  ASSERT_EQ(copied.Write("more"), kOk);
  std::string temporary;
  ASSERT_EQ(copied.FinishInPlace(list, [&](const std::string& t) { temporary = t; }), kOk);
  ASSERT_EQ(env.Delete(temporary), kOk);
  ASSERT_EQ(env.LinkCount(list, &links), kOk);
  EXPECT_EQ(links, 2u);
  ASSERT_EQ(env.Close(list), kOk);
  EXPECT_EQ(Contents(env, "sub/other.txt"), "more");
  EXPECT_EQ(Contents(env, "all.txt"), "other");
  const std::vector<OverlayChange> changed = {{Host("sub/old.txt"), true, true, false, "raised"},
                                              {Host("sub/other.txt"), true, true, false, "more"}};
  EXPECT_EQ(env.Changes(), changed);
}

}  // namespace
}  // namespace qv::platform
