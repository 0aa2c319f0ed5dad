#include "quorvane/run_driver.h"

#include <optional>

#include "config/run_state.h"
#include "config/work_files.h"
#include "filelists/download_counters.h"
#include "logscan/log_scan.h"
#include "platform/run_end.h"
#include "quorvane/post_step.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using config::RunState;
using console::ColourRoles;
using config::ConfigRecord;
using console::Console;

constexpr const char* kNotice = "File request report for FidoNet systems";
constexpr int kConfigVanishedCode = 1;

void DrawStatusScreen(Console& console) {
  const ColourRoles& roles = console.roles();
  console.ClearScreen();
  console.WriteCentred(1, roles.title, 0, "Quorvane");
  console.WriteCentred(2, roles.title, 0, "v 3.0");
  console.WriteCentred(4, roles.notice, 0, kNotice);
  console.WriteAt(1, 6, roles.label, 0, "Working on log file");
  console.WriteAt(5, 7, roles.highlight, 0, "Begin");
}

// The record of the named file; a file gone since it was found: "<name>
// Not Found" on row 13, exit code 1.
config::ConfigRecord LoadRunConfig(RunState& run, Console& console) {
  std::optional<config::ConfigRecord> record =
      config::LoadConfig(run.env, run.configFileName);
  if (!record) {
    const ColourRoles& roles = console.roles();
    console.WriteCentred(13, roles.highlight, roles.background,
                         run.configFileName + " Not Found");
    console.RestoreCursor();
    platform::EndRun(kConfigVanishedCode);
  }
  return *record;
}

void ScanMailerLog(RunState& run, Console& console) {
  // Compared exactly: only the upper-case names select a scanner.
  if (run.config.MailerName == "FRONTDOOR") {
    logscan::ScanFrontDoorLog(run, console);
  } else if (run.config.MailerName == "INTERMAIL") {
    logscan::ScanInterMailLog(run, console);
  }
}

void PostRunReport(RunState& run, Console& console) {
  const ConfigRecord& config = run.config;
  report::ReportPost post;
  post.senderName = config.SysopName;
  post.senderAddress = config.BbsAddress;
  post.recipientName = config.SysopName;
  post.recipientAddress = config.BbsAddress;
  post.subject = "Quorvane Report";
  post.textFileName = config::kReportName;
  post.tearLine = kTearLine;
  post.originLine = OriginLine(config.BbsName, config.BbsAddress);
  post.mailType = "NORMAL";
  post.areaSpec = config.AreaSpec;
  PostAndShowReport(run.env, console, post);
}

void Run(RunState& run, Console& console, const std::vector<std::string>& args) {
  const ColourRoles& roles = console.roles();
  console.HideCursor();
  console.PlaceCursor(1, 17);
  if (!args.empty()) run.configFileName = util::UpperCase(args[0]);
  if (!util::FileExists(run.env, run.configFileName)) {
    console.WriteCentred(10, 15, 0,
                         "ERROR - Configuration file " + run.configFileName +
                             " not found.");
    return;
  }
  run.config = LoadRunConfig(run, console);
  DrawStatusScreen(console);
  ScanMailerLog(run, console);
  if (run.config.UpdateFilesBbs == 1) filelists::UpdateDownloadCounters(run.env);
  if (run.config.SendReport != 0) PostRunReport(run, console);
  console.WriteCentred(7, roles.background, roles.background,
                       std::string(80, ' '));
  console.WriteCentred(15, roles.title, roles.background, "FINISHED");
  console.PlaceCursor(1, 17);
}

}  // namespace

std::string OriginLine(const std::string& bbsName, const std::string& address) {
  return " * Origin: " + bbsName + " (" + address + ") ";
}

int RunQuorvane(platform::Env& env, Console& console,
                const std::vector<std::string>& args, std::ostream& errors) {
  RunState run(env);
  int exitCode = 0;
  try {
    Run(run, console, args);
  } catch (const platform::RunEnd& end) {
    if (!end.message.empty()) errors << end.message << '\n';
    if (!end.file.empty()) errors << "File: " << end.file << '\n';
    exitCode = end.exitCode;
  }
  console.RestoreCursor();
  console.Flush();
  return exitCode;
}

}  // namespace qv::quorvane
