// Rewriting a file whole or not at all.
//
// The new contents go to a new file with a unique name (CreateUnique:
// created exclusively, never through an existing name or link) in the
// target's directory. Finish forces it to disk, gives it the owner, group
// and mode of the file it replaces and puts it in the target's place in one
// step. Until that step the target is untouched; after any failure the new
// file is deleted and the target stays as it was. The resume stamp, the
// editor's save and the files.bbs rewrite all go this way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/text_file.h"

namespace qv::platform {

class FileReplacement {
 public:
  // `target` is the file to replace, a DOS path or a host path; it need
  // not exist yet. A target that is a symbolic link is itself replaced
  // (see Env::RewriteTarget for rewriting the file a link leads to).
  FileReplacement(Env& env, std::string target);
  ~FileReplacement();  // abandons a replacement not finished
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the new file beside the target.
  DosError Begin();
  // Buffered: a write error surfaces here or from Finish at the latest.
  DosError Write(std::string_view bytes);
  // Puts the new file in the target's place; on failure abandons it and
  // returns the first error. `beforeReplace`, when given, is called with
  // the new file's name once it is whole on disk, just before the replace
  // (a journal's moment to note it); from then on a failure (of the replace,
  // or the note's own) leaves the new file where it is, so that the journal
  // can tell a replace that never happened (the file is still there) from
  // one that did.
  DosError Finish(const std::function<void(const std::string& temporary)>& beforeReplace = {});
  // Instead of a replace, for a target with several names (hard links)
  // that must all keep them: the new file, whole on disk, is copied over
  // the target through `target` (open for writing, the caller's, locked
  // as it likes), which is forced to disk. `beforeCopy` is called with the
  // new file's name first; the new file then stays where it is for the
  // caller to delete once it has noted the copy, so that a copy cut short
  // can be done again from it (CopyFileOver). On failure before the copy
  // the new file goes; a failed copy leaves it.
  DosError FinishInPlace(Handle target,
                         const std::function<void(const std::string& temporary)>& beforeCopy);
  // Closes and deletes the new file; the target stays as it was.
  void Abandon();

  const std::string& target() const { return target_; }

 private:
  DosError CloseWhole();

  Env& env_;
  std::string target_;
  std::string temporary_;
  TextWriter writer_;  // the new file
};

// Makes the file open as `target` a byte-for-byte copy of the file `from`:
// written from its start, cut to the copy's length, forced to disk.
DosError CopyFileOver(Env& env, const std::string& from, Handle target);

}  // namespace qv::platform
