// Small real-looking mailer logs under data/, each with the report text and
// the sent list the scan must write, compared byte for byte; the stamp
// files under data/ hold the stamp alone, as older programs wrote it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "config/run_state.h"
#include "console/console.h"
#include "console/screen.h"
#include "logscan/resume_stamp.h"
#include "quorvane/scan_step.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"
#include "util/dates.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;

// Cases are directories named frontdoor_* or intermail_*, holding
// mailer.log, an optional resume stamp quorvane.dat, and the expected
// QVNLOG.$$$ and QVN.DAT.
TEST(LogFixtures, ScansGiveTheExpectedWorkFiles) {
  const fs::path data = QV_LOGSCAN_DATA;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (!entry.is_directory()) continue;
    const fs::path caseDir = entry.path();
    const std::string name = caseDir.filename().string();
    SCOPED_TRACE(name);
    test::TempDir dir;
    dir.Write("mailer.log", test::ReadHostFile(caseDir / "mailer.log"));
    if (fs::exists(caseDir / "quorvane.dat")) {
      dir.Write("quorvane.dat", test::ReadHostFile(caseDir / "quorvane.dat"));
    }
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime({2024, 5, 6, 7, 8, 10, 1});
    console::Screen screen;
    console::Console console(screen, nullptr);
    config::RunState run(env);
    run.config.MailerLogPath = "MAILER.LOG";
    run.config.UpdateFilesBbs = 1;
    run.config.SendReport = 1;
    const bool frontDoor = name.rfind("frontdoor_", 0) == 0;
    ASSERT_TRUE(frontDoor || name.rfind("intermail_", 0) == 0);
    run.config.MailerName = frontDoor ? "FRONTDOOR" : "INTERMAIL";
    std::ostringstream errors;
    RunNotes notes(env, errors, false);
    const auto scan = [&] {
      ScanMailerLog(run, console, notes,
                    [](const std::optional<logscan::ResumePoint>&, const logscan::ResumePoint&,
                       const logscan::ScanResult&) {});
    };
    scan();
    EXPECT_EQ(dir.Read("qvnlog.$$$"), test::ReadHostFile(caseDir / "QVNLOG.$$$"));
    EXPECT_EQ(dir.Read("qvn.dat"), test::ReadHostFile(caseDir / "QVN.DAT"));
    const uint32_t stamp = static_cast<uint32_t>(util::PackStamp({2024, 5, 6, 7, 8, 10}));
    const std::string point = dir.Read("quorvane.dat");
    EXPECT_EQ(point.substr(0, 4),
              std::string({char(stamp), char(stamp >> 8), char(stamp >> 16), char(stamp >> 24)}));
    EXPECT_TRUE(logscan::DecodeResumePoint(point).last) << "the log's last time line is kept";
    EXPECT_FALSE(dir.Exists("fftmp.$$$"));
    // The same log again, from the point the scan left: nothing twice.
    scan();
    EXPECT_EQ(dir.Read("qvnlog.$$$"), "");
    EXPECT_EQ(dir.Read("qvn.dat"), "");
    ++cases;
  }
  EXPECT_GE(cases, 5);
}

}  // namespace
}  // namespace qv::quorvane
