// The DOS path rules as the Linux Env applies them: separators, drive
// letters, names without case, the names DOS could not hold, and wildcards.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

// The host directories of the drive letters, as QUORVANE_DRIVES gives them
// ("C=/srv/bbs/c;D=/mnt/d"). Entries without a letter, "=" and a directory
// are ignored; a letter given twice keeps its first directory.
class DriveMap {
 public:
  DriveMap() = default;
  static DriveMap Parse(std::string_view text);
  // QUORVANE_DRIVES of the process's environment at this moment.
  static DriveMap FromEnvironment();

  // The host directory of the letter (either case); empty when unmapped.
  std::string Directory(char letter) const;

 private:
  std::vector<std::pair<char, std::string>> drives_;  // letter in lower case
};

char AsciiLower(char c);
bool IsSeparator(char c);
bool EqualIgnoringCase(std::string_view a, std::string_view b);
std::string LowerCase(std::string text);

// "C:" and so on at the start of the path.
bool HasDrive(std::string_view path);

// Whether DOS could name a file by this path: no NUL, no component holding
// one of * ? < > | " or a colon (beyond the drive's own), and no ".." that
// climbs above the root of a path that starts at a drive or at "\". A path
// DOS cannot hold names nothing: the Env answers 3 (path not found) for it.
// Wildcards in the last component of a directory search are the search's
// own business and are not given to this test.
bool IsValidDosPath(std::string_view path);

// The directory text of a path up to and including its last separator, or
// its drive ("C:"), or "" for the current directory.
std::string DirectoryOfPath(const std::string& path);

// The directory text with a separator behind it (the kind it already uses,
// else "\"), unless it is empty or ends in one.
std::string WithSeparator(const std::string& dir);

// The host path of a name in a host directory ("" the current one).
std::string JoinHost(const std::string& dir, const std::string& name);

// True when the name matches the DOS wildcard pattern, ASCII letters
// compared without case. "*" matches any run of characters, "?" any one
// character or nothing at the end of a name or extension ("FILE??.TXT"
// matches "file1.txt"). A pattern with a dot matches the name and the
// extension separately, the extension being what follows the name's last
// dot (none when it has no dot): "*.*" and "FOO.*" match names without a
// dot, "*." matches only them, "*.MSG" matches "a.b.msg". A pattern without
// a dot is matched against the whole name, so "*" matches everything.
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

}  // namespace qv::platform
