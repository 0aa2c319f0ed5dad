// The append point of a change to a message base: the sizes its files had
// before the change appended to them.
//
// A format with a commit point appends behind it and commits with one
// write; a change that fails before or in that write cuts each appended
// file back to its noted size, so that the base holds exactly what it held
// before. The cut goes through FileAccess (a seek and a truncate). What a
// format overwrote in place, and its counters, it restores itself.
#pragma once

#include <cstdint>
#include <vector>

#include "msgbase/file_access.h"

namespace qv::msgbase {

class AppendPoint {
 public:
  explicit AppendPoint(FileAccess& files) : files_(files) {}
  AppendPoint(const AppendPoint&) = delete;
  AppendPoint& operator=(const AppendPoint&) = delete;

  // Asks the open file for its size and notes it; *size gets it. On a
  // failure nothing is noted. A file noted again gets the new size.
  uint16_t Note(SharedFile& file, uint32_t* size);
  // Notes a size the format found itself (a count of whole records).
  void NoteAt(SharedFile& file, uint32_t size);
  bool IsNoted(const SharedFile& file) const;
  // Cuts the file back to its noted size and forgets it; 0 without a call
  // when it is not noted.
  uint16_t CutBack(SharedFile& file);
  // Forgets every noted size: the next change notes its own.
  void Forget() { noted_.clear(); }

 private:
  struct Noted {
    SharedFile* file;
    uint32_t size;
  };
  std::vector<Noted>::iterator Find(const SharedFile& file);

  FileAccess& files_;
  std::vector<Noted> noted_;
};

}  // namespace qv::msgbase
