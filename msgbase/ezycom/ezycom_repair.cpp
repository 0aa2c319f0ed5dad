// The repair of an Ezycom area: what a killed post or creation leaves,
// mended under the text file's lock, and what is kept for every message
// (recipient entries, the export flag, the counter) set again from the
// whole headers.
//
// The whole base is read and every step planned before the first write,
// so that a repair that cannot be sure has changed nothing. Each write
// then mends one thing and leaves a base that writers accept: a header or
// an entry cut short is cut off whole, text no header claims is cut off
// from the end, entries are corrected in place or appended, the flag and
// the counter are single writes. A repair killed between two writes
// leaves the rest for the next one.
#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/ezycom/ezycom_area.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

// An entry of the recipient index set to the recipient of its message.
struct EntryFix {
  uint32_t offset = 0;
  uint32_t crc = 0;
  int32_t number = 0;
};

}  // namespace

struct EzycomArea::RepairWalk : MessageMarks {
  bool dryRun = false;
  std::vector<AreaProblem>* steps = nullptr;
  std::vector<AreaProblem> doubts;  // why the repair cannot be sure
  SharedFile headers;
  SharedFile text;
  SharedFile fast;
  bool creationCut = false;  // no header and no text file
  bool textLocked = false;
  bool fastLocked = false;
  uint32_t records = 0;
  uint32_t headerTail = 0;  // bytes of a header cut short
  uint32_t textSize = 0;
  uint32_t claimedEnd = 0;  // the furthest end a header claims
  uint32_t entriesEnd = 0;  // behind the last whole entry of the index
  uint32_t entryTail = 0;   // bytes of an entry cut short
  std::vector<EntryFix> fixes;

  void Step(int32_t number, const std::string& file, std::string what) {
    steps->push_back(AreaProblem{number, file, std::move(what)});
  }
  void Doubt(int32_t number, const std::string& file, std::string why) {
    doubts.push_back(AreaProblem{number, file, std::move(why)});
  }
};

uint16_t EzycomArea::RepairArea(bool dryRun, std::vector<AreaProblem>* steps) {
  if (!areaValid_) return kBadAreaNumber;
  if (!AreaExists()) return files_.Noted(platform::kFileNotFound, headerName_);
  RepairWalk walk;
  walk.dryRun = dryRun;
  walk.steps = steps;
  uint16_t code = OpenForRepair(walk);
  if (code == kOk && walk.doubts.empty()) code = ReadHeadersForRepair(walk);
  if (code == kOk && walk.doubts.empty()) code = PlanIndex(walk);
  if (code == kOk && !walk.doubts.empty()) {
    steps->insert(steps->end(), walk.doubts.begin(), walk.doubts.end());
    code = kRepairUnsure;
  }
  if (code == kOk) code = MendAreaFiles(walk);
  if (code == kOk) code = MakeSharedFiles(walk);
  if (code == kOk) code = MendIndex(walk);
  if (code == kOk) code = MendExportFlag(walk);
  if (code == kOk) code = MendCounter(walk);
  CloseAfterRepair(walk);
  return code;
}

// A creation cut short is completed first, as every writer's open does,
// so that the text file is there to lock. A dry run reads with read locks,
// which keep writers out as well.
uint16_t EzycomArea::OpenForRepair(RepairWalk& walk) {
  const uint8_t mode = walk.dryRun ? platform::kOpenRead : platform::kOpenReadWrite;
  walk.creationCut = files_.FileSizeByName(headerName_) == 0 && !files_.FilePresent(textName_);
  if (walk.creationCut) {
    walk.Step(0, textName_, "the creation of the area was cut short: the text file made");
    if (!walk.dryRun) {
      const uint16_t code = CreateArea(0, 0);
      if (code != kOk) return code;
    }
  }
  files_.Assign(walk.headers, headerName_);
  files_.Assign(walk.text, textName_);
  uint16_t code = files_.OpenExisting(walk.headers, mode);
  if (code != kOk) return code;
  code = files_.OpenExisting(walk.text, mode);
  if (code == platform::kFileNotFound && walk.creationCut) {
    return kOk;  // a dry run: the creation it would complete leaves an empty area
  }
  if (code == platform::kFileNotFound) {
    uint32_t headerSize = 0;
    files_.Size(walk.headers, &headerSize);
    walk.Doubt(0, textName_,
               "the text file is missing behind " +
                   util::Counted(headerSize / kEzycomHeaderSize, "message") +
                   ": their texts are lost, and no repair can make them whole");
    return kOk;
  }
  if (code == kOk) code = files_.LockRegionRetry(walk.text, 0, platform::kWholeFile);
  if (code != kOk) return code;
  walk.textLocked = true;
  // Sized under the lock: no post of this system is halfway now.
  uint32_t headerSize = 0;
  code = files_.Noted(files_.Size(walk.headers, &headerSize), headerName_);
  if (code == kOk) code = files_.Noted(files_.Size(walk.text, &walk.textSize), textName_);
  walk.records = headerSize / kEzycomHeaderSize;
  walk.headerTail = headerSize % kEzycomHeaderSize;
  return code;
}

uint16_t EzycomArea::ReadHeadersForRepair(RepairWalk& walk) {
  walk.recipientCrc.resize(walk.records);
  walk.entryState.resize(walk.records);
  walk.ranges.reserve(walk.records);
  const uint16_t code = ForEachHeaderRecord(walk.headers, walk.records,
                                            [&](int32_t number, const EzycomHeader& header) {
                                              NoteHeaderForRepair(walk, number, header);
                                            });
  if (code != kOk) return code;
  walk.WalkRanges([&](const TextRange& range, const TextRange& reach) {
    if (range.start >= reach.end) return;
    walk.Doubt(std::max(range.number, reach.number), textName_,
               "its text overlaps message " + std::to_string(std::min(range.number, reach.number)) +
                   "'s: the repair cannot tell whose the bytes are");
  });
  return kOk;
}

// A text outside the text file was cut off, or its header was written by
// a post that died before its text: the repair cannot tell which, nor
// whose the bytes of two overlapping texts are.
void EzycomArea::NoteHeaderForRepair(RepairWalk& walk, int32_t number,
                                     const EzycomHeader& header) {
  const uint32_t start = uint32_t(header.textStart);
  const uint64_t end = uint64_t{start} + uint32_t(header.textLength);
  if (end > walk.textSize) {
    walk.Doubt(number, textName_,
               "its text ends past the end of the text file (" +
                   util::Counted(walk.textSize, "byte") +
                   "): the repair cannot tell a text cut off from one never written");
  } else if (start < end) {
    walk.ranges.push_back(TextRange{start, uint32_t(end), number});
    walk.claimedEnd = std::max(walk.claimedEnd, uint32_t(end));
  }
  walk.Mark(number, header);
}

// The index is shared by every area; it stays locked from this reading to
// the last entry mended. A missing index holds no entry.
uint16_t EzycomArea::PlanIndex(RepairWalk& walk) {
  const std::string name = basePath_ + kEzycomFastName;
  if (!files_.FilePresent(name)) return kOk;
  files_.Assign(walk.fast, name);
  uint16_t code =
      files_.OpenExisting(walk.fast, walk.dryRun ? platform::kOpenRead : platform::kOpenReadWrite);
  if (code == kOk) code = files_.LockRegionRetry(walk.fast, 0, platform::kWholeFile);
  if (code != kOk) return code;
  walk.fastLocked = true;
  uint32_t size = 0;
  code = ForEachFastEntry(
      walk.fast,
      [&](uint32_t offset, const EzycomFastEntry& entry) {
        if (entry.areaNumber == areaNumber_) MatchEntryForRepair(walk, offset, entry);
      },
      &size);
  if (code != kOk) return code;
  walk.entriesEnd = size / kEzycomFastEntrySize * kEzycomFastEntrySize;
  walk.entryTail = size % kEzycomFastEntrySize;
  return kOk;
}

// The walk's matching (TakeEntry); an entry that names no message of its
// number is set to the first one without an entry. Dropping an entry
// would move the entries of other areas behind it, which a repair killed
// halfway could leave doubled.
void EzycomArea::MatchEntryForRepair(RepairWalk& walk, uint32_t offset,
                                     const EzycomFastEntry& entry) {
  const std::string name = basePath_ + kEzycomFastName;
  int32_t repeated = 0;
  int32_t other = 0;
  if (walk.TakeEntry(entry.msgNumber, entry.toNameCrc, walk.records, &repeated, &other)) return;
  if (repeated != 0) {
    walk.Doubt(repeated, name,
               "the recipient index holds a second entry for it, which the repair cannot drop "
               "without moving the entries of other areas");
  } else if (other != 0) {
    walk.entryState[size_t(other - 1)] |= kHasEntry;
    walk.fixes.push_back(EntryFix{offset, walk.recipientCrc[size_t(other - 1)], other});
  } else if (entry.msgNumber == 0 || entry.msgNumber > walk.records) {
    walk.Doubt(0, name,
               "an entry names message " + std::to_string(entry.msgNumber) +
                   ", which the area does not hold; the repair cannot drop it without moving "
                   "the entries of other areas");
  }
}

// The header cut short first, then the text it was posted with: either
// cut alone leaves what a post killed there leaves.
uint16_t EzycomArea::MendAreaFiles(RepairWalk& walk) {
  if (walk.headerTail > 0) {
    walk.Step(0, headerName_,
              "a post cut short behind message " + std::to_string(walk.records) + " left " +
                  util::Counted(walk.headerTail, "byte") + " of a header: cut off");
    if (!walk.dryRun) {
      const uint16_t code = files_.CutAt(walk.headers, walk.records * uint64_t{kEzycomHeaderSize});
      if (code != kOk) return files_.Noted(code, headerName_);
    }
  }
  if (walk.textSize > walk.claimedEnd) {
    walk.Step(0, textName_,
              util::Counted(walk.textSize - walk.claimedEnd, "byte") +
                  " at the end of the text belong to no message (the text of a post cut short): "
                  "cut off");
    if (!walk.dryRun) {
      const uint16_t code = files_.CutAt(walk.text, walk.claimedEnd);
      if (code != kOk) return files_.Noted(code, textName_);
    }
  }
  return kOk;
}

// CreateArea makes the shared files that are missing, as at a creation;
// an index made now is read like one that was there.
uint16_t EzycomArea::MakeSharedFiles(RepairWalk& walk) {
  const struct {
    const char* name;
    const char* what;
  } shared[] = {{kEzycomFastName, "the recipient index is missing: made empty"},
                {kEzycomExportName, "the export flags are missing: made, none set"},
                {kEzycomCountName, "the message counters are missing: made, all 0"}};
  bool missing = false;
  for (const auto& file : shared) {
    if (files_.FilePresent(basePath_ + file.name)) continue;
    walk.Step(0, basePath_ + file.name, file.what);
    missing = true;
  }
  if (!missing || walk.dryRun) return kOk;
  const uint16_t code = CreateArea(0, 0);
  if (code != kOk) return code;
  for (const auto& file : shared) {
    if (!files_.FilePresent(basePath_ + file.name)) {
      return files_.Noted(platform::kFileNotFound, basePath_ + file.name);
    }
  }
  return walk.fast.IsOpen() ? kOk : PlanIndex(walk);
}

// The entry cut short first, so that the entries appended are whole ones.
uint16_t EzycomArea::MendIndex(RepairWalk& walk) {
  const std::string name = basePath_ + kEzycomFastName;
  uint16_t code = kOk;
  if (walk.entryTail > 0) {
    walk.Step(0, name,
              "a post cut short left " + util::Counted(walk.entryTail, "byte") +
                  " of an entry at its end: cut off");
    if (!walk.dryRun) code = files_.CutAt(walk.fast, walk.entriesEnd);
  }
  for (const EntryFix& fix : walk.fixes) {
    if (code != kOk) break;
    walk.Step(fix.number, name, "its entry in the recipient index named another recipient: set");
    if (walk.dryRun) continue;
    uint8_t crc[4];
    util::PutLong(crc, fix.crc);
    code = files_.Seek(walk.fast, fix.offset);
    if (code == kOk) code = files_.Write(walk.fast, crc, sizeof crc);
  }
  std::vector<uint8_t> added;
  for (uint32_t i = 0; code == kOk && i < walk.records; ++i) {
    if (walk.entryState[i] != kNeedsEntry) continue;
    walk.Step(int32_t(i + 1), name, "the recipient index held no entry for it: added");
    const EzycomFastEntry entry{walk.recipientCrc[i], areaNumber_, uint16_t(i + 1)};
    added.resize(added.size() + kEzycomFastEntrySize);
    EncodeEzycomFastEntry(entry, &added[added.size() - kEzycomFastEntrySize]);
  }
  if (code == kOk && !added.empty() && !walk.dryRun) {
    code = files_.Seek(walk.fast, walk.entriesEnd);
    if (code == kOk) code = files_.Write(walk.fast, added.data(), uint32_t(added.size()));
  }
  return files_.Noted(code, name);
}

uint16_t EzycomArea::MendExportFlag(RepairWalk& walk) {
  const std::string name = basePath_ + kEzycomExportName;
  uint8_t flag = 0;  // a short file, or one a dry run would make, flags nothing
  const uint16_t code = files_.ReadFileAt(name, &flag, 1, areaNumber_ - 1u);
  if (code != kOk && code != kNoFileToRead) return files_.Noted(code, name);
  if (walk.waiting == 0 || flag != 0) return kOk;
  walk.Step(walk.firstWaiting, name,
            "area " + std::to_string(areaNumber_) + " holds " +
                util::Counted(walk.waiting, "message") +
                " waiting for export (the first is this one): its export flag set");
  if (walk.dryRun) return kOk;
  flag = 1;
  return files_.Noted(files_.WriteFileAt(name, &flag, 1, areaNumber_ - 1u), name);
}

// The counter keeps the low 16 bits of the number of headers.
uint16_t EzycomArea::MendCounter(RepairWalk& walk) {
  const std::string name = basePath_ + kEzycomCountName;
  const uint32_t offset = (areaNumber_ - 1u) * kCounterSize;
  uint8_t bytes[kCounterSize] = {0, 0};  // a short file counts 0
  const uint16_t code = files_.ReadFileAt(name, bytes, kCounterSize, offset);
  if (code != kOk && code != kNoFileToRead) return files_.Noted(code, name);
  const uint16_t counted = util::GetWord(bytes);
  if (counted == uint16_t(walk.records)) return kOk;
  walk.Step(0, name,
            "the counter of area " + std::to_string(areaNumber_) + " was " +
                std::to_string(counted) + ": recounted, " +
                util::Counted(walk.records, "message"));
  if (walk.dryRun) return kOk;
  util::PutWord(bytes, uint16_t(walk.records));
  return files_.Noted(files_.WriteFileAt(name, bytes, kCounterSize, offset), name);
}

void EzycomArea::CloseAfterRepair(RepairWalk& walk) {
  if (walk.fastLocked) files_.UnlockRegion(walk.fast, 0, platform::kWholeFile);
  if (walk.textLocked) files_.UnlockRegion(walk.text, 0, platform::kWholeFile);
  for (SharedFile* file : {&walk.fast, &walk.text, &walk.headers}) {
    if (file->IsOpen()) files_.CloseFile(*file);
  }
}

}  // namespace qv::msgbase
