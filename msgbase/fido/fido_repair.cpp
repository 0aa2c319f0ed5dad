// The repair of a Fido message directory. There is no lock and no commit
// point to recover from: a post is a work file renamed to its number, so
// each change here is one rename, one deletion or one cut, and a repair
// killed between two of them leaves a directory the next one finishes.
#include "msgbase/fido/fido_area.h"

#include <algorithm>
#include <map>
#include <string>

#include "msgbase/fido/fido_records.h"
#include "util/dates.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;
using namespace fido;

namespace {

// Minutes on one scale for a file's time and the clock.
int64_t MinutesOf(util::PackedStamp stamp) {
  const util::DateTimeRecord t = util::UnpackStamp(stamp);
  return int64_t{util::DayNumberFromDate(t.year, t.month, t.day)} * 24 * 60 + t.hour * 60 +
         t.minute;
}

// The name a rename gives a message: the platform makes new names in lower
// case.
std::string NewMessageName(int32_t number) { return util::IntToText(number) + ".msg"; }

}  // namespace

// Everything is planned before anything is changed, so that an unsure
// repair changes nothing and a dry run tells the same steps.
uint16_t FidoArea::RepairArea(bool dryRun, std::vector<AreaProblem>* steps) {
  std::vector<RepairAction> actions;
  std::vector<AreaProblem> unsure;
  int32_t highest = 1;
  if (const uint16_t code = PlanRepair(&actions, &unsure, &highest); code != kOk) return code;
  if (!unsure.empty()) {
    steps->insert(steps->end(), unsure.begin(), unsure.end());
    return kRepairUnsure;
  }
  for (const RepairAction& action : actions) {
    AreaProblem step;
    if (const uint16_t code = CarryOut(action, dryRun, &highest, &step); code != kOk) return code;
    steps->push_back(step);
  }
  return kOk;
}

uint16_t FidoArea::PlanRepair(std::vector<RepairAction>* actions,
                              std::vector<AreaProblem>* unsure, int32_t* highest) {
  std::vector<std::string> names;
  if (const uint16_t code =
          files_.Noted(files_.env().ListFiles(areaPath_ + "*", &names), areaPath_);
      code != kOk) {
    return code;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!platform::IsUniqueName(name)) continue;
    if (const uint16_t code = PlanWorkFile(name, actions, unsure); code != kOk) return code;
  }
  const int32_t lastReadSize = files_.FileSizeByName(LastReadName());
  if (lastReadSize > 0 && lastReadSize % 2 != 0) {
    actions->push_back({RepairKind::kCutLastRead, 0, "LastRead"});
  }
  if (const uint16_t code = PlanUnreadNames(actions, highest); code != kOk) return code;
  int32_t given = *highest;
  for (const RepairAction& action : *actions) {
    if (action.kind == RepairKind::kRenameAboveHighest && ++given > 0xFFFF) {
      unsure->push_back({action.number, areaPath_ + action.name,
                         "a reader never opens it, and no number above the highest is free "
                         "to give it one it reads"});
    }
  }
  return kOk;
}

// A work file still written to is a post under way; one that nothing
// touched for longer than any post takes is what a killed post left.
uint16_t FidoArea::PlanWorkFile(const std::string& name, std::vector<RepairAction>* actions,
                                std::vector<AreaProblem>* unsure) {
  const std::string path = areaPath_ + name;
  platform::FindState state;
  const uint16_t code = files_.env().FindFirst(path, platform::kAttrReadOnly, &state);
  if (code == platform::kFileNotFound) return kOk;  // stored or removed since the listing
  if (code != kOk) return files_.Noted(code, path);
  const int64_t age =
      MinutesOf(util::PackedNow(files_.env())) - MinutesOf(state.entry.packedTime);
  if (age >= kStaleWorkFileMinutes) {
    actions->push_back({RepairKind::kRemoveWorkFile, 0, name});
  } else {
    unsure->push_back({0, path,
                       "a post may still be writing this work file: it was written less than " +
                           util::IntToText(kStaleWorkFileMinutes) +
                           " minutes ago, and only an older one is what a killed post left"});
  }
  return kOk;
}

// The names of each number as a reader lists them; every one but the
// name it opens is given a name of its own.
uint16_t FidoArea::PlanUnreadNames(std::vector<RepairAction>* actions, int32_t* highest) {
  std::vector<std::string> names;
  if (const uint16_t code =
          files_.Noted(files_.env().ListFiles(areaPath_ + "*.MSG", &names), areaPath_);
      code != kOk) {
    return code;
  }
  std::map<int32_t, std::vector<std::string>> namesOf;
  for (const std::string& name : names) {
    if (const int32_t number = MessageNumberOfName(name); number >= 0) {
      namesOf[number].push_back(name);
    }
  }
  *highest = 1;
  for (auto& [number, named] : namesOf) {
    *highest = std::max(*highest, number);
    std::sort(named.begin(), named.end());
    std::string read = number == 0 ? "" : NameReadFor(number, named);
    for (const std::string& name : named) {
      if (name == read) continue;
      const bool ownNumber = read.empty() && number != 0;
      actions->push_back(
          {ownNumber ? RepairKind::kRenameToOwnNumber : RepairKind::kRenameAboveHighest, number,
           name});
      if (ownNumber) read = name;
    }
  }
  return kOk;
}

uint16_t FidoArea::CarryOut(const RepairAction& action, bool dryRun, int32_t* highest,
                            AreaProblem* step) {
  const std::string path = areaPath_ + action.name;
  *step = {action.number, path, ""};
  uint16_t code = kOk;
  switch (action.kind) {
    case RepairKind::kRemoveWorkFile:
      step->text = "a post cut short left this work file: removed";
      if (!dryRun) code = files_.env().Delete(path);
      return code == platform::kFileNotFound ? kOk : files_.Noted(code, path);
    case RepairKind::kRenameToOwnNumber: {
      const std::string to = MessageFileName(action.number, ".Msg");
      step->text = "a reader counted it as message " + util::IntToText(action.number) +
                   " but never opened it: renamed to " + NewMessageName(action.number) +
                   ", which it opens";
      return dryRun ? kOk : files_.Noted(files_.env().Rename(path, to), to);
    }
    case RepairKind::kRenameAboveHighest: {
      int32_t number = *highest + 1;
      if (!dryRun) code = RenameToNumberAbove(path, *highest, &number);
      if (code != kOk) return code;
      *highest = number;
      step->number = number;
      step->text = "a reader never opened it: renamed to " + NewMessageName(number) +
                   ", which it opens as message " + util::IntToText(number);
      return kOk;
    }
    case RepairKind::kCutLastRead:
      step->text = "the pointer of its last user was cut short: cut back to whole words";
      return dryRun ? kOk : CutLastReadToWords();
  }
  return kOk;
}

// The size is taken again at the cut, so that a second repair or a
// pointer written since costs no whole word.
uint16_t FidoArea::CutLastReadToWords() {
  SharedFile file;
  files_.Assign(file, LastReadName());
  uint16_t code = files_.OpenExisting(file, platform::kOpenReadWrite);
  if (code != kOk) return code;
  uint32_t size = 0;
  code = files_.Size(file, &size);
  if (code == kOk && size % 2 != 0) code = files_.CutAt(file, size - 1);
  const uint16_t closed = files_.CloseFile(file);
  return code != kOk ? code : closed;
}

}  // namespace qv::msgbase
