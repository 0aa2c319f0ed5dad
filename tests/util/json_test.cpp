// The JSON writer: commas, colons and escapes where a reader needs them.
#include "util/json.h"

#include <gtest/gtest.h>

#include "util/cp437.h"

namespace qv::util {
namespace {

TEST(JsonWriter, NestedValuesAndEscapes) {
  JsonWriter json;
  json.BeginObject().Key("path").String("C:\\FD\\\"A\"\r\n\t\x01");
  json.Key("list").BeginArray().Number(-3).Bool(true).Null().BeginObject().EndObject();
  json.BeginArray().EndArray().EndArray();
  json.Key("name").String(DosTextToUtf8("J\x94rg")).EndObject();
  EXPECT_EQ(json.Text(),
            "{\"path\":\"C:\\\\FD\\\\\\\"A\\\"\\r\\n\\t\\u0001\","
            "\"list\":[-3,true,null,{},[]],\"name\":\"J\xC3\xB6rg\"}\n");
}

}  // namespace
}  // namespace qv::util
