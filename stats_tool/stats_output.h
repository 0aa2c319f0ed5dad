// What quorvane-stats prints: a report as a table for the terminal (with
// a bar per row where the report has one), as one JSON document or as CSV;
// and the texts of the history made safe for a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_reports.h"

namespace qv::stats_tool {

// The widest line of the text output: a terminal of 80 columns never wraps.
inline constexpr size_t kLineWidth = 79;

// A text of the history as a terminal may get it: control characters as
// ^@ ... ^_ and ^?, C1 controls and bytes that are no UTF-8 as "?"; for a
// terminal that is not UTF-8, every character beyond ASCII as "?" too.
std::string VisibleText(std::string_view utf8, bool utf8Terminal);
// The characters (code points) of a UTF-8 text.
size_t CharCount(std::string_view utf8);
// The text in exactly `width` characters: cut at a character's boundary,
// or filled with blanks on the left (`right`) or on the right.
std::string FitChars(std::string_view utf8, size_t width, bool right);

// A bar of `count` scaled so that `largest` fills `width`: "█" blocks for
// a UTF-8 terminal, "#" otherwise; any count above 0 shows at least one.
std::string Bar(uint64_t count, uint64_t largest, size_t width, bool utf8Terminal);

// "2026-12-21" of a day number; "Mon" ... "Sun".
std::string DateText(uint32_t day);
std::string WeekdayText(uint32_t day);
// "2026-12-01 to 2026-12-30", "from 2026-12-01", "up to 2026-12-30",
// "all days".
std::string RangeText(const history::DayRange& range);

struct Column {
  const char* header;  // in the text table
  const char* key;     // the JSON member and the CSV header
  bool number;
};

struct Cell {
  std::string text;                // as the text and CSV show it (UTF-8)
  std::optional<uint64_t> number;  // a count, a JSON number
};
Cell TextCell(std::string text);
Cell NumberCell(uint64_t number);

// Lines of a table: a header line and a line per row, each at most `width`
// characters, no blanks at their ends. Numbers stand right-aligned; the
// widest text columns are cut until the lines fit. Texts go through
// VisibleText.
std::vector<std::string> TableLines(const std::vector<Column>& columns,
                                    const std::vector<std::vector<Cell>>& rows, size_t width,
                                    bool utf8Terminal);

// One report of the history as every output form has it.
struct Report {
  const char* name;     // "top-files": the JSON document's "report"
  const char* title;    // the text's first line, before the range
  const char* rowsKey;  // the JSON array of the rows
  history::DayRange range;
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  // The column whose counts each row's bar shows, when the text has bars.
  std::optional<size_t> barColumn;
};

// The title and range, the table (and bars), or "(nothing recorded)".
std::string ReportText(const Report& report, bool utf8Terminal);
// {"report": name, "from": date or null, "to": ..., rowsKey: [{key: ...}]}.
std::string ReportJson(const Report& report);
// The keys as a header row, then a row each; RFC 4180 quoting, lines
// ending in LF, texts through VisibleText for a UTF-8 terminal.
std::string ReportCsv(const Report& report);

}  // namespace qv::stats_tool
