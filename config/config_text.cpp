/*
 * Converts a configuration record to text or JSON and back, using one table that ties each key to
 * its member of the record. A line is split at "=", its key looked up, its value converted to code
 * page 437 and checked, and only then is the record written. Whole texts take the same path line
 * by line into a fresh record, so single assignments and full texts obey the same rules.
 */
#include "config/config_text.h"

#include <algorithm>
#include <set>

#include "util/cp437.h"
#include "util/json.h"
#include "util/text.h"

namespace qv::config {

namespace {

constexpr size_t kMostCharacters = 255;

// The field a key names: a text or a flag of the record.
struct KeyField {
  std::string_view key;
  // Exactly one of text and flag is non-null in each entry. Users test flag and otherwise follow
  // text untested, so a new entry must keep to this.
  std::string ConfigRecord::*text;
  uint8_t ConfigRecord::*flag;
};

constexpr KeyField kFields[] = {
    {kConfigKeys[0], &ConfigRecord::SysopName, nullptr},
    {kConfigKeys[1], &ConfigRecord::BbsName, nullptr},
    {kConfigKeys[2], &ConfigRecord::BbsAddress, nullptr},
    {kConfigKeys[3], &ConfigRecord::MailerLogPath, nullptr},
    {kConfigKeys[4], &ConfigRecord::MailerName, nullptr},
    {kConfigKeys[5], &ConfigRecord::ProgramLogPath, nullptr},
    {kConfigKeys[6], nullptr, &ConfigRecord::UpdateFilesBbs},
    {kConfigKeys[7], nullptr, &ConfigRecord::SendReport},
    {kConfigKeys[8], &ConfigRecord::AreaSpec, nullptr},
};

// "sysop, bbs, ..., area".
std::string KeyList() {
  std::string list;
  for (std::string_view key : kConfigKeys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

// The match is exact: "Sysop" is unknown, "sysop" is found. The result points into the constant
// table; null means no such key.
const KeyField* FieldOf(std::string_view key) {
  for (const KeyField& field : kFields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

bool FlagOfText(const std::string& text, uint8_t* flag) {
  const std::string word = util::UpperCase(util::TrimBoth(text));
  if (word == "YES" || word == "Y") {
    *flag = 1;
  } else if (word == "NO" || word == "N") {
    *flag = 0;
  } else {
    return false;
  }
  return true;
}

// The value as the text shows it: in double quotes when blanks at an end
// or a leading quote would be lost on the way back.
std::string Shown(const std::string& value) {
  // A value that starts with a quote gets a further pair, because ValueOfLine takes one pair off:
  // "a" with its quotes is written ""a"" and reads back unchanged.
  const bool quoted = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                         value.front() == '"');
  return quoted ? "\"" + value + "\"" : value;
}

// The value of a "key = value" line: the text after "=", blanks around it
// dropped, double quotes around it taken off.
std::string ValueOfLine(const std::string& rest) {
  const std::string value = util::TrimBoth(rest);
  // Only one pair goes, so blanks inside it survive. The length test keeps a lone quote, both
  // first and last character, from counting as a pair.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

bool IsConfigKey(std::string_view key) { return FieldOf(key) != nullptr; }

std::string ValueOf(const ConfigRecord& record, std::string_view key) {
  // The key must be in the table, as the result is dereferenced untested; IsConfigKey tells
  // beforehand.
  const KeyField& field = *FieldOf(key);
  if (field.flag != nullptr) return record.*field.flag == 1 ? "yes" : "no";
  return record.*field.text;
}

// Sets the field from a value in code page 437; false with *why.
bool SetField(ConfigRecord* record, const KeyField& field, const std::string& value,
              std::string* why) {
  if (field.flag != nullptr) {
    if (FlagOfText(value, &(record->*field.flag))) return true;
    *why = "is neither yes nor no";
    return false;
  }
  if (value.size() > kMostCharacters) {
    *why = "is longer than the field's " + std::to_string(kMostCharacters) + " characters";
    return false;
  }
  // Without the cast, a signed char would make code page 437 letters from 0x80 up negative, and
  // they would count as control characters.
  if (std::any_of(value.begin(), value.end(), [](char c) { return uint8_t(c) < 0x20; })) {
    *why = "holds a control character";
    return false;
  }
  record->*field.text =
      field.text == &ConfigRecord::MailerName ? util::UpperCase(value) : value;
  return true;
}

bool SetFromText(ConfigRecord* record, const std::string& line, std::string* key,
                 std::string* why) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) {
    *why = "\"" + line + "\" is no \"key = value\"";
    return false;
  }
  *key = util::TrimBoth(line.substr(0, equals));
  const KeyField* field = FieldOf(*key);
  if (field == nullptr) {
    *why = "unknown key " + *key + " (the keys: " + KeyList() + ")";
    return false;
  }
  const std::string given = ValueOfLine(line.substr(equals + 1));
  std::string value, rule;
  // Conversion comes first because SetField counts and checks code page 437 bytes, one to a
  // character. A reason that does not start with "code page" gets a subject: send-report =
  // "maybe": the value is neither yes nor no.
  if (!util::Utf8ToDosText(given, &value, &rule) || !SetField(record, *field, value, &rule)) {
    *why = *key + " = \"" + given + "\": " + (rule.starts_with("code page") ? "" : "the value ") +
           rule;
    return false;
  }
  return true;
}

std::string ConfigText(const ConfigRecord& record) {
  std::string text;
  for (std::string_view key : kConfigKeys) {
    text += std::string(key) + " = " + util::DosTextToUtf8(Shown(ValueOf(record, key))) + "\n";
  }
  return text;
}

std::string ConfigJson(const ConfigRecord& record) {
  util::JsonWriter json;
  json.BeginObject();
  for (const KeyField& field : kFields) {
    json.Key(field.key);
    if (field.flag != nullptr) {
      json.Bool(record.*field.flag == 1);
    } else {
      json.String(util::DosTextToUtf8(record.*field.text));
    }
  }
  return json.EndObject().Text();
}

bool ParseConfigText(const std::string& utf8, ConfigRecord* record,
                     std::vector<std::string>* errors) {
  // Lines fill this local record, so *record keeps its old contents when any line is wrong.
  ConfigRecord parsed;
  std::set<std::string> seen;
  size_t number = 0;
  for (size_t start = 0; start < utf8.size();) {
    size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = util::TrimBoth(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::string key, why;
    // A key enters seen only once its line is accepted, so a refused line followed by a good one
    // for the same key gives one error, not two.
    if (!SetFromText(&parsed, line, &key, &why)) {
      errors->push_back("line " + std::to_string(number) + ": " + why);
    } else if (!seen.insert(key).second) {
      errors->push_back("line " + std::to_string(number) + ": " + key + " is given twice");
    }
  }
  // *errors must come in empty: an entry left from before would also refuse the text.
  if (!errors->empty()) return false;
  *record = parsed;
  return true;
}

}  // namespace qv::config
