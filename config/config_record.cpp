/*
 * Translates between the fixed-size configuration image and a ConfigRecord, and reads that image
 * from disk. A text field is a length byte followed by room for 255 characters; a flag is a single
 * byte. Decoding keeps the whole image in the record and encoding starts from it, so bytes outside
 * the known fields survive a round trip. LoadConfig hands failures to CheckIo, whereas
 * ConfigFileProblem describes what is wrong with the contents as text.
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

// Longer text is cut to 255, since a length of 256 would wrap to 0 in its byte. Bytes behind a
// shorter text are left alone: "AB" over "HELLO" leaves a length of 2, then "ABLLO".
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
  // Flags are taken over unchecked, so a 2 gets into the record; WrongBytes is where it is
  // reported.
  record.UpdateFilesBbs = bytes[at::kUpdateFilesBbs];
  record.SendReport = bytes[at::kSendReport];
  record.AreaSpec = DecodeText(bytes, at::kAreaSpec);
  record.image = bytes;
  return record;
}

ConfigBytes EncodeConfig(const ConfigRecord& record) {
  namespace at = config_offset;
  // Starting from an empty image instead would lose the bytes that belong to no field.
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

namespace {

// The place of each field in the record, by the order of kConfigKeys.
constexpr size_t kOffsets[] = {
    config_offset::kSysopName,      config_offset::kBbsName,        config_offset::kBbsAddress,
    config_offset::kMailerLogPath,  config_offset::kMailerName,     config_offset::kProgramLogPath,
    config_offset::kUpdateFilesBbs, config_offset::kSendReport,     config_offset::kAreaSpec};

// What of the record's bytes no record holds; empty when nothing.
std::string WrongBytes(const ConfigBytes& bytes) {
  // The index pairs kConfigKeys with kOffsets, so both need the same order and length; a key added
  // without its offset would read past the array. The first problem found ends the search.
  for (size_t i = 0; i < kConfigKeys.size(); ++i) {
    const std::string key(kConfigKeys[i]);
    const size_t offset = kOffsets[i];
    if (offset == config_offset::kUpdateFilesBbs || offset == config_offset::kSendReport) {
      if (bytes[offset] > 1) {
        return key + " is " + std::to_string(bytes[offset]) + " (a flag is 0 or 1)";
      }
      continue;
    }
    const std::string text = DecodeText(bytes, offset);
    // Without the cast, characters from 0x80 up would be negative where char is signed and would
    // count as control characters.
    const auto control =
        std::find_if(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20; });
    if (control != text.end()) {
      return key + " holds the control character " +
             std::to_string(uint8_t(*control));
    }
  }
  return {};
}

}  // namespace

// An empty result means no problem with the contents was found, which includes a file that could
// not be opened or read.
std::string ConfigFileProblem(platform::Env& env, const std::string& fileName) {
  platform::Handle handle = platform::kNoHandle;
  if (env.Open(fileName, platform::kOpenRead, &handle) != platform::kOk) return {};
  uint32_t size = 0;
  ConfigBytes bytes{};
  uint32_t got = 0;
  const bool read = env.FileSize(handle, &size) == platform::kOk &&
                    env.Read(handle, bytes.data(), kConfigRecordSize, &got) == platform::kOk;
  env.Close(handle);
  if (!read) return {};
  // The size is judged before the bytes, because a short file leaves the rest of the buffer at
  // zero. A longer file is reported here, while LoadConfig reads the first kConfigRecordSize bytes
  // and goes on.
  if (size != kConfigRecordSize) {
    return fileName + " is " + std::to_string(size) + " bytes; a configuration has " +
           std::to_string(kConfigRecordSize);
  }
  const std::string wrong = WrongBytes(bytes);
  return wrong.empty() ? wrong : fileName + " holds bytes no configuration holds: " + wrong;
}

std::optional<ConfigRecord> LoadConfig(platform::Env& env,
                                       const std::string& fileName) {
  using platform::CheckIo;
  // A missing file is an ordinary result for the caller to handle; failures after this point go
  // through CheckIo.
  if (!util::FileExists(env, fileName)) return std::nullopt;
  // Read-only: the run never writes its configuration.
  platform::Handle handle = platform::kNoHandle;
  CheckIo(env.Open(fileName, platform::kOpenRead, &handle), fileName);
  ConfigBytes bytes{};
  uint32_t got = 0;
  const platform::DosError readError =
      env.Read(handle, bytes.data(), kConfigRecordSize, &got);
  // A short file can read without an error code, so kReadPastEnd is put in its place to give
  // CheckIo something to report. The handle is closed first because CheckIo is relied on not to
  // return here; if it did, the handle would be closed twice.
  if (readError != platform::kOk || got < kConfigRecordSize) {
    env.Close(handle);
    CheckIo(readError != platform::kOk ? readError : platform::kReadPastEnd, fileName);
  }
  CheckIo(env.Close(handle), fileName);
  return DecodeConfig(bytes);
}

}  // namespace qv::config
