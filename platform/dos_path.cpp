/*
 * Works out the DOS path rules on text alone: nothing here looks at the disk, and only
 * FromEnvironment reads anything outside its arguments. AsciiLower is the one case rule beneath
 * drive lookup, name comparison and wildcard matching, so a change to it reaches them all.
 * HasDrive decides for both IsValidDosPath and DirectoryOfPath whether a path starts with a drive.
 */
#include "platform/dos_path.h"

#include <cstdlib>

namespace qv::platform {

DriveMap DriveMap::Parse(std::string_view text) {
  DriveMap map;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // "C=" has no directory and is passed over. Blanks are not trimmed, so in " D=/mnt/d" the
    // second character is "D" and the entry is ignored.
    if (entry.size() <= 2 || entry[1] != '=') continue;
    const char letter = AsciiLower(entry[0]);
    // A stored directory has at least one character, so an empty answer from Directory means the
    // letter is still free.
    if (letter < 'a' || letter > 'z' || !map.Directory(letter).empty()) continue;
    map.drives_.emplace_back(letter, std::string(entry.substr(2)));
  }
  return map;
}

DriveMap DriveMap::FromEnvironment() {
  const char* text = std::getenv("QUORVANE_DRIVES");
  return text == nullptr ? DriveMap() : Parse(text);
}

std::string DriveMap::Directory(char letter) const {
  for (const auto& [drive, directory] : drives_) {
    // Parse stores letters in lower case, so only the argument needs folding.
    if (drive == AsciiLower(letter)) return directory;
  }
  return {};
}

// Only A to Z change, whatever the locale; accented letters in names therefore compare byte for
// byte.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && AsciiLower(path[0]) >= 'a' &&
         AsciiLower(path[0]) <= 'z';
}

bool IsValidDosPath(std::string_view path) {
  size_t i = 0;
  // Depth below the root, or -1 for a path that starts at the current
  // directory: there ".." may climb as far as the host lets it.
  long depth = -1;
  if (HasDrive(path)) {
    i = 2;
    depth = 0;
  }
  if (i < path.size() && IsSeparator(path[i])) depth = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(i, end - i);
    i = end + 1;
    // The explicit length 8 keeps the NUL at the end of the set; without it the literal would end
    // there and a NUL in a path would pass.
    if (part.find_first_of(std::string_view("*?<>|\":\0", 8)) != std::string_view::npos)
      return false;
    // Doubled separators and "." leave the depth alone.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // In "C:\a\..\.." the depth goes 1, 0, and the second ".." is refused. "..\..\a" keeps depth
      // -1 and passes.
      if (depth == 0) return false;
      if (depth > 0) --depth;
    } else if (depth >= 0) {
      ++depth;
    }
  }
  return true;
}

std::string DirectoryOfPath(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return path.substr(0, separator + 1);
  // "C:FILE" gives "C:" without a separator, since adding one would turn the drive's current
  // directory into its root.
  if (HasDrive(path)) return path.substr(0, 2);
  return {};
}

std::string WithSeparator(const std::string& dir) {
  if (dir.empty() || IsSeparator(dir.back())) return dir;
  const size_t last = dir.find_last_of("\\/");
  // "a/b" becomes "a/b/", while "C:" has no separator to copy and becomes "C:\".
  return dir + (last == std::string::npos ? '\\' : dir[last]);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // Only "/" counts here, because a backslash is an ordinary character in a Linux name.
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

namespace {

// `*` and `?` over one field (a name or an extension). A `?` also matches
// nothing once the name is used up, as DOS pads names with blanks.
bool MatchField(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; starP and starN remember where to come back to.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++n;
      ++p;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching restarts behind it.
      // For "*ab" against "abab", the first "ab" leaves name over, so the star grows to cover it
      // and the second "ab" matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
  size_t patternDot = pattern.rfind('.');
  if (patternDot == std::string::npos) return MatchField(name, pattern);
  size_t nameDot = name.rfind('.');
  std::string_view base(name), extension;
  if (nameDot != std::string::npos) {
    base = base.substr(0, nameDot);
    // The extension is cut from a view of name; name.substr would make a temporary string and
    // leave the view dangling.
    extension = std::string_view(name).substr(nameDot + 1);
  }
  std::string_view p(pattern);
  // Both halves split at the last dot, so "*.MSG" tests "a.b" against "*" and "msg" against "MSG".
  return MatchField(base, p.substr(0, patternDot)) && MatchField(extension, p.substr(patternDot + 1));
}

}  // namespace qv::platform
