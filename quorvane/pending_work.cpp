/*
 * Keeps each period's progress in a numbered journal of text records, so that a later run can take
 * up unfinished work. ApplyRecord is the one place where a record changes a PendingPeriod: Append
 * calls it after a record is on disk, and PeriodOfRecords calls it when a journal is read back, so
 * memory and replay agree. A journal needs Begin or Load before any other record, since these open
 * its handle, and End removes it. LoadPendingWork also repairs and cleans up the work directory,
 * while ReadPendingWork only looks.
 */
#include "quorvane/pending_work.h"

#include <algorithm>
#include <cstdio>

#include "config/work_files.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/field_line.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using platform::CheckIo;
using platform::Handle;

// Base 10 is given because digits from file names have leading zeros: "0012" must be 12, where
// base 0 would read octal 10. Text without digits gives 0.
int32_t NumberOf(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Unsigned, so that all 32 bits survive: a time of -1 is written as FFFFFFFF and becomes -1 again
// when ApplyRecord casts it back. A signed 32-bit parse would stop at 7FFFFFFF.
uint32_t HexOf(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The resume stamp file's bytes as hexadecimal digits, and back.
std::string PointText(const logscan::ResumePoint& point) {
  std::string text;
  // The bytes are taken as unsigned char because a negative char would widen to eight digits: E9
  // would become FFFFFFE9 and be cut to "FF" in the buffer.
  for (unsigned char byte : logscan::EncodeResumePoint(point)) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

logscan::ResumePoint PointOfText(const std::string& text) {
  std::string bytes;
  // Two digits make one byte; an odd digit at the end is dropped.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(HexOf(text.substr(i, 2)));
  }
  // A short text is filled with zero bytes, so the decoder gets at least a full stamp.
  bytes.resize(std::max(bytes.size(), logscan::kStampSize), '\0');
  return logscan::DecodeResumePoint(bytes);
}

// Read in both directions: ApplyRecord finds the step by its word, NameOfStep the word by its
// step. The words stand in journals on disk, so changing one makes records already written
// unreadable.
const std::map<std::string, ListStep> kListSteps = {
    {"REPLACING", ListStep::kReplacing},
    {"COPYING", ListStep::kCopying},
    {"UNDONE", ListStep::kUndone},
    {"RAISED", ListStep::kRaised}};

std::string NameOfStep(ListStep step) {
  for (const auto& [name, value] : kListSteps) {
    if (value == step) return name;
  }
  return {};
}

// One record into the period; records of an unknown kind or with missing
// fields are passed over.
void ApplyRecord(const std::vector<std::string>& f, PendingPeriod& period) {
  // The first field is the kind and the field count is part of the match. A new kind or field must
  // be added here as well as in the method that writes it.
  const std::string& kind = f[0];
  // Six fields when no history is kept, nine with the history file, its key and the period's
  // start, as Begin writes them.
  if (kind == "PERIOD" && (f.size() == 6 || f.size() == 9)) {
    period.config = f[1];
    period.area = f[2];
    period.point = PointOfText(f[3]);
    period.raiseCounters = f[4] == "1";
    period.postReport = f[5] == "1";
    if (f.size() == 9) {
      period.history = f[6];
      period.historyKey = f[7];
      period.began = f[8];
    }
  } else if (kind == "STAMPED" && f.size() == 1) {
    period.stamped = true;
  } else if (kind == "TEMP" && f.size() == 2) {
    period.temporaries.insert(f[1]);
  } else if (kListSteps.count(kind) != 0 && (f.size() == 2 || f.size() == 3)) {
    // A later record for the same list replaces the earlier one whole, temporary name included, so
    // only the last step stands.
    period.lists[f[1]] = ListNote{kListSteps.at(kind), f.size() == 3 ? f[2] : std::string()};
  } else if (kind == "POSTING" && f.size() == 7) {
    period.posting = PostAttempt{NumberOf(f[1]), NumberOf(f[2]), NumberOf(f[3]),
                                 static_cast<int32_t>(HexOf(f[4])), HexOf(f[5]), f[6]};
    period.partsTotal = period.posting->parts;
    // Kept from the first POSTING on, while posting follows the latest. After POSTING 1, POSTED 1,
    // POSTING 2, partsPosted is 1, posting is part 2 and firstAttempt still part 1.
    if (!period.firstAttempt) period.firstAttempt = period.posting;
  } else if (kind == "POSTED" && f.size() == 2) {
    period.partsPosted = NumberOf(f[1]);
    // A part is either in doubt or stored: an attempt still set after replay is one whose outcome
    // was never noted.
    period.posting.reset();
  } else if (kind == "UNSTORED" && f.size() == 1) {
    // With no part stored the post has not begun: the next goes anywhere.
    period.posting.reset();
    if (period.partsPosted == 0) {
      period.firstAttempt.reset();
      period.partsTotal = 0;
    }
  } else if (kind == "FAILED" && f.size() == 2) {
    period.lastFailure = f[1];
  } else if (kind == "RECORDED" && f.size() == 1) {
    period.historyRecorded = true;
  }
}

std::string ReadWhole(platform::Env& env, Handle handle, const std::string& name) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    uint32_t got = 0;
    CheckIo(env.Read(handle, buffer, sizeof buffer, &got), name);
    // A read of zero bytes is the end of the file; errors do not get this far, as CheckIo ends the
    // run on them.
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

// The period of journal `number`'s bytes; nothing when its first record
// never got written. Only whole records count: a last one without its
// line end was cut. *whole: the bytes of the whole records.
std::optional<PendingPeriod> PeriodOfRecords(const std::string& bytes, int number,
                                             size_t* whole) {
  PendingPeriod period;
  period.number = number;
  bool begun = false;
  size_t start = 0;
  // start moves past a record only when its line end is found. With a first record of 60 bytes,
  // then "STAMPED" and its line end, then a cut "TEM", it goes 0, 60, 69, so 69 of the 72 bytes
  // are whole.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::vector<std::string> fields = util::SplitFields(bytes.substr(start, end - start));
    begun = begun || fields[0] == "PERIOD";
    ApplyRecord(fields, period);
  }
  *whole = start;
  if (!begun) return std::nullopt;
  return period;
}

std::string NumberedName(const char* prefix, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%04d.$$$", prefix, number);
  return name;
}

// The number of a period file's name ("QVNP0012.$$$" is 12), 0 for none.
int NumberOfName(const std::string& name) {
  // The length is checked first, which keeps both substr calls in range. The four prefix
  // characters are not compared here; the pattern in NumbersOf has chosen them.
  if (name.size() != 12 || util::UpperCase(name.substr(8)) != ".$$$") return 0;
  const std::string digits = name.substr(4, 4);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return NumberOf(digits);
}

// The numbers of the files of one kind in the work directory.
std::set<int> NumbersOf(platform::Env& env, const char* prefix) {
  std::vector<std::string> names;
  CheckIo(env.ListFiles(std::string(prefix) + "????.$$$", &names), ".");
  std::set<int> numbers;
  for (const std::string& name : names) {
    // The pattern also admits names without four digits; they give 0, as does 0000, and are left
    // out, so period numbers start at 1. The set sorts them, which lets the callers go through
    // periods in ascending order.
    if (const int number = NumberOfName(name)) numbers.insert(number);
  }
  return numbers;
}

constexpr const char* kJournalPrefix = "QVNP";
constexpr const char* kSentListPrefix = "QVNS";
constexpr const char* kReportPrefix = "QVNR";
constexpr const char* kHistoryPrefix = "QVNH";
// Every kind of file a period has besides its journal.
constexpr const char* kPeriodFilePrefixes[] = {kSentListPrefix, kReportPrefix, kHistoryPrefix};
// The largest number that four digits of a file name hold.
constexpr int kMostPeriods = 9999;

}  // namespace

std::string PeriodJournalName(int number) { return NumberedName(kJournalPrefix, number); }
std::string PeriodSentListName(int number) { return NumberedName(kSentListPrefix, number); }
std::string PeriodReportName(int number) { return NumberedName(kReportPrefix, number); }
std::string PeriodHistoryName(int number) { return NumberedName(kHistoryPrefix, number); }

PeriodJournal::~PeriodJournal() {
  if (handle_ != platform::kNoHandle) env_.Close(handle_);
}

// Leaves the handle open, so that records can be appended to the loaded journal until End or the
// destructor closes it.
std::optional<PendingPeriod> PeriodJournal::Load() {
  const std::string name = PeriodJournalName(number_);
  CheckIo(env_.OpenWorkFile(name, &handle_), name);
  const std::string bytes = ReadWhole(env_, handle_, name);
  size_t whole = 0;
  std::optional<PendingPeriod> period = PeriodOfRecords(bytes, number_, &whole);
  // Without a PERIOD record nothing says which configuration the period belongs to, so the journal
  // is ended and its number reported as holding no period.
  if (!period) {
    period_ = PendingPeriod{};
    End();
    return std::nullopt;
  }
  period_ = *period;
  if (whole < bytes.size()) CutTornRecord(static_cast<uint32_t>(whole));
  return period_;
}

// Cuts the journal back to its last whole record, so that the next record
// is not appended to the remains of a cut one.
void PeriodJournal::CutTornRecord(uint32_t wholeBytes) {
  // Truncate takes no length and cuts at the position that Seek sets. Without the cut, "TEM"
  // followed by a new "STAMPED" would read as the unknown kind "TEMSTAMPED", and the step would be
  // lost on replay.
  platform::DosError code = env_.Seek(handle_, wholeBytes, platform::SeekFrom::kStart, nullptr);
  if (code == platform::kOk) code = env_.Truncate(handle_);
  if (code == platform::kOk) code = env_.Commit(handle_);
  CheckIo(code, PeriodJournalName(number_));
}

void PeriodJournal::Begin(const PendingPeriod& period) {
  const std::string name = PeriodJournalName(number_);
  CheckIo(env_.CreateWorkFile(name, &handle_), name);
  // Only the number is set by hand, since it stands in the file name and not in the record; Append
  // fills in the rest from the record itself.
  period_ = PendingPeriod{};
  period_.number = number_;
  std::vector<std::string> record = {"PERIOD", period.config, period.area, PointText(period.point),
                                     period.raiseCounters ? "1" : "0",
                                     period.postReport ? "1" : "0"};
  if (!period.history.empty()) {
    record.insert(record.end(), {period.history, period.historyKey, period.began});
  }
  Append(record);
}

void PeriodJournal::Stamped() { Append({"STAMPED"}); }

void PeriodJournal::Temporary(const std::string& path) { Append({"TEMP", path}); }

void PeriodJournal::List(const std::string& key, ListStep step,
                         const std::string& temporary) {
  if (temporary.empty()) {
    Append({NameOfStep(step), key});
  } else {
    Append({NameOfStep(step), key, temporary});
  }
}

void PeriodJournal::Posting(const PostAttempt& a) {
  Append({"POSTING", std::to_string(a.part), std::to_string(a.parts), std::to_string(a.highest),
          Hex(static_cast<uint32_t>(a.now)), Hex(a.serial), a.area});
}

void PeriodJournal::Posted(int part) { Append({"POSTED", std::to_string(part)}); }

void PeriodJournal::Unstored() { Append({"UNSTORED"}); }

void PeriodJournal::Failed(const std::string& why) { Append({"FAILED", why}); }

void PeriodJournal::HistoryRecorded() { Append({"RECORDED"}); }

// The kept report goes back to the name the next run replaces, then the
// journal goes: a run stopped in between finds a journal with nothing left
// to do, and no report to move.
void PeriodJournal::End() {
  // The period's sent list is not touched here; once the journal is gone, the next LoadPendingWork
  // deletes it as a file without an owner.
  const std::string report = PeriodReportName(number_);
  if (util::FileExists(env_, report)) {
    CheckIo(env_.Replace(report, config::kReportName), config::kReportName);
  }
  const std::string staged = PeriodHistoryName(number_);
  if (util::FileExists(env_, staged)) CheckIo(env_.Delete(staged), staged);
  const std::string name = PeriodJournalName(number_);
  if (handle_ != platform::kNoHandle) {
    const platform::DosError closed = env_.Close(handle_);
    // Cleared before the check, so that after a failed close the destructor does not close the
    // same handle again.
    handle_ = platform::kNoHandle;
    CheckIo(closed, name);
  }
  CheckIo(env_.Delete(name), name);
}

// The record and its line end in one write at the end of the file, forced
// to disk before the step it records goes on; then it counts in memory.
void PeriodJournal::Append(const std::vector<std::string>& fields) {
  const std::string line = util::JoinFields(fields) + "\r\n";
  uint32_t written = 0;
  // Load and earlier writes leave the position anywhere, so each append looks for the end itself.
  platform::DosError code = env_.Seek(handle_, 0, platform::SeekFrom::kEnd, nullptr);
  if (code == platform::kOk) {
    code = env_.Write(handle_, line.data(), static_cast<uint32_t>(line.size()), &written);
  }
  if (code == platform::kOk) code = env_.Commit(handle_);
  CheckIo(code, PeriodJournalName(number_));
  // Reached only when the record is committed: after a failed write the period in memory does not
  // claim the step.
  ApplyRecord(fields, period_);
}

PendingWork LoadPendingWork(platform::Env& env, const std::string& config) {
  std::vector<const char*> prefixes = {kJournalPrefix};
  prefixes.insert(prefixes.end(), std::begin(kPeriodFilePrefixes), std::end(kPeriodFilePrefixes));
  // All names of all kinds are checked before the first is opened or deleted, so a refused file
  // ends the run with nothing changed.
  for (const char* prefix : prefixes) {
    for (int number : NumbersOf(env, prefix)) {
      const std::string name = NumberedName(prefix, number);
      CheckIo(env.CheckTrusted(name), name);
    }
  }
  PendingWork work;
  std::set<int> owned;
  for (int number : NumbersOf(env, kJournalPrefix)) {
    // Lives for one turn of the loop; its destructor closes the file, and whoever continues the
    // period has to load the journal again.
    PeriodJournal journal(env, number);
    std::optional<PendingPeriod> period = journal.Load();
    // Load has just removed this journal; its number stays out of owned, so its other files go in
    // the sweep below.
    if (!period) continue;
    owned.insert(number);
    (period->config == config ? work.mine : work.others).push_back(*period);
  }
  for (const char* prefix : kPeriodFilePrefixes) {
    for (int number : NumbersOf(env, prefix)) {
      const std::string name = NumberedName(prefix, number);
      // With journals 3 and 5 a report numbered 4 is deleted. This has to follow the loading,
      // which decides what is owned, and it spares the periods of other configurations.
      if (owned.count(number) == 0) CheckIo(env.Delete(name), name);
    }
  }
  return work;
}

// Sorts periods like LoadPendingWork but through plain reads: a cut last record is ignored and not
// cut off, and a journal without a PERIOD record is passed over and stays.
PendingWork ReadPendingWork(platform::Env& env, const std::string& config) {
  PendingWork work;
  for (int number : NumbersOf(env, kJournalPrefix)) {
    const std::string name = PeriodJournalName(number);
    std::string bytes;
    CheckIo(platform::ReadFileBytes(env, name, &bytes), name);
    size_t whole = 0;
    if (std::optional<PendingPeriod> period = PeriodOfRecords(bytes, number, &whole)) {
      (period->config == config ? work.mine : work.others).push_back(*period);
    }
  }
  return work;
}

int FreePeriodNumber(platform::Env& env) {
  std::set<int> taken = NumbersOf(env, kJournalPrefix);
  // Leftover files of a period without a journal block their number too, so a new period does not
  // pick up old contents.
  for (const char* prefix : kPeriodFilePrefixes) {
    const std::set<int> more = NumbersOf(env, prefix);
    taken.insert(more.begin(), more.end());
  }
  // After the newest, so that the numbers keep the order of the periods.
  const int next = taken.empty() ? 1 : *taken.rbegin() + 1;
  // With 3 and 7 taken the next is 8. Only when 9999 is in use does the search below take the
  // lowest gap: with 1, 2 and 9999 taken it gives 3.
  if (next <= kMostPeriods) return next;
  for (int number = 1; number <= kMostPeriods; ++number) {
    if (taken.count(number) == 0) return number;
  }
  platform::RuntimeError(platform::kTooManyOpenFiles, PeriodJournalName(kMostPeriods));
}

}  // namespace qv::quorvane
