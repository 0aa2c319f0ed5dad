/*
 * Pins the byte layout of the configuration record and how it is read from disk. The first tests
 * encode and decode in memory: a text is a length byte followed by at most 255 characters, and
 * bytes behind the length survive a round trip. The load tests write a file of a chosen size into
 * a temporary directory and tell a missing file, which gives no value, from a load that ends the
 * run by throwing RunEnd.
 */
#include "config/config_record.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/run_end.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"

namespace qv::config {
namespace {

ConfigRecord SampleRecord() {
  ConfigRecord r;
  r.SysopName = "Jane Sysop";
  r.BbsName = "The Board";
  r.BbsAddress = "2:250/1";
  r.MailerLogPath = "C:\\FD\\FD.LOG";
  r.MailerName = "FRONTDOOR";
  r.ProgramLogPath = "C:\\QV.LOG";
  r.UpdateFilesBbs = 1;
  r.SendReport = 1;
  r.AreaSpec = "FC:\\MAIL\\REPORTS";
  return r;
}

TEST(ConfigRecord, FieldsLieAtTheirOffsets) {
  const ConfigBytes bytes = EncodeConfig(SampleRecord());
  // Six texts of 256 bytes, two flag bytes and a last text of 256 bytes: 6 * 256 + 2 + 256 = 1794.
  static_assert(sizeof(bytes) == 1794);
  auto text = [&](size_t offset) {
    return std::string(reinterpret_cast<const char*>(&bytes[offset + 1]),
                       bytes[offset]);
  };
  EXPECT_EQ(text(0), "Jane Sysop");
  EXPECT_EQ(text(256), "The Board");
  EXPECT_EQ(text(512), "2:250/1");
  EXPECT_EQ(text(768), "C:\\FD\\FD.LOG");
  EXPECT_EQ(text(1024), "FRONTDOOR");
  EXPECT_EQ(text(1280), "C:\\QV.LOG");
  EXPECT_EQ(bytes[1536], 1);
  EXPECT_EQ(bytes[1537], 1);
  EXPECT_EQ(text(1538), "FC:\\MAIL\\REPORTS");
}

TEST(ConfigRecord, DecodeReadsWhatEncodeWroteAndKeepsBytesBehindLengths) {
  ConfigBytes bytes{};
  bytes.fill(0xEE);  // what an editor's buffer held before
  bytes[0] = 3;
  bytes[1] = 'A';
  bytes[2] = 'b';
  bytes[3] = 'c';
  // Only the length bytes become 0. The 0xEE behind them stays, so the encode below matches only
  // if the record carries those bytes along.
  for (size_t offset : {256u, 512u, 768u, 1024u, 1280u, 1538u}) bytes[offset] = 0;
  bytes[1536] = 0;
  bytes[1537] = 1;
  ConfigRecord record = DecodeConfig(bytes);
  EXPECT_EQ(record.SysopName, "Abc");
  EXPECT_EQ(record.AreaSpec, "");
  EXPECT_EQ(record.UpdateFilesBbs, 0);
  EXPECT_EQ(record.SendReport, 1);
  EXPECT_EQ(EncodeConfig(record), bytes);

  record.SysopName = "Z";
  const ConfigBytes changed = EncodeConfig(record);
  EXPECT_EQ(changed[0], 1);
  EXPECT_EQ(changed[1], 'Z');
  EXPECT_EQ(changed[2], 'b');  // behind the length: left as it was
}

TEST(ConfigRecord, LongTextsAreCutTo255) {
  ConfigRecord record = SampleRecord();
  record.BbsName = std::string(300, 'x');
  const ConfigBytes bytes = EncodeConfig(record);
  EXPECT_EQ(bytes[256], 255);
  // From offset 257, 300 characters would reach 556; cut to 255 they end at 511. The 7 is the
  // length of "2:250/1".
  EXPECT_EQ(bytes[512], 7);  // the next field is untouched
}

class LoadConfigTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  platform::Env& env = platform::DefaultEnv();

  void WriteConfig(const std::string& name, size_t size) {
    std::string image = test::ConfigFileBytes(SampleRecord());
    // Cuts the image or pads it with Z, so one helper makes short, exact and overlong files.
    image.resize(size, 'Z');
    dir.Write(name, image);
  }
  // Gives 0 when the load returns, with or without a record, and otherwise the code carried by the
  // RunEnd.
  int ExitCodeOfLoad(const std::string& name) {
    try {
      LoadConfig(env, name);
    } catch (const platform::RunEnd& end) {
      return end.exitCode;
    }
    return 0;
  }
};

TEST_F(LoadConfigTest, RecordOfExactAndLongerFilesLoads) {
  for (size_t size : {size_t{1794}, size_t{1795}, size_t{4000}}) {
    WriteConfig("q.cfg", size);
    // Written as q.cfg but asked for as Q.CFG: the load must not depend on the case of the name.
    const ConfigRecord record = LoadConfig(env, "Q.CFG").value();
    EXPECT_EQ(record.SysopName, "Jane Sysop") << size;
    EXPECT_EQ(record.AreaSpec, "FC:\\MAIL\\REPORTS") << size;
  }
}

TEST_F(LoadConfigTest, ShortFileIsReadPastEnd) {
  // 1793 is one byte short of the record, the closest miss.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1793}}) {
    WriteConfig("q.cfg", size);
    try {
      LoadConfig(env, "Q.CFG");
      FAIL() << size;
    } catch (const platform::RunEnd& end) {
      EXPECT_EQ(end.exitCode, 100) << size;
      EXPECT_EQ(end.message, "Runtime error 100");
    }
  }
}

TEST_F(LoadConfigTest, MissingFileGivesNoRecord) {
  EXPECT_FALSE(LoadConfig(env, "GONE.CFG").has_value());
}

TEST_F(LoadConfigTest, DirectoryIsAccessDenied) {
  std::filesystem::create_directory(dir.path() / "q.cfg");
  EXPECT_EQ(ExitCodeOfLoad("Q.CFG"), 5);
}

}  // namespace
}  // namespace qv::config
