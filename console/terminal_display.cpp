#include "console/terminal_display.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

#include "util/cp437.h"

namespace qv::console {

namespace {

constexpr auto kMinInterval = std::chrono::milliseconds(40);

// DOS colour order (blue before red) to ANSI order.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Colours the terminal can show: 0 for a monochrome one (terminfo says
// fewer than 8, or NO_COLOR is set), else 8 or 16.
int TerminalColours(FILE* tty) {
  if (std::getenv("NO_COLOR") != nullptr) return 0;
  int error = 0;
  if (setupterm(nullptr, fileno(tty), &error) != OK) return 8;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  if (colours < 8) return 0;
  return colours >= 16 ? 16 : 8;
}

}  // namespace

std::unique_ptr<TerminalDisplay> TerminalDisplay::OpenControllingTerminal() {
  FILE* tty = std::fopen("/dev/tty", "w");
  if (tty == nullptr) return nullptr;
  const int colours = TerminalColours(tty);
  return std::unique_ptr<TerminalDisplay>(new TerminalDisplay(tty, colours));
}

TerminalDisplay::~TerminalDisplay() {
  std::fputs("\x1b[0m", tty_);
  std::fclose(tty_);
}

std::string TerminalDisplay::AttributeSequence(uint8_t attr, int colours) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  if (colours == 0) {
    std::string sgr = "\x1b[0";
    if (fg >= 8) sgr += ";1";
    if (bg != 0) sgr += ";7";
    return sgr + "m";
  }
  std::string sgr = "\x1b[0;";
  if (fg >= 8 && colours >= 16) {
    sgr += std::to_string(90 + kAnsiOfDos[fg - 8]);
  } else {
    if (fg >= 8) sgr += "1;";
    sgr += std::to_string(30 + kAnsiOfDos[fg & 7]);
  }
  return sgr + ";" + std::to_string(40 + kAnsiOfDos[bg]) + "m";
}

void TerminalDisplay::Refresh(const Screen& screen, bool force) {
  // A scan refreshes for every progress dot: the clock is read only on
  // every 32nd unforced call, so that reading it costs nothing either.
  if (!force && drawn_ && ++unforced_ % 32 != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - lastDraw_ < kMinInterval) return;
  lastDraw_ = now;
  Draw(screen);
}

void TerminalDisplay::Draw(const Screen& screen) {
  std::string out;
  if (!drawn_) out += "\x1b[0m\x1b[H\x1b[2J";
  int lastAttr = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    int nextColumn = 0;  // where the terminal cursor stands after a write
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      const Cell& old = shown_.At(column, row);
      if (drawn_ && cell.ch == old.ch && cell.attr == old.attr) continue;
      // The last column is left alone on the last row: writing it would
      // scroll some terminals.
      if (row == kScreenRows && column == kScreenColumns) continue;
      if (column != nextColumn)
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      if (cell.attr != lastAttr) {
        out += AttributeSequence(cell.attr, colours_);
        lastAttr = cell.attr;
      }
      out += util::Cp437ToUtf8(cell.ch);
      nextColumn = column + 1;
    }
  }
  const CursorState& cursor = screen.cursor;
  out += "\x1b[0m\x1b[" + std::to_string(cursor.row) + ";" +
         std::to_string(cursor.column) + "H";
  out += cursor.Visible() ? "\x1b[?25h" : "\x1b[?25l";
  std::fwrite(out.data(), 1, out.size(), tty_);
  std::fflush(tty_);
  shown_ = screen;
  drawn_ = true;
}

}  // namespace qv::console
