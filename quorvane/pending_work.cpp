#include "quorvane/pending_work.h"

#include <cstdio>
#include <vector>

#include "platform/dos_path.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using platform::CheckIo;
using platform::Handle;

constexpr char kSeparator = '\t';

std::vector<std::string> FieldsOf(const std::string& record) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = record.find(kSeparator, start)) != std::string::npos;
       start = end + 1) {
    fields.push_back(record.substr(start, end - start));
  }
  fields.push_back(record.substr(start));
  return fields;
}

int32_t NumberOf(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// One record into the period; records of an unknown kind or with missing
// fields are passed over.
void ApplyRecord(const std::vector<std::string>& f, PendingPeriod& period) {
  const std::string& kind = f[0];
  if (kind == "PERIOD" && f.size() == 4) {
    period.stamp = static_cast<util::PackedStamp>(std::strtoul(f[1].c_str(), nullptr, 16));
    period.raiseCounters = f[2] == "1";
    period.postReport = f[3] == "1";
  } else if (kind == "REPLACING" && f.size() == 3) {
    period.listsReplacing[f[1]] = f[2];
  } else if (kind == "RAISED" && f.size() == 2) {
    period.listsReplacing.erase(f[1]);
    period.listsRaised.insert(f[1]);
  } else if (kind == "POSTING" && f.size() == 5) {
    period.posting = PostAttempt{NumberOf(f[1]), NumberOf(f[2]), NumberOf(f[3]), NumberOf(f[4])};
    period.postNow = period.posting->now;
  } else if (kind == "POSTED" && f.size() == 2) {
    period.partsPosted = NumberOf(f[1]);
    period.posting.reset();
  }
}

std::string ReadWhole(platform::Env& env, Handle handle) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    uint32_t got = 0;
    CheckIo(env.Read(handle, buffer, sizeof buffer, &got), kPendingWorkName);
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

std::string Join(std::initializer_list<std::string> fields) {
  std::string record;
  for (const std::string& field : fields) {
    if (!record.empty()) record += kSeparator;
    record += field;
  }
  return record;
}

}  // namespace

PendingWork::~PendingWork() {
  if (handle_ != platform::kNoHandle) env_.Close(handle_);
}

std::optional<PendingPeriod> PendingWork::Load() {
  if (handle_ != platform::kNoHandle) env_.Close(handle_);
  handle_ = platform::kNoHandle;
  if (!util::FileExists(env_, kPendingWorkName)) return std::nullopt;
  // A planted link would have the journal read, and its records written,
  // elsewhere: refused (5), as for every work file.
  CheckIo(env_.OpenWorkFile(kPendingWorkName, &handle_), kPendingWorkName);
  const std::string bytes = ReadWhole(env_, handle_);
  PendingPeriod period;
  bool begun = false;
  size_t start = 0;
  // Only whole records count: a last one without its line end was cut.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::vector<std::string> fields = FieldsOf(bytes.substr(start, end - start));
    begun = begun || fields[0] == "PERIOD";
    ApplyRecord(fields, period);
  }
  if (!begun) {
    End();
    return std::nullopt;
  }
  if (start < bytes.size()) CutTornRecord(static_cast<uint32_t>(start));
  return period;
}

// Cuts the journal back to its last whole record, so that the next record
// is not appended to the remains of a cut one.
void PendingWork::CutTornRecord(uint32_t wholeBytes) {
  platform::DosError code = env_.Seek(handle_, wholeBytes, platform::SeekFrom::kStart, nullptr);
  if (code == platform::kOk) code = env_.Truncate(handle_);
  if (code == platform::kOk) code = env_.Commit(handle_);
  CheckIo(code, kPendingWorkName);
}

void PendingWork::Begin(const PendingPeriod& period) {
  char stamp[9];
  std::snprintf(stamp, sizeof stamp, "%08X", static_cast<uint32_t>(period.stamp));
  if (handle_ != platform::kNoHandle) env_.Close(handle_);
  handle_ = platform::kNoHandle;
  CheckIo(env_.CreateWorkFile(kPendingWorkName, &handle_), kPendingWorkName);
  Append(Join({"PERIOD", stamp, period.raiseCounters ? "1" : "0",
               period.postReport ? "1" : "0"}));
}

void PendingWork::Replacing(const std::string& list, const std::string& temporary) {
  Append(Join({"REPLACING", list, temporary}));
}

void PendingWork::Raised(const std::string& list) { Append(Join({"RAISED", list})); }

void PendingWork::Posting(const PostAttempt& a) {
  Append(Join({"POSTING", std::to_string(a.part), std::to_string(a.parts),
               std::to_string(a.highest), std::to_string(a.now)}));
}

void PendingWork::Posted(int part) { Append(Join({"POSTED", std::to_string(part)})); }

void PendingWork::End() {
  if (handle_ != platform::kNoHandle) {
    const platform::DosError closed = env_.Close(handle_);
    handle_ = platform::kNoHandle;
    CheckIo(closed, kPendingWorkName);
  }
  CheckIo(env_.Delete(kPendingWorkName), kPendingWorkName);
}

// The record and its line end in one write at the end of the file, forced
// to disk before the step it records goes on.
void PendingWork::Append(const std::string& record) {
  const std::string line = record + "\r\n";
  uint32_t written = 0;
  platform::DosError code = env_.Seek(handle_, 0, platform::SeekFrom::kEnd, nullptr);
  if (code == platform::kOk) {
    code = env_.Write(handle_, line.data(), static_cast<uint32_t>(line.size()), &written);
  }
  if (code == platform::kOk) code = env_.Commit(handle_);
  CheckIo(code, kPendingWorkName);
}

namespace {

// Whether `temporary` is a new list file a stopped rewrite of `list` left:
// a unique name beside the file the list is rewritten at. Only such a file
// is deleted; whatever else a journal names is left alone.
bool IsLeftByRewrite(platform::Env& env, const std::string& list, const std::string& temporary) {
  std::string target;
  if (env.RewriteTarget(list, &target) != platform::kOk) return false;
  const std::string name = temporary.substr(temporary.find_last_of("\\/") + 1);
  return platform::DirectoryOfPath(temporary) == platform::DirectoryOfPath(target) &&
         name.size() == 8 && name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

bool JournalledLists::IsRaised(const std::string& key, const std::string& list) {
  if (period_.listsRaised.count(key) != 0) return true;
  const auto replacing = period_.listsReplacing.find(key);
  if (replacing == period_.listsReplacing.end()) return false;
  const std::string& temporary = replacing->second;
  if (!util::FileExists(env_, temporary)) return true;
  if (IsLeftByRewrite(env_, list, temporary)) CheckIo(env_.Delete(temporary), temporary);
  return false;
}

report::PostResume ResumeOf(const PendingPeriod& period) {
  report::PostResume resume;
  resume.partsStored = period.partsPosted;
  resume.now = period.postNow;
  if (period.posting) {
    resume.partWriting = period.posting->part;
    resume.highestBefore = period.posting->highest;
  }
  return resume;
}

}  // namespace qv::quorvane
