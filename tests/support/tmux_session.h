// A real program in a real terminal: an 80 x 25 tmux session of its own,
// driven with send-keys and read with capture-pane.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qv::test {

// The build directory (set by the test runner), "." when unset.
std::string BinDir();
// What a shell command prints on standard output.
std::string Output(const std::string& command);
bool HaveTmux();

// One tmux server of its own (its own socket), running one program in the
// test's directory; the server is killed when the session object goes.
class TmuxSession {
 public:
  // `command` runs in `dir`; its exit code goes to the file `name`.rc and
  // its standard error to `name`.err. The pane stays after it ends.
  TmuxSession(const TempDir& dir, const std::string& name, const std::string& command,
              int width = 80, int height = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys in tmux's names (Enter, Tab, Escape, M-e, F10, ...).
  void Keys(const std::string& keys);
  // Text typed as it stands (UTF-8).
  void Type(const std::string& text);

  // The screen's rows as UTF-8 text; with escapes, with the colour codes.
  std::vector<std::string> Rows(bool escapes = false);
  std::string Row(int row);

  // Waits (up to a generous limit) until the screen shows what is asked.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& shown);
  bool WaitForText(int row, const std::string& text);
  // Whether the program has rung the terminal's bell since the session began.
  bool BellRang();
  // The program's exit code, once it has ended; -1 if it never does.
  int ExitCode();
  std::string Errors();

 private:
  const TempDir& dir_;
  std::string name_;
  std::string tmux_;
};

}  // namespace qv::test
