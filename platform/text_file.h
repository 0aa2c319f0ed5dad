// Text files as the programs read and write them.
//
// Reading: a line ends at CR LF, at LF or at a lone CR; a last line without
// a line end counts; byte 26 is an ordinary character. Writing: every line
// ends in CR LF. Bytes are never translated.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace qv::platform {

// The whole file's bytes as they are (opened read only, deny none).
DosError ReadFileBytes(Env& env, const std::string& path, std::string* bytes);

class TextReader {
 public:
  explicit TextReader(Env& env) : env_(env) {}
  ~TextReader();  // closes a file still open, errors ignored
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  DosError Open(const std::string& path);
  // The same for a work file: only a trusted one (Env::OpenWorkFile).
  DosError OpenWorkFile(const std::string& path);
  // Reads from a handle the caller opened; the reader closes it.
  void Adopt(Handle h);
  // Reads the next line into *line without its line end. A line longer than
  // maxLength is cut to its first maxLength characters, the rest dropped;
  // maxLength 0 keeps lines whole. At the end of the file *atEnd is true
  // and *line is empty.
  DosError ReadLine(std::string* line, bool* atEnd, size_t maxLength = 255);
  // True once no further line can be read.
  bool AtEnd();
  DosError Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  DosError Fill();

  Env& env_;
  Handle handle_ = kNoHandle;
  std::string buffer_;
  size_t next_ = 0;
  bool fileEnd_ = false;
  DosError pending_ = kOk;
};

class TextWriter {
 public:
  explicit TextWriter(Env& env) : env_(env) {}
  ~TextWriter();  // closes a file still open, errors ignored
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates or truncates the file.
  DosError Create(const std::string& path);
  // The same for a work file: never through a link (Env::CreateWorkFile).
  DosError CreateWorkFile(const std::string& path);
  // Writes to a file already open for writing, from its position on.
  void Adopt(Handle h);
  // Writes the text and CR LF. Output is buffered: a write error surfaces
  // from a later WriteLine or from Close at the latest.
  DosError WriteLine(std::string_view text);
  DosError Write(std::string_view text);
  DosError Flush();
  // Flush, then force the file's data to disk.
  DosError Commit();
  DosError Close();
  // Closes without writing what is still buffered; errors ignored.
  void Discard();
  bool IsOpen() const { return handle_ != kNoHandle; }
  Handle handle() const { return handle_; }

 private:
  DosError Opened(DosError e, Handle h);

  Env& env_;
  Handle handle_ = kNoHandle;
  std::string buffer_;
};

}  // namespace qv::platform
