/*
 * Reports how a configuration stands without running it: where its files are, its resume stamp,
 * the work left waiting and the last logged runs. ShowStatus has ReadStatus gather everything into
 * one Status, then hands that to PrintText or JsonText for output. The configuration is read first
 * because the other readers need its record and name; when it cannot be read, they are skipped. A
 * RunEnd thrown while the stamp, the pending work or the log is read becomes a text in Status, so
 * one unreadable file does not stop the rest. The exit code comes from the same Status.
 */
#include "quorvane/status.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/config_check.h"
#include "config/config_record.h"
#include "filelists/download_counters.h"
#include "logscan/resume_stamp.h"
#include "msgbase/area_factory.h"
#include "platform/run_end.h"
#include "quorvane/pending_work.h"
#include "quorvane/post_step.h"
#include "util/cp437.h"
#include "util/json.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using platform::Env;
using util::JsonWriter;

// A file or directory the configuration names, as configured and as it
// resolves on this machine.
struct Place {
  const char* key;    // its JSON member
  const char* label;  // its name in the text
  std::string configured;
  std::string host;  // empty when the path resolves to nothing
  bool exists = false;
  std::string reason = {};  // why it is not there
  std::string format = {};  // of the message area
};

// A waiting period with what ListsToRaise found for it.
struct WaitingPeriod {
  PendingPeriod period;
  std::vector<std::string> listsToRaise;
};

// One run as the program log holds it.
struct LoggedRun {
  std::string day;    // of its separator line ("Thu 24 Dec 26")
  std::string start;  // the time of its first entry
  std::optional<int> exitCode;  // none: it never wrote its end (killed, or running)
  std::vector<std::string> failures;  // its '!' entries but the exit code
};

// Filled by ReadStatus step by step; when `unreadable` is set, the members from `record` on keep
// their defaults.
struct Status {
  Place config{"configuration", "configuration", {}, {}, false};
  // Why the configuration could not be read, as the line that says so
  // ("configuration file C:\X.CFG (/srv/x.cfg): no such file").
  std::string unreadable;
  config::ConfigRecord record;
  std::vector<Place> places;
  // Empty for a stamp that does not exist and for one that could not be read; stampUnreadable
  // tells the two apart.
  std::optional<logscan::ResumePoint> stamp;
  std::string stampUnreadable;
  // Periods of this configuration; they count for the exit code, while `others` is only shown.
  std::vector<WaitingPeriod> mine;
  std::vector<PendingPeriod> others;
  std::string pendingUnreadable;  // why the work directory could not be read
  std::vector<LoggedRun> runs;
  std::string logUnreadable;
};

constexpr size_t kRunsShown = 5;
// Bounds what LogTail reads to the last 65536 bytes. Runs that begin before them are not shown, so
// fewer than kRunsShown may appear even for a long log.
constexpr uint32_t kLogTailBytes = 64 * 1024;

// A place and, when it is not there, why (a directory is named so).
Place PlaceOf(Env& env, const char* key, const char* label, const std::string& path,
              bool directory = false) {
  Place place{key, label, path, {}, false};
  if (path.empty()) {
    place.reason = "none configured";
    return place;
  }
  place.exists = util::FileExists(env, path);
  // Goes on to the explanation when the file is missing, and also when it exists but HostPath
  // fails; `exists` then stays true and the reason is not printed.
  if (place.exists && env.HostPath(path, &place.host) == platform::kOk) return place;
  const platform::FailureExplained why = env.ExplainFailure(
      directory ? util::WithBackslash(path) : path, platform::kFileNotFound);
  place.host = why.host;
  place.reason = why.reason;
  return place;
}

const char* FormatName(msgbase::AreaFormat format) {
  switch (format) {
    case msgbase::AreaFormat::kSquish: return "Squish";
    case msgbase::AreaFormat::kHudson: return "Hudson";
    case msgbase::AreaFormat::kFido: return "Fido";
    case msgbase::AreaFormat::kEzycom: return "Ezycom";
    case msgbase::AreaFormat::kJam: return "JAM";
    case msgbase::AreaFormat::kImproper: break;
  }
  return "no format";
}

// The area as the place its format keeps it: the directory of a Fido or
// Hudson base or of an Ezycom group, the base name of a Squish or JAM base
// (there when its header file is); shown by its specification.
Place AreaPlace(Env& env, const std::string& spec) {
  const msgbase::AreaFormat format = msgbase::FormatOfSpec(spec);
  const std::string location = msgbase::LocationOfSpec(spec);
  const bool named = format == msgbase::AreaFormat::kSquish || format == msgbase::AreaFormat::kJam;
  std::string path = named ? location : config::AreaDirectory(spec);
  if (!named && !path.empty()) path.pop_back();  // the separator
  Place place = PlaceOf(env, "messageArea", "message area", path, !named);
  // PlaceOf looked for a file called just like the base name, which says nothing about a Squish or
  // JAM base, so its answer is replaced by the writer's.
  if (named) {
    place.exists = msgbase::NewMessageWriter(env, format, location)->BaseExists();
    place.reason = place.exists ? "" : report::kNoSuchBase;
  }
  // Replaces PlaceOf's reason, which can only speak of the path and not of the wrong first letter.
  if (format == msgbase::AreaFormat::kImproper) {
    place.reason = "no format (its first letter must be S, H, F, E or J)";
  }
  // PlaceOf stored the path it was given; the specification from the configuration takes its place
  // for display.
  place.configured = spec;
  place.format = FormatName(format);
  return place;
}

std::string WorkDirectory(Env& env) {
  std::string host;
  return env.FullPath(".", &host) == platform::kOk ? host : std::string();
}

// Why a read ended: "C:\X.DAT (/srv/bbs/c/x.dat): cut short".
std::string WhyEnded(Env& env, const platform::RunEnd& end) {
  const auto code = static_cast<platform::DosError>(end.exitCode);
  if (end.file.empty()) return platform::DosErrorName(code);
  return end.file + platform::WhereAndWhy(env, end.file, code);
}

// Needs status.record and status.config.configured set. The order here is the order in which the
// text and the JSON list the places.
void ReadPlaces(Env& env, Status& status) {
  const config::ConfigRecord& r = status.record;
  status.places = {PlaceOf(env, "mailerLog", "mailer log", r.MailerLogPath),
                   AreaPlace(env, r.AreaSpec),
                   PlaceOf(env, "resumeStamp", "resume stamp",
                           logscan::ResumeStampName(status.config.configured)),
                   PlaceOf(env, "programLog", "program log", r.ProgramLogPath)};
  const std::string work = WorkDirectory(env);
  // Configured and host path are the same text, so PlaceText prints it once; the directory the
  // program runs in is taken as existing.
  status.places.push_back(Place{"workDirectory", "work directory", work, work, true});
}

void ReadStamp(Env& env, Status& status) {
  try {
    logscan::ResumePoint point;
    if (logscan::ReadResumePoint(env, logscan::ResumeStampName(status.config.configured),
                                 &point)) {
      status.stamp = point;
    }
  } catch (const platform::RunEnd& end) {
    // Caught here so that the pending work and the logged runs are still read.
    status.stampUnreadable = WhyEnded(env, end);
  }
}

// The lists a period still has to raise: those of its sent list that its
// journal does not call raised.
std::vector<std::string> ListsToRaise(Env& env, const PendingPeriod& period) {
  const std::string sentList = PeriodSentListName(period.number);
  // An empty result covers both a period that raises no counters and one whose sent list is not
  // there.
  if (!period.raiseCounters || !util::FileExists(env, sentList)) return {};
  std::vector<std::string> lists = filelists::ListsOfSentList(env, sentList);
  for (const auto& [key, note] : period.lists) {
    // Just kRaised takes a list out; a list with another step, or with no note at all, stays in
    // the result.
    if (note.step != ListStep::kRaised) continue;
    // The journal's key is turned into a list first, to compare like with like; all equal entries
    // go, so a duplicate does not survive.
    lists.erase(std::remove(lists.begin(), lists.end(), filelists::ListOfKey(key)), lists.end());
  }
  return lists;
}

void ReadPending(Env& env, Status& status) {
  std::string config;
  if (env.FullPath(status.config.configured, &config) != platform::kOk) return;
  try {
    const PendingWork work = ReadPendingWork(env, config);
    for (const PendingPeriod& period : work.mine) {
      status.mine.push_back(WaitingPeriod{period, ListsToRaise(env, period)});
    }
    status.others = work.others;
  } catch (const platform::RunEnd& end) {
    status.pendingUnreadable = WhyEnded(env, end);
  }
}

// The last lines of the program log, the first of them whole.
std::vector<std::string> LogTail(Env& env, const std::string& path) {
  platform::Handle handle = platform::kNoHandle;
  platform::CheckIo(env.Open(path, platform::kOpenRead, &handle), path);
  uint32_t size = 0;
  platform::DosError code = env.FileSize(handle, &size);
  // For a log of 100000 bytes this is 34464, so 65536 bytes are read; a log within the limit is
  // read from 0.
  const uint32_t from = size > kLogTailBytes ? size - kLogTailBytes : 0;
  std::string bytes(size - from, '\0');
  uint32_t got = 0;
  if (code == platform::kOk) code = env.Seek(handle, from, platform::SeekFrom::kStart, nullptr);
  if (code == platform::kOk) code = env.Read(handle, bytes.data(), size - from, &got);
  // Closed before the code is checked, because CheckIo may throw and the handle would stay open.
  // The seek and the read are skipped once a call has failed, so `code` holds the first failure.
  env.Close(handle);
  platform::CheckIo(code, path);
  // A read may return fewer bytes than asked for; without the cut, the zeros the string was filled
  // with would count as log text.
  bytes.resize(got);
  std::vector<std::string> lines;
  // A tail begins inside a line, and a run still writing may leave the
  // last one without its end: both are left out.
  size_t start = from == 0 ? 0 : std::min(bytes.find('\n'), bytes.size() - 1) + 1;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    // Drops the '\r' of a CR LF end. The test end > start keeps an empty line from looking at the
    // byte before it, which belongs to the line above or, at position 0, lies outside the text.
    const size_t length = end > start && bytes[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.push_back(bytes.substr(start, length));
  }
  return lines;
}

// "----------  Thu 24 Dec 26, Quorvane 3.0.0" begins a run; "+ 10:15:02
// text" and "! 10:15:02 text" are its entries.
std::vector<LoggedRun> RunsOfLog(const std::vector<std::string>& lines) {
  constexpr const char* kSeparator = "----------  ";
  constexpr size_t kEntryText = 12;  // "+ 10:15:02  "
  constexpr const char* kExitCode = "exit code ";
  std::vector<LoggedRun> runs;
  for (const std::string& line : lines) {
    if (line.rfind(kSeparator, 0) == 0) {
      // The day lies between the 12 characters of the separator and the first comma: "----------
      // Thu 24 Dec 26, Quorvane 3.0.0" gives "Thu 24 Dec 26". Without a comma the count is huge
      // and substr takes the rest of the line.
      runs.push_back(LoggedRun{line.substr(12, line.find(',') - 12), {}, std::nullopt, {}});
    } else if (!runs.empty() && line.size() > kEntryText && (line[0] == '+' || line[0] == '!')) {
      LoggedRun& run = runs.back();
      if (run.start.empty()) run.start = line.substr(2, 8);
      const std::string text = line.substr(kEntryText);
      // Tested before the mark, because a non-zero exit code is logged with '!' too and would else
      // be listed as a failure: "! 10:15:09  exit code 2" sets exitCode to 2.
      if (text.rfind(kExitCode, 0) == 0) {
        run.exitCode = std::atoi(text.c_str() + 10);
      } else if (line[0] == '!') {
        run.failures.push_back(text);
      }
    }
  }
  // Runs are in log order, so the oldest go: of 8 runs the first 3 are erased.
  if (runs.size() > kRunsShown) runs.erase(runs.begin(), runs.end() - kRunsShown);
  return runs;
}

void ReadRuns(Env& env, Status& status) {
  const std::string& path = status.record.ProgramLogPath;
  // A log not made yet is no failure: `runs` stays empty and the text says "none".
  if (path.empty() || !util::FileExists(env, path)) return;
  try {
    status.runs = RunsOfLog(LogTail(env, path));
  } catch (const platform::RunEnd& end) {
    status.logUnreadable = WhyEnded(env, end);
  }
}

Status ReadStatus(Env& env, const CommandLine& line) {
  Status status;
  // Upper case as in the run driver, so that both look for the same file and derive the same stamp
  // name.
  const std::string name =
      util::UpperCase(line.configFile.empty() ? "QUORVANE.CFG" : line.configFile);
  status.config = PlaceOf(env, "configuration", "configuration", name);
  const auto failed = [&](platform::DosError code) {
    status.unreadable = "configuration file " + name + platform::WhereAndWhy(env, name, code);
    return status;
  };
  if (!status.config.exists) return failed(platform::kFileNotFound);
  status.unreadable = config::ConfigFileProblem(env, name);
  if (!status.unreadable.empty()) return status;
  try {
    std::optional<config::ConfigRecord> record = config::LoadConfig(env, name);
    if (!record) return failed(platform::kFileNotFound);
    status.record = *record;
  } catch (const platform::RunEnd& end) {
    return failed(static_cast<platform::DosError>(end.exitCode));
  }
  // From here on the record is valid. The four readers fill separate members and do not use each
  // other's results.
  ReadPlaces(env, status);
  ReadStamp(env, status);
  ReadPending(env, status);
  ReadRuns(env, status);
  return status;
}

// --- The text

// "C:\FD\FD.LOG (/srv/bbs/c/fd/fd.log)", with the format of an area, and
// why a place is not there: "C:\FD\FD.LOG (/srv/bbs/c/fd/fd.log): no such
// file".
std::string PlaceText(const Place& place) {
  const std::string text = util::DosTextToUtf8(place.configured);
  std::string where = place.format.empty() ? "" : place.format + (place.host.empty() ? "" : ", ");
  where += place.host;
  // An area shows as "JC:\MSG\NET (JAM, /srv/bbs/c/msg/net)"; a path whose host form is the same
  // text, such as the work directory, is shown once.
  std::string shown = text == place.host || where.empty() ? text : text + " (" + where + ")";
  if (!place.exists) shown += ": " + place.reason;
  return shown;
}

void PrintPeriod(std::ostream& out, const WaitingPeriod& waiting) {
  const PendingPeriod& period = waiting.period;
  out << "  period " << period.number << ", ended " << util::StampText(period.point.stamp) << ":\n";
  if (period.raiseCounters) {
    out << "    lists still to raise:";
    for (const std::string& list : waiting.listsToRaise) out << ' ' << list;
    // No list left prints " none", so the line is complete either way.
    out << (waiting.listsToRaise.empty() ? " none\n" : "\n");
  }
  if (period.PostWaiting()) {
    out << "    report waits to be posted to area " << util::DosTextToUtf8(period.area);
    if (!period.lastFailure.empty()) out << ": " << util::DosTextToUtf8(period.lastFailure);
    out << '\n';
  }
  if (period.HistoryWaiting()) {
    out << "    requests wait to be recorded in the history " << period.history << '\n';
  }
}

void PrintRun(std::ostream& out, const LoggedRun& run) {
  out << "  " << run.day << ' ' << run.start << "  ";
  if (run.exitCode) {
    out << "exit code " << *run.exitCode;
  } else {
    out << "no end logged (killed, or still running)";
  }
  for (const std::string& failure : run.failures) out << "; " << util::DosTextToUtf8(failure);
  out << '\n';
}

void PrintText(std::ostream& out, const Status& s) {
  out << "configuration   " << PlaceText(s.config) << '\n';
  if (!s.unreadable.empty()) return;
  const config::ConfigRecord& r = s.record;
  out << "mailer          " << util::DosTextToUtf8(r.MailerName) << '\n';
  for (const Place& place : s.places) {
    const std::string label = place.label;
    // Pads the label to a column of 16. A longer label would make the unsigned count wrap and the
    // string constructor throw; the longest now, "work directory", has 14.
    out << label << std::string(16 - label.size(), ' ') << PlaceText(place) << '\n';
  }
  out << "counters        " << (r.UpdateFilesBbs == 1 ? "raised" : "not raised")
      << " (Update FILES.BBS is " << (r.UpdateFilesBbs == 1 ? "YES" : "NO") << ")\n"
      << "report          " << (r.SendReport != 0 ? "posted" : "not posted")
      << " (Send Report as Message is " << (r.SendReport != 0 ? "YES" : "NO") << ")\n\n";
  // Tested first, since an unreadable stamp leaves s.stamp empty and would otherwise be announced
  // as a first run.
  if (!s.stampUnreadable.empty()) {
    out << "resume stamp: unreadable, " << s.stampUnreadable << '\n';
  } else if (s.stamp) {
    out << "resume stamp: " << util::StampText(s.stamp->stamp)
        << "; the next run reports the requests logged after it\n";
  } else {
    out << "resume stamp: none; the next run is a first run and passes over what the log holds\n";
  }
  out << "\nwaiting work of this configuration: ";
  if (!s.pendingUnreadable.empty()) {
    out << "unreadable, " << s.pendingUnreadable << '\n';
  } else {
    out << (s.mine.empty() ? "none" : util::Counted(s.mine.size(), "period")) << '\n';
    for (const WaitingPeriod& waiting : s.mine) PrintPeriod(out, waiting);
  }
  out << "waiting work of other configurations: " << (s.others.empty() ? "none" : "") << '\n';
  for (const PendingPeriod& period : s.others) {
    out << "  " << period.config << ": period " << period.number << ", ended "
        << util::StampText(period.point.stamp) << ", for area " << util::DosTextToUtf8(period.area)
        << '\n';
  }
  if (r.ProgramLogPath.empty()) return;
  out << "\nlast runs in " << util::DosTextToUtf8(r.ProgramLogPath) << ":"
      << (s.runs.empty() && s.logUnreadable.empty() ? " none" : "") << '\n';
  if (!s.logUnreadable.empty()) out << "  unreadable, " << s.logUnreadable << '\n';
  for (const LoggedRun& run : s.runs) PrintRun(out, run);
}

// --- The JSON document

void WritePlace(JsonWriter& json, const Place& place) {
  json.Key(place.key).BeginObject().Key("path").String(util::DosTextToUtf8(place.configured));
  json.Key("host");
  if (place.host.empty()) {
    json.Null();
  } else {
    json.String(place.host);
  }
  json.Key("exists").Bool(place.exists);
  if (!place.exists) json.Key("reason").String(place.reason);
  if (!place.format.empty()) json.Key("format").String(place.format);
  json.EndObject();
}

// Writes members into an object the caller has opened and will close, so that WriteWork can add
// listsToRaise after them.
void WritePeriod(JsonWriter& json, const PendingPeriod& period) {
  json.Key("period").Number(period.number);
  json.Key("ended").String(util::StampText(period.point.stamp));
  json.Key("area").String(util::DosTextToUtf8(period.area));
  json.Key("raiseCounters").Bool(period.raiseCounters);
  json.Key("reportWaits").Bool(period.PostWaiting());
  json.Key("historyWaits").Bool(period.HistoryWaiting());
  json.Key("history").String(period.history);
  json.Key("lastFailure").String(util::DosTextToUtf8(period.lastFailure));
}

void WriteRuns(JsonWriter& json, const std::vector<LoggedRun>& runs) {
  json.Key("lastRuns").BeginArray();
  for (const LoggedRun& run : runs) {
    json.BeginObject().Key("day").String(run.day).Key("start").String(run.start);
    json.Key("exitCode");
    // null stands for a run that logged no end, which keeps it apart from exit code 0.
    if (run.exitCode) {
      json.Number(*run.exitCode);
    } else {
      json.Null();
    }
    json.Key("failures").BeginArray();
    for (const std::string& failure : run.failures) json.String(util::DosTextToUtf8(failure));
    json.EndArray().EndObject();
  }
  json.EndArray();
}

void WriteWork(JsonWriter& json, const Status& s) {
  json.Key("pending").BeginArray();
  for (const WaitingPeriod& waiting : s.mine) {
    json.BeginObject();
    WritePeriod(json, waiting.period);
    json.Key("listsToRaise").BeginArray();
    for (const std::string& list : waiting.listsToRaise) json.String(list);
    json.EndArray().EndObject();
  }
  json.EndArray().Key("otherPending").BeginArray();
  for (const PendingPeriod& period : s.others) {
    json.BeginObject().Key("configuration").String(period.config);
    WritePeriod(json, period);
    json.EndObject();
  }
  json.EndArray();
}

std::string JsonText(const Status& s) {
  JsonWriter json;
  json.BeginObject();
  WritePlace(json, s.config);
  json.Key("readable").Bool(s.unreadable.empty());
  // The document ends early here: "places" and what follows are absent when "readable" is false,
  // so a reader has to look at that member first.
  if (!s.unreadable.empty()) return json.Key("error").String(s.unreadable).EndObject().Text();
  const config::ConfigRecord& r = s.record;
  json.Key("mailer").String(util::DosTextToUtf8(r.MailerName));
  json.Key("updateFilesBbs").Bool(r.UpdateFilesBbs == 1);
  json.Key("sendReport").Bool(r.SendReport != 0);
  json.Key("places").BeginObject();
  for (const Place& place : s.places) WritePlace(json, place);
  json.EndObject().Key("resumeStamp");
  if (s.stamp) {
    json.String(util::StampText(s.stamp->stamp));
  } else {
    json.Null();
  }
  WriteWork(json, s);
  WriteRuns(json, s.runs);
  return json.EndObject().Text();
}

}  // namespace

int ShowStatus(Env& env, const CommandLine& line, std::ostream& out, std::ostream& errors) {
  const Status status = ReadStatus(env, line);
  if (line.json) {
    out << JsonText(status);
  } else {
    PrintText(out, status);
  }
  // Flushed before the error line, so that the status comes first where both streams end in one
  // place.
  out.flush();
  if (!status.unreadable.empty()) {
    errors << "quorvane: " << status.unreadable << '\n';
    return kConfigUnreadableCode;
  }
  // Work that could not be read counts as pending, since it is not known that none is left. Other
  // configurations' work leaves the exit code alone.
  const bool pending = !status.mine.empty() || !status.pendingUnreadable.empty();
  return pending ? kWorkPendingCode : kNothingPendingCode;
}

}  // namespace qv::quorvane
