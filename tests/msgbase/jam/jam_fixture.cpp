/*
 * Builds, reads and damages JAM bases on disk for the tests. JamBase keeps only a temporary
 * directory and a base path, so its readers go back to the files on every call and see what was
 * last written. Bytes and Put carry whole files, and the record readers parse those bytes at
 * literal offsets. Post makes a base through the real area code, while Change32 and CutBy rewrite
 * one file behind its back.
 */
#include "tests/msgbase/jam/jam_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qv::test::jam {

namespace fs = std::filesystem;

std::string DataFile(const std::string& name) {
  return ReadHostFile(fs::path(QV_JAM_DATA_DIR) / name);
}

JamBase::JamBase(const std::string& fixture) {
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    dir_.Write(fixture + extension, DataFile(fixture + extension));
  }
  path_ = (dir_.path() / fixture).string();
}

std::string JamBase::Bytes(const std::string& extension) const {
  std::string host;
  // A fixture's files have lower-case names while callers ask for .JHR, so the name is resolved
  // first. A missing file and an empty one both read as "".
  if (platform::DefaultEnv().HostPath(path_ + extension, &host) != 0) return {};
  return ReadHostFile(host);
}

void JamBase::Put(const std::string& extension, const std::string& bytes) const {
  std::string host;
  platform::DefaultEnv().HostPath(path_ + extension, &host);
  WriteHostFile(host, bytes);
}

std::vector<RawIndex> JamBase::Index() const {
  std::string bytes = Bytes(".JDX");
  std::vector<RawIndex> records;
  // Only whole 8-byte records count: 37 bytes give four, and the last 5 are ignored.
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    records.push_back({Le32(bytes, at), int32_t(Le32(bytes, at + 4))});
  }
  return records;
}

RawHeader JamBase::HeaderAt(uint32_t offset) const { return HeaderIn(Bytes(".JHR"), offset); }

RawHeader HeaderIn(const std::string& b, uint32_t offset) {
  RawHeader h;
  h.signature = b.substr(offset, 4);
  h.revision = Le16(b, offset + 4);
  h.subfieldLength = Le32(b, offset + 8);
  h.msgIdCrc = Le32(b, offset + 16);
  h.replyIdCrc = Le32(b, offset + 20);
  h.replyTo = Le32(b, offset + 24);
  h.writtenTime = Le32(b, offset + 36);
  h.processedTime = Le32(b, offset + 44);
  h.messageNumber = Le32(b, offset + 48);
  h.attributes = Le32(b, offset + 52);
  h.textOffset = Le32(b, offset + 60);
  h.textLength = Le32(b, offset + 64);
  h.passwordCrc = Le32(b, offset + 68);
  h.cost = Le32(b, offset + 72);
  size_t at = offset + 76;
  size_t end = at + h.subfieldLength;
  // Each step is the 8-byte head plus the data, with no padding, so a 5-byte name moves on by 13.
  // The end comes from the header's own length field.
  while (at + 8 <= end) {
    uint32_t length = Le32(b, at + 4);
    h.subfields.emplace_back(Le16(b, at), b.substr(at + 8, length));
    at += 8 + length;
  }
  return h;
}

RawHeader JamBase::HeaderOf(uint32_t number) const {
  uint32_t baseNumber = Le32(Bytes(".JHR"), 20);
  // With base number 100, message 102 is record 2. A number below the base wraps to a huge index
  // and at() throws.
  return HeaderAt(uint32_t(Index().at(number - baseNumber).headerOffset));
}

std::string JamBase::TextOf(const RawHeader& header) const {
  return Bytes(".JDT").substr(header.textOffset, header.textLength);
}

std::vector<std::string> JamBase::FileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TestMessage FileRequests() {
  TestMessage m;
  m.from = "Quorvane";
  m.subject = "File requests";
  return m;
}

TestMessage Numbered(int n) {
  TestMessage m = FileRequests();
  m.subject = "Message " + std::to_string(n);
  m.lines = {"message " + std::to_string(n), "second line of " + std::to_string(n)};
  return m;
}

// Must match the lines of Numbered, each ended by a carriage return.
std::string StoredText(int n) {
  return "message " + std::to_string(n) + "\rsecond line of " + std::to_string(n) + "\r";
}

void Post(const JamBase& base, int n) {
  msgbase::JamArea area(platform::DefaultEnv());
  area.SetAreaPath(base.Path());
  // A failed ASSERT leaves only this function, so the calling test goes on.
  ASSERT_EQ(area.CreateArea(0, 0), 0);
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kJam, base.Path(), Numbered(i)), 0);
  }
}

std::string Lines(const std::vector<msgbase::AreaProblem>& problems) {
  std::string text;
  for (const msgbase::AreaProblem& p : problems) {
    text += p.file + ": message " + std::to_string(p.number) + ": " + p.text + "\n";
  }
  return text;
}

void Change32(const JamBase& base, const char* extension, size_t at, uint32_t value) {
  std::string bytes = base.Bytes(extension);
  PutLe32(bytes, at, value);
  base.Put(extension, bytes);
}

void CutBy(const JamBase& base, const char* extension, size_t bytes) {
  const std::string whole = base.Bytes(extension);
  // The cut must not exceed the file's size: five index records cut by 3 leave 37 of 40 bytes.
  base.Put(extension, whole.substr(0, whole.size() - bytes));
}

}  // namespace qv::test::jam
