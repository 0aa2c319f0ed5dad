/*
 * Takes the configuration from file to form and back to file. Run loads a record, turns it into
 * nine texts, gives those strings to the form engine and then packs them into the record again for
 * saving. The record stays in memory throughout, so bytes of the file that no field shows are
 * carried into the saved one. Mask lengths, FormTextsOf and StoreFormTexts all rely on the same
 * order of the nine settings, so a change to one has to be made in the others.
 */
#include "config_editor/config_editor.h"

#include "config_editor/editor_screen.h"
#include "config_editor/form_engine.h"
#include "config_editor/name_prompt.h"
#include "platform/dos_path.h"
#include "platform/replace_file.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace qv::config_editor {

namespace {

using platform::DosError;

// Input positions of the nine fields: texts 40, the mailer name 9, the
// flags 3 (YES or NO).
constexpr size_t kMaskLengths[9] = {40, 40, 40, 40, 9, 40, 3, 3, 40};

// Any value but 1 shows as NO, so a stored 2 becomes 0 at the next save.
std::string FlagText(uint8_t flag) { return flag == 1 ? "YES" : "NO"; }

// Only trailing blanks are dropped: "yes " gives 1, while " YES" and an empty text give 0.
uint8_t FlagOf(const std::string& text) {
  return util::TrimRight(util::UpperCase(text)) == "YES" ? 1 : 0;
}

// A read-only file is not replaced: it is refused with 5, as writing it
// would be.
bool IsReadOnlyFile(platform::Env& env, const std::string& name) {
  // A name that is not found counts as writable, which lets a new file be created.
  platform::FindState found;
  return env.FindFirst(name, platform::kAttrAny, &found) == platform::kOk &&
         (found.entry.attr & platform::kAttrReadOnly) != 0;
}

// One editing session. It holds references to the environment, console, keys and bell, which must
// outlive it.
class ConfigEditor {
 public:
  ConfigEditor(platform::Env& env, console::Console& console, KeySource& keys, Bell& bell,
               const std::string& fileName)
      : env_(env), console_(console), keys_(keys), bell_(bell),
        colours_(EditorColours::For(console.roles().monochrome)), fileName_(fileName) {}

  int Run() {
    // Load has to come before EditForm, which fills the fields from texts_.
    Load();
    DrawEditorScreen(console_, colours_);
    FormEngine engine(console_, keys_, bell_);
    EditForm(engine);
    Save();
    engine.DisposeFields();
    console_.ClearScreen();
    return 0;
  }

 private:
  // Trimming makes a name of blanks empty, the case both callers test for.
  std::string AskName(const std::string& initial, const std::string& notice) {
    return util::TrimBoth(AskFileName(console_, keys_, bell_, colours_, initial, notice));
  }

  // A file that is there but cannot be read whole ends the program (the
  // run-time error rule); nothing has been typed yet.
  void Load() {
    // With no name or no such file, the record stays zero-filled and the form starts with empty
    // texts, the flags included. A name typed here is not kept, so Save asks again, offering the
    // default name.
    const std::string name = fileName_.empty() ? AskName(kDefaultConfigName, "") : fileName_;
    if (name.empty()) return;
    std::optional<config::ConfigRecord> record = config::LoadConfig(env_, name);
    if (!record) return;
    record_ = *record;
    texts_ = FormTextsOf(record_);
  }

  void EditForm(FormEngine& engine) {
    const int count = static_cast<int>(texts_.size());
    engine.CreateFields(count);
    engine.SetColours({colours_.activeFg, colours_.activeBg, colours_.inactiveFg,
                       colours_.inactiveBg, colours_.promptFg, colours_.promptBg});
    // The fields make a ring: the last one's neighbour is the first.
    for (int k = 1; k <= count; ++k) {
      // With nine fields, field 1 has neighbours 9 and 2, and field 9 has 8 and 1.
      const int before = k == 1 ? count : k - 1;
      const int after = k == count ? 1 : k + 1;
      engine.AddField(k, {before, after, before, after}, kFieldColumn, kFirstFieldRow - 1 + k);
      // The engine counts fields from 1, the arrays from 0.
      const size_t index = static_cast<size_t>(k - 1);
      engine.SetTextField(k, texts_[index], std::string(kMaskLengths[index], '*'));
    }
    engine.EditFields(1);
  }

  // A save that fails says why on row 24 and asks again, the name tried
  // offered for correction; the typed settings are kept until one succeeds.
  void Save() {
    // Done once before the loop, so each new attempt writes the same record.
    StoreFormTexts(texts_, &record_);
    std::string initial = kDefaultConfigName;
    std::string notice;
    std::string given = fileName_;
    for (;;) {
      const std::string name = given.empty() ? AskName(initial, notice) : given;
      // The command line's name is tried once; without this, a failing one would be retried
      // forever instead of prompting.
      given.clear();
      // An empty name does not abandon the save: the loop returns only after a successful write.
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
