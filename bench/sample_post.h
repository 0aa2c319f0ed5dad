// The report post both posting benchmarks make: the report text of the
// current directory into the area `spec`, as a sysop's configuration
// would have it.
#pragma once

#include <string>

#include "config/work_files.h"
#include "report/post_report.h"

namespace qv::bench {

inline report::ReportPost SamplePost(const std::string& spec) {
  report::ReportPost post;
  post.senderName = post.recipientName = "Jane Sysop";
  post.senderAddress = post.recipientAddress = "2:250/1";
  post.subject = "Quorvane Report";
  post.textFileName = config::kReportName;
  post.tearLine = "--- Quorvane v. 3.0";
  post.originLine = " * Origin: The Board (2:250/1) ";
  post.mailType = "NORMAL";
  post.areaSpec = spec;
  return post;
}

}  // namespace qv::bench
