// The screen of quorvane-config: colour roles, frames and the fixed texts
// of the form.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

namespace qv::config_editor {

struct EditorColours {
  uint8_t titleFg, titleBg;
  uint8_t frameFg, frameBg;
  uint8_t labelFg;  // on frameBg
  uint8_t activeFg, activeBg;
  uint8_t inactiveFg, inactiveBg;
  uint8_t promptFg, promptBg;
  static EditorColours For(bool monochrome);
};

// A double-line frame with its corners at (left, top) and (right, bottom),
// its inside blank, all in the colours given.
void DrawFilledBox(console::Console& console, int left, int top, int right,
                   int bottom, uint8_t fg, uint8_t bg);
// The text (cut to 80) centred between the columns when it is shorter than
// the space, else from `left`.
void WriteCentredBetween(console::Console& console, int left, int right,
                         int row, uint8_t fg, uint8_t bg,
                         const std::string& text);

// The whole form screen but the fields: title frame, main frame, labels,
// footer (with the key that leaves without saving) and the help lines for
// the message area.
void DrawEditorScreen(console::Console& console, const EditorColours& colours);

// Where the form's fields stand.
inline constexpr int kFieldColumn = 34;
inline constexpr int kFirstFieldRow = 6;

}  // namespace qv::config_editor
