// The editor's terminal: shows the 80 x 25 screen through curses on the
// controlling terminal and reads its keys.
//
// Cells are drawn as the Unicode glyphs of their code page 437 characters
// and their DOS attributes as the terminal's colours: bright foregrounds as
// the terminal's bright colours where it has 16, else as bold. A terminal
// without colours (fewer than 8, or NO_COLOR set) is monochrome: bright
// foregrounds bold, any background reverse video. Where the terminal can
// change its cursor shape, the cursor is an underline in insert mode and a
// block in overwrite mode, and the terminal's own shape again at the end.
//
// The screen is drawn when Refresh is forced, which the editor does before
// every wait for a key; unforced refreshes draw nothing.
//
// A terminal smaller than 80 x 25 is refused when the editor starts. When it
// shrinks below that later, a notice replaces the screen and keys are held
// back until it is large enough again; then the screen is drawn anew.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "config_editor/key_decoder.h"
#include "config_editor/keys.h"
#include "console/screen.h"

struct screen;

namespace qv::config_editor {

class CursesTerminal : public console::Display,
                       public KeySource,
                       public Bell,
                       private RawSource {
 public:
  // Null, with *problem set to a message for the user, when the process has
  // no controlling terminal or it is smaller than 80 x 25.
  static std::unique_ptr<CursesTerminal> Open(std::string* problem);
  // Gives the terminal back as it was.
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void Refresh(const console::Screen& screen, bool force) override;
  bool HasColours() const override { return colours_ > 0; }

  KeyCode ReadKeyCode() override { return decoder_.ReadKeyCode(); }
  void Beep() override;

 private:
  CursesTerminal(FILE* in, FILE* out, struct screen* term);
  void SetUpColours();
  void SetUpKeys();
  RawInput Read(bool wait) override;
  RawInput ReadMouse();
  bool LargeEnough() const;
  void WaitUntilLargeEnough();
  void Draw(const console::Screen& screen);
  void DrawCursor(const console::CursorState& cursor);
  void WriteControl(const char* capability, int parameter);

  FILE* in_;
  FILE* out_;
  struct screen* term_;
  int colours_ = 0;  // 0 monochrome, 8 or 16
  int cursorShape_ = 0;  // the Ss shape last set; 0 the terminal's own
  console::Screen shown_;  // the last screen drawn, for drawing it anew
  KeyDecoder decoder_{*this};
};

// What the cell looks like on a terminal: the character drawn (a blank
// when the foreground equals the background, which DOS shows as nothing),
// the curses attributes and the colour pair. Pairs: with 16 colours
// bg * 16 + fg + 1; with 8, bg * 8 + (fg & 7), where pair 0 (black on
// black) is drawn as a blank in pair 7; none when monochrome.
struct CellLook {
  char32_t glyph;
  unsigned attributes;  // curses A_ bits
  int pair;
};
CellLook LookOf(const console::Cell& cell, int colours);

}  // namespace qv::config_editor
