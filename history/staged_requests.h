// The requests of a period kept in a work file until the history has them.
// The scan writes the file beside the report text; the period's history
// step reads it back into a PeriodRecorder, as often as it takes (a
// history that cannot be reached now is recorded by a later run).
//
// One request is a line "CALL date time system sysop", then a line
// "ASKED name" per name requested and "SENT name entry" per file sent, the
// fields as util/field_line.h writes them.
#pragma once

#include <string>

#include "logscan/log_scan.h"
#include "platform/env.h"
#include "platform/text_file.h"

namespace qv::history {

// Writes each request to a text writer the caller has opened.
class StagedRequestWriter : public logscan::RequestSink {
 public:
  explicit StagedRequestWriter(platform::TextWriter& writer) : writer_(writer) {}
  // A failure to write is kept (error()); later requests are passed over.
  void Add(const logscan::RequestRecord& request) override;
  platform::DosError error() const { return error_; }

 private:
  void Line(const std::vector<std::string>& fields);

  platform::TextWriter& writer_;
  platform::DosError error_ = platform::kOk;
};

// Hands each request of the staged file to `requests`, in order. A file
// that cannot be read gives its error; lines of no known kind are passed
// over.
platform::DosError ReadStagedRequests(platform::Env& env, const std::string& name,
                                      logscan::RequestSink& requests);

}  // namespace qv::history
