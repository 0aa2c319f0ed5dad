#include "quorvane/run_driver.h"

#include "filelists/download_counters.h"
#include "logscan/log_scan.h"
#include "platform/run_end.h"
#include "report/post_report.h"
#include "config/run_state.h"
#include "util/text.h"

namespace qv::report {

namespace {

constexpr const char* kNotice = "File request report for FidoNet systems";

void DrawStatusScreen(Console& console) {
  const ColourRoles& roles = console.roles();
  console.ClearScreen();
  console.WriteCentred(1, roles.title, 0, "Quorvane");
  console.WriteCentred(2, roles.title, 0, "v 3.0");
  console.WriteCentred(4, roles.notice, 0, kNotice);
  console.WriteAt(1, 6, roles.label, 0, "Working on log file");
  console.WriteAt(5, 7, roles.highlight, 0, "Begin");
}

void ScanMailerLog(RunState& run) {
  // Compared exactly: only the upper-case names select a scanner.
  if (run.config.MailerName == "FRONTDOOR") {
    logscan::ScanFrontDoorLog(run);
  } else if (run.config.MailerName == "INTERMAIL") {
    logscan::ScanInterMailLog(run);
  }
}

void PostRunReport(RunState& run) {
  const ConfigRecord& config = run.config;
  ReportPost post;
  post.senderName = config.SysopName;
  post.senderAddress = config.BbsAddress;
  post.recipientName = config.SysopName;
  post.recipientAddress = config.BbsAddress;
  post.subject = "Quorvane Report";
  post.textFileName = "QVNLOG.$$$";
  post.tearLine = kTearLine;
  post.originLine = OriginLine(config.BbsName, config.BbsAddress);
  post.mailType = "NORMAL";
  post.areaSpec = config.AreaSpec;
  PostReport(run, post);
}

void Run(RunState& run, const std::vector<std::string>& args) {
  Console& console = run.console;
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
  run.config = LoadConfig(run.env, console, run.configFileName);
  DrawStatusScreen(console);
  ScanMailerLog(run);
  if (run.config.UpdateFilesBbs == 1) filelists::UpdateDownloadCounters(run);
  if (run.config.SendReport != 0) PostRunReport(run);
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
  RunState run(env, console);
  int exitCode = 0;
  try {
    Run(run, args);
  } catch (const platform::RunEnd& end) {
    if (!end.message.empty()) errors << end.message << '\n';
    exitCode = end.exitCode;
  }
  console.RestoreCursor();
  console.Flush();
  return exitCode;
}

}  // namespace qv::report
