// Composing a Fido message in its work file and storing it under the next
// number; the header written field by field, the files given back.
#include "msgbase/fido/fido_area.h"

#include <algorithm>

#include "msgbase/fido/fido_records.h"
#include "msgbase/support.h"
#include "util/dates.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using namespace fido;

FidoArea::FidoArea(platform::Env& env)
    : files_(env), file_(files_, kBufferSize) {}

FidoArea::~FidoArea() { ReleaseFile(); }

void FidoArea::SetAreaPath(const std::string& path) {
  areaPath_ = util::WithBackslash(path);
}

// A directory search tells a missing directory (3) from an empty one.
bool FidoArea::AreaExists() {
  platform::FindState state;
  return files_.env().FindFirst(areaPath_ + "*.*", 0, &state) != platform::kPathNotFound;
}

uint16_t FidoArea::CreateArea(uint16_t, uint16_t) {
  if (AreaExists()) return kOk;
  std::string directory = areaPath_;
  if (!directory.empty()) directory.pop_back();  // the separator
  return files_.Noted(files_.env().MakeDirectory(directory), areaPath_);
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
  if (code == kOk) code = RenameToNumberAbove(workFileName_, highest, &number);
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
uint16_t FidoArea::RenameToNumberAbove(const std::string& from, int32_t highest,
                                       int32_t* number) {
  for (int tries = 1;; ++tries) {
    if (highest >= 0xFFFF) return kNoFreeNumber;
    *number = highest + 1;
    const std::string name = MessageFileName(*number, ".Msg");
    uint16_t code = files_.Noted(files_.env().RenameToFreeName(from, name), name);
    if (code != platform::kAccessDenied || tries == kNumberTries) return code;
    uint16_t walked = FindHighestNumber(&highest);
    if (walked != kOk) return walked;
    if (highest < *number) return code;
  }
}

// --- Writing the header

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
