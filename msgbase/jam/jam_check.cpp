// The consistency walk of a JAM base: the base header, every index record
// against the header it points at, the text ranges against .JDT and each
// other, the active count against the walk, and what a post killed before
// its commit left behind the last header.
//
// The walk is a reader: the files are opened for reading only, no lock is
// taken and nothing is written. It streams the index and reads .JHR
// through one window; it keeps only each message's text range.
#include <algorithm>

#include "msgbase/jam/jam_area.h"

namespace qv::msgbase {

using platform::kOk;

namespace {

std::string Num(int64_t value) { return std::to_string(value); }

}  // namespace

// One text range of a message the index finds.
struct JamArea::CheckedText {
  uint32_t start = 0;
  uint32_t end = 0;
  int32_t number = 0;
};

// What the walk carries from one message to the next.
struct JamArea::CheckWalk {
  std::vector<AreaProblem>* problems = nullptr;
  uint32_t headerSize = 0;
  uint32_t textSize = 0;
  uint32_t records = 0;
  uint32_t active = 0;
  // The furthest header the last index records point at (-1: none), where
  // a killed post's leftovers begin.
  int64_t furthestTail = -1;
  std::vector<CheckedText> texts;
  // .JHR bytes from windowStart on.
  std::vector<uint8_t> window;
  uint64_t windowStart = 0;
  uint32_t windowCount = 0;
  uint16_t code = kOk;

  void Report(int64_t number, const SharedFile& file, std::string text) {
    problems->push_back(AreaProblem{int32_t(number), file.name, std::move(text)});
  }
};

uint16_t JamArea::CheckArea(std::vector<AreaProblem>* problems, int32_t* messages) {
  *messages = 0;
  CheckWalk walk;
  walk.problems = problems;
  const size_t first = problems->size();
  uint16_t code = OpenForCheck(walk);
  if (code == kOk) code = CheckIndex(walk);
  if (code == kOk) code = CheckCutPostLeftovers(walk);
  if (code == kOk) {
    CheckTextOverlaps(walk);
    CheckCounts(walk);
    CheckLastReadFile(walk);
    *messages = int32_t(walk.active);
  }
  CloseArea();
  // Base-wide problems first, then message by message.
  std::stable_sort(problems->begin() + ptrdiff_t(first), problems->end(),
                   [](const AreaProblem& a, const AreaProblem& b) { return a.number < b.number; });
  return code;
}

// The three files for reading, the base header, the sizes. A .JHR too
// short for the base header cannot be read as a base (100).
uint16_t JamArea::OpenForCheck(CheckWalk& walk) {
  uint16_t code = kOk;
  for (auto [file, extension] : {std::pair{&headerFile_, ".JHR"}, std::pair{&textFile_, ".JDT"},
                                 std::pair{&indexFile_, ".JDX"}}) {
    files_.Assign(*file, basePath_ + extension);
    if (code == kOk) code = files_.OpenExisting(*file, platform::kOpenRead);
  }
  if (code == kOk) code = ReadBaseHeader();
  if (code == platform::kReadPastEnd) return files_.Noted(code, headerFile_.name);
  if (code == kOk) code = files_.Size(headerFile_, &walk.headerSize);
  if (code == kOk) code = files_.Size(textFile_, &walk.textSize);
  uint32_t indexBytes = 0;
  if (code == kOk) code = files_.Size(indexFile_, &indexBytes);
  if (code != kOk) return code;
  walk.records = indexBytes / kJamIndexRecordSize;
  if (baseHeader_.signature != kJamSignature) {
    walk.Report(0, headerFile_, "the base header does not carry the JAM signature");
  }
  if (const uint32_t part = indexBytes % kJamIndexRecordSize; part > 0) {
    walk.Report(BaseNumber() + walk.records - 1, indexFile_,
                "the index ends in " + Num(part) + " bytes of a record: " +
                    PostCutShortBehind(walk) + ": the next writer cuts it");
  }
  return kOk;
}

std::string JamArea::PostCutShortBehind(const CheckWalk& walk) const {
  if (walk.records == 0) return "a post cut short behind the base header";
  return "a post cut short behind message " + Num(BaseNumber() + walk.records - 1);
}

uint16_t JamArea::CheckIndex(CheckWalk& walk) {
  const uint32_t tailStart = TailStart(walk.records);
  uint32_t position = 0;
  const uint16_t code = ForEachIndexRecord(0, [&](const JamIndexRecord& record) {
    const uint32_t p = position++;
    if (walk.code != kOk || p >= walk.records) return;
    // Deleted entries count here too, as the writer counts them.
    if (p >= tailStart && record.headerOffset >= 0 &&
        uint32_t(record.headerOffset) < walk.headerSize) {
      walk.furthestTail = std::max<int64_t>(walk.furthestTail, record.headerOffset);
    }
    if (!IsLive(record)) return;
    walk.code = CheckMessage(walk, BaseNumber() + p, record);
  });
  return code != kOk ? code : walk.code;
}

// A live index record: its header is whole, carries its number and the
// recipient its checksum is of, and its text lies inside .JDT.
uint16_t JamArea::CheckMessage(CheckWalk& walk, int64_t number, const JamIndexRecord& record) {
  const uint32_t offset = uint32_t(record.headerOffset);
  const std::string at = " (offset " + Num(offset) + ")";
  if (offset < kJamBaseHeaderSize) {
    walk.Report(number, indexFile_, "its index record points into the base header" + at);
    return kOk;
  }
  if (uint64_t{offset} + kJamMessageHeaderSize > walk.headerSize) {
    walk.Report(number, headerFile_,
                "its header" + at +
                    (offset >= walk.headerSize ? " lies past the end of the header file"
                                               : " is cut short by the end of the header file"));
    return kOk;
  }
  const uint8_t* bytes = nullptr;
  uint32_t got = 0;
  const uint16_t code = HeaderBytesAt(walk, offset, &bytes, &got);
  if (code != kOk) return code;
  const JamMessageHeader header = DecodeJamMessageHeader(bytes);
  if (header.signature != kJamSignature) {
    walk.Report(number, headerFile_, "no message header where its index record points" + at);
    return kOk;
  }
  if (uint64_t{offset} + kJamMessageHeaderSize + header.subfieldLength > walk.headerSize) {
    walk.Report(number, headerFile_,
                "its header's subfields" + at + " run past the end of the header file");
    return kOk;
  }
  if (header.messageNumber != number) {
    walk.Report(number, headerFile_, "its header" + at + " carries number " +
                                         Num(header.messageNumber));
  }
  if (!(header.attributes & kDeleted)) ++walk.active;
  CheckSubfields(walk, number, record, header,
                 bytes + kJamMessageHeaderSize, got - kJamMessageHeaderSize);
  CheckText(walk, number, header);
  return kOk;
}

// The subfields as the reader walks them (at most what it reads of them),
// and the index checksum against the recipient's name.
void JamArea::CheckSubfields(CheckWalk& walk, int64_t number, const JamIndexRecord& record,
                             const JamMessageHeader& header, const uint8_t* bytes,
                             uint32_t got) {
  const uint32_t size = std::min({header.subfieldLength, kJamSubfieldCapacity, got});
  uint32_t pos = 0;
  uint16_t kind = 0;
  std::string_view data;
  bool named = false;
  bool nameMatches = false;
  while (NextJamSubfield(bytes, size, &pos, &kind, &data)) {
    if (kind != kToNameField || named) continue;
    named = true;
    nameMatches = JamNameCrc(std::string(data)) == record.toNameCrc;
  }
  // A header longer than what is read may end its last field out of reach.
  if (pos < size && header.subfieldLength <= kJamSubfieldCapacity) {
    walk.Report(number, headerFile_,
                "its subfields are damaged at byte " + Num(pos) + " of " + Num(size) +
                    ": the fields behind are lost");
  }
  if (named && !nameMatches) {
    walk.Report(number, indexFile_,
                "its index checksum is not that of its recipient's name: a search for the "
                "recipient misses it");
  }
}

void JamArea::CheckText(CheckWalk& walk, int64_t number, const JamMessageHeader& header) {
  if (header.textLength == 0) return;
  const uint64_t end = uint64_t{header.textOffset} + header.textLength;
  if (end > walk.textSize) {
    walk.Report(number, textFile_,
                "its text (bytes " + Num(header.textOffset) + "-" + Num(end - 1) +
                    ") runs past the end of the text file (" + Num(walk.textSize) + " bytes)");
    return;
  }
  walk.texts.push_back(CheckedText{header.textOffset, uint32_t(end), int32_t(number)});
}

// The bytes of .JHR from offset on, up to a fixed part and all the
// subfields a reader takes, as far as the file holds them. Headers are
// mostly in the order of the index, so the window runs on through the file
// in large reads; a header elsewhere gets a read of its own size.
uint16_t JamArea::HeaderBytesAt(CheckWalk& walk, uint32_t offset, const uint8_t** bytes,
                                uint32_t* got) {
  constexpr uint32_t kHeaderBytes = kJamMessageHeaderSize + kJamSubfieldCapacity;
  const uint32_t wanted = std::min<uint32_t>(kHeaderBytes, walk.headerSize - offset);
  const uint64_t windowEnd = walk.windowStart + walk.windowCount;
  if (offset < walk.windowStart || offset + wanted > windowEnd) {
    const bool onward = offset >= walk.windowStart && offset <= windowEnd;
    walk.window.resize(onward ? kHeaderWindowBytes : kHeaderBytes);
    uint16_t code = files_.Seek(headerFile_, offset);
    if (code == kOk) {
      code = files_.Read(headerFile_, walk.window.data(), uint32_t(walk.window.size()),
                         &walk.windowCount);
    }
    if (code == kOk && walk.windowCount < wanted) code = platform::kReadPastEnd;
    if (code != kOk) {
      walk.windowCount = 0;
      return files_.Noted(code, headerFile_.name);
    }
    walk.windowStart = offset;
  }
  *bytes = walk.window.data() + (offset - walk.windowStart);
  *got = uint32_t(std::min<uint64_t>(kHeaderBytes, walk.windowStart + walk.windowCount - offset));
  return kOk;
}

// What a post killed before its commit leaves behind the header of the
// last committed message, judged as the next writer judges it (see
// RollBackCutPost): a fixed part cut short or a header without all its
// subfields is cut; a whole header of the next number stays unindexed and
// the messages are counted afresh. Other bytes there are left alone by
// every writer and not reported.
uint16_t JamArea::CheckCutPostLeftovers(CheckWalk& walk) {
  uint64_t end = kJamBaseHeaderSize;
  if (walk.furthestTail >= 0) {
    JamMessageHeader last;
    bool whole = false;
    const uint16_t code =
        ReadHeaderIfWhole(uint32_t(walk.furthestTail), walk.headerSize, &last, &whole);
    if (code != kOk || !whole) return code;
    end = uint64_t(walk.furthestTail) + kJamMessageHeaderSize + last.subfieldLength;
  }
  if (end >= walk.headerSize) return kOk;
  const std::string behind = PostCutShortBehind(walk);
  const uint64_t left = walk.headerSize - end;
  if (left < kJamMessageHeaderSize) {
    walk.Report(BaseNumber() + walk.records - 1, headerFile_,
                behind + " left " + Num(left) + " bytes of a header: the next writer cuts them");
    return kOk;
  }
  JamMessageHeader next;
  const uint16_t code = ReadFixedHeaderAt(uint32_t(end), &next);
  if (code != kOk) return files_.Noted(code, headerFile_.name);
  const uint64_t nextEnd = end + kJamMessageHeaderSize + next.subfieldLength;
  const int64_t nextNumber = BaseNumber() + walk.records;
  if (next.signature != kJamSignature || next.messageNumber != nextNumber ||
      next.subfieldLength >= kJamSubfieldCapacity || nextEnd < walk.headerSize) {
    return kOk;
  }
  if (nextEnd > walk.headerSize) {
    walk.Report(nextNumber - 1, headerFile_,
                behind + " left a header without all its subfields: the next writer cuts it");
  } else {
    walk.Report(nextNumber, headerFile_,
                "its header has no index record: " + behind +
                    " before its commit, or an index cut short; the next writer counts the "
                    "messages afresh and posts behind it");
  }
  return kOk;
}

// Texts are sorted by their start; each one that starts before the end of
// one before it overlaps that one.
void JamArea::CheckTextOverlaps(CheckWalk& walk) {
  std::sort(walk.texts.begin(), walk.texts.end(),
            [](const CheckedText& a, const CheckedText& b) {
              return a.start != b.start ? a.start < b.start : a.number < b.number;
            });
  const CheckedText* reaching = nullptr;  // the one reaching furthest so far
  for (const CheckedText& text : walk.texts) {
    if (reaching != nullptr && text.start < reaching->end) {
      walk.Report(text.number, textFile_,
                  "its text overlaps message " + Num(reaching->number) + "'s");
    }
    if (reaching == nullptr || text.end > reaching->end) reaching = &text;
  }
}

// The active count against the live messages the walk found whole and not
// deleted, as a writer counts them afresh.
void JamArea::CheckCounts(CheckWalk& walk) {
  if (baseHeader_.activeCount == walk.active) return;
  walk.Report(0, headerFile_,
              "the base header counts " + Num(baseHeader_.activeCount) +
                  " messages; the walk finds " + Num(walk.active));
}

// .JLR is optional (a reader of a base without one finds no record); a
// part of a record at its end is overwritten by the next new record.
void JamArea::CheckLastReadFile(CheckWalk& walk) {
  SharedFile lastRead;
  files_.Assign(lastRead, basePath_ + ".JLR");
  const int32_t size = files_.FileSizeByName(lastRead.name);
  if (size <= 0 || size % kJamLastReadRecordSize == 0) return;
  walk.Report(0, lastRead,
              "the last-read file ends in " + Num(uint32_t(size) % kJamLastReadRecordSize) +
                  " bytes of a record");
}

}  // namespace qv::msgbase
