// Shows the screen on the controlling terminal (/dev/tty, never standard
// output), code page 437 as UTF-8 and DOS colours as ANSI colours.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "console/screen.h"

namespace qv::console {

class TerminalDisplay : public Display {
 public:
  // Null when the process has no controlling terminal (cron, a pipe).
  static std::unique_ptr<TerminalDisplay> OpenControllingTerminal();
  ~TerminalDisplay() override;

  // Draws only the cells that changed, at most every 40 ms unless forced,
  // so that a long scan is not slowed by its progress dots.
  void Refresh(const Screen& screen, bool force) override;
  bool HasColours() const override { return colours_ > 0; }

  // The escape sequence that selects a DOS attribute (exposed for tests).
  static std::string AttributeSequence(uint8_t attr, int colours);

 private:
  TerminalDisplay(FILE* tty, int colours) : tty_(tty), colours_(colours) {}
  void Draw(const Screen& screen);

  FILE* tty_;
  int colours_;  // 0: monochrome; 8 or 16
  Screen shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  unsigned unforced_ = 0;
};

}  // namespace qv::console
