// libFuzzer target fuzz_jam: reading and maintaining a damaged JAM base.
//
// The first input byte chooses the base:
//   even: built from the input: bytes 1-4 are the base number, bytes 5-6
//         and 7-8 (little-endian) say how many of the following bytes are
//         message headers (put after a base header) and index records; the
//         rest is the text file. With bit 1 of the first byte set, the
//         index is made instead from every "JAM\0" found in the headers, so
//         that the headers are reached without guessing their offsets;
//   odd:  a sound base of five messages (control lines of every kind, a
//         text longer than one read block, a deleted message; made at start
//         by the module itself), changed by the rest of the input read as
//         patches of three bytes: a 16-bit offset (its top two bits pick
//         .JHR, .JDX, .JDT or .JLR, the rest is taken modulo the file's
//         size) and the byte to put there.
// The base is opened and walked (headers, the text by characters and by
// lines, the user search, seeking back, text positions, last-read values);
// then a message is written, a header rewritten and a message deleted, and
// the base walked again. Besides the sanitizers, it must hold that a write
// that fails leaves .JHR and .JDX as they were, and that a message written
// is the current one and reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "msgbase/jam/jam_area.h"
#include "platform/env.h"
#include "tests/support/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using qv::msgbase::JamArea;
using qv::test::ReadFile;
using qv::test::Require;
using qv::test::WriteFile;

const char* const kExtensions[] = {".jhr", ".jdx", ".jdt", ".jlr"};
const char kText[] = "a fuzzed base took this";

std::string& Dir() {
  static std::string dir;
  return dir;
}

std::string BasePath() { return Dir() + "/base"; }

std::string (&Sound())[4] {
  static std::string files[4];
  return files;
}

uint32_t Le(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

uint16_t Compose(JamArea& area, const std::string& to, const std::string& text) {
  area.StartNewMessage();
  area.SetFromName("Fuzz");
  area.SetToName(to);
  area.SetSubject("fuzz");
  area.SetDestAddress({2, 250, 1, 0});
  area.SetOrigAddress({2, 250, 7, 3});
  area.SetDate("12-22-26");
  area.SetTime("10:11:12");
  area.AddText(text);
  return area.WriteMessage();
}

void MakeSoundBase() {
  for (const char* extension : kExtensions) fs::remove(BasePath() + extension);
  JamArea area(qv::platform::DefaultEnv());
  area.SetAreaPath(BasePath());
  Require(area.CreateArea(0, 0) == 0 && area.OpenArea() == 0);
  area.StartNewMessage();
  area.SetToName("Sysop");
  for (const char* line : {"\x01MSGID: 2:250/7 5a5b5c5d", "\x01REPLY: 2:250/1 01020304",
                           "\x01PID: Fuzz 1", "\x01PATH: 250/7 1", "\x01TZUTC: 0100"}) {
    area.AddKludge(line);
  }
  area.AddText("Hello,\rsecond line\r");
  Require(area.WriteMessage() == 0);
  std::string longText;
  for (int i = 0; i < 120; ++i) longText += "a line of a text longer than one block\r";
  Require(Compose(area, "All", longText) == 0);
  Require(Compose(area, "Sysop", "deleted\r") == 0);
  area.DeleteMessage();
  Require(Compose(area, "", "no recipient") == 0);
  Require(Compose(area, "sysop", std::string(300, 'w') + " words" + std::string(5, ' ')) == 0);
  area.SetLastRead(1, 3);
  area.SetLastRead(7, 5);
  Require(area.CloseArea() == 0);
  for (int i = 0; i < 4; ++i) Sound()[i] = ReadFile(BasePath() + kExtensions[i]);
}

void BuildFromInput(const uint8_t* data, size_t size) {
  const size_t kHead = 9;
  std::string files[4];
  files[0] = Sound()[0].substr(0, qv::msgbase::kJamBaseHeaderSize);
  if (size >= kHead) {
    PutLe32(files[0], 20, Le(data + 1, 4));
    size_t headers = std::min<size_t>(Le(data + 5, 2), size - kHead);
    size_t index = std::min<size_t>(Le(data + 7, 2), size - kHead - headers);
    const char* rest = reinterpret_cast<const char*>(data + kHead);
    files[0].append(rest, headers);
    files[1].assign(rest + headers, index);
    files[2].assign(rest + headers + index, size - kHead - headers - index);
    if (data[0] & 2) {
      files[1].clear();
      for (size_t at = files[0].find(std::string("JAM\0", 4), 1024); at != std::string::npos;
           at = files[0].find(std::string("JAM\0", 4), at + 1)) {
        std::string record(8, '\0');
        PutLe32(record, 0, qv::msgbase::JamNameCrc("Sysop"));
        PutLe32(record, 4, uint32_t(at));
        files[1] += record;
      }
    }
  }
  for (int i = 0; i < 4; ++i) WriteFile(BasePath() + kExtensions[i], files[i]);
}

void PatchSoundBase(const uint8_t* data, size_t size) {
  std::string files[4];
  for (int i = 0; i < 4; ++i) files[i] = Sound()[i];
  for (size_t at = 1; at + 3 <= size; at += 3) {
    uint16_t offset = uint16_t(Le(data + at, 2));
    std::string& file = files[offset >> 14];
    if (!file.empty()) file[(offset & 0x3FFF) % file.size()] = char(data[at + 2]);
  }
  for (int i = 0; i < 4; ++i) WriteFile(BasePath() + kExtensions[i], files[i]);
}

void Walk(JamArea& area) {
  int steps = 0;
  for (area.SeekFirst(0); area.SeekFound() && steps < 2000; area.SeekNext(), ++steps) {
    area.ReadHeader();
    (void)area.GetFromName();
    (void)area.GetDate();
    (void)area.GetOrigAddress();
    int lines = 0;
    while (!area.EndOfText()) {
      area.GetLine(uint16_t(20 + steps % 60));
      Require(++lines < 200000);
    }
    area.RewindText();
    int32_t middle = area.GetTextPosition();
    for (int i = 0; i < 50 && !area.EndOfText(); ++i) {
      area.GetChar();
      if (i == 10) middle = area.GetTextPosition();
    }
    area.SetTextPosition(middle);
    area.GetLine(79);
  }
  steps = 0;
  for (area.FindFirstForUser("Sysop", "All"); area.FoundForUser() && steps < 2000;
       area.FindNextForUser(), ++steps) {
    long chars = 0;
    while (!area.EndOfText()) {
      area.GetChar();
      Require(++chars < 10000000);
    }
  }
  steps = 0;
  for (area.SeekFirst(area.GetHighestNumber()); area.SeekFound() && steps < 2000;
       area.SeekPrior(), ++steps) {
  }
  area.SetTextPosition(-7);
  area.GetChar();
  (void)area.GetLastRead(1);
  (void)area.GetLastRead(7);
}

void Maintain(JamArea& area) {
  std::string jhr = ReadFile(BasePath() + ".jhr");
  std::string jdx = ReadFile(BasePath() + ".jdx");
  if (Compose(area, "Sysop", std::string(kText) + "\r") != 0) {
    Require(ReadFile(BasePath() + ".jhr") == jhr && ReadFile(BasePath() + ".jdx") == jdx);
  } else {
    area.ReadHeader();
    Require(area.GetToName() == "Sysop");
    Require(area.GetLine(79) == kText);
    area.SetReceived(true);
    area.RewriteHeader();
    Require(area.LastError() == 0);
  }
  area.SeekFirst(0);
  area.ReadHeader();
  area.DeleteMessage();
  area.SeekNext();
  area.DeleteMessage();  // without ReadHeader: from the header on disk
  area.SetLastRead(9, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Dir().empty()) {
    std::string pattern = (fs::temp_directory_path() / "qvfuzz-jam-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr);
    Dir() = pattern;
    MakeSoundBase();
  }
  if (size > 0 && (data[0] & 1)) {
    PatchSoundBase(data, size);
  } else {
    BuildFromInput(data, size);
  }
  JamArea area(qv::platform::DefaultEnv());
  area.SetAreaPath(BasePath());
  if (area.OpenArea() == 0) {
    Walk(area);
    Maintain(area);
    Walk(area);
  }
  area.CloseArea();
  qv::test::CheckThenRepair<JamArea>(
      BasePath(), {BasePath() + ".jhr", BasePath() + ".jdt", BasePath() + ".jdx"});
  return 0;
}
