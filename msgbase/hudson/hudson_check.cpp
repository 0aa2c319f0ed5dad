// The consistency walk of a Hudson base: the whole base, every board, as a
// reader sees it. The five files are opened for reading only and nothing
// is locked (readers of this format take no lock) or written.
//
// Behind the records the counters commit, a post killed before its
// commit leaves records that the next writer completes (a whole post) or
// cuts (what is not whole); the walk tells which, by the rules the writer
// recovers by (hudson_writer.cpp), and names anything else as damage.
// Then every header that stays is read in windows, beside its index and
// recipient entries: numbering, boards, the entries against the header,
// the text range against the text file and the ranges before it; last the
// counters of the info record and the export lists.
#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_area.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

// Records read at a time, so that memory does not grow with the base.
constexpr uint32_t kCheckWindow = 256;
constexpr uint32_t kExportWindow = 4096;

// No range of a header reaches past this block (two 16-bit words).
constexpr uint32_t kMaxRangeEnd = 2 * 0xFFFF;

std::string Blocks(uint32_t first, uint32_t end) {
  return end == first + 1 ? "block " + std::to_string(first)
                          : "blocks " + std::to_string(first) + "-" + std::to_string(end - 1);
}

std::string CutShortBehind(uint16_t number) {
  return "a post cut short " + (number == 0 ? std::string("before message 1")
                                            : "behind message " + std::to_string(number));
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// What the walk keeps while it reads: the record counts, where the tail
// of killed posts begins, the owner of every text block and the live
// counts.
struct HudsonArea::CheckWalk {
  std::vector<AreaProblem>* problems = nullptr;
  std::array<uint32_t, kFileCount> size{};
  uint32_t headers = 0, entries = 0, toEntries = 0, textBlocks = 0;
  bool infoWhole = false;
  // [0, committed): the counters cover them; [committed, completed): whole
  // posts the next writer completes; [0, keep): the records that stay.
  uint32_t committed = 0, completed = 0, keep = 0;
  uint16_t lastKept = 0;  // the number of the last message kept
  bool cutHeader = false;
  HudsonHeader last;       // the cut header
  bool damagedTail = false;
  // The message number owning each text block inside the file; -1: none.
  std::vector<int32_t> owner;
  uint32_t textEnd = 0;  // behind every range the records that stay claim
  int32_t previous = -1;
  uint32_t messages = 0;  // live messages found
  // The live messages the counters cover, and those of every record that
  // stays (the posts the next writer completes as well).
  HudsonInfo covered;
  HudsonInfo kept;

  void Add(int32_t number, const std::string& file, std::string text) {
    problems->push_back(AreaProblem{number, file, std::move(text)});
  }
};

uint16_t HudsonArea::CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) {
  *messages = 0;
  CheckWalk walk;
  walk.problems = problems;
  uint16_t code = OpenForCheck(walk);
  if (code == kOk) CheckInfoRecord(walk);
  if (code == kOk && walk.infoWhole) code = CheckTail(walk);
  if (code == kOk) code = CheckRecords(walk);
  if (code == kOk) {
    CheckTextTail(walk);
    if (walk.infoWhole) CheckCounters(walk);
    CheckExportList(walk, kHudsonEchoList);
    CheckExportList(walk, kHudsonNetList);
    *messages = static_cast<int32_t>(walk.messages);
  }
  CloseOpenFiles();
  return code;
}

// The info record is read before the record files are measured: a post
// appends its records before it raises the counters, so a post running
// beside the walk shows as one not yet committed, never as counters
// without their headers. MSGTXT.BBS is measured last, for the same
// reason: every header counted has its text.
uint16_t HudsonArea::OpenForCheck(CheckWalk& walk) {
  for (BaseFile f : {kInfo, kIdx, kToIdx, kHdr, kTxt}) {
    if (uint16_t code = files_.OpenExisting(base_[f], platform::kOpenRead)) return code;
  }
  for (BaseFile f : {kInfo, kHdr, kToIdx, kIdx, kTxt}) {
    if (uint16_t code = files_.Size(base_[f], &walk.size[f])) {
      return files_.Noted(code, base_[f].name);
    }
    if (f == kInfo && walk.size[kInfo] >= kHudsonInfoSize) {
      if (uint16_t code = ReadInfo()) return files_.Noted(code, base_[kInfo].name);
      walk.infoWhole = true;
    }
  }
  walk.headers = walk.size[kHdr] / kHudsonHeaderSize;
  walk.entries = walk.size[kIdx] / kHudsonIndexSize;
  walk.toEntries = walk.size[kToIdx] / kHudsonToIndexSize;
  walk.textBlocks = walk.size[kTxt] / HudsonTextBlock::kSize;
  walk.owner.assign(std::min(walk.textBlocks, kMaxRangeEnd), -1);
  walk.keep = walk.completed = walk.committed =
      std::min({walk.headers, walk.entries, walk.toEntries});
  return kOk;
}

void HudsonArea::CheckInfoRecord(CheckWalk& walk) {
  const std::string& name = base_[kInfo].name;
  const uint32_t size = walk.size[kInfo];
  if (size == kHudsonInfoSize) return;
  const bool empty = walk.size[kHdr] + walk.size[kIdx] + walk.size[kToIdx] + walk.size[kTxt] == 0;
  walk.Add(0, name, "the file is " + std::to_string(size) + " bytes, not 406: " +
                        (size < kHudsonInfoSize && empty
                             ? "a creation cut short; the next writer completes it"
                             : "the base does not open"));
}

// The records behind those the counters commit, judged as the next writer
// judges them (RecoverInterruptedPosts): whole posts it completes, what
// one interrupted post leaves it cuts, anything else keeps the base from
// opening.
uint16_t HudsonArea::CheckTail(CheckWalk& walk) {
  const uint32_t inAll = walk.committed;
  KeptMessages kept;
  uint16_t code = FindWholePosts(inAll, walk.textBlocks, &kept);
  if (code != kOk) return code;
  walk.completed = walk.keep = kept.records;
  walk.committed = kept.records - (kept.highest - info_.highestNumber);
  walk.lastKept = kept.highest;
  if (walk.toEntries < walk.entries ||
      std::max({walk.headers, walk.entries, walk.toEntries}) > inAll + 1) {
    walk.damagedTail = true;
    walk.Add(0, base_[kHdr].name,
             "the record files disagree by more than an interrupted post leaves (" +
                 util::Counted(walk.headers, "header") + ", " +
                 util::Counted(walk.entries, "index entry") + ", " +
                 util::Counted(walk.toEntries, "recipient entry") + "): the base does not open");
  }
  if (!walk.damagedTail && walk.headers > kept.records) {
    code = ReadHeaderAt(walk.headers - 1, &walk.last);
    if (code != kOk) return code;
    walk.cutHeader = walk.last.msgNumber == uint32_t{kept.highest} + 1;
    walk.keep = walk.cutHeader ? walk.headers - 1 : inAll;
    if (!walk.cutHeader && walk.headers > inAll) {
      walk.damagedTail = true;
      walk.Add(walk.last.msgNumber, base_[kHdr].name,
               "its header has no index entry and is not the next post: the base does not open");
    }
  }
  if (!walk.damagedTail && walk.entries > walk.headers) {
    uint8_t bytes[kHudsonIndexSize];
    code = ReadRecordAt(kIdx, walk.headers, bytes);
    if (code != kOk) return code;
    uint16_t number = DecodeHudsonIndexEntry(bytes).msgNumber;
    if (number == kHudsonDeletedNumber || number <= kept.highest) {
      walk.damagedTail = true;
      walk.Add(0, base_[kIdx].name,
               "its last entry (number " + std::to_string(number) +
                   ") has no header and is no post's: the base does not open");
    }
  }
  if (walk.damagedTail) {
    // No writer opens the base: nothing is completed or cut, and every
    // whole header is walked as it stands.
    walk.completed = walk.committed;
    walk.keep = walk.headers;
    walk.cutHeader = false;
    return kOk;
  }
  for (uint32_t r = walk.committed; r < walk.completed; ++r) {
    walk.Add(int32_t(info_.highestNumber + (r - walk.committed) + 1), base_[kHdr].name,
             "a post not yet committed: the next writer completes it");
  }
  for (BaseFile f : {kHdr, kIdx, kToIdx}) {
    if (walk.size[f] <= walk.keep * kRecordSizes[f]) continue;
    walk.Add(0, base_[f].name,
             CutShortBehind(walk.lastKept) + " left " +
                 util::Counted(walk.size[f] - walk.keep * kRecordSizes[f], "byte") +
                 " at the end: the next writer cuts them");
  }
  return kOk;
}

// Every record that stays, read in windows from the front.
uint16_t HudsonArea::CheckRecords(CheckWalk& walk) {
  std::vector<uint8_t> headers(kCheckWindow * kHudsonHeaderSize);
  uint8_t index[kCheckWindow * kHudsonIndexSize];
  uint8_t toIndex[kCheckWindow * kHudsonToIndexSize];
  // Without the counters nothing tells the tail apart: every header read
  // is walked, and the entries only while the files hold them.
  const uint32_t records = walk.infoWhole ? walk.keep : walk.headers;
  for (BaseFile f : {kHdr, kIdx, kToIdx}) {
    if (uint16_t code = SeekRecord(f, 0)) return code;
  }
  for (uint32_t from = 0; from < records; from += kCheckWindow) {
    const uint32_t count = std::min(kCheckWindow, records - from);
    uint32_t got[3] = {};
    uint16_t code = files_.Read(base_[kHdr], headers.data(), count * kHudsonHeaderSize, &got[0]);
    if (code == kOk) code = files_.Read(base_[kIdx], index, count * kHudsonIndexSize, &got[1]);
    if (code == kOk) {
      code = files_.Read(base_[kToIdx], toIndex, count * kHudsonToIndexSize, &got[2]);
    }
    if (code != kOk) return code;
    // A writer that cut the files behind the walk's back (its recovery)
    // ends the walk where they end now.
    const uint32_t whole = std::min(got[0] / kHudsonHeaderSize, count);
    for (uint32_t i = 0; i < whole; ++i) {
      const uint32_t r = from + i;
      HudsonHeader h = DecodeHudsonHeader(headers.data() + i * kHudsonHeaderSize);
      CheckHeader(walk, r, h);
      if (i < got[1] / kHudsonIndexSize) CheckIndexEntry(walk, h, index + i * kHudsonIndexSize);
      if (i < got[2] / kHudsonToIndexSize) {
        CheckToIndexEntry(walk, h, toIndex + i * kHudsonToIndexSize);
      }
      CheckText(walk, h);
    }
    if (whole < count) break;
  }
  return kOk;
}

// Numbers rise in record order (each post takes highestNumber + 1) and
// stay below the deleted mark; boards are 1 to 200.
void HudsonArea::CheckHeader(CheckWalk& walk, uint32_t record, const HudsonHeader& h) {
  const std::string& name = base_[kHdr].name;
  const bool completes = record >= walk.committed && record < walk.completed;
  if (h.msgNumber == 0 || h.msgNumber == kHudsonDeletedNumber) {
    walk.Add(h.msgNumber, name, "header record " + std::to_string(record) +
                                    " holds the number " + std::to_string(h.msgNumber) +
                                    ", which no message has");
  } else if (int32_t{h.msgNumber} <= walk.previous) {
    walk.Add(h.msgNumber, name, "its number does not rise above message " +
                                    std::to_string(walk.previous) + "'s, the header before it");
  } else if (walk.infoWhole && !completes && h.msgNumber > info_.highestNumber) {
    walk.Add(h.msgNumber, name, "its number lies past the highest number of the info record (" +
                                    std::to_string(info_.highestNumber) + ")");
  }
  walk.previous = std::max<int32_t>(walk.previous, h.msgNumber);
  if (!IsBoard(h.board)) {
    walk.Add(h.msgNumber, name,
             "its board " + std::to_string(h.board) + " is not one of 1 to 200");
  }
  if (h.attributes & kHudsonDeleted) return;
  ++walk.messages;
  CountLive(h, &walk.kept);
  if (!completes) CountLive(h, &walk.covered);
}

void HudsonArea::CountLive(const HudsonHeader& h, HudsonInfo* counts) {
  auto raise = [](uint16_t& count) {
    if (count < 0xFFFF) ++count;
  };
  raise(counts->activeTotal);
  if (IsBoard(h.board)) raise(counts->activePerBoard[h.board - 1]);
}

// The index entry holds the header's number (the deleted mark for a
// deleted message) and its board: the walks of every board go by it.
void HudsonArea::CheckIndexEntry(CheckWalk& walk, const HudsonHeader& h, const uint8_t* bytes) {
  const std::string& name = base_[kIdx].name;
  const HudsonIndexEntry entry = DecodeHudsonIndexEntry(bytes);
  const bool deleted = h.attributes & kHudsonDeleted;
  const uint16_t wanted = deleted ? kHudsonDeletedNumber : h.msgNumber;
  if (entry.msgNumber != wanted) {
    walk.Add(h.msgNumber, name,
             entry.msgNumber == kHudsonDeletedNumber
                 ? std::string("its index entry marks it deleted; its header does not")
             : deleted ? "it is deleted, but its index entry still holds number " +
                             std::to_string(entry.msgNumber)
                       : "its index entry holds number " + std::to_string(entry.msgNumber));
  }
  if (entry.board != h.board) {
    walk.Add(h.msgNumber, name, "its index entry names board " + std::to_string(entry.board) +
                                    "; its header board " + std::to_string(h.board));
  }
}

// The recipient search goes by these entries: a message waiting for its
// recipient needs the name, and a deleted one must not carry it.
void HudsonArea::CheckToIndexEntry(CheckWalk& walk, const HudsonHeader& h,
                                   const uint8_t* bytes) {
  const std::string entry = DecodeHudsonToIndexEntry(bytes).name;
  if (h.attributes & kHudsonDeleted) {
    if (entry != kHudsonDeletedName && entry != kHudsonReceivedName) {
      walk.Add(h.msgNumber, base_[kToIdx].name,
               "it is deleted, but its recipient entry still names " + Quoted(entry) +
                   ": a search for that name finds it");
    }
  } else if (!(h.attributes & kHudsonReceived) &&
             util::UpperCase(entry) != util::UpperCase(h.toName)) {
    walk.Add(h.msgNumber, base_[kToIdx].name,
             "its recipient entry names " + Quoted(entry) + ", its header " +
                 Quoted(h.toName) + ": a search for its recipient misses it");
  }
}

// A range lies inside MSGTXT.BBS and claims no block another range
// claims; deleted messages keep their blocks too.
void HudsonArea::CheckText(CheckWalk& walk, const HudsonHeader& h) {
  const uint32_t first = h.firstBlock;
  const uint32_t end = first + h.blockCount;
  walk.textEnd = std::max(walk.textEnd, end);
  if (h.blockCount == 0) return;
  if (end > walk.textBlocks) {
    walk.Add(h.msgNumber, base_[kTxt].name,
             "its text (" + Blocks(first, end) + ") lies past the end of the text file (" +
                 util::Counted(walk.textBlocks, "block") + ")");
  }
  int32_t overlapped = -1;
  for (uint32_t b = first; b < std::min<uint32_t>(end, uint32_t(walk.owner.size())); ++b) {
    if (walk.owner[b] >= 0 && overlapped < 0) overlapped = walk.owner[b];
    walk.owner[b] = h.msgNumber;
  }
  if (overlapped >= 0) {
    walk.Add(h.msgNumber, base_[kTxt].name,
             "its text overlaps message " + std::to_string(overlapped) + "'s");
  }
}

// Behind every range claimed: the text of a cut header, which the next
// writer cuts, and blocks of a post killed before its header, which stay
// unused (the next text goes behind them).
void HudsonArea::CheckTextTail(CheckWalk& walk) {
  const std::string& name = base_[kTxt].name;
  const uint64_t claimed = uint64_t{walk.textEnd} * HudsonTextBlock::kSize;
  uint64_t unusedEnd = walk.size[kTxt];
  if (walk.cutHeader) {
    const uint64_t cutFrom =
        uint64_t{std::max<uint32_t>(walk.last.firstBlock, walk.textEnd)} * HudsonTextBlock::kSize;
    if (walk.size[kTxt] > cutFrom) {
      walk.Add(0, name, CutShortBehind(walk.lastKept) + " left its text (" +
                            util::Counted(walk.size[kTxt] - cutFrom, "byte") +
                            " at the end): the next writer cuts it");
      unusedEnd = cutFrom;
    }
  }
  if (unusedEnd > claimed) {
    walk.Add(0, name, "no message claims the last " + util::Counted(unusedEnd - claimed, "byte") +
                          ": a post cut short left them; the next text goes behind them");
  }
}

// The info record against the headers the counters cover. When the next
// writer completes or cuts a post it counts afresh from the headers, so
// counts that a killed post raised already are no problem then, and other
// counts are set right by it.
void HudsonArea::CheckCounters(CheckWalk& walk) {
  const bool recount = walk.completed > walk.committed || walk.cutHeader;
  const std::string fixed = recount ? ": the next writer counts them afresh" : "";
  auto check = [&](uint16_t counted, uint16_t covered, uint16_t kept, const std::string& where) {
    if (counted == covered || (recount && counted == kept)) return;
    walk.Add(0, base_[kInfo].name, "the info record counts " +
                                       util::Counted(counted, "live message") + where +
                                       "; the headers hold " + std::to_string(covered) + fixed);
  };
  check(info_.activeTotal, walk.covered.activeTotal, walk.kept.activeTotal, "");
  for (int b = 1; b <= kHudsonBoards; ++b) {
    check(info_.activePerBoard[b - 1], walk.covered.activePerBoard[b - 1],
          walk.kept.activePerBoard[b - 1], " on board " + std::to_string(b));
  }
}

// Each entry names a header record that stays. The last one may be a cut
// post's (or half an entry), which the next writer cuts.
void HudsonArea::CheckExportList(CheckWalk& walk, const char* listName) {
  SharedFile list;
  files_.Assign(list, areaDir_ + listName);
  if (!files_.FilePresent(list.name)) return;
  uint32_t size = 0;
  uint16_t code = files_.OpenExisting(list, platform::kOpenRead);
  if (code == kOk) code = files_.Size(list, &size);
  const uint32_t entries = size / kHudsonExportEntrySize;
  uint8_t bytes[kExportWindow * kHudsonExportEntrySize];
  for (uint32_t from = 0; code == kOk && from < entries; from += kExportWindow) {
    const uint32_t count = std::min(kExportWindow, entries - from);
    uint32_t done = 0;
    code = files_.Read(list, bytes, count * kHudsonExportEntrySize, &done);
    for (uint32_t i = 0; code == kOk && i < count; ++i) {
      const uint16_t record = util::GetWord(bytes + i * kHudsonExportEntrySize);
      if (record < walk.keep) continue;
      const bool lastOfCut = from + i + 1 == entries && walk.infoWhole && !walk.damagedTail;
      walk.Add(0, list.name,
               lastOfCut ? CutShortBehind(walk.lastKept) +
                               " left its export entry: the next writer cuts it"
                         : "entry " + std::to_string(from + i + 1) + " names header record " +
                               std::to_string(record) + ", which the base does not hold");
    }
  }
  if (code == kOk && size % kHudsonExportEntrySize != 0) {
    walk.Add(0, list.name, "it ends in half an entry: the next writer cuts it");
  }
  if (code != kOk) {
    walk.Add(0, list.name, "the export list cannot be read (error " + std::to_string(code) + ")");
  }
  if (list.IsOpen()) files_.CloseFile(list);
}

}  // namespace qv::msgbase
