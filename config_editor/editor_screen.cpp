/*
 * Paints the parts of the form that stay the same while it is edited. DrawEditorScreen clears the
 * screen, then lays down boxes first and texts second, as the texts go over cells the boxes have
 * filled. Colours come in as one EditorColours, so the same drawing serves colour and monochrome
 * screens.
 */
#include "config_editor/editor_screen.h"

#include <algorithm>

namespace qv::config_editor {

namespace {

// Code page 437's double-line frame.
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomRight = 188, kBottomLeft = 200;
constexpr uint8_t kHorizontal = 205, kVertical = 186;

struct Label {
  int column, row;
  const char* text;
};

// Captions in rows 6 to 14 stand beside the fields; the longest, 23 characters from column 7, ends
// in column 29, short of kFieldColumn.
const Label kLabels[] = {
    {7, 6, "Your Name"},
    {7, 7, "BBS Name"},
    {7, 8, "BBS Node No."},
    {7, 9, "Name of Mailer Log File"},
    {7, 10, "Name of Mailer"},
    {7, 11, "Quorvane Log"},
    {7, 12, "Update FILES.BBS"},
    {7, 13, "Send Report as Message"},
    {7, 14, "NetMail or Echo path"},
    {19, 24, " Enter data and press F10 to save input "},
    {60, 24, " Alt-X: no save "},
    {12, 15, "FIDO Message - F<Full Path>  ie  FC:\\FD\\MAIL"},
    {12, 16, "HUDSON Message - H<Board # - 3 digits><Full Path>"},
    {12, 17, "                             ie H<001>C:\\MSG"},
    {12, 18, "SQUISH - S<Full Path>\\<first part of SQL file name> "},
    {17, 19, "                          ie SC:\\MSG\\Private\\Private"},
    {12, 20, "EZYCOMM - E<Area # - 4 digits>  ie E0001C:\\MSG\\MAIL"},
    {12, 21, "JAM - J<FullPath><Msg are filename> ie JC:\\MSG\\PRIV_MSG"},
    {12, 22, "If No message is desired write NONE"},
};

}  // namespace

// The values follow the member order of EditorColours. Monochrome marks the active field by
// reverse video, 0 on 7, against 15 on 0 for the others.
EditorColours EditorColours::For(bool monochrome) {
  if (monochrome) return {15, 0, 15, 0, 7, 0, 7, 15, 0, 0, 7};
  return {14, 0, 14, 1, 11, 15, 4, 15, 3, 14, 4};
}

void DrawFilledBox(console::Console& console, int left, int top, int right,
                   int bottom, uint8_t fg, uint8_t bg) {
  const int inner = std::max(0, right - left - 1);
  const auto line = [&](uint8_t first, uint8_t middle, uint8_t last) {
    // At least two characters long, so the corners stay separate even when right is not beyond
    // left. From 1 to 79, inner is 77 and the line fills 79 columns.
    std::string text(static_cast<size_t>(inner) + 2, static_cast<char>(middle));
    text.front() = static_cast<char>(first);
    text.back() = static_cast<char>(last);
    return text;
  };
  console.WriteAt(left, top, fg, bg,
                  line(kTopLeft, kHorizontal, kTopRight));
  for (int row = top + 1; row < bottom; ++row)
    console.WriteAt(left, row, fg, bg, line(kVertical, ' ', kVertical));
  console.WriteAt(left, bottom, fg, bg,
                  line(kBottomLeft, kHorizontal, kBottomRight));
}

void WriteCentredBetween(console::Console& console, int left, int right,
                         int row, uint8_t fg, uint8_t bg,
                         const std::string& text) {
  const std::string cut = text.substr(0, console::kScreenColumns);
  const int length = static_cast<int>(cut.size());
  const int space = right - left + 1;
  // The title's 36 characters have the 81 columns from 0 to 80, so they start at 45 / 2 = 22; an
  // odd column goes to the right.
  const int column = length < space ? left + (space - length) / 2 : left;
  console.WriteAt(column, row, fg, bg, cut);
}

void DrawEditorScreen(console::Console& console, const EditorColours& colours) {
  console.ClearScreen();
  DrawFilledBox(console, 1, 1, 79, 3, colours.titleFg, colours.titleBg);
  WriteCentredBetween(console, 0, 80, 2, colours.titleFg, colours.titleBg,
                      "Make Configuration File for Quorvane");
  DrawFilledBox(console, 2, 4, 78, 24, colours.frameFg, colours.frameBg);
  // Labels come after the frame because two of them, in row 24, stand on its bottom edge.
  for (const Label& label : kLabels)
    console.WriteAt(label.column, label.row, colours.labelFg, colours.frameBg,
                    label.text);
}

}  // namespace qv::config_editor
