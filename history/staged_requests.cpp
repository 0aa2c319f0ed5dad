/*
 * Writes requests as tagged lines and rebuilds them later, so the tags and field counts in
 * ReadStagedRequests must match those StagedRequestWriter::Add writes.
 */
#include "history/staged_requests.h"

#include <optional>

#include "util/field_line.h"

namespace qv::history {

void StagedRequestWriter::Add(const logscan::RequestRecord& request) {
  Line({"CALL", request.date, request.time, request.system, request.sysop});
  for (const std::string& name : request.requested) Line({"ASKED", name});
  for (const logscan::SentFile& file : request.sent) Line({"SENT", file.name, file.entry});
}

void StagedRequestWriter::Line(const std::vector<std::string>& fields) {
  // Testing error_ first keeps a later success from replacing the failure.
  if (error_ == platform::kOk) error_ = writer_.WriteLine(util::JoinFields(fields));
}

platform::DosError ReadStagedRequests(platform::Env& env, const std::string& name,
                                      logscan::RequestSink& requests) {
  platform::TextReader reader(env);
  platform::DosError code = reader.OpenWorkFile(name);
  std::optional<logscan::RequestRecord> request;
  for (bool atEnd = false; code == platform::kOk;) {
    std::string line;
    code = reader.ReadLine(&line, &atEnd, 0);
    if (code != platform::kOk || atEnd) break;
    const std::vector<std::string> f = util::SplitFields(line);
    if (f[0] == "CALL" && f.size() == 5) {
      // Only the next CALL or the end of the file completes a request: in CALL, ASKED, CALL, the
      // first goes out at the second CALL.
      if (request) requests.Add(*request);
      request = logscan::RequestRecord{f[1], f[2], f[3], f[4], {}, {}};
    } else if (request && f[0] == "ASKED" && f.size() == 2) {
      request->requested.push_back(f[1]);
    } else if (request && f[0] == "SENT" && f.size() == 3) {
      request->sent.push_back({f[1], f[2]});
    }
  }
  // After a read error the last request may be incomplete and is held back; earlier ones have
  // already been handed on.
  if (code == platform::kOk && request) requests.Add(*request);
  return code;
}

}  // namespace qv::history
