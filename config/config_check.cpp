/*
 * Judges a configuration in two independent passes that collect their findings instead of stopping
 * at the first. CheckValues needs nothing but the record, while CheckPlaces asks the environment
 * whether the files and directories named there exist. An area spec is a format letter followed by
 * a location, and AreaShapeProblem and AreaDirectory both cut it at the same widths, so a change
 * to one belongs in the other too.
 */
#include "config/config_check.h"

#include <algorithm>

#include "util/cp437.h"
#include "util/text.h"

namespace qv::config {

namespace {

// The three and four character fields alone would let 999 boards and 9999 areas through, hence
// these separate limits.
constexpr int kHudsonBoards = 200;
constexpr int kEzycomAreas = 999;

// Compares plain characters because std::isdigit is undefined for negative values, which bytes
// above 127 become where char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of at most five digits and at most `most`, at text[*at],
// *at moved past it.
bool TakeNumber(const std::string& text, size_t* at, uint32_t least, uint32_t most) {
  const size_t start = *at;
  uint32_t value = 0;
  // Reading stops after a sixth digit, which is enough to fail the length test below and keeps
  // value under a million, so it cannot overflow. "65536" fails by range, "000001" by length. The
  // position has moved even when the result is false.
  while (*at < text.size() && *at - start < 6 && IsDigit(text[*at])) {
    value = value * 10 + static_cast<uint32_t>(text[(*at)++] - '0');
  }
  return *at > start && *at - start <= 5 && value >= least && value <= most;
}

bool IsNodeAddress(const std::string& text) {
  size_t at = 0;
  // The end of the text is tested before the separator is read, so "2:250" fails at the missing
  // slash without reading past the end. The zone must be at least 1; net and node may be 0.
  if (!TakeNumber(text, &at, 1, 65535) || at >= text.size() || text[at++] != ':') return false;
  if (!TakeNumber(text, &at, 0, 65535) || at >= text.size() || text[at++] != '/') return false;
  if (!TakeNumber(text, &at, 0, 65535)) return false;
  if (at < text.size() && text[at++] == '.' && !TakeNumber(text, &at, 0, 65535)) return false;
  return at == text.size();
}

// A number in the first `width` characters (blanks after it allowed) that
// lies in 1..most.
bool IsNumberField(const std::string& text, size_t width, int most) {
  if (text.size() < width) return false;
  const std::string field = util::TrimRight(text.substr(0, width));
  // An all-blank field has to be caught here, as all_of accepts an empty string and stoi would
  // throw on it. "1  " and "001" both give 1, while " 12" is refused for its leading blank. The
  // field is at most four digits, so stoi cannot overflow.
  if (field.empty() || !std::all_of(field.begin(), field.end(), IsDigit)) return false;
  const int value = std::stoi(field);
  return value >= 1 && value <= most;
}

// What the area's location lacks for its format; empty when it has the
// shape.
std::string AreaShapeProblem(char letter, const std::string& location) {
  // Lower-case letters count as well. For H and E the number is checked first and the directory
  // after it: "H001" passes the first test and fails the second.
  switch (util::UpperCase(std::string(1, letter))[0]) {
    case 'H':
      if (!IsNumberField(location, 3, kHudsonBoards)) {
        return "a Hudson area is H, the board 001-200 in three characters, then the directory "
               "(as H001C:\\MSG\\HUDSON)";
      }
      return location.size() > 3 ? "" : "a Hudson area needs the directory after its board";
    case 'E':
      if (!IsNumberField(location, 4, kEzycomAreas)) {
        return "an Ezycom area is E, the area 0001-0999 in four characters, then the directory "
               "(as E0001C:\\MSG\\EZYCOM)";
      }
      return location.size() > 4 ? "" : "an Ezycom area needs the directory after its number";
    case 'F':
    case 'S':
    case 'J':
      return location.empty() ? "the area needs the path after its letter" : "";
    default:
      return "its first letter must be F (Fido), H (Hudson), S (Squish), E (Ezycom) or J (JAM)";
  }
}

// The same problem weighs differently with the posting flag. When a report is posted, an empty
// area or NONE is an error like other unusable specs; when none is posted, those two are accepted
// as meaning no area, and the rest get a warning.
void CheckArea(const ConfigRecord& record, std::vector<Finding>& findings) {
  const std::string& spec = record.AreaSpec;
  const bool posts = record.SendReport == 1;
  const std::string shown = "area \"" + util::DosTextToUtf8(spec) + "\"";
  const std::string problem =
      spec.empty() ? "names no area" : AreaShapeProblem(spec[0], spec.substr(1));
  if (problem.empty()) return;
  if (posts) {
    findings.push_back({Severity::kError, "area",
                        shown + ": " + problem + "; send-report is yes, so every run fails to "
                        "post: set send-report to no to post nothing"});
  } else if (!spec.empty() && util::UpperCase(spec) != "NONE") {
    findings.push_back({Severity::kWarning, "area", shown + ": " + problem +
                                                        " (no report is posted: send-report is no)"});
  }
}

// The DOS directory a path lies in ("C:\FD\" of "C:\FD\FD.LOG").
std::string DirectoryOf(const std::string& path) { return std::string(util::DirPart(path)); }

// A missing place as an error; a directory's path ends in a separator.
void CheckPlace(platform::Env& env, const std::string& key, const std::string& what,
                const std::string& path, std::vector<Finding>& findings) {
  // Directories arrive as "C:\FD\" and are looked up as the entry "C:\FD", so trailing separators
  // go first. An empty path, or a drive root that shrinks to "C:", is passed over without a
  // lookup.
  std::string entry = path;
  while (!entry.empty() && (entry.back() == '\\' || entry.back() == '/')) entry.pop_back();
  if (entry.empty() || entry.back() == ':' || util::FileExists(env, entry)) return;
  findings.push_back({Severity::kError, key,
                      what + " " + util::DosTextToUtf8(entry) +
                          platform::WhereAndWhy(env, path, platform::kFileNotFound)});
}

}  // namespace

std::vector<Finding> CheckValues(const ConfigRecord& record) {
  std::vector<Finding> findings;
  if (!IsNodeAddress(record.BbsAddress)) {
    findings.push_back({Severity::kError, "address",
                        "address \"" + util::DosTextToUtf8(record.BbsAddress) +
                            "\" is no zone:net/node with an optional .point (as 2:250/1), its "
                            "numbers up to 65535 and the zone at least 1"});
  }
  const std::string& mailer = record.MailerName;
  // The comparison is exact, so "FrontDoor" in mixed case gets the warning too. CheckPlaces tests
  // the same spellings before it looks for the mailer log.
  if (mailer != "FRONTDOOR" && mailer != "INTERMAIL" && mailer != "NONE") {
    findings.push_back({Severity::kWarning, "mailer",
                        "mailer \"" + util::DosTextToUtf8(mailer) +
                            "\" is none of FRONTDOOR, INTERMAIL and NONE: a run scans no log"});
  }
  CheckArea(record, findings);
  return findings;
}

std::vector<Finding> CheckPlaces(platform::Env& env, const ConfigRecord& record,
                                 const std::string& configFile) {
  std::vector<Finding> findings;
  if (record.MailerName == "FRONTDOOR" || record.MailerName == "INTERMAIL") {
    CheckPlace(env, "mailer-log", "the mailer log", record.MailerLogPath, findings);
  }
  CheckPlace(env, "program-log", "the program log's directory",
             DirectoryOf(record.ProgramLogPath), findings);
  // An area of no known format gives an empty directory, which CheckPlace passes over; that
  // mistake is reported by CheckValues.
  if (record.SendReport == 1) {
    CheckPlace(env, "area", "the area's directory", AreaDirectory(record.AreaSpec), findings);
  }
  // The key is empty because this place comes from the configuration file's own path and not from
  // a field in it.
  CheckPlace(env, "", "the resume stamp's directory", DirectoryOf(configFile), findings);
  return findings;
}

// Cuts the number off by width without checking its digits: "H001C:\MSG\HUDSON" gives
// "C:\MSG\HUDSON\". For F the whole location is the directory, while for S and J the last part
// names the base and is dropped.
std::string AreaDirectory(const std::string& spec) {
  if (spec.size() < 2) return {};
  const std::string location = spec.substr(1);
  switch (util::UpperCase(spec.substr(0, 1))[0]) {
    case 'F': return util::WithBackslash(location);
    case 'H': return location.size() > 3 ? util::WithBackslash(location.substr(3)) : "";
    case 'E': return location.size() > 4 ? util::WithBackslash(location.substr(4)) : "";
    case 'S':
    case 'J': return DirectoryOf(location);
    default: return {};
  }
}

std::string FindingLine(const Finding& finding) {
  return (finding.severity == Severity::kError ? "error: " : "warning: ") + finding.text;
}

// Warnings alone, like an empty list, give false.
bool HasErrors(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Severity::kError; });
}

}  // namespace qv::config
