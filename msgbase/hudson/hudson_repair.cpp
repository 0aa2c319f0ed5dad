// The repair of a Hudson base: the whole base, every board, under the
// writers' lock. What is to be done is planned by reading; then each group
// of steps is told and, unless the run is dry, done. The groups come in
// this order, each made of cuts or a rewrite of the counters that leave a
// base the next writer opens, so that a repair killed anywhere leaves one
// that the next repair mends:
//   - a creation cut short, completed;
//   - what interrupted posts left behind the committed records, completed
//     or cut as the next writer would (RecoverInterruptedPosts, in its own
//     order);
//   - the last entry of an export list when it names a record that is not
//     there, and half an entry;
//   - text blocks behind every range the headers claim (a post killed
//     before its header left them; no message reads them);
//   - the live counts of the info record, recounted from the headers (a
//     kill between a header and the counters leaves them wrong).
// Files that do not make a base, or record files that disagree in a way no
// interrupted post leaves, give kRepairUnsure before anything is written.
#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_area.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;

// The steps of one repair, told as done or, in a dry run, as they would be.
struct HudsonArea::RepairLog {
  bool dryRun = false;
  std::vector<AreaProblem>* steps = nullptr;

  void Done(int32_t number, const std::string& file, const std::string& what,
            const std::string& done) {
    steps->push_back(AreaProblem{number, file, what + ": " + (dryRun ? "would be " : "") + done});
  }
  void Creation(const std::string& file) { Done(0, file, "a creation cut short", "completed"); }
  uint16_t Unsure(const std::string& file, const std::string& why) {
    steps->push_back(AreaProblem{0, file, why + "; nothing is changed"});
    return kRepairUnsure;
  }
  // Tells the steps of a group, then does them unless the run is dry or
  // nothing was told. A group that fails is taken back from the steps:
  // they name only what was done.
  template <class Tell, class Act>
  uint16_t Group(Tell tell, Act act) {
    const size_t before = steps->size();
    uint16_t code = tell();
    if (code == kOk && !dryRun && steps->size() > before) code = act();
    if (code != kOk) steps->resize(before);
    return code;
  }
};

uint16_t HudsonArea::RepairArea(bool dryRun, std::vector<AreaProblem>* steps) {
  RepairLog log{dryRun, steps};
  int state = CheckFilesPresent();
  // Another program may be creating the base at this moment.
  if (state == kBaseBroken) state = CheckFilesPresent();
  if (state == kBaseAbsent) return files_.Noted(platform::kFileNotFound, BaseFileName(kInfo));
  if (state == kBaseBroken) return TellBrokenFiles(log);
  const bool unfinished = state == kBaseUnfinished;
  // Files of an unfinished base may be missing: a dry run opens none.
  if (unfinished && dryRun) {
    log.Creation(BaseFileName(kInfo));
    return kOk;
  }
  uint16_t code = unfinished ? CreateBaseFiles(/*truncate=*/false) : kOk;
  if (code == kOk) code = OpenBaseFiles();
  if (code == kOk) code = files_.LockRegionRetry(base_[kInfo], kLockOffset, kLockLength);
  if (code == kOk) {
    code = RepairUnderLock(log, unfinished);
    files_.UnlockRegion(base_[kInfo], kLockOffset, kLockLength);
  }
  CloseOpenFiles();
  return code;
}

uint16_t HudsonArea::RepairUnderLock(RepairLog& log, bool unfinished) {
  uint16_t code = log.Group(
      [&] {
        if (unfinished) log.Creation(BaseFileName(kInfo));
        return kOk;
      },
      [&] { return CompleteCreation(); });
  if (code == kOk && ReadInfo() != kOk) code = kInfoUnreadable;
  if (code != kOk) return code;
  Recovery plan;
  code = PlanRecovery(/*countAll=*/true, &plan);
  if (code == kBaseDamaged) return TellDamagedTail(log, plan);
  if (code != kOk) return code;
  // The recovery cuts the export lists and counts afresh only when it
  // completes or cuts a post; else the repair does.
  code = log.Group([&] { return TellRecovery(log, plan); }, [&] { return ApplyRecovery(plan); });
  if (code == kOk && !plan.CutsExports()) {
    code = log.Group([&] { return TellExportCuts(log, plan.keep); }, [&] {
      uint16_t cut = CutExportEntriesFrom(kHudsonEchoList, plan.keep);
      return cut == kOk ? CutExportEntriesFrom(kHudsonNetList, plan.keep) : cut;
    });
  }
  const uint32_t claimed = plan.kept.sum.textEnd * HudsonTextBlock::kSize;
  if (code == kOk) {
    code = log.Group([&] { return TellUnclaimedText(log, plan); },
                     [&] { return files_.CutAt(base_[kTxt], claimed); });
  }
  if (code == kOk && !plan.CountsAfresh()) {
    code = log.Group([&] { return TellRecount(log, plan.kept.sum); }, [&] {
      info_.activeTotal = plan.kept.sum.live;
      info_.activePerBoard = plan.kept.sum.livePerBoard;
      return CommitCounters();
    });
  }
  return code;
}

uint16_t HudsonArea::TellBrokenFiles(RepairLog& log) {
  for (BaseFile f : {kIdx, kToIdx, kTxt, kHdr, kInfo}) {
    const int32_t size = files_.FileSizeByName(BaseFileName(f));
    if (size < 0) {
      log.Unsure(BaseFileName(f), "the file is missing beside the other files of the base: "
                                  "no repair can tell what it held");
    } else if (f == kInfo && size != int32_t{kHudsonInfoSize}) {
      log.Unsure(BaseFileName(f), "the file is " + util::Counted(uint32_t(size), "byte") +
                                      ", not 406: no repair can tell the counters it held");
    }
  }
  return kRepairUnsure;
}

uint16_t HudsonArea::TellDamagedTail(RepairLog& log, const Recovery& plan) {
  return log.Unsure(
      BaseFileName(kHdr),
      "the record files hold " + util::Counted(plan.size[kHdr] / kHudsonHeaderSize, "header") +
          ", " + util::Counted(plan.size[kIdx] / kHudsonIndexSize, "index record") + " and " +
          util::Counted(plan.size[kToIdx] / kHudsonToIndexSize, "recipient record") +
          ", which no interrupted post leaves: no repair can tell which records belong together");
}

uint16_t HudsonArea::TellRecovery(RepairLog& log, const Recovery& plan) {
  for (uint32_t n = uint32_t{info_.highestNumber} + 1; n <= plan.kept.highest; ++n) {
    log.Done(int32_t(n), BaseFileName(kHdr), "a post killed before its commit, whole",
             "completed");
  }
  for (BaseFile f : {kHdr, kIdx, kToIdx}) {
    if (!plan.Cuts(f)) continue;
    log.Done(0, BaseFileName(f),
             util::Counted(plan.size[f] - plan.keep * kRecordSizes[f], "byte") +
                 " at the end that a post cut short left",
             "cut off");
  }
  if (plan.cutHeader && plan.size[kTxt] > plan.CutTextFrom()) {
    log.Done(0, BaseFileName(kTxt),
             "the text of the header a post cut short left (" +
                 util::Counted(plan.size[kTxt] - plan.CutTextFrom(), "byte") + " at the end)",
             "cut off");
  }
  uint16_t code = plan.CutsExports() ? TellExportCuts(log, plan.keep) : kOk;
  return code == kOk && plan.CountsAfresh() ? TellRecount(log, plan.kept.sum) : code;
}

uint16_t HudsonArea::TellExportCuts(RepairLog& log, uint32_t records) {
  for (const char* list : {kHudsonEchoList, kHudsonNetList}) {
    const std::string name = areaDir_ + list;
    int32_t size = 0;
    int32_t keep = 0;
    if (uint16_t code = ExportBytesKept(name, records, &size, &keep)) return code;
    const int32_t half = size > 0 ? size % int32_t{kHudsonExportEntrySize} : 0;
    if (keep < size - half) {
      log.Done(0, name, "its last entry names a header record that the base does not hold",
               "cut off");
    }
    if (half != 0) log.Done(0, name, "half an entry at its end", "cut off");
  }
  return kOk;
}

// Behind every range the headers that stay claim, up to where the
// recovery leaves MSGTXT.BBS.
uint16_t HudsonArea::TellUnclaimedText(RepairLog& log, const Recovery& plan) {
  const uint32_t end =
      plan.cutHeader ? std::min(plan.size[kTxt], plan.CutTextFrom()) : plan.size[kTxt];
  const uint32_t claimed = plan.kept.sum.textEnd * HudsonTextBlock::kSize;
  if (end > claimed) {
    log.Done(0, BaseFileName(kTxt),
             util::Counted(end - claimed, "byte") + " at the end that no header claims",
             "cut off");
  }
  return kOk;
}

uint16_t HudsonArea::TellRecount(RepairLog& log, const HeaderSummary& sum) {
  std::string changed;
  if (info_.activeTotal != sum.live) {
    changed += "; " + std::to_string(sum.live) + " in all, not " +
               std::to_string(info_.activeTotal);
  }
  for (int b = 1; b <= kHudsonBoards; ++b) {
    const uint16_t counted = info_.activePerBoard[b - 1];
    if (counted == sum.livePerBoard[b - 1]) continue;
    changed += "; " + std::to_string(sum.livePerBoard[b - 1]) + " on board " +
               std::to_string(b) + ", not " + std::to_string(counted);
  }
  if (!changed.empty()) {
    log.Done(0, BaseFileName(kInfo), "the live counts of the info record",
             "recounted from the headers" + changed);
  }
  return kOk;
}

}  // namespace qv::msgbase
