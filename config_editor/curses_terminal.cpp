#include "config_editor/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "util/cp437.h"

namespace qv::config_editor {

namespace {

// How long curses waits after an Esc for the rest of a key sequence. The
// bytes of one key arrive together, so a short wait tells a lone Esc from
// a cursor key without the user noticing it.
constexpr int kEscapeDelayMs = 25;

constexpr short kCursesOfDos[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                   COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                   COLOR_YELLOW, COLOR_WHITE};

// Cursor shapes of the Ss capability (DECSCUSR).
constexpr int kDefaultCursor = 0;
constexpr int kBlockCursor = 2;
constexpr int kUnderlineCursor = 4;

// Sequences terminals commonly send, for the keys a terminal description
// may lack (a TERM that does not quite match the terminal). Sequences the
// description already knows keep their keys.
struct KnownSequence {
  const char* bytes;
  KeyCode key;
};
const KnownSequence kKnownSequences[] = {
    {"\x1b[A", key::kUp},          {"\x1bOA", key::kUp},
    {"\x1b[B", key::kDown},        {"\x1bOB", key::kDown},
    {"\x1b[C", key::kRight},       {"\x1bOC", key::kRight},
    {"\x1b[D", key::kLeft},        {"\x1bOD", key::kLeft},
    {"\x1b[H", key::kHome},        {"\x1bOH", key::kHome},
    {"\x1b[1~", key::kHome},       {"\x1b[7~", key::kHome},
    {"\x1b[F", key::kEnd},         {"\x1bOF", key::kEnd},
    {"\x1b[4~", key::kEnd},        {"\x1b[8~", key::kEnd},
    {"\x1b[2~", key::kIns},        {"\x1b[3~", key::kDel},
    {"\x1b[5~", key::kPageUp},     {"\x1b[6~", key::kPageDown},
    {"\x1b[Z", key::kShiftTab},    {"\x1b[21~", key::kF10},
    {"\x1b[1;5D", key::kCtrlLeft}, {"\x1b[5D", key::kCtrlLeft},
    {"\x1bOd", key::kCtrlLeft},    {"\x1b[1;5C", key::kCtrlRight},
    {"\x1b[5C", key::kCtrlRight},  {"\x1bOc", key::kCtrlRight},
};
// Key codes for the sequences above, far above those curses hands out.
constexpr int kOwnKeyBase = KEY_MAX + 0x1000;

bool IsUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The screen is drawn in UTF-8 whatever the locale says: terminals on Linux
// speak it even where LANG is unset.
void UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (!IsUtf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string TooSmallText(int width, int height) {
  return "quorvane-config needs a terminal of at least 80 columns and 25 rows; "
         "this one has " +
         std::to_string(width) + " columns and " + std::to_string(height) + " rows.";
}

}  // namespace

CellLook LookOf(const console::Cell& cell, int colours) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;  // the blink bit is not shown
  const bool hidden = (fg & 7) == bg;
  CellLook look{hidden ? U' ' : util::Cp437ToUnicode(cell.ch), A_NORMAL, 0};
  if (colours == 0) {
    if (fg >= 8) look.attributes |= A_BOLD;
    if (bg != 0) look.attributes |= A_REVERSE;
  } else if (colours >= 16) {
    look.pair = bg * 16 + fg + 1;
  } else {
    if (fg >= 8 && !hidden) look.attributes |= A_BOLD;
    look.pair = bg * 8 + (hidden ? 7 : fg & 7);
  }
  return look;
}

std::unique_ptr<CursesTerminal> CursesTerminal::Open(std::string* problem) {
  UseUtf8Locale();
  FILE* in = std::fopen("/dev/tty", "r");
  FILE* out = in != nullptr ? std::fopen("/dev/tty", "w") : nullptr;
  if (out == nullptr) {
    if (in != nullptr) std::fclose(in);
    *problem = "quorvane-config must be run on a terminal.";
    return nullptr;
  }
  struct screen* term = newterm(nullptr, out, in);
  if (term == nullptr) {
    std::fclose(in);
    std::fclose(out);
    *problem = "quorvane-config cannot use this terminal (is TERM set?).";
    return nullptr;
  }
  std::unique_ptr<CursesTerminal> terminal(new CursesTerminal(in, out, term));
  if (!terminal->LargeEnough()) {
    *problem = TooSmallText(COLS, LINES);
    return nullptr;
  }
  return terminal;
}

CursesTerminal::CursesTerminal(FILE* in, FILE* out, struct screen* term)
    : in_(in), out_(out), term_(term) {
  cbreak();  // Ctrl-C still ends the program, curses restoring the terminal
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  mousemask(BUTTON1_PRESSED | BUTTON3_PRESSED, nullptr);
  mouseinterval(0);  // presses come at once, no waiting for clicks
  SetUpColours();
  SetUpKeys();
}

CursesTerminal::~CursesTerminal() {
  if (cursorShape_ != kDefaultCursor) WriteControl("Ss", kDefaultCursor);
  curs_set(1);
  endwin();
  delscreen(term_);
  std::fclose(in_);
  std::fclose(out_);
}

void CursesTerminal::SetUpColours() {
  if (std::getenv("NO_COLOR") != nullptr || !has_colors()) return;
  start_color();
  if (COLORS < 8) return;
  colours_ = (COLORS >= 16 && COLOR_PAIRS > 128) ? 16 : 8;
  if (colours_ == 16) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(bg * 16 + fg + 1),
                  static_cast<short>(fg < 8 ? kCursesOfDos[fg] : 8 + kCursesOfDos[fg - 8]),
                  kCursesOfDos[bg]);
    return;
  }
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 8; ++fg)
      if (bg * 8 + fg > 0)
        init_pair(static_cast<short>(bg * 8 + fg), kCursesOfDos[fg], kCursesOfDos[bg]);
}

// Ctrl-Left and Ctrl-Right are extended capabilities (kLFT5, kRIT5) where
// the description has them at all; the table fills the gaps.
void CursesTerminal::SetUpKeys() {
  int ownCode = kOwnKeyBase;
  for (const KnownSequence& sequence : kKnownSequences) {
    const int known = key_defined(sequence.bytes);
    if (known > 0) {
      // The decoder's own table comes first; this names codes it lacks,
      // such as kLFT5 or a Home that the description calls Find.
      decoder_.BindKeyIfFree(known, sequence.key);
      continue;
    }
    if (known < 0) continue;  // a prefix of a longer known sequence
    define_key(sequence.bytes, ownCode);
    decoder_.BindKey(ownCode, sequence.key);
    ++ownCode;
  }
}

void CursesTerminal::Beep() { beep(); }

bool CursesTerminal::LargeEnough() const {
  return COLS >= console::kScreenColumns && LINES >= console::kScreenRows;
}

RawInput CursesTerminal::Read(bool wait) {
  wtimeout(stdscr, wait ? -1 : 0);
  for (;;) {
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    if (result == ERR) {
      if (!wait) return {};
      continue;  // an interrupted wait
    }
    if (result != KEY_CODE_YES) return {RawInput::Kind::kChar, static_cast<int32_t>(ch)};
    if (ch == KEY_MOUSE) return ReadMouse();
    if (ch == KEY_RESIZE) {
      WaitUntilLargeEnough();
      if (!wait) return {};
      continue;
    }
    return {RawInput::Kind::kKey, static_cast<int32_t>(ch)};
  }
}

RawInput CursesTerminal::ReadMouse() {
  MEVENT event{};
  if (getmouse(&event) != OK) return {RawInput::Kind::kMouse, 0};
  if (event.bstate & BUTTON1_PRESSED) return {RawInput::Kind::kMouse, 1};
  if (event.bstate & BUTTON3_PRESSED) return {RawInput::Kind::kMouse, 3};
  return {RawInput::Kind::kMouse, 0};
}

// Keys typed meanwhile are dropped: they were typed at a notice, not at
// the form.
void CursesTerminal::WaitUntilLargeEnough() {
  wtimeout(stdscr, -1);
  while (!LargeEnough()) {
    werase(stdscr);
    attrset(A_NORMAL);
    mvaddstr(0, 0, "Terminal too small:");
    mvaddstr(1, 0, "80 x 25 needed.");
    mvaddstr(2, 0, "Enlarge it to go on;");
    mvaddstr(3, 0, "nothing is lost.");
    wrefresh(stdscr);
    wint_t ch = 0;
    wget_wch(stdscr, &ch);
  }
  clearok(curscr, TRUE);
  Draw(shown_);
}

void CursesTerminal::Refresh(const console::Screen& screen, bool force) {
  if (!force) return;
  shown_ = screen;
  if (LargeEnough()) Draw(screen);
}

void CursesTerminal::Draw(const console::Screen& screen) {
  for (int row = 1; row <= console::kScreenRows; ++row) {
    for (int column = 1; column <= console::kScreenColumns; ++column) {
      const CellLook look = LookOf(screen.At(column, row), colours_);
      const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), L'\0'};
      cchar_t cell;
      setcchar(&cell, text, look.attributes, static_cast<short>(look.pair), nullptr);
      // The bottom-right cell of an exactly 80 x 25 terminal reports an
      // error (the cursor cannot go past it) but is drawn.
      mvwadd_wch(stdscr, row - 1, column - 1, &cell);
    }
  }
  DrawCursor(screen.cursor);
  wrefresh(stdscr);
}

void CursesTerminal::DrawCursor(const console::CursorState& cursor) {
  wmove(stdscr, cursor.row - 1, cursor.column - 1);
  if (!cursor.Visible()) {
    curs_set(0);
    return;
  }
  curs_set(1);
  // Scan lines from the top are a block (overwrite mode); the lower scan
  // lines alone are the underline of insert mode.
  const int shape = cursor.shapeStart == 0 ? kBlockCursor : kUnderlineCursor;
  if (shape == cursorShape_) return;
  WriteControl("Ss", shape);
  cursorShape_ = shape;
}

// Writes a terminal capability that curses does not manage itself, when the
// terminal description has it.
void CursesTerminal::WriteControl(const char* capability, int parameter) {
  char* sequence = tigetstr(capability);
  if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) return;
  const char* text = tiparm(sequence, parameter);
  if (text == nullptr) return;
  std::fflush(out_);
  std::fputs(text, out_);
  std::fflush(out_);
}

}  // namespace qv::config_editor
