#include "platform/text_file.h"

#include <algorithm>
#include <cstring>

namespace qv::platform {

namespace {

// Bytes read or written at a time; a file is never held whole in memory.
constexpr uint32_t kBlockSize = 64 * 1024;

// Appends bytes[from, to) to the line, keeping at most maxLength characters
// (0: no limit).
void AppendCut(std::string* line, const std::string& bytes, size_t from, size_t to,
               size_t maxLength) {
  size_t n = to - from;
  if (maxLength != 0) n = std::min(n, maxLength - std::min(maxLength, line->size()));
  line->append(bytes, from, n);
}

// The first CR or LF at or after `from`, npos when there is none. Looked
// for window by window with memchr, so a line costs about what its own
// bytes cost, whichever line ends the file uses.
size_t FindLineEnd(const std::string& bytes, size_t from) {
  constexpr size_t kWindow = 256;
  const char* data = bytes.data();
  for (size_t at = from; at < bytes.size(); at += kWindow) {
    const size_t n = std::min(kWindow, bytes.size() - at);
    const char* lf = static_cast<const char*>(std::memchr(data + at, '\n', n));
    const size_t before = lf != nullptr ? static_cast<size_t>(lf - (data + at)) : n;
    const char* cr = static_cast<const char*>(std::memchr(data + at, '\r', before));
    if (cr != nullptr) return static_cast<size_t>(cr - data);
    if (lf != nullptr) return static_cast<size_t>(lf - data);
  }
  return std::string::npos;
}

}  // namespace

DosError ReadFileBytes(Env& env, const std::string& path, std::string* bytes) {
  Handle h = kNoHandle;
  DosError e = env.Open(path, kOpenRead, &h);
  if (e != kOk) return e;
  bytes->clear();
  char buffer[4096];
  for (uint32_t got = 1; e == kOk && got > 0;) {
    e = env.Read(h, buffer, sizeof buffer, &got);
    if (e == kOk) bytes->append(buffer, got);
  }
  const DosError closed = env.Close(h);
  return e != kOk ? e : closed;
}

TextReader::~TextReader() {
  if (IsOpen()) Close();
}

DosError TextReader::Open(const std::string& path) {
  if (IsOpen()) Close();
  Handle h = kNoHandle;
  DosError e = env_.Open(path, kOpenRead, &h);
  if (e == kOk) handle_ = h;
  return e;
}

DosError TextReader::OpenWorkFile(const std::string& path) {
  if (IsOpen()) Close();
  Handle h = kNoHandle;
  DosError e = env_.OpenWorkFile(path, &h);
  if (e == kOk) handle_ = h;
  return e;
}

void TextReader::Adopt(Handle h) {
  if (IsOpen()) Close();
  handle_ = h;
}

// Replaces the consumed buffer by the next block; an empty block marks the
// end of the file.
DosError TextReader::Fill() {
  buffer_.resize(kBlockSize);
  uint32_t got = 0;
  DosError e = env_.Read(handle_, buffer_.data(), kBlockSize, &got);
  buffer_.resize(e == kOk ? got : 0);
  next_ = 0;
  if (e == kOk && got == 0) fileEnd_ = true;
  return e;
}

DosError TextReader::ReadLine(std::string* line, bool* atEnd, size_t maxLength) {
  line->clear();
  *atEnd = false;
  if (!IsOpen()) {
    *atEnd = true;
    return kFileNotOpen;
  }
  if (pending_ != kOk) {
    DosError e = pending_;
    pending_ = kOk;
    return e;
  }
  bool started = false;  // a byte of this line or its line end was seen
  for (;;) {
    if (next_ == buffer_.size()) {
      if (fileEnd_) {
        *atEnd = !started;
        return kOk;
      }
      if (DosError e = Fill()) {
        line->clear();
        return e;
      }
      continue;
    }
    started = true;
    size_t end = FindLineEnd(buffer_, next_);
    if (end == std::string::npos) {
      AppendCut(line, buffer_, next_, buffer_.size(), maxLength);
      next_ = buffer_.size();
      continue;
    }
    AppendCut(line, buffer_, next_, end, maxLength);
    next_ = end + 1;
    if (buffer_[end] == '\r') {
      // A LF right behind the CR belongs to the same line end, also when it
      // starts the next block. A read error there belongs to the next line.
      if (next_ == buffer_.size() && !fileEnd_) pending_ = Fill();
      if (next_ < buffer_.size() && buffer_[next_] == '\n') ++next_;
    }
    return kOk;
  }
}

bool TextReader::AtEnd() {
  if (!IsOpen()) return true;
  if (pending_ != kOk) return false;  // the error comes with the next ReadLine
  if (next_ == buffer_.size() && !fileEnd_) pending_ = Fill();
  return pending_ == kOk && next_ == buffer_.size() && fileEnd_;
}

DosError TextReader::Close() {
  if (!IsOpen()) return kFileNotOpen;
  DosError e = env_.Close(handle_);
  handle_ = kNoHandle;
  buffer_.clear();
  next_ = 0;
  fileEnd_ = false;
  pending_ = kOk;
  return e;
}

TextWriter::~TextWriter() {
  if (IsOpen()) Close();
}

DosError TextWriter::Create(const std::string& path) {
  if (IsOpen()) Close();
  Handle h = kNoHandle;
  const DosError e = env_.Create(path, &h);
  return Opened(e, h);
}

DosError TextWriter::CreateWorkFile(const std::string& path) {
  if (IsOpen()) Close();
  Handle h = kNoHandle;
  const DosError e = env_.CreateWorkFile(path, &h);
  return Opened(e, h);
}

void TextWriter::Adopt(Handle h) {
  if (IsOpen()) Close();
  handle_ = h;
}

DosError TextWriter::Opened(DosError e, Handle h) {
  if (e == kOk) handle_ = h;
  return e;
}

DosError TextWriter::WriteLine(std::string_view text) {
  if (!IsOpen()) return kFileNotOpen;
  buffer_.append(text).append("\r\n");
  return buffer_.size() >= kBlockSize ? Flush() : kOk;
}

DosError TextWriter::Write(std::string_view text) {
  if (!IsOpen()) return kFileNotOpen;
  buffer_ += text;
  return buffer_.size() >= kBlockSize ? Flush() : kOk;
}

// Bytes that could not be written stay buffered for the next try.
DosError TextWriter::Flush() {
  if (!IsOpen()) return kFileNotOpen;
  size_t done = 0;
  DosError e = kOk;
  while (e == kOk && done < buffer_.size()) {
    uint32_t n = uint32_t(std::min<size_t>(buffer_.size() - done, kBlockSize));
    uint32_t written = 0;
    e = env_.Write(handle_, buffer_.data() + done, n, &written);
    done += written;
  }
  buffer_.erase(0, done);
  return e;
}

DosError TextWriter::Commit() {
  if (DosError e = Flush()) return e;
  return env_.Commit(handle_);
}

// The file is closed even when the last bytes cannot be written; the first
// error is the result.
DosError TextWriter::Close() {
  if (!IsOpen()) return kFileNotOpen;
  DosError flushed = Flush();
  DosError closed = env_.Close(handle_);
  handle_ = kNoHandle;
  buffer_.clear();
  return flushed != kOk ? flushed : closed;
}

void TextWriter::Discard() {
  if (IsOpen()) env_.Close(handle_);
  handle_ = kNoHandle;
  buffer_.clear();
}

}  // namespace qv::platform
