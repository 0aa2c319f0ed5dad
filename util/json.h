// One JSON document written as it is built, for the --json output of the
// programs: objects, arrays, strings, numbers and booleans, the commas and
// the escapes placed by the writer. Strings are taken as UTF-8 (DOS texts
// go through DosTextToUtf8 first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::util {

class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  // The name of the object's next member.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The document, with a line end once it is whole.
  std::string Text() const { return text_ + "\n"; }

 private:
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  void BeforeValue();

  std::string text_;
  std::vector<bool> hasMembers_;  // per open object or array
  bool afterKey_ = false;
};

}  // namespace qv::util
