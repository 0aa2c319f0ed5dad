#include "msgbase/area_writer.h"

#include <utility>

namespace qv::msgbase {

namespace {

class AreaWriter final : public MessageWriter {
 public:
  AreaWriter(std::unique_ptr<MessageArea> area, const std::string& location)
      : area_(std::move(area)) {
    Guard([&] { area_->SetAreaPath(location); });
  }

  uint16_t Open() override {
    return Guard(kNoMemory, [&] { return area_->OpenArea(); });
  }
  bool BaseExists() override {
    return Guard(false, [&] { return area_->AreaExists(); });
  }
  // Tried also after an exception, to give back the files.
  uint16_t Close() override {
    try {
      return area_->CloseArea();
    } catch (...) {
      return kNoMemory;
    }
  }
  uint32_t TextCapacity() const override { return area_->TextCapacity(); }
  int32_t HighestNumber() override {
    return Guard(0, [&] { return area_->GetHighestNumber(); });
  }
  bool HoldsAbove(int32_t number, const std::string& controlLine) override {
    return Guard(false, [&] {
      for (area_->SeekFirst(number + 1); area_->SeekFound(); area_->SeekNext()) {
        area_->ReadHeader();
        if (CarriesLine(controlLine)) return true;
      }
      return false;
    });
  }

  void StartMessage(const OutgoingHeader& header) override {
    Guard([&] { SetHeader(header); });
  }
  void AddKludge(const std::string& line) override {
    Guard([&] { area_->AddKludge(line); });
  }
  void AddLine(const std::string& line) override {
    Guard([&] { area_->AddLine(line); });
  }
  uint16_t WriteMessage(int32_t* number) override {
    return Guard(kNoMemory, [&] {
      const uint16_t code = area_->WriteMessage();
      if (code == 0) *number = area_->GetMsgNumber();
      return code;
    });
  }

  FileFailure LastFileFailure() const override { return area_->LastFileFailure(); }

 private:
  // The order of the calls is the interface's: the mail type before the
  // message, the destination before the origin (the Fido format writes its
  // INTL line at the second of the two).
  void SetHeader(const OutgoingHeader& header) {
    if (header.mailType) area_->SetMailType(*header.mailType);
    area_->StartNewMessage();
    area_->SetDestAddress(header.to);
    area_->SetOrigAddress(header.from);
    area_->SetFromName(header.fromName);
    area_->SetToName(header.toName);
    area_->SetSubject(header.subject);
    area_->SetLocal(true);
    if (header.privateMail) area_->SetPrivate(true);
    if (header.killSent) area_->SetKillSent(true);
    area_->SetDate(header.date);
    area_->SetTime(header.time);
    area_->SetExportPending(false);
    area_->SetReplyTo(0);
  }

  // Whether the message just read carries the control line.
  bool CarriesLine(const std::string& controlLine) {
    area_->RewindText();
    while (!area_->EndOfText()) {
      const std::string line = area_->GetLine(255);
      if (line == controlLine) return true;
      if (!line.empty() && line[0] != '\x01') return false;
    }
    return false;
  }

  // An exception leaves the format's object halfway through an operation:
  // from then on every operation is refused, and a message composed is
  // not written.
  template <typename Operation>
  void Guard(Operation operation) {
    Guard(0, [&] {
      operation();
      return 0;
    });
  }
  template <typename Result, typename Operation>
  Result Guard(Result refused, Operation operation) {
    if (broken_) return refused;
    try {
      return operation();
    } catch (...) {
      broken_ = true;
      return refused;
    }
  }

  std::unique_ptr<MessageArea> area_;
  bool broken_ = false;  // an operation threw
};

}  // namespace

std::unique_ptr<MessageWriter> WriterOver(std::unique_ptr<MessageArea> area,
                                          const std::string& location) {
  return std::make_unique<AreaWriter>(std::move(area), location);
}

}  // namespace qv::msgbase
