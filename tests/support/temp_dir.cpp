/*
 * Gives a test a directory of its own, enters it, and on destruction goes back and removes it. The
 * free functions read and write whole files as bytes and turn a tree into a map that two calls can
 * compare.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qv::test {

namespace fs = std::filesystem;

TempDir::TempDir() : previous_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "qvtest-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overloads report failures without throwing, which a destructor must not do.
  fs::current_path(previous_, ec);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A test may have taken rights away. An entry gets them back before the iterator steps into it,
  // so nested directories can be listed and emptied.
  for (auto& entry : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& name) const {
  return (path_ / name).string();
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  WriteHostFile(path_ / name, bytes);
}

std::string TempDir::Read(const std::string& name) const {
  return ReadHostFile(path_ / name);
}

bool TempDir::Exists(const std::string& name) const {
  return fs::exists(path_ / name);
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> TreeSnapshot(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // symlink_status looks at the link itself, so a dangling link is recorded too. Permissions are
    // in decimal: a file of mode 0644 holding hi gives "420 file hi".
    const fs::file_status status = entry.symlink_status();
    std::string text = std::to_string(static_cast<unsigned>(status.permissions()));
    if (fs::is_symlink(status)) {
      text += " link " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      text += " directory";
    } else {
      text += " file " + ReadHostFile(entry.path());
    }
    tree[fs::relative(entry.path(), dir).string()] = text;
  }
  return tree;
}

}  // namespace qv::test
