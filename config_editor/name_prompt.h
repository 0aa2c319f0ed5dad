// The file-name prompt of quorvane-config: the screen shaded with
// character 177, a 27-character input at column 44 of row 12 labelled
// "FileName for Configuration File".
//
// Editing: the first key decides what becomes of the name offered: a
// character typed replaces it, Enter takes it, any other key edits it.
// Typing inserts, Left, Right, Home, End, Backspace and Del move and
// delete, Alt-D clears the input; a name longer than the input scrolls
// within it. Enter ends the prompt and so does Esc; either way the text as
// it stands is the answer. Other keys beep.
#pragma once

#include <string>

#include "config_editor/editor_screen.h"
#include "config_editor/keys.h"
#include "console/console.h"

namespace qv::config_editor {

inline constexpr const char* kDefaultConfigName = "Quorvane.Cfg";

// The prompt's shaded screen, without the prompt.
void ShadeScreen(console::Console& console);

// Returns the text the prompt holds when it ends, untrimmed. `notice`, when
// not empty, stands on row 24 (a failed save says why there).
std::string AskFileName(console::Console& console, KeySource& keys, Bell& bell,
                        const EditorColours& colours,
                        const std::string& initial, const std::string& notice);

}  // namespace qv::config_editor
