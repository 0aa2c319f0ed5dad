// libFuzzer target fuzz_squish: reading and maintaining a damaged Squish
// base.
//
// The first input byte chooses the base:
//   even: the input itself: bytes 1-2 (little-endian) say how many of the
//         following bytes are ".SQD"; the rest is ".SQI";
//   odd:  a sound base of six messages and two free frames (made at start
//         by the module itself), changed by the rest of the input read as
//         patches of three bytes: a 16-bit offset (its top bit picks
//         ".SQI" instead of ".SQD", the rest is taken modulo the file's
//         size) and the byte to put there.
// The base is opened and walked (headers, the text by characters and by
// lines, the user search, last-read values); then a message is written, a
// header rewritten, a message deleted and the excess purged, and the base
// walked again. Besides the sanitizers, it must hold that a write or
// delete that fails leaves the files as they were, and that a message
// written is the current one and reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "msgbase/squish/squish_area.h"
#include "platform/env.h"
#include "tests/support/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using qv::msgbase::SquishArea;
using qv::test::ReadFile;
using qv::test::Require;
using qv::test::WriteFile;

const char kText[] = "a fuzzed base took this";

std::string& Dir() {
  static std::string dir;
  return dir;
}

std::string BasePath() { return Dir() + "/area"; }

std::string& SoundSqd() {
  static std::string bytes;
  return bytes;
}

std::string& SoundSqi() {
  static std::string bytes;
  return bytes;
}

uint16_t Compose(SquishArea& area, const std::string& to, const std::string& text) {
  area.StartNewMessage();
  area.SetFromName("Fuzz");
  area.SetToName(to);
  area.SetSubject("fuzz");
  area.SetDate("12-22-26");
  area.SetTime("10:11:12");
  area.AddLine(text);
  return area.WriteMessage();
}

void MakeSoundBase() {
  SquishArea area(qv::platform::DefaultEnv());
  area.SetAreaPath(BasePath());
  Require(area.CreateArea(0, 0) == 0);
  Require(area.OpenArea() == 0);
  for (int i = 0; i < 6; ++i) {
    std::string text = "message " + std::to_string(i) + std::string(size_t(10 * i), '.');
    Require(Compose(area, i % 2 ? "Sysop" : "John Doe", text) == 0);
  }
  Require(area.DeleteByUid(2) == 0);
  Require(area.DeleteByUid(5) == 0);
  area.CloseArea();
  SoundSqd() = ReadFile(BasePath() + ".sqd");
  SoundSqi() = ReadFile(BasePath() + ".sqi");
}

void Walk(SquishArea& area) {
  for (area.SeekFirst(0); area.SeekFound(); area.SeekNext()) {
    area.ReadHeader();
    area.GetFromName();
    area.GetToName();
    area.GetSubject();
    area.GetDate();
    area.GetTime();
    area.GetOrigAddress();
    area.IsReceived();
    for (int i = 0; i < 40000 && !area.EndOfText(); ++i) {
      area.GetLine(static_cast<uint16_t>(1 + i % 90));
    }
    area.RewindText();
    for (int i = 0; i < 40000 && area.GetChar() != 0; ++i) {
    }
    area.SetTextPosition(area.GetTextPosition() - 3);
    area.GetChar();
  }
  area.SeekPrior();
  area.SeekPrior();
  area.FindFirstForUser("John Doe", "sysop");
  for (int i = 0; i < 6000 && area.FoundForUser(); ++i) area.FindNextForUser();
}

bool PrefixUnchanged(const std::string& before, const std::string& path) {
  std::string now = ReadFile(path);
  return now.size() >= before.size() && now.compare(0, before.size(), before) == 0;
}

// A change that fails leaves both files as they were (a frame appended
// past the end may have grown ".SQD").
template <typename Change>
uint16_t ChangeOrNothing(Change change) {
  const std::string sqd = ReadFile(BasePath() + ".sqd");
  const std::string sqi = ReadFile(BasePath() + ".sqi");
  const uint16_t code = change();
  if (code != 0) {
    Require(PrefixUnchanged(sqd, BasePath() + ".sqd"));
    Require(ReadFile(BasePath() + ".sqi") == sqi);
  }
  return code;
}

void Exercise() {
  SquishArea area(qv::platform::DefaultEnv());
  area.SetAreaPath(BasePath());
  area.OpenArea();
  Walk(area);
  area.GetLastRead(1);
  area.SetLastRead(2, 7);

  const uint16_t written = ChangeOrNothing([&] { return Compose(area, "Sysop", kText); });
  if (written == 0) {
    const int32_t uid = area.GetMsgNumber();
    Require(uid > 0);
    area.ReadHeader();
    Require(area.GetToName() == "Sysop");
    Require(area.GetLine(79) == kText);
  }
  area.SeekFirst(2);
  area.ReadHeader();
  area.SetReceived(true);
  area.RewriteHeader();
  ChangeOrNothing([&] { return area.DeleteByUid(3); });
  ChangeOrNothing([&] { return area.PurgeExcess(); });
  Walk(area);
  area.CloseArea();
}

std::pair<std::string, std::string> BaseOf(const uint8_t* data, size_t size) {
  if (data[0] % 2 == 0) {
    if (size < 3) return {};
    const size_t n = std::min<size_t>(size - 3, data[1] | data[2] << 8);
    const char* bytes = reinterpret_cast<const char*>(data + 3);
    return {std::string(bytes, n), std::string(bytes + n, size - 3 - n)};
  }
  std::string sqd = SoundSqd(), sqi = SoundSqi();
  for (size_t at = 1; at + 3 <= size; at += 3) {
    const unsigned offset = data[at] | (data[at + 1] & 0x7F) << 8;
    std::string& file = data[at + 1] & 0x80 ? sqi : sqd;
    if (!file.empty()) file[offset % file.size()] = static_cast<char>(data[at + 2]);
  }
  return {sqd, sqi};
}

void RemoveDir() {
  std::error_code ec;
  fs::remove_all(Dir(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "qvfuzz-squish-XXXXXX").string();
  Require(mkdtemp(pattern.data()) != nullptr);
  Dir() = pattern;
  std::atexit(RemoveDir);
  MakeSoundBase();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto [sqd, sqi] = BaseOf(data, size);
  WriteFile(BasePath() + ".sqd", sqd);
  WriteFile(BasePath() + ".sqi", sqi);
  WriteFile(BasePath() + ".sql", std::string("\x02\0\0\0\x05\0\0\0", 8));
  qv::test::CheckThenRepair<SquishArea>(BasePath(), {BasePath() + ".sqd", BasePath() + ".sqi"});
  Exercise();
  return 0;
}
