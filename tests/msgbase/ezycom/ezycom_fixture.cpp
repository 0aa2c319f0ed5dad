/*
 * Builds and takes apart the binary files of a test message base, so tests can compare what the
 * module stored with bytes decoded here. ParseHeader and HeaderBytes are inverses over one
 * 186-byte record and must keep the same offsets. EzycomBase turns an area number into a name
 * through AreaName, resolves it to a host path and hands out raw bytes, from which Headers cuts
 * its records. A change of layout has to be made in both directions, or bases built by hand stop
 * matching those read back.
 */
#include "tests/msgbase/ezycom/ezycom_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv::test::ezycom {

namespace fs = std::filesystem;

namespace {

// The text replaces as many bytes as it has, so the record keeps its size. The caller must keep it
// within the field: a longer one would run into the next field.
void PutPascal(std::string& bytes, size_t at, const std::string& text) {
  bytes[at] = char(text.size());
  bytes.replace(at + 1, text.size(), text);
}

}  // namespace

// Expects a whole record. The string fields start at 41, 77 and 113, which leaves room for 35, 35
// and 72 characters behind their length bytes.
RawHeader ParseHeader(const std::string& r) {
  RawHeader h;
  h.replyTo = Le16(r, 0);
  h.firstReply = Le16(r, 2);
  h.textStart = Le32(r, 4);
  h.textLength = Le32(r, 8);
  for (int i = 0; i < 4; ++i) {
    h.dest[i] = Le16(r, 12 + 2 * i);
    h.orig[i] = Le16(r, 20 + 2 * i);
  }
  h.cost = Le16(r, 28);
  h.attributes = uint8_t(r.at(30));
  h.netAttributes = uint8_t(r.at(31));
  h.extraAttributes = uint8_t(r.at(32));
  h.postStamp = Le32(r, 33);
  h.receivedStamp = Le32(r, 37);
  h.toName = Pascal(r, 41);
  h.fromName = Pascal(r, 77);
  h.subject = Pascal(r, 113);
  return h;
}

std::string HeaderBytes(const RawHeader& h) {
  std::string r(186, '\0');
  PutLe16(r, 0, h.replyTo);
  PutLe16(r, 2, h.firstReply);
  PutLe32(r, 4, h.textStart);
  PutLe32(r, 8, h.textLength);
  for (int i = 0; i < 4; ++i) {
    PutLe16(r, 12 + 2 * i, h.dest[i]);
    PutLe16(r, 20 + 2 * i, h.orig[i]);
  }
  PutLe16(r, 28, h.cost);
  r[30] = char(h.attributes);
  r[31] = char(h.netAttributes);
  r[32] = char(h.extraAttributes);
  PutLe32(r, 33, h.postStamp);
  PutLe32(r, 37, h.receivedStamp);
  PutPascal(r, 41, h.toName);
  PutPascal(r, 77, h.fromName);
  PutPascal(r, 113, h.subject);
  return r;
}

EzycomBase::EzycomBase() { fs::create_directories(dir_.path() / "base" / "AREA1"); }

std::string EzycomBase::Spec(int area) const {
  std::string number = std::to_string(area);
  // The min keeps the unsigned subtraction from wrapping when the number has more than four
  // digits.
  return std::string(4 - std::min<size_t>(4, number.size()), '0') + number +
         BaseDir();
}

std::string EzycomBase::HostFile(const std::string& name) const {
  std::string host;
  std::string path = BaseDir() + "\\" + name;
  if (platform::DefaultEnv().HostPath(path, &host) != 0) return {};
  return fs::exists(host) ? host : std::string();
}

std::string EzycomBase::Bytes(const std::string& name) const {
  std::string host = HostFile(name);
  return host.empty() ? std::string() : ReadHostFile(host);
}

void EzycomBase::Put(const std::string& name, const std::string& bytes) const {
  std::string host;
  platform::DefaultEnv().HostPath(BaseDir() + "\\" + name, &host);
  WriteHostFile(host, bytes);
}

std::vector<RawHeader> EzycomBase::Headers(int area) const {
  std::string bytes = Bytes(AreaName(area, 'H'));
  std::vector<RawHeader> headers;
  // A partial record at the end is left out: 286 bytes give one header.
  for (size_t at = 0; at + 186 <= bytes.size(); at += 186) {
    headers.push_back(ParseHeader(bytes.substr(at, 186)));
  }
  return headers;
}

std::string EzycomBase::Text(int area) const { return Bytes(AreaName(area, 'T')); }

std::string AreaName(int area, char kind) {
  std::string digits = std::to_string(area);
  digits.insert(0, 3 - std::min<size_t>(3, digits.size()), '0');
  // A hundred areas share a group: 100 gives AREA1, 101 gives AREA2 and 999 gives AREA10.
  return "AREA" + std::to_string((area - 1) / 100 + 1) + "\\Msg" + kind +
         digits + ".BBS";
}

TestMessage MessageTo(int n, const std::string& to) {
  TestMessage m;
  m.to = to;
  m.lines = {"message " + std::to_string(n)};
  return m;
}

void PostThree(const EzycomBase& base) {
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(PostOnce(platform::DefaultEnv(), AreaFormat::kEzycom, base.Spec(7),
                       MessageTo(n, n == 2 ? "Joe" : "Sysop")),
              0);
  }
}

std::string FastEntry(const std::string& to, uint16_t area, uint16_t number) {
  std::string entry(8, '\0');
  PutLe32(entry, 0, msgbase::EzycomNameCrc(to));
  PutLe16(entry, 4, area);
  PutLe16(entry, 6, number);
  return entry;
}

std::string Listed(const std::vector<msgbase::AreaProblem>& problems) {
  std::string text;
  for (const msgbase::AreaProblem& p : problems) {
    text += p.file + ": " + std::to_string(p.number) + ": " + p.text + "\n";
  }
  return text;
}

}  // namespace qv::test::ezycom
