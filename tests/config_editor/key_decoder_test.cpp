/*
 * Checks how KeyDecoder turns raw terminal input into the key codes the editor works with, and
 * that the named codes have the expected numbers. BurstSource plays the terminal: it groups inputs
 * that arrive together, and a read that does not wait cannot see past the current group. That
 * boundary is what separates the Esc key from an Esc that opens a longer sequence. Each table row
 * gives the bursts and the keys they must yield, and one more read then has to run out of input.
 */
#include "config_editor/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "tests/config_editor/scripted_keys.h"

namespace qv::config_editor {
namespace {

RawInput Char(int32_t ch) { return {RawInput::Kind::kChar, ch}; }
RawInput Curses(int32_t code) { return {RawInput::Kind::kKey, code}; }
RawInput Mouse(int32_t button) { return {RawInput::Kind::kMouse, button}; }

// Input in bursts: what a terminal sends for one key press arrives
// together, so a read that does not wait sees only the rest of the burst.
class BurstSource : public RawSource {
 public:
  explicit BurstSource(std::vector<std::vector<RawInput>> bursts)
      : bursts_(bursts.begin(), bursts.end()) {}

  // Serves the current burst first. Only a waiting read may open the next burst; one that does not
  // wait gets a default RawInput at the boundary, as if the user had not pressed anything yet. The
  // call to itself also steps over an empty burst, and with no bursts left a waiting read throws
  // instead of blocking the test.
  RawInput Read(bool wait) override {
    if (!current_.empty()) {
      const RawInput next = current_.front();
      current_.pop_front();
      return next;
    }
    if (!wait) return {};
    if (bursts_.empty()) throw ScriptExhausted();
    current_.assign(bursts_.front().begin(), bursts_.front().end());
    bursts_.pop_front();
    return Read(true);
  }

 private:
  std::deque<std::vector<RawInput>> bursts_;
  std::deque<RawInput> current_;
};

struct DecodeCase {
  const char* what;
  std::vector<std::vector<RawInput>> bursts;
  std::vector<KeyCode> keys;
};

TEST(KeyDecoderTest, TurnsTerminalInputIntoKeyCodes) {
  constexpr int32_t kEsc = 27;
  // Lies above KEY_MAX, the end of the codes curses predefines, so it cannot collide with one of
  // them. The decoder knows it only through BindKey.
  constexpr int kBoundCtrlLeft = KEY_MAX + 77;
  // Cases for dropped input end with an ordinary key in a later burst, which must come out first:
  // if only "Esc [" were dropped from the CSI sequence, "2" would appear before "a". Shifted
  // function keys follow the first twelve, so KEY_F(13) is Shift-F1 and KEY_F(22) is Shift-F10.
  const DecodeCase cases[] = {
      {"lone Esc", {{Char(kEsc)}}, {key::kEsc}},
      {"Esc, then a key later", {{Char(kEsc)}, {Char('y')}}, {key::kEsc, Plain('y')}},
      {"Alt-E", {{Char(kEsc), Char('e')}}, {key::kAltE}},
      {"Alt-D with shift", {{Char(kEsc), Char('D')}}, {key::kAltD}},
      {"Alt-digit has no code", {{Char(kEsc), Char('1')}, {Char('a')}}, {Plain('a')}},
      {"unknown CSI sequence dropped whole",
       {{Char(kEsc), Char('['), Char('2'), Char('4'), Char(';'), Char('5'), Char('~')},
        {Char('a')}},
       {Plain('a')}},
      {"unknown SS3 sequence dropped", {{Char(kEsc), Char('O'), Char('x')}, {Char('b')}},
       {Plain('b')}},
      {"umlauts and sharp s",
       {{Char(U'ä')}, {Char(U'Ö')}, {Char(U'ü')}, {Char(U'ß')}},
       {Plain(132), Plain(153), Plain(129), Plain(225)}},
      {"box line typed: the character with F10's code", {{Char(U'─')}},
       {Plain(key::kF10.code)}},
      {"no code page form", {{Char(U'€')}, {Char(0x1F600)}}, {key::kUntypable, key::kUntypable}},
      {"control keys",
       {{Char(127)}, {Char(8)}, {Char('\n')}, {Char('\r')}, {Char('\t')}, {Char(1)}},
       {key::kBackspace, key::kBackspace, key::kEnter, key::kEnter, key::kTab, Plain(1)}},
      {"cursor keys",
       {{Curses(KEY_UP)}, {Curses(KEY_DOWN)}, {Curses(KEY_LEFT)}, {Curses(KEY_RIGHT)},
        {Curses(KEY_HOME)}, {Curses(KEY_END)}, {Curses(KEY_IC)}, {Curses(KEY_DC)},
        {Curses(KEY_BTAB)}, {Curses(KEY_PPAGE)}, {Curses(KEY_NPAGE)}},
       {key::kUp, key::kDown, key::kLeft, key::kRight, key::kHome, key::kEnd, key::kIns,
        key::kDel, key::kShiftTab, key::kPageUp, key::kPageDown}},
      {"curses Backspace and Enter", {{Curses(KEY_BACKSPACE)}, {Curses(KEY_ENTER)}},
       {key::kBackspace, key::kEnter}},
      {"function keys",
       {{Curses(KEY_F(1))}, {Curses(KEY_F(10))}, {Curses(KEY_F(11))}, {Curses(KEY_F(12))},
        {Curses(KEY_F(13))}, {Curses(KEY_F(22))}},
       {key::kF1, key::kF10, key::kF11, key::kF12, key::kShiftF1, key::kShiftF10}},
      {"a key bound at run time", {{Curses(kBoundCtrlLeft)}}, {key::kCtrlLeft}},
      {"keys without a code are skipped",
       {{Curses(KEY_RESIZE)}, {Curses(KEY_F(40))}, {Mouse(2)}, {Char('z')}}, {Plain('z')}},
      {"mouse buttons", {{Mouse(1)}, {Mouse(3)}}, {key::kLeftButton, key::kRightButton}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    BurstSource source(c.bursts);
    KeyDecoder decoder(source);
    decoder.BindKey(kBoundCtrlLeft, key::kCtrlLeft);
    std::vector<KeyCode> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(decoder.ReadKeyCode());
    EXPECT_EQ(keys, c.keys);
    // Reading exactly as many keys as expected would not notice a surplus one. This extra read
    // must find the source empty, so a leftover character would fail the case by coming back as a
    // key.
    EXPECT_THROW(decoder.ReadKeyCode(), ScriptExhausted);  // nothing left over
  }
}

// The one place the codes appear as numbers: ordinary keys their character
// codes, extended keys their scan codes + 128.
TEST(KeyCodesTest, NamesCarryTheCodesOfAPcKeyboard) {
  // For example, the Up key has scan code 72 and so the code 200. Codes alone are not unique:
  // Extended(196) is F10, while Plain(196) is a character, so the comparison has to cover the
  // extended flag too.
  const std::pair<KeyCode, KeyCode> cases[] = {
      {key::kBackspace, Plain(8)},       {key::kTab, Plain(9)},
      {key::kEnter, Plain(13)},          {key::kEsc, Plain(27)},
      {key::kMouseUp, Extended(128)},    {key::kMouseDown, Extended(129)},
      {key::kMouseLeft, Extended(130)},  {key::kMouseRight, Extended(131)},
      {key::kRightButton, Extended(132)}, {key::kLeftButton, Extended(133)},
      {key::kF11, Extended(139)},        {key::kF12, Extended(140)},
      {key::kShiftTab, Extended(143)},   {key::kAltE, Extended(146)},
      {key::kAltD, Extended(160)},       {key::kF1, Extended(187)},
      {key::kF10, Extended(196)},        {key::kHome, Extended(199)},
      {key::kUp, Extended(200)},         {key::kPageUp, Extended(201)},
      {key::kLeft, Extended(203)},       {key::kRight, Extended(205)},
      {key::kEnd, Extended(207)},        {key::kDown, Extended(208)},
      {key::kPageDown, Extended(209)},   {key::kIns, Extended(210)},
      {key::kDel, Extended(211)},        {key::kShiftF1, Extended(212)},
      {key::kShiftF10, Extended(221)},   {key::kCtrlLeft, Extended(243)},
      {key::kCtrlRight, Extended(244)},
  };
  // The cast prints the code as a number; a uint8_t would be streamed as a character.
  for (const auto& [name, code] : cases) EXPECT_EQ(name, code) << int(code.code);
}

TEST(KeyDecoderTest, AltLettersCarryTheirScanCodes) {
  // The first six are the ends of the three letter rows, within which scan codes run without gaps:
  // 16 to 25, 30 to 38 and 44 to 50. The last two tie in with the named keys: "e" gives 18 + 128 =
  // 146, which is kAltE, and "d" gives 160, kAltD.
  const std::pair<char, uint8_t> letters[] = {
      {'q', 16}, {'p', 25}, {'a', 30}, {'l', 38}, {'z', 44}, {'m', 50}, {'e', 18}, {'d', 32},
  };
  for (const auto& [letter, scan] : letters) {
    KeyCode key;
    ASSERT_TRUE(AltLetterKey(letter, &key));
    EXPECT_EQ(key, Extended(static_cast<uint8_t>(scan + 128))) << letter;
  }
  KeyCode key;
  // "[" has no Alt code here; behind an Esc it opens a CSI sequence.
  EXPECT_FALSE(AltLetterKey('[', &key));
}

}  // namespace
}  // namespace qv::config_editor
