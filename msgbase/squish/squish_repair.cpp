// The repair of a Squish base. The consistency walk finds what is wrong;
// the repair goes on only when each finding is one it mends with
// certainty: what a post killed before its commit left (rolled back by the
// writer's own rollback, the first step of every change), a partial record
// at the end of ".SQI", records behind those in use, and a wrong index or
// wrong counters over a message chain that is whole (the index is rebuilt
// from the chain's headers).
// Everything is done in one change under the write lock, so the base
// header stays the commit: killed before it, the next repair finds the same
// and does it again.
#include <algorithm>

#include "msgbase/squish/squish_area.h"
#include "msgbase/support.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

constexpr size_t kNameField = 35;  // 34 characters and a NUL

std::string Number(uint64_t value) { return std::to_string(value); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Contains(const std::string& text, const char* words) {
  return text.find(words) != std::string::npos;
}

// The walk ends each finding of a post killed before its commit with what
// the next writer does about it; the step says it done.
struct WriterMend {
  const char* says;
  const char* done;
};
constexpr WriterMend kWriterMends[] = {
    {": the next writer cuts it", ": cut off"},
    {": the next writer cuts them", ": cut off"},
    {": the next writer completes the header", ": the header completed"},
    {": the next writer relinks the chain", ": the chain relinked"},
    {": the next writer puts it back", ": put back"},
};

// The walk's findings of a partial record at the end of ".SQI".
constexpr const char* kPartialRecord[] = {"left a partial index record of",
                                          "the index ends in a partial record of"};

// The walk's finding of records behind those in use that are no unused
// records: free room to every writer, which a post killed before its
// commit, or a rollback killed while clearing its record, leaves.
constexpr const char* kRecordsBehind = "more records behind them";

// The walk's findings that a wrong index or wrong counters give over a
// whole message chain (whether the chain is whole is seen separately).
constexpr const char* kIndexDamage[] = {
    "the base header counts",
    "holds no message number",
    "the index is out of order",
    ") lies outside the data",
    "its index hash is not",
    "is no frame: its frame id is wrong",
    ") is a free frame",
    ") is of an unknown type",
    "the base header's first message frame (offset",
    "the base header's last message frame (offset",
    "its frame links on to offset",
    "its frame links back to offset",
    "the base header names message frames but counts no messages",
    "the base header's next number (",
};

AreaProblem Unsure(const AreaProblem& found) {
  return AreaProblem{found.number, found.file,
                     "not mended, the repair cannot be sure of it: " + found.text};
}

}  // namespace

uint16_t SquishArea::RepairArea(bool dryRun, std::vector<AreaProblem>* steps) {
  std::vector<AreaProblem> found;
  int32_t messages = 0;
  if (uint16_t code = CheckArea(&found, &messages)) return code;
  if (found.empty()) return kOk;
  RepairPlan plan;
  PlanRepair(found, &plan);
  std::vector<AreaProblem> indexSteps;
  if (!plan.indexProblems.empty() && plan.unsure.empty()) {
    IndexPlan index;
    std::vector<SquishIndexRecord> stored;
    if (uint16_t code = PlanIndexReadOnly(&index, &stored)) return code;
    if (index.unsure.empty()) {
      IndexSteps(index, stored, &indexSteps);
    } else {
      for (const AreaProblem& p : plan.indexProblems) plan.unsure.push_back(Unsure(p));
      plan.unsure.push_back(AreaProblem{0, BaseFile(".SQD"), index.unsure});
    }
  }
  if (!plan.unsure.empty()) {
    steps->insert(steps->end(), plan.unsure.begin(), plan.unsure.end());
    return kRepairUnsure;
  }
  std::vector<AreaProblem> done = plan.rollBackSteps;
  if (dryRun) {
    if (plan.trimIndex) done.push_back(TrimStep());
    if (plan.clearBehind && plan.indexProblems.empty()) done.push_back(ClearStep());
    done.insert(done.end(), indexSteps.begin(), indexSteps.end());
    steps->insert(steps->end(), done.begin(), done.end());
    return kOk;
  }
  uint16_t code = OpenArea();
  if (code == kOk) code = ChangeBase([&] { return RepairSteps(plan, &done); });
  CloseArea();
  if (code == kOk || code == kRepairUnsure) steps->insert(steps->end(), done.begin(), done.end());
  return code;
}

// A post killed and a wrong index together are no state a writer leaves:
// the index is then not trusted to say what the post added.
void SquishArea::PlanRepair(const std::vector<AreaProblem>& found, RepairPlan* plan) {
  for (const AreaProblem& p : found) {
    if (std::any_of(std::begin(kPartialRecord), std::end(kPartialRecord),
                    [&](const char* words) { return Contains(p.text, words); })) {
      plan->trimIndex = true;
      continue;
    }
    const WriterMend* mend =
        std::find_if(std::begin(kWriterMends), std::end(kWriterMends),
                     [&](const WriterMend& m) { return EndsWith(p.text, m.says); });
    if (mend != std::end(kWriterMends)) {
      const std::string what = p.text.substr(0, p.text.size() - std::string(mend->says).size());
      plan->rollBackSteps.push_back(AreaProblem{p.number, p.file, what + mend->done});
    } else if (Contains(p.text, kRecordsBehind)) {
      plan->clearBehind = true;
    } else if (std::any_of(std::begin(kIndexDamage), std::end(kIndexDamage),
                           [&](const char* words) { return Contains(p.text, words); })) {
      plan->indexProblems.push_back(p);
    } else {
      plan->unsure.push_back(Unsure(p));
    }
  }
  if (!plan->rollBackSteps.empty() && !plan->indexProblems.empty()) {
    for (const AreaProblem& p : plan->indexProblems) plan->unsure.push_back(Unsure(p));
  }
}

// OpenForCheck's findings are the walk's, already had.
uint16_t SquishArea::PlanIndexReadOnly(IndexPlan* plan, std::vector<SquishIndexRecord>* stored) {
  std::vector<AreaProblem> ignored;
  CheckWalk walk;
  walk.problems = &ignored;
  uint16_t code = OpenForCheck(walk);
  if (code == kOk) code = ReadStoredIndex(stored);
  if (code == kOk) code = PlanIndex(*stored, plan);
  CloseDataFile();
  CloseIndexFile();
  return code;
}

uint16_t SquishArea::ReadStoredIndex(std::vector<SquishIndexRecord>* stored) {
  uint32_t size = 0;
  if (uint16_t code = files_.Size(indexFile_, &size)) return Fail(code);
  if (uint16_t code = ReadIndexRecords(0, size / kSquishIndexRecordLength, stored)) return code;
  while (!stored->empty() && stored->back() == kSquishUnusedIndexRecord) stored->pop_back();
  return kOk;
}

// Each frame must link back to the one before it, so the walk cannot run
// round a loop: coming back to a frame, it would come from another one.
uint16_t SquishArea::PlanIndex(const std::vector<SquishIndexRecord>& stored, IndexPlan* plan) {
  const SquishBaseHeader& h = baseHeader_;
  uint32_t before = 0;
  for (uint32_t at = h.firstFrame; at != 0;) {
    SquishFrameHeader frame;
    if (uint16_t code = ChainRecord(at, before, stored, plan, &frame)) return code;
    if (!plan->unsure.empty()) return kOk;
    if ((at == h.lastFrame) != (frame.nextFrame == 0)) {
      plan->unsure = "the message chain does not end at the base header's last message frame";
      return kOk;
    }
    before = at;
    at = frame.nextFrame;
  }
  if (h.firstFrame == 0 && h.lastFrame != 0) {
    plan->unsure = "the base header names only one end of the message chain";
    return kOk;
  }
  std::vector<uint32_t> chain;
  for (const SquishIndexRecord& r : plan->records) chain.push_back(r.frameOffset);
  std::sort(chain.begin(), chain.end());
  const size_t inUse = std::min<size_t>(stored.size(), h.messageCount);
  for (auto r = stored.begin(); r != stored.begin() + static_cast<ptrdiff_t>(inUse); ++r) {
    if (!std::binary_search(chain.begin(), chain.end(), r->frameOffset) &&
        IsMessageFrameAt(r->frameOffset)) {
      plan->unsure = "the index names a message frame (offset " + Number(r->frameOffset) +
                     ", message " + Number(r->uid) + ") outside the message chain";
      return kOk;
    }
  }
  const uint32_t highest = plan->records.empty() ? 0 : plan->records.back().uid;
  plan->nextUid = std::max(h.nextUid, highest + 1);
  return kOk;
}

// A received message may keep the hash 0 its rewrite gave its record.
uint16_t SquishArea::ChainRecord(uint32_t at, uint32_t before,
                                 const std::vector<SquishIndexRecord>& stored, IndexPlan* plan,
                                 SquishFrameHeader* frame) {
  const std::string breaks = "the message chain breaks at offset " + Number(at) + ": ";
  if (at < squishBaseLength_ || at >= baseHeader_.endOfData) {
    plan->unsure = breaks + "it lies outside the data";
    return kOk;
  }
  uint16_t code = ReadFrameHeader(*frame, at);
  if (code == kOk) code = ReadMessageHeader(at);
  if (code == platform::kReadPastEnd) {
    plan->unsure = breaks + "it runs past the end of the data file";
    return kOk;
  }
  if (code != kOk) return code;
  const uint64_t header = uint64_t{kSquishMessageHeaderLength} + frame->controlLength;
  const uint32_t uid = FrameUid(at, stored);
  const uint32_t after = plan->records.empty() ? 0 : plan->records.back().uid;
  if (frame->frameId != kSquishFrameId || frame->frameType != kSquishMessageFrame ||
      frame->prevFrame != before) {
    plan->unsure = breaks + "no message frame linking back to offset " + Number(before);
  } else if (!FitsBeforeEnd(at, frame->frameLength) || frame->messageLength < header ||
             frame->messageLength > frame->frameLength) {
    plan->unsure = breaks + "its lengths do not fit its frame";
  } else if (uid == 0) {
    plan->unsure = breaks + "neither its header nor the index gives its message number";
  } else if (uid <= after) {
    plan->unsure = breaks + "its message number (" + Number(uid) + ") does not follow " +
                   Number(after);
  }
  if (!plan->unsure.empty()) return kOk;
  SquishIndexRecord record{at, uid, SquishHash(TextFromFixed(messageHeader_.toName.data(),
                                                             kNameField))};
  const size_t place = plan->records.size();
  if (place < stored.size() && stored[place] == SquishIndexRecord{at, uid, 0} &&
      (messageHeader_.attributes & kSquishReceived) != 0) {
    record.toNameHash = 0;
  }
  plan->records.push_back(record);
  return kOk;
}

// The header's uid when it says it holds one; else the uid of a record
// naming the frame (another program's messages may keep none in the
// header).
uint32_t SquishArea::FrameUid(uint32_t at, const std::vector<SquishIndexRecord>& stored) const {
  const uint32_t uid = messageHeader_.umsgid;
  if ((messageHeader_.attributes & kSquishUidValid) != 0 && uid != 0 && uid <= kMaxUid) return uid;
  for (const SquishIndexRecord& r : stored) {
    if (r.frameOffset == at && r.uid != 0 && r.uid <= kMaxUid) return r.uid;
  }
  return 0;
}

void SquishArea::IndexSteps(const IndexPlan& plan, const std::vector<SquishIndexRecord>& stored,
                            std::vector<AreaProblem>* steps) const {
  const auto count = static_cast<uint32_t>(plan.records.size());
  if (plan.records != stored) {
    steps->push_back(AreaProblem{0, BaseFile(".SQI"),
                                 "the index rebuilt from the message chain: " + Number(count) +
                                     (count == 1 ? " message" : " messages")});
  }
  if (baseHeader_.messageCount != count) {
    steps->push_back(AreaProblem{0, BaseFile(".SQD"),
                                 "the base header's message count recounted: " + Number(count)});
  }
  if (baseHeader_.nextUid != plan.nextUid) {
    steps->push_back(AreaProblem{0, BaseFile(".SQD"),
                                 "the base header's next number raised to " +
                                     Number(plan.nextUid)});
  }
}

// Under the lock the chain is walked again: the base may have changed
// since the walk.
uint16_t SquishArea::RepairSteps(const RepairPlan& plan, std::vector<AreaProblem>* steps) {
  if (plan.trimIndex) {
    if (uint16_t code = TrimPartialIndexRecord()) return code;
    steps->push_back(TrimStep());
  }
  if (plan.indexProblems.empty()) {
    return plan.clearBehind ? ClearRecordsBehind(steps) : kOk;
  }
  if (uint16_t code = LoadIndexFront()) return code;
  std::vector<SquishIndexRecord> stored;
  if (uint16_t code = ReadStoredIndex(&stored)) return code;
  IndexPlan index;
  if (uint16_t code = PlanIndex(stored, &index)) return code;
  if (!index.unsure.empty()) {
    steps->clear();
    for (const AreaProblem& p : plan.indexProblems) steps->push_back(Unsure(p));
    steps->push_back(AreaProblem{0, BaseFile(".SQD"), index.unsure});
    return kRepairUnsure;
  }
  IndexSteps(index, stored, steps);
  index_ = index.records;
  storedIndex_ = stored;
  indexStart_ = 0;
  baseHeader_.messageCount = Count();
  baseHeader_.highMessage = Count();
  baseHeader_.nextUid = index.nextUid;
  return kOk;
}

// WriteBase writes unused records over those that ".SQI" is now said to
// hold behind the records in use.
uint16_t SquishArea::ClearRecordsBehind(std::vector<AreaProblem>* steps) {
  uint32_t size = 0;
  if (uint16_t code = files_.Size(indexFile_, &size)) return Fail(code);
  std::vector<SquishIndexRecord> behind;
  if (uint16_t code = ReadIndexRecords(Count(), size / kSquishIndexRecordLength, &behind)) {
    return code;
  }
  while (!behind.empty() && behind.back() == kSquishUnusedIndexRecord) behind.pop_back();
  storedIndex_.insert(storedIndex_.end(), behind.begin(), behind.end());
  steps->push_back(ClearStep());
  return kOk;
}

AreaProblem SquishArea::ClearStep() const {
  return AreaProblem{0, BaseFile(".SQI"), "the records behind those in use cleared"};
}

AreaProblem SquishArea::TrimStep() const {
  return AreaProblem{0, BaseFile(".SQI"), "the partial record at the end of the index cut off"};
}

// The partial bytes are journalled, so that a change that fails puts them
// back.
uint16_t SquishArea::TrimPartialIndexRecord() {
  uint32_t size = 0;
  if (uint16_t code = files_.Size(indexFile_, &size)) return Fail(code);
  const uint32_t whole = size / kSquishIndexRecordLength;
  if (whole * kSquishIndexRecordLength == size) return kOk;
  if (uint16_t code = JournalIndex(whole, whole + 1)) return code;
  if (uint16_t code = files_.CutAt(indexFile_, uint64_t{whole} * kSquishIndexRecordLength)) {
    return Fail(code);
  }
  return kOk;
}

}  // namespace qv::msgbase
