// A fresh directory per test, made the current directory while it lives
// (the programs keep their work files in the current directory).
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();  // goes back to the previous directory and removes the tree
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name inside the directory, as a host path text.
  std::string operator/(const std::string& name) const;

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Bytes of a host file; empty when it cannot be read.
std::string ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const std::string& bytes);

// Every entry below a directory by its relative path: its kind and
// permission bits, and a file's bytes or a link's target, so that a test
// can tell that nothing in the tree changed.
std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& dir);

}  // namespace qv::test
