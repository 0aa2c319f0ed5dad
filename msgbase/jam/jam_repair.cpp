// The repair of a JAM base on request: what the writers do at each lock
// (jam_writer.cpp: "Posts cut short"), reported step by step, and further
// where the headers are whole: the index records of the whole headers
// behind the last indexed one rebuilt, the active count recounted.
//
// Everything is decided first, under the write lock and without a write.
// The writes then go in the writer's order, so that a kill at any of them
// leaves what the next repair or writer mends: the part of an index record
// cut, the leftovers behind the last header cut, the base header with the
// new count, and last the rebuilt index records, each of which commits one
// message.
#include "msgbase/jam/jam_area.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

std::string Num(int64_t value) { return std::to_string(value); }

}  // namespace

// What the repair found and will do.
struct JamArea::RepairPlan {
  bool dryRun = false;
  std::vector<AreaProblem>* steps = nullptr;
  uint32_t headerSize = 0;
  uint32_t textSize = 0;
  uint32_t indexBytes = 0;
  uint32_t records = 0;  // whole records of .JDX
  // Index records to append, for the numbers from baseNumber + records on.
  std::vector<JamIndexRecord> rebuilt;
  uint32_t rebuiltActive = 0;
  // Where .JHR is cut (0: it is not).
  uint64_t cutHeadersAt = 0;
  std::string cutText;
  uint32_t active = 0;
  // Why the repair cannot be sure; nothing is written when there is any.
  std::vector<AreaProblem> unsure;

  void Step(int64_t number, const SharedFile& file, std::string text) {
    steps->push_back(AreaProblem{int32_t(number), file.name, std::move(text)});
  }
  void Unsure(int64_t number, const SharedFile& file, std::string text) {
    unsure.push_back(AreaProblem{int32_t(number), file.name, std::move(text)});
  }
};

uint16_t JamArea::RepairArea(bool dryRun, std::vector<AreaProblem>* steps) {
  lockCount_ = 0;
  indexCount_ = 0;
  readCount_ = 0;
  uint16_t code = OpenBaseFile(headerFile_, ".JHR");
  if (code == kOk) code = OpenBaseFile(textFile_, ".JDT");
  if (code == kOk) code = OpenBaseFile(indexFile_, ".JDX");
  if (code == kOk) code = files_.LockRegionRetry(headerFile_, 0, 1);
  if (code == kOk) {
    RepairPlan plan;
    plan.dryRun = dryRun;
    plan.steps = steps;
    code = RepairUnderLock(plan);
    const uint16_t released = files_.UnlockRegion(headerFile_, 0, 1);
    if (code == kOk) code = released;
  }
  const uint16_t closed = CloseArea();
  return code != kOk ? code : closed;
}

uint16_t JamArea::RepairUnderLock(RepairPlan& plan) {
  uint16_t code = ReadBaseHeader();
  if (code == platform::kReadPastEnd) return files_.Noted(code, headerFile_.name);
  if (code == kOk) code = PlanRepair(plan);
  if (code != kOk) return code;
  if (!plan.unsure.empty()) {
    plan.steps->insert(plan.steps->end(), plan.unsure.begin(), plan.unsure.end());
    return kRepairUnsure;
  }
  return ApplyRepair(plan);
}

uint16_t JamArea::PlanRepair(RepairPlan& plan) {
  uint16_t code = files_.Size(headerFile_, &plan.headerSize);
  if (code == kOk) code = files_.Size(textFile_, &plan.textSize);
  if (code == kOk) code = files_.Size(indexFile_, &plan.indexBytes);
  if (code != kOk) return code;
  plan.records = plan.indexBytes / kJamIndexRecordSize;
  if (baseHeader_.signature != kJamSignature) {
    plan.Unsure(0, headerFile_,
                "the base header does not carry the JAM signature: it may be no JAM base");
    return kOk;
  }
  code = CheckIndexForRepair(plan);
  LastHeader last;
  if (code == kOk) code = FindLastHeader(plan.headerSize, plan.records, &last);
  if (code != kOk) return code;
  if (!last.whole) {
    plan.Unsure(0, headerFile_,
                "the header at offset " + Num(last.offset) +
                    ", the last the index points at, is not whole: where the last post ends "
                    "cannot be told");
    return kOk;
  }
  code = PlanTail(plan, last);
  uint32_t counted = 0;
  if (code == kOk) code = CountActiveMessages(&counted);
  plan.active = counted + plan.rebuiltActive;
  return code;
}

// A live index record into the base header would be counted as a message
// of the bytes there: no count made of it is certain.
uint16_t JamArea::CheckIndexForRepair(RepairPlan& plan) {
  int64_t number = BaseNumber();
  return ForEachIndexRecord(0, [&](const JamIndexRecord& record) {
    if (IsLive(record) && uint32_t(record.headerOffset) < kJamBaseHeaderSize) {
      plan.Unsure(number, indexFile_,
                  "its index record points into the base header: the messages cannot be "
                  "counted");
    }
    ++number;
  });
}

// Behind the last header, as the writer judges it: whole headers of the
// next numbers get their records back (an index cut short, or a post
// killed just before its commit, whose text and header were written
// whole), and a header cut short behind them is cut. Other bytes there
// are left alone.
uint16_t JamArea::PlanTail(RepairPlan& plan, const LastHeader& last) {
  uint64_t end = last.end;
  uint64_t textEnd = last.offset >= 0 ? uint64_t{last.header.textOffset} + last.header.textLength
                                      : 0;
  for (;;) {
    const int64_t number = BaseNumber() + plan.records + int64_t(plan.rebuilt.size());
    Behind what = Behind::kNothing;
    JamMessageHeader next;
    uint16_t code = WhatLiesBehind(end, plan.headerSize, uint32_t(number), &what, &next);
    if (code != kOk || what == Behind::kNothing || what == Behind::kOther) return code;
    if (what == Behind::kCutShort) {
      const std::string behind = number == BaseNumber()
                                     ? "a post cut short behind the base header"
                                     : "a post cut short behind message " + Num(number - 1);
      plan.cutHeadersAt = end;
      plan.cutText = plan.headerSize - end < kJamMessageHeaderSize
                         ? behind + " left " + Num(plan.headerSize - end) + " bytes of a header"
                         : behind + " left a header without all its subfields";
      return kOk;
    }
    bool rebuilt = false;
    code = RebuildRecord(plan, uint32_t(end), next, &textEnd, &rebuilt);
    if (code != kOk || !rebuilt) return code;
    end += kJamMessageHeaderSize + next.subfieldLength;
  }
}

uint16_t JamArea::RebuildRecord(RepairPlan& plan, uint32_t offset, const JamMessageHeader& header,
                                uint64_t* textEnd, bool* rebuilt) {
  const int64_t number = header.messageNumber;
  const std::string unindexed = "its header has no index record, ";
  uint8_t bytes[kJamMessageHeaderSize + kJamSubfieldCapacity];
  uint32_t got = 0;
  const uint32_t wanted = kJamMessageHeaderSize + header.subfieldLength;
  uint16_t code = files_.Seek(headerFile_, offset);
  if (code == kOk) code = files_.Read(headerFile_, bytes, wanted, &got);
  if (code == kOk && got < wanted) code = platform::kReadPastEnd;
  if (code != kOk) return files_.Noted(code, headerFile_.name);
  uint32_t pos = 0;
  uint16_t kind = 0;
  std::string_view data;
  std::string toName;
  bool named = false;
  while (NextJamSubfield(bytes + kJamMessageHeaderSize, header.subfieldLength, &pos, &kind,
                         &data)) {
    if (kind == kToNameField && !named) {
      toName = std::string(data);
      named = true;
    }
  }
  const uint64_t end = uint64_t{header.textOffset} + header.textLength;
  if (pos < header.subfieldLength) {
    plan.Unsure(number, headerFile_, unindexed + "but its subfields are damaged");
  } else if (header.textLength > 0 && end > plan.textSize) {
    plan.Unsure(number, textFile_, unindexed + "but its text runs past the end of the text file");
  } else if (header.textLength > 0 && header.textOffset < *textEnd) {
    plan.Unsure(number, textFile_,
                unindexed + "but its text starts inside the text of the message before it");
  } else if (offset > 0x7FFFFFFFu) {
    plan.Unsure(number, headerFile_, unindexed + "but it lies past what an index record holds");
  } else {
    const bool deleted = (header.attributes & kDeleted) != 0;
    plan.rebuilt.push_back(JamIndexRecord{deleted ? kJamNoCrc : JamNameCrc(toName),
                                          int32_t(offset)});
    if (!deleted) ++plan.rebuiltActive;
    if (header.textLength > 0) *textEnd = end;
    *rebuilt = true;
  }
  return kOk;
}

// Each step is told once it is done (in a dry run: as it would be).
uint16_t JamArea::ApplyRepair(RepairPlan& plan) {
  const bool write = !plan.dryRun;
  uint16_t code = kOk;
  if (const uint32_t part = plan.indexBytes % kJamIndexRecordSize; part > 0) {
    bool cut = false;
    if (write) code = CutPartialIndexRecord(&cut);
    if (code != kOk) return code;
    const int64_t last = BaseNumber() + plan.records - 1;
    plan.Step(last, indexFile_,
              "the index ended in " + Num(part) + " bytes of a record: " +
                  (plan.records == 0 ? "a post cut short behind the base header"
                                     : "a post cut short behind message " + Num(last)) +
                  ": cut");
  }
  if (plan.cutHeadersAt > 0) {
    if (write) code = files_.CutAt(headerFile_, plan.cutHeadersAt);
    if (code != kOk) return code;
    plan.Step(BaseNumber() + plan.records + int64_t(plan.rebuilt.size()) - 1, headerFile_,
              plan.cutText + ": cut");
  }
  if (plan.active != baseHeader_.activeCount || !plan.rebuilt.empty()) {
    const uint32_t before = baseHeader_.activeCount;
    baseHeader_.activeCount = plan.active;
    // Messages that come back are a change other programs must notice.
    if (!plan.rebuilt.empty()) ++baseHeader_.modCounter;
    if (write) code = StoreBaseHeader();
    if (code != kOk) return code;
    if (before != plan.active) {
      plan.Step(0, headerFile_,
                "the base header counted " + Num(before) + " messages: recounted, " +
                    Num(plan.active));
    }
  }
  for (size_t i = 0; i < plan.rebuilt.size(); ++i) {
    const uint32_t record = plan.records + uint32_t(i);
    uint8_t bytes[kJamIndexRecordSize];
    EncodeJamIndexRecord(plan.rebuilt[i], bytes);
    if (write) code = SeekIndexRecord(record);
    if (write && code == kOk) code = files_.Write(indexFile_, bytes, kJamIndexRecordSize);
    if (code != kOk) return code;
    plan.Step(BaseNumber() + record, indexFile_,
              "its whole header had no index record: the record is rebuilt from the header");
  }
  return kOk;
}

}  // namespace qv::msgbase
