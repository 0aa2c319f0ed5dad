// quorvane-config: asks for the configuration file, loads it when it
// exists, lets the user edit the nine settings in one form and saves the
// record, however the form was left, unless it was quit with Alt-X.
//
// The flag fields take YES, NO, Y or N in any case and refuse any other
// text. When the form ends, a node address, mailer or area that would make
// a run fail is said on the prompt rows, with the offer to edit again.
#pragma once

#include <array>
#include <string>

#include "config/config_record.h"
#include "config_editor/keys.h"
#include "console/console.h"
#include "platform/env.h"

namespace qv::config_editor {

// A-Z lowered, then the first letter a-z of each word raised. A word starts
// at the beginning and after each blank; characters that are not letters
// (digits, punctuation) leave the word start pending, so "3com" is "3Com".
std::string NameCase(const std::string& text);

// The texts the nine fields edit, in the form's order: name, BBS name, node
// number, mailer log, mailer name, program log, the two flags as YES or
// NO, and the message area.
using FormTexts = std::array<std::string, 9>;

FormTexts FormTextsOf(const config::ConfigRecord& record);
// Puts the edited texts into the record as a valid file holds them: the
// name in name case, the mailer name upper-cased, a flag 1 exactly when
// its text is YES or Y in any case, trailing blanks removed everywhere. The
// rest of the record is left as it is.
void StoreFormTexts(const FormTexts& texts, config::ConfigRecord* record);

// Writes the record to a new file in the target's directory and renames
// it over the target only when it is complete, so that a save that fails
// leaves the old file whole and no stray file behind. 0 or the DOS error
// of the step that failed.
platform::DosError SaveConfigFile(platform::Env& env, const std::string& name,
                                  const config::ConfigRecord& record);

// The whole program; returns the exit code (0), also when the form was
// quit. Errors that end it early (a configuration file that cannot be
// read, misuse of the form engine) come as platform::RunEnd; a file that is
// no configuration is said and may be started afresh instead. A `fileName`
// given (the command line's) is loaded and saved without asking for the
// name; only a save that fails asks, offering it for correction. Without
// it, the save offers the name given for the load.
int RunConfigEditor(platform::Env& env, console::Console& console,
                    KeySource& keys, Bell& bell, const std::string& fileName = {});

}  // namespace qv::config_editor
