// The configuration record as text: nine "key = value" lines, for a
// configuration made by a script, kept in version control or read at the
// shell. The same text read back gives the same record.
//
//   sysop = Jane Sysop
//   address = 2:250/1
//   update-files-bbs = yes
//   area = FC:\MSG\REPORTS
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"

namespace qv::config {

bool IsConfigKey(std::string_view key);

// The key's value as the text shows it, in code page 437: the field's
// text, or "yes" or "no" for a flag.
std::string ValueOf(const ConfigRecord& record, std::string_view key);

// Sets one key from a "key = value" text in UTF-8 (blanks around "=" are
// optional): the value with the blanks at its ends dropped, unless it is
// in double quotes, and converted to code page 437; the mailer upper-cased
// (the run compares it exactly), a flag from "yes" or "no" (or "y", "n")
// in any case. False, with *why naming the key, the value and the rule,
// for an unknown key, a flag that is neither, a text that code page 437
// cannot hold, that is longer than the field's 255 characters or that has
// a control character; the record is then unchanged. *key: the key named.
bool SetFromText(ConfigRecord* record, const std::string& line, std::string* key,
                 std::string* why);

// The nine lines in UTF-8. A value with blanks at an end, or that starts
// with a double quote, is shown in double quotes.
std::string ConfigText(const ConfigRecord& record);
// The same as one JSON object: the texts as strings, the flags as true or
// false.
std::string ConfigJson(const ConfigRecord& record);

// A record from the text: blank lines and lines that start with "#" are
// passed over, keys come in any order, each at most once, and keys not
// given stay empty (a flag "no"). Every line that is no "key = value" of a
// known key, or whose value SetValue refuses or code page 437 cannot hold,
// is one entry of *errors ("line 3: ..."); false when there is any.
bool ParseConfigText(const std::string& utf8, ConfigRecord* record,
                     std::vector<std::string>* errors);

}  // namespace qv::config
