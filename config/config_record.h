// The configuration record: the one 1794-byte record of the configuration
// file, written by quorvane-config and read by quorvane.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace qv::config {

inline constexpr size_t kConfigRecordSize = 1794;

// Offsets of the fields. Every text is a length byte and 255 characters.
namespace config_offset {
inline constexpr size_t kSysopName = 0;
inline constexpr size_t kBbsName = 256;
inline constexpr size_t kBbsAddress = 512;
inline constexpr size_t kMailerLogPath = 768;
inline constexpr size_t kMailerName = 1024;
inline constexpr size_t kProgramLogPath = 1280;
inline constexpr size_t kUpdateFilesBbs = 1536;
inline constexpr size_t kSendReport = 1537;
inline constexpr size_t kAreaSpec = 1538;
}  // namespace config_offset

// The names of the fields in the text form (config_text.h) and in the
// lines that tell of a field, in the record's order: the six texts, the
// two flags, the area.
inline constexpr std::array<std::string_view, 9> kConfigKeys = {
    "sysop",       "bbs",       "address", "mailer-log", "mailer",
    "program-log", "update-files-bbs", "send-report", "area"};

struct ConfigRecord {
  std::string SysopName;
  std::string BbsName;
  std::string BbsAddress;
  std::string MailerLogPath;
  std::string MailerName;      // "FRONTDOOR" or "INTERMAIL", compared exactly
  std::string ProgramLogPath;  // stored and edited, never used by the run
  uint8_t UpdateFilesBbs = 0;  // 1 = YES
  uint8_t SendReport = 0;      // 1 = YES
  std::string AreaSpec;        // format letter, then the area's location

  // The record's bytes as decoded. Encode writes the fields over them, so
  // the bytes behind each text's length stay what they were.
  std::array<uint8_t, kConfigRecordSize> image{};
};

using ConfigBytes = std::array<uint8_t, kConfigRecordSize>;

ConfigRecord DecodeConfig(const ConfigBytes& bytes);
// Texts longer than 255 characters are cut to 255.
ConfigBytes EncodeConfig(const ConfigRecord& record);

// What makes the named file no configuration: a size other than one
// record ("QUORVANE.CFG is 1793 bytes; a configuration has 1794"), or bytes
// no record holds (a flag other than 0 or 1, a control character in a
// text); empty for a whole record, and for a file that is not there or
// cannot be read (LoadConfig says why).
std::string ConfigFileProblem(platform::Env& env, const std::string& fileName);

// Loads the record of the named file; nothing when the file is not
// present. A file that cannot be opened or read whole (shorter than the
// record): the run-time error rule. Only the first record is read; the
// programs ask ConfigFileProblem first.
std::optional<ConfigRecord> LoadConfig(platform::Env& env,
                                       const std::string& fileName);

}  // namespace qv::config
