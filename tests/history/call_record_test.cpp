// A request of the log as the history keeps it: its time, the system's
// address apart from its name, and which names a file sent answers.
#include <gtest/gtest.h>

#include "history/history_db.h"

namespace qv::history {
namespace {

// CallOfRequest accepts a date with or without its weekday, but the rows show it refusing a day
// the month lacks (31 Feb), an unknown month, an empty date, a one-digit hour and hour 24.
TEST(CallRecord, TheTimeAndTheSystemAreReadFromTheLogsTexts) {
  struct Case {
    const char* date;
    const char* time;
    const char* system;
    bool read;
    // Decimal digits as year, month, day, hour, minute, second: "21 Dec 99" at "23:59:59" gives
    // 19991221235959, so year 99 falls in 1999 while 26 falls in 2026.
    uint64_t at;
    // Stays empty when the system text does not start with an address; the whole text is then the
    // name, as with "Unknown System".
    const char* address;
    const char* name;
  };
  const Case cases[] = {
      {"Mon 21 Dec 26", "09:47:11", "2:280/1234 The Example BBS", true, 20261221094711,
       "2:280/1234", "The Example BBS"},
      {"21 Dec 99", "23:59:59", "1:234/567.8@fidonet Point", true, 19991221235959,
       "1:234/567.8@fidonet", "Point"},
      {"Tue 01 Jan 80", "00:00:00", "2:250/1", true, 19800101000000, "2:250/1", ""},
      {"Mon 21 Dec 26", "09:47:11", "Unknown System", true, 20261221094711, "",
       "Unknown System"},
      {"Mon 31 Feb 26", "09:47:11", "2:280/1", false, 0, "", ""},
      {"Mon 21 Xyz 26", "09:47:11", "2:280/1", false, 0, "", ""},
      {"Mon 21 Dec 26", "9:47:11", "2:280/1", false, 0, "", ""},
      {"Mon 21 Dec 26", "24:00:00", "2:280/1", false, 0, "", ""},
      {"", "09:47:11", "2:280/1", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time + " " + c.system);
    logscan::RequestRecord request{c.date, c.time, c.system, "John Doe", {}, {}};
    CallRecord call;
    ASSERT_EQ(CallOfRequest(request, &call), c.read);
    // A refused request ends here, so the last three values of its row are not compared.
    if (!c.read) continue;
    EXPECT_EQ(call.at, c.at);
    EXPECT_EQ(call.address, c.address);
    EXPECT_EQ(call.system, c.name);
  }
}

TEST(CallRecord, TextsGoFromCodePage437ToUtf8) {
  logscan::RequestRecord request{"Mon 21 Dec 26", "09:47:11", "2:280/1 M\x81nchen BBS",
                                 "J\x94rg", {"\x8E" "RGER.ZIP"}, {{"\x8E" "RGER.ZIP", "C:\\\x8E"}}};
  CallRecord call;
  ASSERT_TRUE(CallOfRequest(request, &call));
  // Byte 81 of code page 437 is u with umlaut, which takes two bytes in UTF-8, so converted texts
  // can grow.
  EXPECT_EQ(call.system, "M\u00fcnchen BBS");
  EXPECT_EQ(call.sysop, "J\u00f6rg");
  EXPECT_EQ(call.requested[0].name, "\u00c4RGER.ZIP");
  EXPECT_EQ(call.sent[0].entry, "C:\\\u00c4");
}

// Which requested names count as met, from the names and the files sent.
TEST(CallRecord, ANameIsMetByAFileThatMatchesItOrByAFileNoNameClaims) {
  struct Case {
    std::vector<std::string> requested;
    std::vector<std::string> sent;
    // Parallel to requested: met[i] is the result expected for requested[i].
    std::vector<bool> met;
  };
  // A file that matches some name is claimed by it. One left over meets the names without dot or
  // wildcard: ALLFILES.ZIP meets both FILES and MISSING, but not MISSING.ZIP, and README.TXT does
  // not meet *.ZIP.
  const Case cases[] = {
      {{"ALLFILES.ZIP"}, {"ALLFILES.ZIP"}, {true}},
      {{"allfiles.zip"}, {"ALLFILES.ZIP"}, {true}},
      {{"NODELIST.Z*"}, {"NODELIST.Z55"}, {true}},
      {{"NODELIST"}, {"NODELIST.Z55"}, {true}},
      {{"MISSING.ZIP"}, {}, {false}},
      {{"FILES", "NODELIST.Z*"}, {"ALLFILES.ZIP", "NODELIST.Z55"}, {true, true}},
      {{"FILES", "MISSING.ZIP"}, {"ALLFILES.ZIP"}, {true, false}},
      {{"FILES", "MISSING"}, {"ALLFILES.ZIP"}, {true, true}},
      {{"NEWS*.TXT", "ALLFILES.ZIP"}, {"ALLFILES.ZIP"}, {false, true}},
      {{"MISSING.ZIP", "ALLFILES.ZIP"}, {"ALLFILES.ZIP"}, {false, true}},
      {{"*.ZIP"}, {"README.TXT"}, {false}},
  };
  for (const Case& c : cases) {
    CallRecord call;
    // Each name starts unmet, so a true can only come from MarkMetNames.
    for (const std::string& name : c.requested) call.requested.push_back({name, false});
    for (const std::string& name : c.sent) call.sent.push_back({name, "C:\\FILES\\" + name});
    MarkMetNames(&call);
    for (size_t i = 0; i < c.met.size(); ++i) {
      EXPECT_EQ(call.requested[i].met, c.met[i])
          << call.requested[i].name << " of case with " << c.sent.size() << " files sent";
    }
  }
}

}  // namespace
}  // namespace qv::history
