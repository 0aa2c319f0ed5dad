// The consistency walk of an Ezycom area: the header file read in blocks
// from the front, the text file only measured, the three shared files of
// the base read for this area's entries. Nothing is locked and nothing is
// written.
//
// Writers run beside the walk. A post appends its text, then its header,
// then its recipient entry and its counter; so the header file is measured
// before the text file (every header counted has its text), and entries
// and counts of messages posted while the walk ran are taken as sound.
#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/ezycom/ezycom_area.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

// Records read at once. Of each message the walk keeps only its text
// range, its recipient's checksum and a byte of state (17 bytes).
constexpr uint32_t kHeadersPerRead = 256;
constexpr uint32_t kEntriesPerRead = 4096;

std::string Bytes(uint64_t first, uint64_t end) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(end - 1);
}

// Where a post cut short wrote: behind the last message it found.
std::string PostCutShortBehind(int64_t number) {
  return "a post cut short " + (number == 0 ? std::string("before message 1")
                                            : "behind message " + std::to_string(number));
}

}  // namespace

// The ranges are the parts of the text file the headers claim, cut at the
// file's end.
struct EzycomArea::CheckWalk : MessageMarks {
  std::vector<AreaProblem>* problems = nullptr;
  SharedFile headers;
  SharedFile text;
  uint32_t records = 0;   // whole header records when the walk began
  uint32_t textSize = 0;  // measured after the header file

  void Add(int32_t number, const std::string& file, std::string text) {
    problems->push_back(AreaProblem{number, file, std::move(text)});
  }
  // Whole header records now, for the messages posted while the walk ran.
  uint32_t RecordsNow(FileAccess& files) {
    uint32_t size = 0;
    files.Size(headers, &size);
    return std::max(records, size / kEzycomHeaderSize);
  }
};

void EzycomArea::MessageMarks::Mark(int32_t number, const EzycomHeader& header) {
  if (header.attributes & (kEchoExportPending | kNetExportPending)) {
    if (waiting++ == 0) firstWaiting = number;
  }
  recipientCrc[size_t(number - 1)] = EzycomNameCrc(header.toName);
  if (!(header.attributes & (kReceived | kDeleted))) entryState[size_t(number - 1)] = kNeedsEntry;
}

bool EzycomArea::MessageMarks::TakeEntry(uint16_t number, uint32_t crc, uint32_t records,
                                         int32_t* repeated, int32_t* other) {
  *repeated = *other = 0;
  for (uint32_t m = number == 0 ? 0x10000 : number; m <= records; m += 0x10000) {
    uint8_t& state = entryState[m - 1];
    const bool named = recipientCrc[m - 1] == crc;
    if (named && !(state & kHasEntry)) {
      state |= kHasEntry;
      return true;
    }
    if (named && *repeated == 0) *repeated = int32_t(m);
    if (*other == 0 && !(state & kHasEntry)) *other = int32_t(m);
  }
  return false;
}

EzycomArea::TextRange EzycomArea::MessageMarks::WalkRanges(
    const std::function<void(const TextRange&, const TextRange&)>& visit) {
  std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) {
    return a.start != b.start ? a.start < b.start : a.number < b.number;
  });
  TextRange reach;
  for (const TextRange& range : ranges) {
    visit(range, reach);
    if (range.end > reach.end) reach = range;
  }
  return reach;
}

uint16_t EzycomArea::ForEachHeaderRecord(
    SharedFile& headers, uint32_t records,
    const std::function<void(int32_t, const EzycomHeader&)>& visit) {
  std::vector<uint8_t> block(kHeadersPerRead * kEzycomHeaderSize);
  uint16_t code = files_.Noted(files_.Seek(headers, 0), headerName_);
  for (uint32_t next = 0; code == kOk && next < records;) {
    const uint32_t count = std::min(kHeadersPerRead, records - next);
    uint32_t done = 0;
    code = files_.Read(headers, block.data(), count * kEzycomHeaderSize, &done);
    if (code == kOk && done < count * kEzycomHeaderSize) {
      code = files_.Noted(platform::kReadPastEnd, headerName_);  // cut while read
    }
    for (uint32_t i = 0; code == kOk && i < count; ++i, ++next) {
      visit(int32_t(next + 1), DecodeEzycomHeader(&block[i * kEzycomHeaderSize]));
    }
  }
  return code;
}

uint16_t EzycomArea::ForEachFastEntry(
    SharedFile& file, const std::function<void(uint32_t, const EzycomFastEntry&)>& visit,
    uint32_t* size) {
  std::vector<uint8_t> block(kEntriesPerRead * kEzycomFastEntrySize);
  *size = 0;
  for (bool more = true; more;) {
    uint32_t done = 0;
    const uint16_t code = files_.Read(file, block.data(), uint32_t(block.size()), &done);
    if (code != kOk) return code;
    for (uint32_t at = 0; at + kEzycomFastEntrySize <= done; at += kEzycomFastEntrySize) {
      visit(*size + at, DecodeEzycomFastEntry(&block[at]));
    }
    *size += done;
    more = done == block.size();
  }
  return kOk;
}

uint16_t EzycomArea::CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) {
  *messages = 0;
  if (!areaValid_) return kBadAreaNumber;
  CheckWalk walk;
  walk.problems = problems;
  uint16_t code = OpenForCheck(walk);
  if (code == kOk && walk.text.IsOpen()) code = CheckHeaders(walk);
  if (code == kOk) {
    *messages = int32_t(walk.records);
    CheckTextRanges(walk);
    CheckRecipientIndex(walk);
    CheckCounter(walk);
    CheckExportFlag(walk);
  }
  for (SharedFile* file : {&walk.headers, &walk.text}) {
    if (file->IsOpen()) files_.CloseFile(*file);
  }
  return code;
}

// A missing text file beside an empty header file is what a creation cut
// short leaves; the next OpenArea completes it. Behind stored headers it
// keeps every reader out, so the walk fails as they do.
uint16_t EzycomArea::OpenForCheck(CheckWalk& walk) {
  files_.Assign(walk.headers, headerName_);
  files_.Assign(walk.text, textName_);
  uint16_t code = files_.OpenExisting(walk.headers, platform::kOpenRead);
  uint32_t headerSize = 0;
  if (code == kOk) code = files_.Noted(files_.Size(walk.headers, &headerSize), headerName_);
  if (code != kOk) return code;
  walk.records = headerSize / kEzycomHeaderSize;
  if (headerSize % kEzycomHeaderSize != 0) {
    walk.Add(0, headerName_,
             PostCutShortBehind(walk.records) + " left " +
                 util::Counted(headerSize % kEzycomHeaderSize, "byte") +
                 " of a header: the next writer writes over them");
  }
  code = files_.OpenExisting(walk.text, platform::kOpenRead);
  if (code == platform::kFileNotFound && walk.records == 0) {
    walk.Add(0, textName_,
             "the text file is missing: the creation of the area was cut short, and the "
             "next writer completes it");
    return kOk;
  }
  if (code == kOk) code = files_.Noted(files_.Size(walk.text, &walk.textSize), textName_);
  return code;
}

uint16_t EzycomArea::CheckHeaders(CheckWalk& walk) {
  walk.recipientCrc.resize(walk.records);
  walk.entryState.resize(walk.records);
  walk.ranges.reserve(walk.records);
  return ForEachHeaderRecord(walk.headers, walk.records,
                             [&](int32_t number, const EzycomHeader& header) {
                               CheckHeader(walk, number, header);
                             });
}

void EzycomArea::CheckHeader(CheckWalk& walk, int32_t number, const EzycomHeader& header) {
  const uint32_t start = uint32_t(header.textStart);
  const uint64_t end = uint64_t{start} + uint32_t(header.textLength);
  const std::string size = " of the text file (" + util::Counted(walk.textSize, "byte") + ")";
  if (start > walk.textSize) {
    walk.Add(number, textName_,
             "its text starts at byte " + std::to_string(start) + ", past the end" + size);
  } else if (end > walk.textSize) {
    walk.Add(number, textName_, "its text (" + Bytes(start, end) + ") runs past the end" + size);
  }
  const uint32_t inside = uint32_t(std::min<uint64_t>(end, walk.textSize));
  if (start < inside) walk.ranges.push_back(TextRange{start, inside, number});
  walk.Mark(number, header);
}

// Texts are appended one behind the other, so in a sound area the ranges
// sorted by their start touch end to start. Of two overlapping texts the
// later message is named. Bytes no header claims are the text of a post
// cut short before its header was written; later posts write behind them.
void EzycomArea::CheckTextRanges(CheckWalk& walk) {
  auto unclaimed = [&](const TextRange& reach, uint32_t end, const std::string& more) {
    walk.Add(0, textName_,
             Bytes(reach.end, end) + " belong to no message: the text of " +
                 PostCutShortBehind(reach.number) + more);
  };
  const TextRange reach = walk.WalkRanges([&](const TextRange& range, const TextRange& reach) {
    if (range.start > reach.end) unclaimed(reach, range.start, "");
    if (range.start < reach.end) {
      walk.Add(std::max(range.number, reach.number), textName_,
               "its text overlaps message " + std::to_string(std::min(range.number, reach.number)) +
                   "'s");
    }
  });
  if (reach.end < walk.textSize) unclaimed(reach, walk.textSize, ", or of one being written now");
}

// Every message neither received nor deleted has an entry of this area and
// its number naming its recipient. Entries of other areas are theirs. A
// number keeps its low 16 bits only, so an entry may stand for several
// messages of a big area: it counts for the first of them it fits.
void EzycomArea::CheckRecipientIndex(CheckWalk& walk) {
  const std::string name = basePath_ + kEzycomFastName;
  SharedFile file;
  files_.Assign(file, name);
  const uint16_t code = files_.OpenExisting(file, platform::kOpenRead);
  if (code != kOk) {
    walk.Add(0, name,
             code == platform::kFileNotFound
                 ? "the recipient index is missing: posts add no entries"
                 : "the recipient index cannot be read (error " + std::to_string(code) + ")");
    return;
  }
  uint32_t size = 0;
  const uint16_t read = ForEachFastEntry(
      file,
      [&](uint32_t, const EzycomFastEntry& entry) {
        if (entry.areaNumber != areaNumber_) return;
        int32_t repeated = 0;
        int32_t other = 0;
        if (walk.TakeEntry(entry.msgNumber, entry.toNameCrc, walk.records, &repeated, &other)) {
          return;
        }
        if (repeated != 0) {
          walk.Add(repeated, name, "the recipient index holds a second entry for it");
        } else if (other != 0) {
          walk.entryState[size_t(other - 1)] |= kHasEntry;
          walk.Add(other, name, "its entry in the recipient index names another recipient");
        } else if (entry.msgNumber == 0 || entry.msgNumber > walk.RecordsNow(files_)) {
          walk.Add(0, name,
                   "an entry names message " + std::to_string(entry.msgNumber) +
                       ", which the area does not hold");
        }
      },
      &size);
  if (read != kOk) {
    walk.Add(0, name, "the recipient index cannot be read (error " + std::to_string(read) + ")");
  }
  files_.CloseFile(file);
  if (size % kEzycomFastEntrySize != 0) {
    walk.Add(0, name,
             "a post cut short left " + util::Counted(size % kEzycomFastEntrySize, "byte") +
                 " of an entry at its end: the next writer writes over them");
  }
  for (uint32_t i = 0; i < walk.records; ++i) {
    if (walk.entryState[i] == kNeedsEntry) {
      walk.Add(int32_t(i + 1), name, "the recipient index holds no entry for it");
    }
  }
}

// The counter is raised once by every post and keeps 16 bits. Posts that
// ended while the walk ran may have raised it beyond the headers counted.
void EzycomArea::CheckCounter(CheckWalk& walk) {
  const std::string name = basePath_ + kEzycomCountName;
  uint8_t bytes[kCounterSize] = {0, 0};  // a short file counts 0
  const uint16_t code =
      files_.ReadFileAt(name, bytes, kCounterSize, (areaNumber_ - 1u) * kCounterSize);
  if (code != kOk) {
    walk.Add(0, name,
             code == kNoFileToRead
                 ? "the message counters are missing: posts count nothing"
                 : "the message counters cannot be read (error " + std::to_string(code) + ")");
    return;
  }
  const uint16_t counted = util::GetWord(bytes);
  if (uint16_t(counted - walk.records) <= walk.RecordsNow(files_) - walk.records) return;
  walk.Add(0, name,
           "the counter of area " + std::to_string(areaNumber_) + " is " + std::to_string(counted) +
               "; the header file holds " + util::Counted(walk.records, "message"));
}

// A message waiting for export is only found by an exporter when the
// area's flag is set.
void EzycomArea::CheckExportFlag(CheckWalk& walk) {
  const std::string name = basePath_ + kEzycomExportName;
  uint8_t flag = 0;  // a short file flags nothing
  const uint16_t code = files_.ReadFileAt(name, &flag, 1, areaNumber_ - 1u);
  if (code == kNoFileToRead) {
    walk.Add(0, name, "the export flags are missing: posts flag nothing for export");
  } else if (code != kOk) {
    walk.Add(0, name, "the export flags cannot be read (error " + std::to_string(code) + ")");
  } else if (walk.waiting > 0 && flag == 0) {
    walk.Add(walk.firstWaiting, name,
             "area " + std::to_string(areaNumber_) + " holds " +
                 util::Counted(walk.waiting, "message") +
                 " waiting for export (the first is this one), but its export flag is not set");
  }
}

}  // namespace qv::msgbase
