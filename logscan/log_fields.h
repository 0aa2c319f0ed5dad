// The fields of mailer log lines that both log formats share, and the
// pieces of a line the scanners' own fields are cut with (scanners.h).
//
// Every extractor works by character positions and marker positions in one
// line (1-based, markers found case-sensitively) and returns a text for any
// input, possibly empty; none checks that the line has the expected shape.
// The scanners decide which lines each one is applied to. A field returned
// as a string_view is a piece of the line and lives as long as the line.
#pragma once

#include <string>
#include <string_view>

#include "util/dates.h"

namespace qv::logscan {

// Whether the marker occurs anywhere in the line (case-sensitive).
inline bool Contains(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

// Characters first..last (1-based, inclusive) of the line; positions
// outside the line are left out, and first > last gives the empty text.
std::string_view CharsFromTo(std::string_view line, int first, int last);
std::string_view CharsToEnd(std::string_view line, int first);
// Position of the first occurrence of the marker, 0 when absent.
int PosOf(std::string_view marker, std::string_view line);
// Position of the last occurrence of the character, 0 when absent.
int LastPosOf(char c, std::string_view line);

// Characters 3..10 (HH:MM:SS of "+ 09:47:11 ..."); a blank first character
// becomes "0". A shorter line gives what stands from position 3 on.
std::string LogTimeText(std::string_view line);
// From the character before the third ":" to the end: the drive letter and
// path of the sent file and whatever follows it. With fewer than three
// colons the entry is the last two characters of the line.
std::string_view SentListEntry(std::string_view line);
// The stamp of a log date ("Thu 14 Apr 94" or "14 Apr 94") and time
// ("09:47:11"). A date text that is not 9 characters long after trimming
// loses its first 4 characters, which makes an unusable stamp of a
// one-digit day; the scanners compare it all the same.
util::PackedStamp LogLineStamp(const std::string& date,
                               const std::string& time);
// The seconds of a time text "HH:MM:SS" (characters 7-8, read as a stamp
// reads them): they tell apart the two seconds a stamp holds.
int LogTimeSecond(const std::string& time);
// The first and the last stamp that LogLineStamp can give for the date
// with any time: false when the time text can change the date's half of
// the stamp (a date that is not 9 characters long after LogLineStamp's
// trimming).
bool DateStampRange(const std::string& date, util::PackedStamp* first,
                    util::PackedStamp* last);
// A time line has its first ":" at position 1 or 5.
bool IsTimeLine(std::string_view line);
// A line naming a sent file: it contains "Sent" and none of the names of
// mail packets, weekday bundles, tickets and request files. The test is on
// the whole line, so a path containing such a text is excluded as well.
bool IsSentFileLine(std::string_view line);

}  // namespace qv::logscan
