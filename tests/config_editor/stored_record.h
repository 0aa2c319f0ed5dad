// A configuration record as a file holds it, for the editor's tests: every
// setting filled in, and bytes behind the texts' lengths that an edit must
// keep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config_record.h"

namespace qv::config_editor {

inline config::ConfigRecord StoredRecord() {
  config::ConfigRecord record;
  for (size_t i = 0; i < record.image.size(); ++i) record.image[i] = static_cast<uint8_t>(i * 13);
  record.SysopName = "Jane Doe";
  record.BbsName = "Night Owl";
  record.BbsAddress = "2:250/1";
  record.MailerLogPath = "FD.LOG";
  record.MailerName = "FRONTDOOR";
  record.ProgramLogPath = "QV.LOG";
  record.UpdateFilesBbs = 1;
  record.SendReport = 1;
  record.AreaSpec = "FMAIL";
  return config::DecodeConfig(config::EncodeConfig(record));
}

}  // namespace qv::config_editor
