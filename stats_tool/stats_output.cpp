/*
 * Turns a report into a terminal table, JSON or CSV. For the table, cells are cleaned first, then
 * measured, narrowed to the line width and padded, and bars go last into the room left over. JSON
 * hands texts to its writer uncleaned, while CSV cleans them but neither cuts nor pads. Table
 * widths count characters, not bytes.
 */
#include "stats_tool/stats_output.h"

#include <algorithm>

#include "util/cp437.h"
#include "util/dates.h"
#include "util/json.h"
#include "util/text.h"

namespace qv::stats_tool {

namespace {

constexpr const char* kBlock = "\u2588";

bool IsUtf8Continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

std::string Padded(uint32_t value, int digits) {
  return util::PadLeftTo(std::to_string(value), '0', digits);
}

// Every cell of the table as the terminal gets it.
std::vector<std::vector<std::string>> VisibleCells(const std::vector<Column>& columns,
                                                   const std::vector<std::vector<Cell>>& rows,
                                                   bool utf8Terminal) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size() + 1);
  // Row 0 holds the headers, so report row i sits at i + 1. Cells are cleaned before they are
  // measured because cleaning changes lengths: one ESC byte becomes the two characters ^[.
  cells.emplace_back();
  for (const Column& column : columns) cells.back().push_back(column.header);
  for (const std::vector<Cell>& row : rows) {
    cells.emplace_back();
    for (const Cell& cell : row) cells.back().push_back(VisibleText(cell.text, utf8Terminal));
  }
  return cells;
}

// The width of each column: its widest cell, the widest text columns cut
// (to no less than their header) until the line fits.
std::vector<size_t> ColumnWidths(const std::vector<Column>& columns,
                                 const std::vector<std::vector<std::string>>& cells,
                                 size_t width) {
  std::vector<size_t> widths(columns.size(), 0);
  for (const std::vector<std::string>& row : cells) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], CharCount(row[i]));
    }
  }
  const auto lineWidth = [&] {
    size_t sum = 2 * (widths.size() - 1);
    for (const size_t w : widths) sum += w;
    return sum;
  };
  // Takes one character at a time from the widest cuttable column, the leftmost on a tie, so long
  // columns level out. Texts of 50 and 40 under short headers make a line of 92; for a width of 79
  // they end at 38 and 39. The empty test must come first: lineWidth subtracts 1 from an unsigned
  // size.
  while (!widths.empty() && lineWidth() > width) {
    size_t widest = widths.size();
    for (size_t i = 0; i < widths.size(); ++i) {
      // Numbers are never cut, as a count short of digits would read as another count.
      const bool cuttable = !columns[i].number && widths[i] > CharCount(columns[i].header);
      if (cuttable && (widest == widths.size() || widths[i] > widths[widest])) widest = i;
    }
    if (widest == widths.size()) break;  // nothing left to cut
    --widths[widest];
  }
  return widths;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string VisibleText(std::string_view utf8, bool utf8Terminal) {
  std::string visible;
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    char32_t ch = 0;
    if (!util::NextUtf8Character(utf8, &at, &ch)) {
      visible += '?';
      ++at;
    } else if (ch < 0x20 || ch == 0x7F) {
      // Caret notation adds '@' (0x40) to the control's code: ESC, 0x1B, gives 0x5B, so ^[.
      visible += '^';
      visible += static_cast<char>(ch == 0x7F ? '?' : ch + '@');
    } else if (ch >= 0x80 && (!utf8Terminal || ch < 0xA0)) {
      // C1 controls are replaced even for a UTF-8 terminal, since some terminals obey them like
      // escape sequences. A character of several bytes becomes a single "?".
      visible += '?';
    } else {
      visible.append(utf8.substr(start, at - start));
    }
  }
  return visible;
}

size_t CharCount(std::string_view utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return !IsUtf8Continuation(c); }));
}

std::string FitChars(std::string_view utf8, size_t width, bool right) {
  size_t end = 0;
  for (size_t chars = 0; end < utf8.size(); ++chars) {
    if (chars == width) break;
    // Takes a first byte, then its continuation bytes, so a cut never splits a character.
    ++end;
    while (end < utf8.size() && IsUtf8Continuation(utf8[end])) ++end;
  }
  std::string text(utf8.substr(0, end));
  const std::string fill(width - std::min(width, CharCount(text)), ' ');
  return right ? fill + text : text + fill;
}

std::string Bar(uint64_t count, uint64_t largest, size_t width, bool utf8Terminal) {
  if (count == 0 || largest == 0) return "";
  // Rounded to the nearest block.
  size_t blocks = static_cast<size_t>((count * width + largest / 2) / largest);
  // Rounding can give 0: a count of 1 against 100 at width 20 is (20 + 50) / 100 = 0, raised to 1
  // here. The width must be at least 1, or clamp's bounds would cross.
  blocks = std::clamp<size_t>(blocks, 1, width);
  std::string bar;
  for (size_t i = 0; i < blocks; ++i) bar += utf8Terminal ? kBlock : "#";
  return bar;
}

std::string DateText(uint32_t day) {
  const util::DateTimeRecord date = util::DateFromDayNumber(day);
  return Padded(date.year, 4) + "-" + Padded(date.month, 2) + "-" + Padded(date.day, 2);
}

std::string WeekdayText(uint32_t day) {
  // Day numbers that divide by 7 are Mondays.
  static const char* const kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return kNames[day % 7];
}

std::string RangeText(const history::DayRange& range) {
  if (range.first && range.last) return DateText(*range.first) + " to " + DateText(*range.last);
  if (range.first) return "from " + DateText(*range.first);
  if (range.last) return "up to " + DateText(*range.last);
  return "all days";
}

Cell TextCell(std::string text) { return Cell{std::move(text), std::nullopt}; }
Cell NumberCell(uint64_t number) { return Cell{std::to_string(number), number}; }

std::vector<std::string> TableLines(const std::vector<Column>& columns,
                                    const std::vector<std::vector<Cell>>& rows, size_t width,
                                    bool utf8Terminal) {
  const std::vector<std::vector<std::string>> cells = VisibleCells(columns, rows, utf8Terminal);
  const std::vector<size_t> widths = ColumnWidths(columns, cells, width);
  std::vector<std::string> lines;
  for (const std::vector<std::string>& row : cells) {
    std::string line;
    for (size_t i = 0; i < widths.size(); ++i) {
      if (i > 0) line += "  ";
      line += FitChars(i < row.size() ? row[i] : "", widths[i], columns[i].number);
    }
    // On an all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string ReportText(const Report& report, bool utf8Terminal) {
  std::string text = std::string(report.title) + ", " + RangeText(report.range) + "\n";
  if (report.rows.empty()) return text + "(nothing recorded)\n";
  std::vector<std::string> lines =
      TableLines(report.columns, report.rows, kLineWidth, utf8Terminal);
  if (report.barColumn) {
    size_t tableWidth = 0;
    for (const std::string& line : lines) tableWidth = std::max(tableWidth, CharCount(line));
    // The gap takes two characters: a table 50 wide leaves 79 - 50 - 2 = 27 for bars. With no room
    // left the width is still 1, the least Bar accepts.
    const size_t barWidth = kLineWidth > tableWidth + 2 ? kLineWidth - tableWidth - 2 : 1;
    uint64_t largest = 0;
    // Every row needs a number in the bar column, as the optional is read untested.
    for (const auto& row : report.rows) largest = std::max(largest, *row[*report.barColumn].number);
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string bar =
          Bar(*report.rows[i - 1][*report.barColumn].number, largest, barWidth, utf8Terminal);
      if (!bar.empty()) lines[i] = FitChars(lines[i], tableWidth, false) + "  " + bar;
    }
  }
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string ReportJson(const Report& report) {
  util::JsonWriter json;
  json.BeginObject().Key("report").String(report.name);
  // An open end is written as null rather than left out, so both members are present in each
  // document.
  for (const auto& [key, day] : {std::pair{"from", report.range.first},
                                 std::pair{"to", report.range.last}}) {
    json.Key(key);
    if (day) {
      json.String(DateText(*day));
    } else {
      json.Null();
    }
  }
  json.Key(report.rowsKey).BeginArray();
  for (const std::vector<Cell>& row : report.rows) {
    json.BeginObject();
    for (size_t i = 0; i < row.size(); ++i) {
      // Cells find their keys by position, so a row may not have more cells than there are
      // columns.
      json.Key(report.columns[i].key);
      if (row[i].number) {
        json.Number(static_cast<int64_t>(*row[i].number));
      } else {
        json.String(row[i].text);
      }
    }
    json.EndObject();
  }
  return json.EndArray().EndObject().Text();
}

std::string ReportCsv(const Report& report) {
  std::string csv;
  for (size_t i = 0; i < report.columns.size(); ++i) {
    if (i > 0) csv += ',';
    csv += report.columns[i].key;
  }
  csv += "\n";
  for (const std::vector<Cell>& row : report.rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) csv += ',';
      // Cleaning comes before quoting: line breaks are ^M and ^J by then, so each row stays on one
      // line.
      csv += CsvField(VisibleText(row[i].text, true));
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace qv::stats_tool
