#include "msgbase/fido/fido_area.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "msgbase/support.h"
#include "util/dates.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

// Header field offsets.
constexpr int32_t kFromAt = 0;
constexpr int32_t kToAt = 36;
constexpr int32_t kSubjectAt = 72;
constexpr int32_t kDateTextAt = 144;
constexpr int32_t kTimeTextAt = 155;  // inside the date text
constexpr int32_t kDestNodeAt = 166;
constexpr int32_t kOrigNodeAt = 168;
constexpr int32_t kCostAt = 170;
constexpr int32_t kOrigNetAt = 172;
constexpr int32_t kDestNetAt = 174;
constexpr int32_t kWrittenAt = 176;
constexpr int32_t kArrivedAt = 180;
constexpr int32_t kReplyToAt = 184;
constexpr int32_t kAttributesAt = 186;
constexpr int32_t kFirstReplyAt = 188;
static_assert(kFirstReplyAt + 2 == FidoArea::kHeaderSize);
static_assert(kDateTextAt + 20 + 2 == kDestNodeAt);  // the times-read word between

constexpr size_t kNameLength = 35;
constexpr size_t kSubjectLength = 71;
constexpr char kControl = 1;  // ^A, the lead of a control line

// The number a message file name stands for: the part before the dot in
// decimal digits, up to 65535; -1 for any other name.
int32_t MessageNumberOfName(std::string_view name) {
  uint16_t number = 0;
  return util::ParseDecimalWord(name.substr(0, name.find('.')), &number) ? number : -1;
}

// "JAN" ... "DEC" compared upper-cased; 0 for anything else.
int MonthNumber(const std::string& name) {
  std::string upper = util::UpperCase(name);
  for (int month = 1; month <= 12; ++month) {
    if (util::UpperCase(util::MonthAbbrev(month)) == upper) return month;
  }
  return 0;
}

// The two words of a stored stamp in the order the format has them: the
// date word first, then the time word.
void PutDateFirst(uint8_t* at, util::PackedStamp stamp) {
  util::PutWord(at, static_cast<uint16_t>(static_cast<uint32_t>(stamp) >> 16));
  util::PutWord(at + 2, static_cast<uint16_t>(stamp));
}

bool IsValidStamp(uint16_t date, uint16_t time) {
  util::DateTimeRecord t = util::UnpackStamp(
      static_cast<util::PackedStamp>(uint32_t{date} << 16 | time));
  return t.day >= 1 && t.day <= 31 && t.month >= 1 && t.month <= 12 &&
         t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// A stamp read in the format's order, or, when that is no valid date and
// time, in the reverse order that this system wrote before; false when
// neither order is valid.
bool GetEitherOrder(const uint8_t* at, util::PackedStamp* stamp) {
  uint16_t first = util::GetWord(at);
  uint16_t second = util::GetWord(at + 2);
  if (!IsValidStamp(first, second)) std::swap(first, second);
  if (!IsValidStamp(first, second)) return false;
  *stamp = static_cast<util::PackedStamp>(uint32_t{first} << 16 | second);
  return true;
}

// FidoNet's INTL line names zone:net/node on both sides; points go only
// into FMPT and TOPT lines.
std::string IntlAddressText(NetAddress address) {
  address.point = 0;
  return AddressToText(address);
}

}  // namespace

FidoArea::FidoArea(platform::Env& env)
    : files_(env), file_(files_, kBufferSize) {}

FidoArea::~FidoArea() { ReleaseFile(); }

void FidoArea::SetAreaPath(const std::string& path) {
  areaPath_ = util::WithBackslash(path);
}

// --- Composing

void FidoArea::StartNewMessage() {
  error_ = 0;
  composeError_ = 0;
  textPos_ = kHeaderSize;
  dest_.zone = dest_.point = orig_.zone = orig_.point = 0;
  ReleaseFile();
  // The work file is created together with its unique name: a name chosen
  // and released first could be chosen by another writer meanwhile, whose
  // deletion of it would then take this message along.
  if (file_.OpenUnique(areaPath_)) {
    workFileName_ = file_.Name();
    workFileExists_ = true;
  } else {
    error_ = kNoWorkFileName;
  }
  if (error_ == 0) {
    const std::string zeros(kHeaderSize, '\0');
    WriteBytesAt(0, zeros.data(), zeros.size());
  }
}

void FidoArea::SetDestAddress(const NetAddress& address) {
  dest_ = address;
  WriteWordAt(kDestNetAt, address.net);
  WriteWordAt(kDestNodeAt, address.node);
  if (address.point != 0) {
    AppendControlLine(std::string(1, kControl) + "TOPT " +
                      util::IntToText(address.point));
  }
  if (orig_.zone != 0) AddIntlLineOnceBothZonesKnown();
}

void FidoArea::SetOrigAddress(const NetAddress& address) {
  orig_ = address;
  WriteWordAt(kOrigNetAt, address.net);
  WriteWordAt(kOrigNodeAt, address.node);
  if (address.point != 0) {
    AppendControlLine(std::string(1, kControl) + "FMPT " +
                      util::IntToText(address.point));
  }
  if (dest_.zone != 0) AddIntlLineOnceBothZonesKnown();
}

void FidoArea::AddIntlLineOnceBothZonesKnown() {
  AppendControlLine(std::string(1, kControl) + "INTL " +
                    IntlAddressText(dest_) + " " + IntlAddressText(orig_));
}

void FidoArea::AppendControlLine(const std::string& line) {
  if (textPos_ > kHeaderSize && ReadByteAt(textPos_ - 1) != kCarriageReturn) {
    AddChar(kCarriageReturn);
  }
  AddLine(line);
}

void FidoArea::SetFromName(const std::string& name) {
  WriteTextAt(kFromAt, name.substr(0, kNameLength));
}

void FidoArea::SetToName(const std::string& name) {
  WriteTextAt(kToAt, name.substr(0, kNameLength));
}

void FidoArea::SetSubject(const std::string& subject) {
  WriteTextAt(kSubjectAt, subject.substr(0, kSubjectLength));
}

void FidoArea::SetCost(uint16_t cost) { WriteWordAt(kCostAt, cost); }

void FidoArea::SetReplyTo(int32_t number) {
  WriteWordAt(kReplyToAt, static_cast<uint16_t>(number));
}

void FidoArea::SetFirstReply(int32_t number) {
  WriteWordAt(kFirstReplyAt, static_cast<uint16_t>(number));
}

// "MM-DD-YY" becomes "DD Mon YY  " in the date text; the time follows.
void FidoArea::SetDate(const std::string& date) {
  date_ = date.substr(0, 8);
  std::string d = util::FitText(date_, 8, ' ');
  std::string month = util::MonthAbbrev(util::TextToInt(util::TrimmedRight(d.substr(0, 2))));
  std::string text = d.substr(3, 2) + " " + month + " " + d.substr(6, 2) + "  ";
  WriteBytesAt(kDateTextAt, text.data(), text.size());
}

void FidoArea::SetTime(const std::string& time) {
  time_ = time.substr(0, 5);
  WriteTextAt(kTimeTextAt, (time + ":00").substr(0, 8));
}

void FidoArea::AddChar(char c) {
  WriteBytesAt(textPos_, &c, 1);
  ++textPos_;
}

void FidoArea::AddText(const std::string& text) {
  WriteBytesAt(textPos_, text.data(), text.size());
  textPos_ += static_cast<int32_t>(text.size());
}

// The work file is renamed to highest + 1. The directory walk must be
// complete, or a number already taken might look free.
uint16_t FidoArea::WriteMessage() {
  if (!workFileExists_) return error_ != 0 ? error_ : platform::kFileNotOpen;
  int32_t highest = 1;
  uint16_t code = FindHighestNumber(&highest);
  if (code == kOk) {
    WriteStampAt(kArrivedAt, util::PackedNow(files_.env()));
    WriteStampAt(kWrittenAt, util::PackStamp(DateTimeOfTexts(date_, time_)));
    code = composeError_;
  }
  if (code == kOk && !file_.Close()) code = file_.LastError();
  int32_t number = 0;
  if (code == kOk) code = RenameToNumberAbove(highest, &number);
  if (code != kOk) {
    DropWorkFile();
    return code;
  }
  workFileExists_ = false;
  current_ = number;
  return 0;
}

// The walk saw every name in every case, and no number above the highest
// is among them: so the rename need not look for other cases of the new
// name again, which would read the whole directory a second time. It never
// replaces a file: when another writer stored the number since the walk,
// it gives 5, and the walk is repeated to go on above that writer's
// message. A 5 for a number that is still free is a refusal of another
// kind and stands.
uint16_t FidoArea::RenameToNumberAbove(int32_t highest, int32_t* number) {
  for (int tries = 1;; ++tries) {
    if (highest >= 0xFFFF) return kNoFreeNumber;
    *number = highest + 1;
    const std::string name = MessageFileName(*number, ".Msg");
    uint16_t code = files_.Noted(files_.env().RenameToFreeName(workFileName_, name), name);
    if (code != platform::kAccessDenied || tries == kNumberTries) return code;
    uint16_t walked = FindHighestNumber(&highest);
    if (walked != kOk) return walked;
    if (highest < *number) return code;
  }
}

// --- Reading

std::string FidoArea::GetFromName() { return ReadTextAt(kFromAt, kNameLength); }
std::string FidoArea::GetToName() { return ReadTextAt(kToAt, kNameLength); }
std::string FidoArea::GetSubject() {
  return ReadTextAt(kSubjectAt, kSubjectLength);
}
uint16_t FidoArea::GetCost() { return ReadWordAt(kCostAt); }
int32_t FidoArea::GetReplyTo() { return ReadWordAt(kReplyToAt); }
int32_t FidoArea::GetFirstReply() { return ReadWordAt(kFirstReplyAt); }

void FidoArea::ReadHeader() {
  ReleaseFile();
  lineWrapped_ = false;
  if (!files_.FilePresent(MessageFileName(current_, ".MSG"))) {
    error_ = kNoMessageFile;
  } else if (file_.Open(MessageFileName(current_, ".Msg"),
                        platform::kOpenReadWrite)) {
    error_ = 0;
  } else {
    error_ = kOpenFailed;
  }
  messageFileOpen_ = error_ == 0;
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

bool FidoArea::IsDeleted() {
  return !files_.FilePresent(MessageFileName(current_, ".MSG"));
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

void FidoArea::SeekFirst(int32_t n) {
  current_ = n - 1;
  SeekNext();
}

void FidoArea::SeekNext() {
  int32_t wanted = current_ + 1;
  int32_t found = 0;
  ForEachMessageNumber([&](int32_t n) {
    if (n >= wanted && (found == 0 || n < found)) found = n;
  });
  current_ = found;
}

void FidoArea::SeekPrior() {
  int32_t wanted = current_ - 1;
  int32_t found = 0;
  ForEachMessageNumber([&](int32_t n) {
    if (n > 0 && n <= wanted && n > found) found = n;
  });
  current_ = found;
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

void FidoArea::WriteBytesAt(int32_t offset, const void* bytes, size_t n) {
  const auto* in = static_cast<const char*>(bytes);
  bool ok = file_.Seek(offset);
  for (size_t done = 0; ok && done < n;) {
    auto chunk = static_cast<uint16_t>(std::min<size_t>(n - done, 0xFFFF));
    ok = file_.Write(in + done, chunk);
    done += chunk;
  }
  if (!ok) NoteComposeFailure();
}

void FidoArea::NoteComposeFailure() {
  if (!workFileExists_ || composeError_ != 0) return;
  composeError_ =
      file_.LastError() != 0 ? file_.LastError() : platform::kDiskWriteError;
}

void FidoArea::WriteByteAt(int32_t offset, uint8_t value) {
  WriteBytesAt(offset, &value, 1);
}

void FidoArea::WriteWordAt(int32_t offset, uint16_t value) {
  uint8_t bytes[2];
  util::PutWord(bytes, value);
  WriteBytesAt(offset, bytes, 2);
}

void FidoArea::WriteStampAt(int32_t offset, util::PackedStamp stamp) {
  uint8_t bytes[4];
  PutDateFirst(bytes, stamp);
  WriteBytesAt(offset, bytes, 4);
}

void FidoArea::WriteTextAt(int32_t offset, const std::string& text) {
  WriteBytesAt(offset, text.c_str(), text.size() + 1);
}

void FidoArea::SetAttribute(uint16_t bit, bool on) {
  int32_t offset = bit <= 0xFF ? kAttributesAt : kAttributesAt + 1;
  uint8_t mask = static_cast<uint8_t>(bit <= 0xFF ? bit : bit >> 8);
  uint8_t value = ReadByteAt(offset);
  WriteByteAt(offset, on ? value | mask : value & ~mask);
}

bool FidoArea::HasAttribute(uint16_t bit) {
  return (ReadWordAt(kAttributesAt) & bit) != 0;
}

uint16_t FidoArea::LastError() const {
  return composeError_ != 0 ? composeError_ : error_;
}

// --- Files

void FidoArea::ReleaseFile() {
  if (workFileExists_) {
    DropWorkFile();
  } else if (messageFileOpen_ || file_.IsOpen()) {
    if (!file_.Close()) file_.Discard();
  }
  messageFileOpen_ = false;
}

void FidoArea::DropWorkFile() {
  file_.Discard();
  files_.env().Delete(workFileName_);
  workFileExists_ = false;
}

std::string FidoArea::MessageFileName(int32_t number,
                                      const char* extension) const {
  return areaPath_ + util::IntToText(number) + extension;
}

}  // namespace qv::msgbase
