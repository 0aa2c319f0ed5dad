/*
 * Runs a program in a detached tmux session and drives it through shell commands: keys go in with
 * send-keys, the screen comes back with capture-pane. The program's exit code and error output
 * travel through files in the test's directory. Since the screen changes on its own time, the
 * waiting methods poll instead of trusting a single look.
 */
#include "tests/support/tmux_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qv::test {

std::string BinDir() {
  const char* dir = std::getenv("QV_BIN_DIR");
  return dir != nullptr ? dir : ".";
}

std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // pclose waits for the command to end. A command that could not be started gives the same empty
  // text as one that printed nothing.
  pclose(pipe);
  return output;
}

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

namespace {

// A socket of its own for every session: a server that was just told to go
// may still hold its socket when the next session of the same name starts.
std::string SocketName(const TempDir& dir, const std::string& name) {
  static int sessions = 0;
  return "qv-" + dir.path().filename().string() + "-" + name + "-" + std::to_string(++sessions);
}

}  // namespace

TmuxSession::TmuxSession(const TempDir& dir, const std::string& name,
                         const std::string& command, int width, int height)
    : dir_(dir), name_(name), tmux_("tmux -L " + SocketName(dir, name) + " -f /dev/null") {
  // An earlier session's exit code must not pass for this one's.
  std::filesystem::remove(dir.path() / (name + ".rc"));
  // The exit code is written once the command has ended, and the sleep then keeps the window open
  // so that the last screen can still be read. The script is passed in single quotes, so command
  // must contain none.
  const std::string script = "cd " + dir.path().string() + " && " + command + " 2>" + name +
                             ".err; echo $? >" + name + ".rc; exec sleep 600";
  std::system((tmux_ + " new-session -d -s qv -x " + std::to_string(width) + " -y " +
               std::to_string(height) + " '" + script + "'")
                  .c_str());
}

TmuxSession::~TmuxSession() { std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str()); }

// The keys reach the shell unquoted, so "Down Enter" sends two keys.
void TmuxSession::Keys(const std::string& keys) {
  std::system((tmux_ + " send-keys -t qv " + keys).c_str());
}

// With -l the text is typed letter by letter: "Enter" gives five characters, not the key. It must
// hold no single quote.
void TmuxSession::Type(const std::string& text) {
  std::system((tmux_ + " send-keys -t qv -l '" + text + "'").c_str());
}

std::vector<std::string> TmuxSession::Rows(bool escapes) {
  const std::string text = Output(tmux_ + " capture-pane -p " + (escapes ? "-e " : "") + "-t qv");
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(text.substr(start, end - start));
  // Exactly 25 rows come back even when the capture failed, so indexing rows 1 to 25 stays in
  // range; a taller screen is cut.
  rows.resize(25);
  return rows;
}

std::string TmuxSession::Row(int row) { return Rows()[static_cast<size_t>(row - 1)]; }

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& shown) {
  // 500 looks with 20 ms between them give up after at least 10 seconds.
  for (int i = 0; i < 500; ++i) {
    if (shown(Rows())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxSession::WaitForText(int row, const std::string& text) {
  return WaitFor([&](const std::vector<std::string>& rows) {
    return rows[static_cast<size_t>(row - 1)].find(text) != std::string::npos;
  });
}

// A detached session's window keeps its bell flag until it is selected.
bool TmuxSession::BellRang() {
  // The flag is printed with a line end, so the newline belongs to the comparison.
  return Output(tmux_ + " display-message -p -t qv '#{window_bell_flag}'") == "1\n";
}

int TmuxSession::ExitCode() {
  for (int i = 0; i < 500; ++i) {
    if (dir_.Exists(name_ + ".rc")) {
      const std::string rc = dir_.Read(name_ + ".rc");
      // The shell creates the file before echo fills it, so only a closing newline shows that the
      // number is complete. Without one in time the result is -1.
      if (!rc.empty() && rc.back() == '\n') return std::atoi(rc.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::string TmuxSession::Errors() { return dir_.Read(name_ + ".err"); }

}  // namespace qv::test
