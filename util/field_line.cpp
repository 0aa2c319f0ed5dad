#include "util/field_line.h"

#include <cstdio>
#include <cstdlib>

namespace qv::util {

namespace {

constexpr char kSeparator = '\t';

std::string Escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%' || c == kSeparator || c == '\r' || c == '\n') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Unescaped(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      text += static_cast<char>(std::strtoul(field.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      text += field[i];
    }
  }
  return text;
}

}  // namespace

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += kSeparator;
    line += Escaped(fields[i]);
  }
  return line;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = line.find(kSeparator, start)) != std::string::npos;
       start = end + 1) {
    fields.push_back(Unescaped(line.substr(start, end - start)));
  }
  fields.push_back(Unescaped(line.substr(start)));
  return fields;
}

}  // namespace qv::util
