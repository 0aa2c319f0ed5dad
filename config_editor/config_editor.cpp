#include "config_editor/config_editor.h"

#include <vector>

#include "config/config_check.h"
#include "config_editor/editor_screen.h"
#include "config_editor/form_engine.h"
#include "config_editor/name_prompt.h"
#include "platform/dos_path.h"
#include "platform/replace_file.h"
#include "platform/run_end.h"
#include "util/cp437.h"
#include "util/text.h"

namespace qv::config_editor {

namespace {

using platform::DosError;

// Input positions of the nine fields: texts 40, the mailer name 9, the
// flags 3 (YES or NO).
constexpr size_t kMaskLengths[9] = {40, 40, 40, 40, 9, 40, 3, 3, 40};
constexpr int kUpdateFilesBbsField = 7;
constexpr int kSendReportField = 8;

bool IsFlagField(int k) { return k == kUpdateFilesBbsField || k == kSendReportField; }

// Any value but 1 shows as NO, so a stored 2 becomes 0 at the next save.
std::string FlagText(uint8_t flag) { return flag == 1 ? "YES" : "NO"; }

std::string FlagWord(const std::string& text) { return util::TrimRight(util::UpperCase(text)); }

// What a flag field takes: YES or NO, or their first letters, in any case.
bool IsFlagText(const std::string& text) {
  const std::string word = FlagWord(text);
  return word == "YES" || word == "Y" || word == "NO" || word == "N";
}

uint8_t FlagOf(const std::string& text) {
  const std::string word = FlagWord(text);
  return word == "YES" || word == "Y" ? 1 : 0;
}

bool IsYes(KeyCode answer) { return answer.code == 'Y' || answer.code == 'y'; }
bool IsNo(KeyCode answer) { return answer.code == 'N' || answer.code == 'n'; }

// The first mistake in the form's texts that makes a run fail, in the
// order of the fields: a flag that is neither YES nor NO (a field erased
// and never entered again), then the errors of the values' check. Warnings
// do not count. Field 0: none.
struct FormError {
  int field = 0;
  std::string text;  // in UTF-8, as the check gives it
};

FormError FirstFormError(const FormTexts& texts, const config::ConfigRecord& loaded) {
  config::ConfigRecord record = loaded;
  StoreFormTexts(texts, &record);
  const std::vector<config::Finding> findings = config::CheckValues(record);
  for (size_t i = 0; i < texts.size(); ++i) {
    const int field = static_cast<int>(i) + 1;
    const std::string key(config::kConfigKeys[i]);
    if (IsFlagField(field) && !IsFlagText(texts[i]))
      return {field, "error: " + key + " must be YES or NO"};
    for (const config::Finding& finding : findings) {
      if (finding.severity == config::Severity::kError && finding.key == key)
        return {field, config::FindingLine(finding)};
    }
  }
  return {};
}

// The text in lines of at most `width` characters, each broken at its last
// blank that fits (a word longer than a line is cut).
std::vector<std::string> LinesOf(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (text.size() - at > width) {
    const size_t blank = text.rfind(' ', at + width);
    if (blank == std::string::npos || blank <= at) {
      lines.push_back(text.substr(at, width));
      at += width;
    } else {
      lines.push_back(text.substr(at, blank - at));
      at = blank + 1;
    }
  }
  lines.push_back(text.substr(at));
  return lines;
}

// A message and its question, as the prompt lines show them: the message in
// code page 437, broken into lines that leave a blank at each side.
std::vector<std::string> Question(const std::string& message, const std::string& question) {
  std::vector<std::string> lines = LinesOf(message, console::kScreenColumns - 2);
  lines.push_back(question);
  return lines;
}

// A finding's UTF-8 text back in code page 437: the values it quotes came
// from the record's code page 437 texts.
std::string OnScreen(const std::string& utf8) {
  std::string text;
  std::string why;
  return util::Utf8ToDosText(utf8, &text, &why) ? text : utf8;
}

// A read-only file is not replaced: it is refused with 5, as writing it
// would be.
bool IsReadOnlyFile(platform::Env& env, const std::string& name) {
  // A name that is not found counts as writable, which lets a new file be created.
  platform::FindState found;
  return env.FindFirst(name, platform::kAttrAny, &found) == platform::kOk &&
         (found.entry.attr & platform::kAttrReadOnly) != 0;
}

class ConfigEditor {
 public:
  ConfigEditor(platform::Env& env, console::Console& console, KeySource& keys, Bell& bell,
               const std::string& fileName)
      : env_(env), console_(console), keys_(keys), bell_(bell),
        colours_(EditorColours::For(console.roles().monochrome)), fileName_(fileName) {}

  int Run() {
    FormEngine engine(console_, keys_, bell_);
    engine.SetColours({colours_.activeFg, colours_.activeBg, colours_.inactiveFg,
                       colours_.inactiveBg, colours_.promptFg, colours_.promptBg});
    Load(engine);
    DrawEditorScreen(console_, colours_);
    if (EditForm(engine)) Save();
    engine.DisposeFields();
    console_.ClearScreen();
    return 0;
  }

 private:
  // Trimming makes a name of blanks empty, the case both callers test for.
  std::string AskName(const std::string& initial, const std::string& notice) {
    return util::TrimBoth(AskFileName(console_, keys_, bell_, colours_, initial, notice));
  }

  // A file that is no configuration (its size, bytes no record holds) is
  // said, and the form may start from an empty record instead; the file is
  // then replaced only by a save. Otherwise the name is asked again. A file
  // that cannot be read whole ends the program (the run-time error rule);
  // nothing has been typed yet.
  void Load(FormEngine& engine) {
    name_ = fileName_.empty() ? AskName(kDefaultConfigName, "") : fileName_;
    for (;;) {
      if (name_.empty()) return;
      const std::string problem = config::ConfigFileProblem(env_, name_);
      if (problem.empty()) break;
      ShadeScreen(console_);
      bell_.Beep();
      if (IsYes(engine.PromptLines(Question(problem, "Start from an empty record? (Y/N)"))))
        return;
      name_ = AskName(name_, problem);
    }
    std::optional<config::ConfigRecord> record = config::LoadConfig(env_, name_);
    if (!record) return;
    record_ = *record;
    texts_ = FormTextsOf(record_);
  }

  // False when the form was quit. A form ended with a mistake a run would
  // trip over says it and goes back to its field, unless the user keeps it.
  bool EditForm(FormEngine& engine) {
    const int count = static_cast<int>(texts_.size());
    engine.CreateFields(count);
    // The fields make a ring: the last one's neighbour is the first.
    for (int k = 1; k <= count; ++k) {
      const int before = k == 1 ? count : k - 1;
      const int after = k == count ? 1 : k + 1;
      engine.AddField(k, {before, after, before, after}, kFieldColumn, kFirstFieldRow - 1 + k);
      const size_t index = static_cast<size_t>(k - 1);
      engine.SetTextField(k, texts_[index], std::string(kMaskLengths[index], '*'));
      if (IsFlagField(k)) engine.SetFieldCheck(k, IsFlagText);
    }
    engine.SetQuitKey(key::kAltX, "Leave without saving? (Y/N)");
    int start = 1;
    for (;;) {
      if (engine.EditFields(start) == FormEnd::kQuit) return false;
      const FormError error = FirstFormError(texts_, record_);
      if (error.field == 0) return true;
      bell_.Beep();
      if (IsNo(engine.PromptLines(Question(OnScreen(error.text), "Edit again? (Y/N)"))))
        return true;
      start = error.field;
    }
  }

  // The name loaded (or asked for) is offered. A save that fails says why
  // on row 24 and asks again, the name tried offered for correction; the
  // typed settings are kept until one succeeds.
  void Save() {
    StoreFormTexts(texts_, &record_);
    std::string initial = name_.empty() ? kDefaultConfigName : name_;
    std::string notice;
    std::string given = fileName_.empty() ? "" : name_;
    for (;;) {
      const std::string name = given.empty() ? AskName(initial, notice) : given;
      given.clear();
      if (name.empty()) {
        initial = kDefaultConfigName;
        notice = "Give the name of the file to save the configuration in";
        continue;
      }
      const DosError error = SaveConfigFile(env_, name, record_);
      if (error == platform::kOk) return;
      initial = name;
      notice = "Error " + std::to_string(error) + " (" + platform::DosErrorName(error) +
               ") saving " + name;
    }
  }

  platform::Env& env_;
  console::Console& console_;
  KeySource& keys_;
  Bell& bell_;
  const EditorColours colours_;
  const std::string fileName_;  // the command line's, or "" to ask
  std::string name_;            // the file loaded, or asked for at the start
  config::ConfigRecord record_;  // zero-filled until a file is loaded
  // The strings the form works on between Load and Save; empty until a file is loaded.
  FormTexts texts_;
};

}  // namespace

// Works on the lowered text, so capitals inside a word are lost: "JANE O'DELL" becomes "Jane
// O'dell", as only a blank starts a new word.
std::string NameCase(const std::string& text) {
  std::string named = platform::LowerCase(text);
  bool wordStart = true;
  for (char& c : named) {
    if (wordStart) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        wordStart = false;
      }
    } else if (c == ' ') {
      wordStart = true;
    }
  }
  return named;
}

FormTexts FormTextsOf(const config::ConfigRecord& record) {
  using util::TrimRight;
  return {TrimRight(record.SysopName),     TrimRight(record.BbsName),
          TrimRight(record.BbsAddress),    TrimRight(record.MailerLogPath),
          TrimRight(record.MailerName),    TrimRight(record.ProgramLogPath),
          FlagText(record.UpdateFilesBbs), FlagText(record.SendReport),
          TrimRight(record.AreaSpec)};
}

// Leaves record->image alone; EncodeConfig later lays these fields over it.
void StoreFormTexts(const FormTexts& texts, config::ConfigRecord* record) {
  using util::TrimRight;
  record->SysopName = TrimRight(NameCase(texts[0]));
  record->BbsName = TrimRight(texts[1]);
  record->BbsAddress = TrimRight(texts[2]);
  record->MailerLogPath = TrimRight(texts[3]);
  record->MailerName = TrimRight(util::UpperCase(texts[4]));
  record->ProgramLogPath = TrimRight(texts[5]);
  record->UpdateFilesBbs = FlagOf(texts[6]);
  record->SendReport = FlagOf(texts[7]);
  record->AreaSpec = TrimRight(texts[8]);
}

DosError SaveConfigFile(platform::Env& env, const std::string& name,
                        const config::ConfigRecord& record) {
  // Tested before the replacement begins, so a refused save creates no new file.
  if (IsReadOnlyFile(env, name)) return platform::kAccessDenied;
  const config::ConfigBytes bytes = config::EncodeConfig(record);
  platform::FileReplacement file(env, name);
  // Each step runs only if the one before it succeeded, and the first error is the one returned.
  // Finish is thus never reached after an incomplete write, and the old file stays in place.
  DosError error = file.Begin();
  if (error == platform::kOk)
    error = file.Write({reinterpret_cast<const char*>(bytes.data()), config::kConfigRecordSize});
  if (error == platform::kOk) error = file.Finish();
  return error;
}

int RunConfigEditor(platform::Env& env, console::Console& console,
                    KeySource& keys, Bell& bell, const std::string& fileName) {
  return ConfigEditor(env, console, keys, bell, fileName).Run();
}

}  // namespace qv::config_editor
