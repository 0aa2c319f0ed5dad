/*
 * Converts between the fixed-size configuration image and a record with named fields, and loads
 * that image from disk. LoadConfig reads one whole image and passes it to DecodeConfig, which
 * copies the fields out and keeps the raw bytes beside them. EncodeConfig starts from those kept
 * bytes, so whatever the fields do not overwrite goes back unchanged. Only an absent file is
 * reported through the return value; I/O errors go to CheckIo.
 */
#include "config/config_record.h"

#include <algorithm>

#include "platform/run_end.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::config {

namespace {

std::string DecodeText(const ConfigBytes& bytes, size_t offset) {
  return util::GetText(&bytes[offset], 255);
}

// Writes the length byte and that many characters, with no padding: "AB" over "XYZ" stores 2, A, B
// and leaves the Z behind them. The cut at 255 keeps the length within its byte and the text
// within its field.
void EncodeText(ConfigBytes& bytes, size_t offset, const std::string& text) {
  const size_t length = std::min<size_t>(text.size(), 255);
  bytes[offset] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, bytes.begin() + offset + 1);
}

}  // namespace

ConfigRecord DecodeConfig(const ConfigBytes& bytes) {
  namespace at = config_offset;
  ConfigRecord record;
  record.SysopName = DecodeText(bytes, at::kSysopName);
  record.BbsName = DecodeText(bytes, at::kBbsName);
  record.BbsAddress = DecodeText(bytes, at::kBbsAddress);
  record.MailerLogPath = DecodeText(bytes, at::kMailerLogPath);
  record.MailerName = DecodeText(bytes, at::kMailerName);
  record.ProgramLogPath = DecodeText(bytes, at::kProgramLogPath);
  record.UpdateFilesBbs = bytes[at::kUpdateFilesBbs];
  record.SendReport = bytes[at::kSendReport];
  record.AreaSpec = DecodeText(bytes, at::kAreaSpec);
  record.image = bytes;
  return record;
}

ConfigBytes EncodeConfig(const ConfigRecord& record) {
  namespace at = config_offset;
  ConfigBytes bytes = record.image;
  EncodeText(bytes, at::kSysopName, record.SysopName);
  EncodeText(bytes, at::kBbsName, record.BbsName);
  EncodeText(bytes, at::kBbsAddress, record.BbsAddress);
  EncodeText(bytes, at::kMailerLogPath, record.MailerLogPath);
  EncodeText(bytes, at::kMailerName, record.MailerName);
  EncodeText(bytes, at::kProgramLogPath, record.ProgramLogPath);
  bytes[at::kUpdateFilesBbs] = record.UpdateFilesBbs;
  bytes[at::kSendReport] = record.SendReport;
  EncodeText(bytes, at::kAreaSpec, record.AreaSpec);
  return bytes;
}

std::optional<ConfigRecord> LoadConfig(platform::Env& env,
                                       const std::string& fileName) {
  using platform::CheckIo;
  if (!util::FileExists(env, fileName)) return std::nullopt;
  // Read-only: the run never writes its configuration.
  platform::Handle handle = platform::kNoHandle;
  CheckIo(env.Open(fileName, platform::kOpenRead, &handle), fileName);
  ConfigBytes bytes{};
  uint32_t got = 0;
  const platform::DosError readError =
      env.Read(handle, bytes.data(), kConfigRecordSize, &got);
  // A short file can read without an error, so the count is checked as well. The handle is closed
  // before CheckIo raises the failure, and a real read error takes precedence over kReadPastEnd.
  if (readError != platform::kOk || got < kConfigRecordSize) {
    env.Close(handle);
    CheckIo(readError != platform::kOk ? readError : platform::kReadPastEnd, fileName);
  }
  CheckIo(env.Close(handle), fileName);
  return DecodeConfig(bytes);
}

}  // namespace qv::config
