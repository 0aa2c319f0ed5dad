/*
 * Keeps file sizes keyed by the address of the SharedFile object, found by a linear search, so an
 * object must stay in place from the Note or NoteAt that records it until CutBack uses its size.
 */
#include "msgbase/append_point.h"

#include <algorithm>

namespace qv::msgbase {

uint16_t AppendPoint::Note(SharedFile& file, uint32_t* size) {
  uint16_t code = files_.Size(file, size);
  if (code == platform::kOk) NoteAt(file, *size);
  return code;
}

void AppendPoint::NoteAt(SharedFile& file, uint32_t size) {
  auto noted = Find(file);
  if (noted != noted_.end()) {
    noted->size = size;
  } else {
    noted_.push_back(Noted{&file, size});
  }
}

bool AppendPoint::IsNoted(const SharedFile& file) const {
  return std::any_of(noted_.begin(), noted_.end(),
                     [&](const Noted& n) { return n.file == &file; });
}

uint16_t AppendPoint::CutBack(SharedFile& file) {
  auto noted = Find(file);
  if (noted == noted_.end()) return platform::kOk;
  uint32_t size = noted->size;
  // The size is copied first because erase invalidates the iterator; a second call then finds
  // nothing and cuts nothing.
  noted_.erase(noted);
  return files_.CutAt(file, size);
}

std::vector<AppendPoint::Noted>::iterator AppendPoint::Find(
    const SharedFile& file) {
  return std::find_if(noted_.begin(), noted_.end(),
                      [&](const Noted& n) { return n.file == &file; });
}

}  // namespace qv::msgbase
