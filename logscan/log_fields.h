// The fields the log scanners take out of single mailer log lines.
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

// Both formats.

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

// FrontDoor.

// The 13 characters before the first ",". With the comma before position
// 14 the characters before it; without a comma the empty text.
std::string_view FdDateText(std::string_view line);
// Characters Pos("+") + 11 to the end.
std::string_view FdSystemText(std::string_view line);
// In the line stripped of blanks at both ends: Pos("SysOp:") + 7 to the end.
std::string_view FdSysopText(std::string_view line);
// Pos("FREQ:") + 6 to the end.
std::string_view FdRequestText(std::string_view line);
// Between the last "\" and the first ";"; empty without a ";" or with the
// ";" before the last "\".
std::string_view FdSentName(std::string_view line);

// InterMail.

// Characters 13 to the end, trailing blanks removed.
std::string_view ImDateText(std::string_view line);
// Characters 13 to the end.
std::string_view ImSystemText(std::string_view line);
// Characters 12 to Pos("requested") - 2; empty when that is below 12.
std::string_view ImRequestText(std::string_view line);
// After the last "\" (the whole line without one), trailing blanks removed.
std::string_view ImSentName(std::string_view line);

}  // namespace qv::logscan
