// The consistency walk of a Fido message directory: the names a reader
// counts against the one it opens for each number, every message file read
// through a handle of its own, the work files and the LastRead file.
#include "msgbase/fido/fido_area.h"

#include <algorithm>
#include <string>

#include "msgbase/fido/fido_records.h"
#include "platform/dos_path.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using namespace fido;

namespace {

constexpr char kMessagePattern[] = "*.MSG";  // the names a reader lists
constexpr uint32_t kChunkSize = 4096;

// The number a reader takes from a listed name; -1 for a name it passes
// over.
int32_t ListedNumber(const std::string& name) {
  return platform::MatchesDosPattern(name, kMessagePattern) ? MessageNumberOfName(name) : -1;
}

// A message name of digits that hold no number up to 65535.
bool HasNumberTooHigh(const std::string& name) {
  const std::string digits = name.substr(0, name.find('.'));
  return platform::MatchesDosPattern(name, kMessagePattern) && MessageNumberOfName(name) < 0 &&
         !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

// A name a reader counts under the number but does not open.
std::string UnreadNameText(int32_t number, const std::string& read, const std::string& name) {
  const std::string asked = util::IntToText(number) + ".MSG";
  if (read.empty()) {
    return "a reader counts it as message " + util::IntToText(number) + " but opens " + asked +
           ", which is not there: the message is never read";
  }
  if (util::UpperCase(name) == asked) {
    return "a second file of message " + util::IntToText(number) +
           ", its name in another case: a reader reads " + read + " only";
  }
  return "its name holds number " + util::IntToText(number) + " as well: a reader reads " + read +
         " as that message and never this file";
}

// A name or subject without its NUL loses its last character to a reader,
// which takes one character less than the field holds.
struct TextField {
  int32_t at;
  int32_t length;
  const char* what;
};
constexpr TextField kTextFields[] = {
    {kFromAt, kToAt - kFromAt, "sender name"},
    {kToAt, kSubjectAt - kToAt, "recipient name"},
    {kSubjectAt, kDateTextAt - kSubjectAt, "subject"},
};

// What the walk reads of a message file, in one pass of chunks (a
// message of a few kilobytes costs one read): the header, and the first
// NUL of the text when bytes other than NUL follow it (a reader ends the
// text there and never shows them).
struct MessageScan {
  uint8_t header[kHeaderSize] = {};
  uint32_t headerBytes = 0;
  int64_t hiddenTextAt = -1;
};

uint16_t ScanMessageFile(FileAccess& files, SharedFile& file, MessageScan* scan) {
  int64_t firstNul = -1;
  char chunk[kChunkSize];
  for (int64_t at = 0;; at += kChunkSize) {
    uint32_t got = 0;
    if (const uint16_t code = files.Read(file, chunk, kChunkSize, &got); code != kOk) return code;
    const char* begin = chunk;
    const char* end = begin + got;
    const char* from = at == 0 ? begin + std::min<uint32_t>(got, kHeaderSize) : begin;
    if (at == 0) {
      scan->headerBytes = static_cast<uint32_t>(from - begin);
      std::copy(begin, from, scan->header);
    }
    if (firstNul < 0) {
      from = std::find(from, end, '\0');
      if (from != end) firstNul = at + (from - begin);
    }
    if (std::find_if(from, end, [](char c) { return c != '\0'; }) != end) {
      scan->hiddenTextAt = firstNul;
      return kOk;
    }
    if (got < kChunkSize) return kOk;  // the end of the file
  }
}

// What a reader of the scanned file loses, in the words of its problems.
std::vector<std::string> ScanProblems(const MessageScan& scan) {
  std::vector<std::string> texts;
  if (scan.headerBytes < kHeaderSize) {
    texts.push_back("its header is cut short: " +
                    util::IntToText(static_cast<int32_t>(scan.headerBytes)) + " of its " +
                    util::IntToText(kHeaderSize) + " bytes are there");
    return texts;
  }
  for (const TextField& field : kTextFields) {
    const uint8_t* at = scan.header + field.at;
    if (std::find(at, at + field.length, 0) == at + field.length) {
      texts.push_back("its " + std::string(field.what) +
                      " fills its field without an end: a reader drops its last character");
    }
  }
  if (scan.hiddenTextAt >= 0) {
    texts.push_back("a NUL at byte " + std::to_string(scan.hiddenTextAt) +
                    " ends its text for a reader, which never shows the text behind it");
  }
  return texts;
}

}  // namespace

// The file a reader opens for the number among its names (sorted by byte
// value): the exact name it asks for, else the lowest equal to it without
// case, as the platform resolves names; "" when there is none.
std::string FidoArea::NameReadFor(int32_t number, const std::vector<std::string>& names) {
  const std::string asked = util::IntToText(number) + ".Msg";
  if (std::find(names.begin(), names.end(), asked) != names.end()) return asked;
  for (const std::string& name : names) {
    if (util::UpperCase(name) == util::UpperCase(asked)) return name;
  }
  return "";
}

uint16_t FidoArea::CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) {
  *messages = 0;
  std::vector<std::string> names;
  if (const uint16_t code =
          files_.Noted(files_.env().ListFiles(areaPath_ + "*", &names), areaPath_);
      code != kOk) {
    return code;
  }
  for (const std::string& name : names) {
    if (platform::IsUniqueName(name)) {
      problems->push_back({0, areaPath_ + name,
                           "a post cut short, or one being written now, left this work file: "
                           "no writer stores it or removes it"});
    } else if (HasNumberTooHigh(name)) {
      problems->push_back(
          {0, areaPath_ + name, "its name holds no number up to 65535: a reader passes over it"});
    }
  }
  CheckLastRead(problems);
  std::erase_if(names, [](const std::string& name) { return ListedNumber(name) < 0; });
  // By number, and the names of one number by byte value, so that the
  // problems come in order and a number's names stand together.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int32_t na = MessageNumberOfName(a), nb = MessageNumberOfName(b);
    return na != nb ? na < nb : a < b;
  });
  for (auto first = names.begin(); first != names.end();) {
    const int32_t number = MessageNumberOfName(*first);
    const auto end = std::find_if(first, names.end(), [&](const std::string& name) {
      return MessageNumberOfName(name) != number;
    });
    CheckNumber(number, std::vector<std::string>(first, end), problems, messages);
    first = end;
  }
  return kOk;
}

void FidoArea::CheckNumber(int32_t number, const std::vector<std::string>& names,
                           std::vector<AreaProblem>* problems, int32_t* messages) {
  if (number == 0) {
    for (const std::string& name : names) {
      problems->push_back({0, areaPath_ + name,
                           "its name holds number 0, which no message has: a reader counts it "
                           "and never reads it"});
    }
    return;
  }
  const std::string read = NameReadFor(number, names);
  for (const std::string& name : names) {
    if (name != read) {
      problems->push_back({number, areaPath_ + name, UnreadNameText(number, read, name)});
    }
  }
  if (!read.empty() && CheckMessageFile(number, read, problems)) ++*messages;
  if (number == 0xFFFF) {
    problems->push_back({number, areaPath_ + (read.empty() ? names.front() : read),
                         "65535 is the highest number a message can have: no message can be "
                         "posted behind it"});
  }
}

bool FidoArea::CheckMessageFile(int32_t number, const std::string& name,
                                std::vector<AreaProblem>* problems) {
  SharedFile file;
  files_.Assign(file, areaPath_ + name);
  auto problem = [&](const std::string& text) { problems->push_back({number, file.name, text}); };
  uint16_t code = files_.OpenExisting(file, platform::kOpenRead);
  if (code == platform::kFileNotFound) return false;  // deleted since the listing
  if (code != kOk) {
    problem("it cannot be opened for reading (error " + util::IntToText(code) + ")");
    return true;
  }
  MessageScan scan;
  code = ScanMessageFile(files_, file, &scan);
  if (code == kOk) {
    for (const std::string& text : ScanProblems(scan)) problem(text);
  }
  if (code != kOk) problem("it cannot be read (error " + util::IntToText(code) + ")");
  files_.CloseFile(file);
  return true;
}

// The pointers are words: an odd size is a word cut short.
void FidoArea::CheckLastRead(std::vector<AreaProblem>* problems) {
  const int32_t size = files_.FileSizeByName(LastReadName());
  if (size > 0 && size % 2 != 0) {
    problems->push_back({0, LastReadName(),
                         "its size is odd (" + util::IntToText(size) +
                             " bytes): the pointer of its last user is cut short"});
  }
}

}  // namespace qv::msgbase
