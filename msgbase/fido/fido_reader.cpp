// Reading Fido messages: the header and its control lines, the text,
// walking the directory's names, the user search, deleting, the last-read
// pointers.
#include "msgbase/fido/fido_area.h"

#include <algorithm>
#include <vector>

#include "msgbase/fido/fido_records.h"
#include "msgbase/support.h"
#include "util/dates.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using namespace fido;

// --- Reading

std::string FidoArea::GetFromName() { return ReadTextAt(kFromAt, kNameLength); }
std::string FidoArea::GetToName() { return ReadTextAt(kToAt, kNameLength); }
std::string FidoArea::GetSubject() {
  return ReadTextAt(kSubjectAt, kSubjectLength);
}
uint16_t FidoArea::GetCost() { return ReadWordAt(kCostAt); }
int32_t FidoArea::GetReplyTo() { return ReadWordAt(kReplyToAt); }
int32_t FidoArea::GetFirstReply() { return ReadWordAt(kFirstReplyAt); }

// A message of the last listing is opened by its listed name, which a
// path lookup finds at once (and never makes: the file may have gone
// since); another is looked for in the directory first.
uint16_t FidoArea::OpenMessageFile() {
  const std::string listed = ListedName(current_);
  if (listed.empty()) {
    if (!files_.FilePresent(MessageFileName(current_, ".MSG"))) return kNoMessageFile;
    return file_.Open(MessageFileName(current_, ".Msg"), platform::kOpenReadWrite) ? 0
                                                                                    : kOpenFailed;
  }
  if (file_.OpenExisting(areaPath_ + listed, platform::kOpenReadWrite)) return 0;
  return file_.LastError() == platform::kFileNotFound ? kNoMessageFile : kOpenFailed;
}

void FidoArea::ReadHeader() {
  ReleaseFile();
  lineWrapped_ = false;
  deletedCurrent_ = false;
  error_ = OpenMessageFile();
  messageFileOpen_ = error_ == 0;
  // The first read puts the file's start in the window: the header's
  // fields (read below in no order) and a short text come from one read.
  if (messageFileOpen_) ReadByteAt(0);
  endOfText_ = false;
  dest_.zone = orig_.zone = kDefaultZone;
  dest_.point = orig_.point = 0;
  orig_.net = ReadWordAt(kOrigNetAt);
  orig_.node = ReadWordAt(kOrigNodeAt);
  dest_.net = ReadWordAt(kDestNetAt);
  dest_.node = ReadWordAt(kDestNodeAt);
  textPos_ = kHeaderSize;
  textEnd_ = 0;
  if (error_ != 0) return;
  if (!ParseHeaderDate() && !ReadWrittenStamp()) {
    date_ = "09-06-89";
    time_ = "19:76";
  }
  textEnd_ = FindTextEnd();
  while (!EndOfText()) ParseControlLine(GetLine(128));
  RewindText();
}

int32_t FidoArea::FindTextEnd() {
  int32_t size = file_.Size();
  char chunk[512];
  for (int32_t at = kHeaderSize; at < size && file_.Seek(at);) {
    uint16_t got = 0;
    if (!file_.Read(chunk, sizeof chunk, &got) || got == 0) break;
    const char* nul = std::find(chunk, chunk + got, '\0');
    if (nul != chunk + got) return at + static_cast<int32_t>(nul - chunk);
    at += got;
  }
  return size;
}

void FidoArea::ParseControlLine(const std::string& line) {
  std::string s = line;
  if (!s.empty() && s[0] == '\n') s.erase(0, 1);
  if (!s.empty() && s[0] == kControl) s.erase(0, 1);
  ParseIntlLine(s);
  ParsePointLine(s);
}

void FidoArea::ParseIntlLine(const std::string& line) {
  if (util::UpperCase(line.substr(0, 4)) != "INTL") return;
  auto zoneOf = [&](int word) {
    return ParseNodeAddress(WordOfText(line, word), AddressRule::kStoredAddress).zone;
  };
  dest_.zone = zoneOf(2);
  orig_.zone = zoneOf(3);
}

void FidoArea::ParsePointLine(const std::string& line) {
  std::string kind = util::UpperCase(line.substr(0, 4));
  std::string word = util::TrimBoth(WordOfText(line, 2));
  if (kind == "TOPT") util::ParseDecimalWord(word, &dest_.point);
  if (kind == "FMPT") util::ParseDecimalWord(word, &orig_.point);
}

// The known layouts of the text at 144 (c1 is its first character):
// "DD Mon YY  HH:MM:SS", "DD Mon YY HH:MM", "Www DD Mon YY HH:MM" and
// "DD-MM-YYYY HH:MM". Blanks in the result count as zeros.
bool FidoArea::ParseHeaderDate() {
  std::string s = util::FitText(ReadTextAt(kDateTextAt, 20), 20, ' ');
  auto c = [&](size_t i) { return s[i - 1]; };
  auto chars = [&](int from, int count) { return util::Chars(s, from, count); };
  auto month = [&](int from) {
    return util::PadLeftTo(util::IntToText(MonthNumber(chars(from, 3))), '0', 2);
  };
  std::string date, time;
  if (c(3) == ' ' && c(11) == ' ') {
    time = chars(12, 5);
    date = month(4) + "-" + chars(1, 2) + "-" + chars(8, 2);
  } else if (c(3) == ' ') {
    time = chars(11, 5);
    date = month(4) + "-" + chars(1, 2) + "-" + chars(8, 2);
  } else if (c(4) == ' ') {
    time = chars(15, 5);
    date = month(8) + "-" + chars(5, 2) + "-" + chars(12, 2);
  } else if (c(3) == '-') {
    time = chars(12, 5);
    date = chars(4, 3) + chars(1, 3) + chars(9, 2);
  } else {
    return false;
  }
  std::replace(date.begin(), date.end(), ' ', '0');
  std::replace(time.begin(), time.end(), ' ', '0');
  if (date.size() != 8 || time.size() != 5) return false;
  date_ = date;
  time_ = time;
  return true;
}

bool FidoArea::ReadWrittenStamp() {
  uint8_t bytes[4] = {};
  for (int32_t i = 0; i < 4; ++i) bytes[i] = ReadByteAt(kWrittenAt + i);
  util::PackedStamp stamp = 0;
  if (!GetEitherOrder(bytes, &stamp)) return false;
  date_ = PackedToDateText(stamp);
  time_ = PackedToTimeText(stamp).substr(0, 5);
  return true;
}

char FidoArea::GetChar() {
  if (textPos_ < textEnd_) {
    char c = static_cast<char>(ReadByteAt(textPos_));
    if (c != 0) {
      ++textPos_;
      return c;
    }
  }
  endOfText_ = true;
  return 0;
}

void FidoArea::RewindText() {
  textPos_ = kHeaderSize;
  endOfText_ = false;
  lineWrapped_ = false;
}

// A message file ReadHeader opened was there; only others are looked for.
bool FidoArea::IsDeleted() {
  if (deletedCurrent_) return true;
  return !messageFileOpen_ && !files_.FilePresent(MessageFileName(current_, ".MSG"));
}

// --- Walking the directory

// One pass over the names: no attributes are needed, and a directory of
// thousands of messages would otherwise cost a look-up per message.
template <typename Visit>
uint16_t FidoArea::ForEachMessageNumber(Visit visit) {
  std::vector<std::string> names;
  uint16_t code = files_.Noted(files_.env().ListFiles(areaPath_ + "*.MSG", &names), areaPath_);
  for (const std::string& name : names) {
    int32_t number = MessageNumberOfName(name);
    if (number >= 0) visit(number);
  }
  return code;
}

uint16_t FidoArea::FindHighestNumber(int32_t* highest) {
  *highest = 1;
  return ForEachMessageNumber(
      [&](int32_t n) { *highest = std::max(*highest, n); });
}

int32_t FidoArea::GetHighestNumber() {
  int32_t highest = 1;
  FindHighestNumber(&highest);
  return highest;
}

int32_t FidoArea::GetMessageCount() {
  int32_t count = 0;
  ForEachMessageNumber([&](int32_t) { ++count; });
  return count;
}

void FidoArea::ListMessages() {
  listed_.clear();
  std::vector<std::string> names;
  files_.Noted(files_.env().ListFiles(areaPath_ + "*.MSG", &names), areaPath_);
  for (std::string& name : names) {
    const int32_t number = MessageNumberOfName(name);
    if (number >= 0) listed_.emplace_back(number, std::move(name));
  }
  std::sort(listed_.begin(), listed_.end());
}

std::string FidoArea::ListedName(int32_t number) const {
  const std::string wanted = util::IntToText(number) + ".Msg";
  std::string found;
  auto at = std::lower_bound(listed_.begin(), listed_.end(), std::make_pair(number, std::string()));
  for (; at != listed_.end() && at->first == number; ++at) {
    if (at->second == wanted) return wanted;
    if (found.empty() && util::UpperCase(at->second) == util::UpperCase(wanted)) found = at->second;
  }
  return found;
}

// The walk goes on through the listing of its SeekFirst, one pass over the
// directory's names for the whole walk; at its end the directory is listed
// again, so that messages stored during the walk are found too.
void FidoArea::SeekFirst(int32_t n) {
  ListMessages();
  current_ = NextListed(n - 1);
}

void FidoArea::SeekNext() {
  const int32_t from = current_;
  current_ = NextListed(from);
  if (current_ == 0) {
    ListMessages();
    current_ = NextListed(from);
  }
}

int32_t FidoArea::NextListed(int32_t number) const {
  auto at = std::upper_bound(listed_.begin(), listed_.end(), number,
                             [](int32_t n, const auto& entry) { return n < entry.first; });
  return at == listed_.end() ? 0 : at->first;
}

void FidoArea::SeekPrior() {
  auto at = std::lower_bound(listed_.begin(), listed_.end(), current_,
                             [](const auto& entry, int32_t n) { return entry.first < n; });
  current_ = at == listed_.begin() || std::prev(at)->first <= 0 ? 0 : std::prev(at)->first;
}

void FidoArea::FindFirstForUser(const std::string& name,
                                const std::string& alias) {
  userName_ = util::UpperCase(name.substr(0, kNameLength));
  userAlias_ = util::UpperCase(alias.substr(0, kNameLength));
  current_ = 0;
  FindNextForUser();
}

void FidoArea::FindNextForUser() {
  SeekFirst(current_ + 1);
  while (current_ != 0) {
    ReadHeader();
    std::string to = util::UpperCase(GetToName());
    if ((to == userName_ || to == userAlias_) && !IsReceived()) return;
    SeekNext();
  }
}

// A message being composed meanwhile stays as it is.
void FidoArea::DeleteMessage() {
  if (messageFileOpen_) ReleaseFile();
  files_.env().Delete(MessageFileName(current_, ".MSG"));
  deletedCurrent_ = true;
}

// --- Last-read pointers

int32_t FidoArea::GetLastRead(int32_t userIndex) {
  if (userIndex < 0) return 0;
  int64_t offset = int64_t{userIndex} * 2;
  if (files_.FileSizeByName(LastReadName()) < offset + 2) return 0;
  uint8_t word[2] = {0, 0};
  if (files_.ReadFileAt(LastReadName(), word, 2,
                        static_cast<uint32_t>(offset)) != kOk) {
    return 0;
  }
  return util::GetWord(word);
}

void FidoArea::SetLastRead(int32_t userIndex, int32_t value) {
  if (userIndex < 0) return;
  uint32_t offset = static_cast<uint32_t>(userIndex) * 2;
  if (files_.FileSizeByName(LastReadName()) < int64_t{offset} + 2) {
    files_.ExtendFileTo(LastReadName(), offset + 2);
  }
  uint8_t word[2];
  if (files_.ReadFileAt(LastReadName(), word, 2, offset) != kOk) return;
  util::PutWord(word, static_cast<uint16_t>(value));
  files_.WriteFileAt(LastReadName(), word, 2, offset);
}

// --- Header access


uint8_t FidoArea::ReadByteAt(int32_t offset) {
  uint8_t value = 0;
  uint16_t got = 0;
  if (!file_.Seek(offset) || !file_.Read(&value, 1, &got)) {
    NoteComposeFailure();
    return 0;
  }
  return got == 1 ? value : 0;
}

uint16_t FidoArea::ReadWordAt(int32_t offset) {
  return static_cast<uint16_t>(ReadByteAt(offset) | ReadByteAt(offset + 1)
                                                        << 8);
}

std::string FidoArea::ReadTextAt(int32_t offset, size_t maxLength) {
  std::string text;
  char bytes[256];
  uint16_t got = 0;
  if (!file_.Seek(offset) ||
      !file_.Read(bytes,
                  static_cast<uint16_t>(std::min<size_t>(maxLength, 255)),
                  &got)) {
    return text;
  }
  text.assign(bytes, got);
  return text.substr(0, text.find('\0'));
}
bool FidoArea::HasAttribute(uint16_t bit) {
  return (ReadWordAt(kAttributesAt) & bit) != 0;
}

}  // namespace qv::msgbase
