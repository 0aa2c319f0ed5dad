#include "quorvane/pending_work.h"

#include <cstdio>
#include <vector>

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

std::optional<PendingPeriod> PendingWork::Load() {
  if (!util::FileExists(env_, kPendingWorkName)) return std::nullopt;
  Handle handle = platform::kNoHandle;
  CheckIo(env_.Open(kPendingWorkName, platform::kOpenRead, &handle), kPendingWorkName);
  const std::string bytes = ReadWhole(env_, handle);
  CheckIo(env_.Close(handle), kPendingWorkName);
  PendingPeriod period;
  size_t start = 0;
  // Only whole records count: a last one without its line end was cut.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ApplyRecord(FieldsOf(bytes.substr(start, end - start)), period);
  }
  if (start < bytes.size()) CutTornRecord(start);
  return period;
}

// Cuts the journal back to its last whole record, so that the next record
// is not appended to the remains of a cut one.
void PendingWork::CutTornRecord(uint32_t wholeBytes) {
  Handle handle = platform::kNoHandle;
  CheckIo(env_.Open(kPendingWorkName, platform::kOpenReadWrite, &handle), kPendingWorkName);
  platform::DosError code = env_.Seek(handle, wholeBytes, platform::SeekFrom::kStart, nullptr);
  if (code == platform::kOk) code = env_.Truncate(handle);
  if (code == platform::kOk) code = env_.Commit(handle);
  const platform::DosError closed = env_.Close(handle);
  CheckIo(code != platform::kOk ? code : closed, kPendingWorkName);
}

void PendingWork::Begin(const PendingPeriod& period) {
  char stamp[9];
  std::snprintf(stamp, sizeof stamp, "%08X", static_cast<uint32_t>(period.stamp));
  Handle handle = platform::kNoHandle;
  CheckIo(env_.CreateNew(kPendingWorkName, &handle), kPendingWorkName);
  CheckIo(env_.Close(handle), kPendingWorkName);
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

void PendingWork::End() { CheckIo(env_.Delete(kPendingWorkName), kPendingWorkName); }

// The record and its line end in one write at the end of the file, forced
// to disk before the step it records goes on.
void PendingWork::Append(const std::string& record) {
  const std::string line = record + "\r\n";
  Handle handle = platform::kNoHandle;
  CheckIo(env_.Open(kPendingWorkName, platform::kOpenReadWrite, &handle), kPendingWorkName);
  uint32_t written = 0;
  platform::DosError code = env_.Seek(handle, 0, platform::SeekFrom::kEnd, nullptr);
  if (code == platform::kOk) {
    code = env_.Write(handle, line.data(), static_cast<uint32_t>(line.size()), &written);
  }
  if (code == platform::kOk) code = env_.Commit(handle);
  const platform::DosError closed = env_.Close(handle);
  CheckIo(code != platform::kOk ? code : closed, kPendingWorkName);
}

}  // namespace qv::quorvane
