// The consistency walk of a Squish base: clean bases give no problem and
// their count, each kind of damage gives its problem with the message and
// the file, a post killed at any step gives only what the next writer
// mends, the files stay as they were, and a writer's lock does not stop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "msgbase/squish/squish_area.h"
#include "tests/msgbase/squish/squish_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::test::squish {
namespace {

using msgbase::AreaProblem;
using msgbase::SquishArea;

// Each case builds a base, takes its bytes, runs the walk and compares the bytes again, so a walk
// that mended or rewrote something would fail here even if it reported nothing.
TEST(SquishCheck, CleanBasesGiveNoProblemAndTheirCount) {
  struct Clean {
    const char* what;
    std::function<void(const SquishBase&)> make;
    int32_t messages;
  };
  const Clean cases[] = {
      {"read", [](const SquishBase& b) { b.CopyFixture("read"); }, 3},
      {"long_header", [](const SquishBase& b) { b.CopyFixture("long_header"); }, 1},
      {"deleted", [](const SquishBase& b) { b.CopyFixture("deleted"); }, 2},
      {"purged", [](const SquishBase& b) { b.CopyFixture("purged"); }, 2},
      {"empty", [](const SquishBase& b) { ASSERT_EQ(b.Create(), 0); }, 0},
      {"posted, a message deleted, posted into its frame",
       [](const SquishBase& b) {
         ASSERT_EQ(b.Create(), 0);
         // The longest text goes in first: its frame, freed by the deletion below, has room for
         // the post of 20. Three posts, less one deleted, plus one more give the expected count of
         // 3.
         for (size_t length : {300, 40, 60}) {
           ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, b.Path(), OfLength(length)), 0);
         }
         Delete(b, 1);
         ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, b.Path(), OfLength(20)), 0);
       },
       3},
      {"purged by posting",
       [](const SquishBase& b) {
         // The base is limited to three messages, so six posts make the writer purge three of
         // them, and the walk must accept what that leaves.
         ASSERT_EQ(b.Create(3), 0);
         for (int i = 0; i < 6; ++i) {
           ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, b.Path(), OfLength(10 + i)), 0);
         }
       },
       3},
      {"a base of 5000", [](const SquishBase& b) { BuildBase(b, 5000, 0); }, 5000},
  };
  for (const Clean& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase base;
    // An ASSERT inside the lambda only leaves the lambda. This wrapper ends the test as well, so
    // that the walk is not judged on a half-built base.
    ASSERT_NO_FATAL_FAILURE(c.make(base));
    const std::string before = Files(base);
    const CheckResult result = Check(base);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Lines(result.problems), "");
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(Files(base), before);
  }
}

// Offsets in the fixture "read": message 1's frame at 256 (its text
// "alpha beta gamma"), the free frame of 300 bytes behind it, message 2's
// frame (12 bytes of control information), then message 5's.
struct ReadFixture {
  RawBase raw;
  // The argument is a place in the index counted from 0, not a message number: Frame(0) is message
  // 1's, Frame(1) message 2's and Frame(2) message 5's.
  uint32_t Frame(size_t place) const { return raw.index[place].frameOffset; }
};

struct Damage {
  // An index record takes 12 bytes: frame offset, message number, hash. So in ".sqi" offset 8 is
  // message 1's hash, 12 message 2's frame offset, 16 its number, and 24 message 5's frame offset.
  const char* what;
  // Changes the bytes of ".sqd" and ".sqi" of the fixture "read".
  std::function<void(const ReadFixture&, std::string& sqd, std::string& sqi)> damage;
  // The message the problem must be reported under; 0 where it belongs to the base as a whole.
  int32_t number;
  // In capitals, as the walk names the files, although the fixture writes them with small letters.
  const char* extension;
  const char* word;
};

// Inside a frame the cases use these offsets: 0 the id, 4 the next frame, 8 the previous one, 12
// the frame's length, 16 the message's length. Both lengths leave out the 28 bytes of the frame
// header.
TEST(SquishCheck, EachDamageGivesItsProblem) {
  const Damage cases[] = {
      {"the count above the index",
       [](const ReadFixture&, std::string& sqd, std::string&) { PutLe32(sqd, 4, 4); }, 0,
       ".SQI", "counts 4 messages; the index holds 3"},
      {"the count below the index",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, 4, 2);
         // Ends the message chain at message 2, in agreement with the lowered count. With the link
         // to message 5 left whole, the same count is taken for a post cut short, as the next case
         // shows.
         PutLe32(sqd, f.Frame(1) + 4, 0);
       },
       0, ".SQI", "1 more records behind them, the first numbering message 5"},
      // Just as a post killed after writing its index record leaves it.
      {"the count below the index, the chain whole",
       [](const ReadFixture&, std::string& sqd, std::string&) { PutLe32(sqd, 4, 2); }, 2,
       ".SQD", "a post cut short behind message 2"},
      {"a partial index record behind free room",
       [](const ReadFixture&, std::string&, std::string& sqi) {
         // A whole record of 0xFF bytes stands between message 5's record and the partial one: 36
         // + 12 + 5 = 53 bytes, which leaves 5 over after four records.
         sqi += std::string(12, '\xff') + std::string(5, '\0');
       },
       0, ".SQI", "partial record of 5 bytes"},
      {"a partial index record",
       [](const ReadFixture&, std::string&, std::string& sqi) { sqi.resize(sqi.size() - 5); },
       0, ".SQI", "partial record of 7 bytes"},
      {"a partial index record behind the last",
       [](const ReadFixture&, std::string&, std::string& sqi) { sqi += std::string(7, '\0'); },
       0, ".SQI", "a post cut short left a partial index record of 7 bytes"},
      {"an index record out of the data",
       [](const ReadFixture&, std::string&, std::string& sqi) { PutLe32(sqi, 12, 90000); },
       2, ".SQI", "lies outside the data"},
      {"a frame id damaged",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, f.Frame(1), 0x12345678);
       },
       2, ".SQD", "no frame"},
      {"an index record naming the free frame",
       [](const ReadFixture& f, std::string&, std::string& sqi) {
         // The offset leads to a real frame, so only the frame's being free can give it away.
         PutLe32(sqi, 12, f.raw.firstFree);
       },
       2, ".SQD", "is a free frame"},
      {"a text longer than its frame",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // One byte too many is the smallest overrun: message 1 fills its frame exactly with 238
         // bytes of header, 16 of text and 2 of ending, 256 in all, so the length becomes 257.
         PutLe32(sqd, f.Frame(0) + 16, Le32(sqd, f.Frame(0) + 12) + 1);
       },
       1, ".SQD", "runs past the end of its frame"},
      {"a message length shorter than its header",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // 240 is enough for the message header of 238 bytes but not for the 12 bytes of control
         // information behind it, which need 250.
         PutLe32(sqd, f.Frame(1) + 16, 240);
       },
       2, ".SQD", "shorter than its header and control information (250 bytes)"},
      {"the data file cut inside the last message",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // Keeps the frame header (28), the message header (238) and two bytes more, so both
         // headers can still be read and only the rest of the message is missing.
         sqd.resize(f.Frame(2) + 28 + 238 + 2);
       },
       5, ".SQD", "lies past the end of the data file"},
      {"a frame reaching into the next",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // The distance is taken from the start of the frame, but the length counts from behind
         // its header. The frame thus covers the whole free frame and ends 28 bytes into message
         // 2's.
         PutLe32(sqd, f.Frame(0) + 12, f.Frame(1) - f.Frame(0));
       },
       1, ".SQD", "overlaps the free frame at offset"},
      {"two records naming one frame",
       [](const ReadFixture& f, std::string&, std::string& sqi) {
         // Message 5's record now names message 2's frame; the later of the two records gets the
         // problem.
         PutLe32(sqi, 24, f.Frame(1));
       },
       5, ".SQD", "overlaps message 2's"},
      {"a wrong index hash",
       [](const ReadFixture&, std::string&, std::string& sqi) { PutLe32(sqi, 8, 1234); }, 1,
       ".SQI", "index hash"},
      {"the index out of order",
       [](const ReadFixture&, std::string&, std::string& sqi) { PutLe32(sqi, 16, 1); }, 1,
       ".SQI", "out of order"},
      {"the next number behind the index",
       [](const ReadFixture&, std::string& sqd, std::string&) { PutLe32(sqd, 20, 5); }, 0,
       ".SQD", "next number (5) is not above message 5's"},
      {"a forward link broken",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // Skips message 2. The target is a whole message frame, so the link is wrong only when
         // compared with the order of the index.
         PutLe32(sqd, f.Frame(0) + 4, f.Frame(2));
       },
       1, ".SQD", "links on to offset"},
      {"a back link broken",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, f.Frame(2) + 8, f.Frame(0));
       },
       5, ".SQD", "links back to offset"},
      {"the header's last frame wrong",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // Two messages behind the true last frame, which no longer passes for a header write cut
         // short; the next case, one behind, does.
         PutLe32(sqd, 108, f.Frame(0));
       },
       5, ".SQD", "last message frame"},
      // Just as a post killed while writing the base header leaves it.
      {"the header's last frame one behind",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         PutLe32(sqd, 108, f.Frame(1));
       },
       5, ".SQD", "while the base header was written"},
      {"the end of the data past the file",
       [](const ReadFixture&, std::string& sqd, std::string&) {
         PutLe32(sqd, 120, static_cast<uint32_t>(sqd.size()) + 10);
       },
       0, ".SQD", "past the end of the file"},
      {"one end of the free chain",
       [](const ReadFixture&, std::string& sqd, std::string&) { PutLe32(sqd, 116, 0); }, 0,
       ".SQD", "only one end of the free chain"},
      {"a free chain leading to a message",
       [](const ReadFixture& f, std::string& sqd, std::string&) {
         // Both ends are set, or the problem would be the one of the case before: a chain with
         // only one end.
         PutLe32(sqd, 112, f.Frame(1));
         PutLe32(sqd, 116, f.Frame(1));
       },
       2, ".SQD", "in the free chain too"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase base;
    base.CopyFixture("read");
    // Read before any damage, so the offsets a case uses come from the intact fixture while it
    // changes the copies below.
    ReadFixture fixture{ReadRaw(base)};
    std::string sqd = fixture.raw.sqd;
    std::string sqi = fixture.raw.sqi;
    c.damage(fixture, sqd, sqi);
    base.Put(".sqd", sqd);
    base.Put(".sqi", sqi);
    const CheckResult result = Check(base);
    // Damage inside a readable base is reported as problems; the code stays 0.
    EXPECT_EQ(result.code, 0);
    const std::string file = base.Path() + c.extension;
    // One damage may give several problems, so the expected one is looked for among them. Number,
    // file and words must all match in the same problem.
    const bool found = std::any_of(
        result.problems.begin(), result.problems.end(), [&](const AreaProblem& p) {
          return p.number == c.number && p.file == file &&
                 p.text.find(c.word) != std::string::npos;
        });
    EXPECT_TRUE(found) << Lines(result.problems);
    EXPECT_EQ(base.Bytes(".sqd"), sqd);
    EXPECT_EQ(base.Bytes(".sqi"), sqi);
  }
}

TEST(SquishCheck, TheFreeLoopFixtureIsFound) {
  SquishBase base;
  base.CopyFixture("free_loop");
  const CheckResult result = Check(base);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.messages, 1);
  // The two free frames point at each other. One problem and a normal return show that the walk
  // does not follow them round and round.
  ASSERT_EQ(result.problems.size(), 1u) << Lines(result.problems);
  EXPECT_EQ(result.problems[0].number, 0);
  EXPECT_NE(result.problems[0].text.find("links back"), std::string::npos);
}

// What a reader cannot read at all: the code and the file that failed.
TEST(SquishCheck, AnUnreadableBaseGivesTheCodeAndTheFile) {
  struct Unreadable {
    const char* what;
    std::function<void(const SquishBase&)> make;
    uint16_t code;
    const char* extension;
  };
  const Unreadable cases[] = {
      {"no data file", [](const SquishBase& b) { b.Put(".sqi", ""); }, 2, ".SQD"},
      {"no index file", [](const SquishBase& b) {
         ASSERT_EQ(b.Create(), 0);
         // The data file stays in place, so the failure must name the index file.
         std::filesystem::remove(b.Path() + ".sqi");
       }, 2, ".SQI"},
      {"a data file shorter than its header",
       [](const SquishBase& b) {
         // The length of 2 is needed because the text begins with a zero byte. The two bytes give
         // a header length of 256, low byte first, but the file has only 102 bytes.
         b.Put(".sqd", std::string("\0\1", 2) + std::string(100, '\0'));
         b.Put(".sqi", "");
       },
       100, ".SQD"},
      {"a header length past its limit",
       [](const SquishBase& b) {
         ASSERT_EQ(b.Create(), 0);
         std::string sqd = b.Bytes(".sqd");
         // Changes only the low byte of the header length, so nothing else in the base can be the
         // reason for the refusal.
         sqd[0] = static_cast<char>(0xFF);
         b.Put(".sqd", sqd);
       },
       SquishArea::kBadBaseHeader, ".SQD"},
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    SquishBase base;
    ASSERT_NO_FATAL_FAILURE(c.make(base));
    const CheckResult result = Check(base);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.failure.name, base.Path() + c.extension);
  }
}

// Killed at each file operation, a post leaves either nothing or only what
// the next writer cuts or completes, and every message a reader sees whole
// is counted.
TEST(SquishCheck, APostKilledAtEveryOperationLeavesOnlyWhatTheNextWriterMends) {
  struct Setup {
    const char* what;
    std::function<void(const SquishBase&)> make;
  };
  const Setup setups[] = {
      {"appending",
       [](const SquishBase& b) {
         ASSERT_EQ(b.Create(), 0);
         ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, b.Path(), OfLength(30)), 0);
       }},
      {"into a free frame", [](const SquishBase& b) { b.CopyFixture("read"); }},
      {"into an empty base", [](const SquishBase& b) { ASSERT_EQ(b.Create(), 0); }},
  };
  // Gathers the problem texts over all setups and cuts, to show at the end that each kind of
  // remnant was really met.
  std::set<std::string> kinds;
  for (const Setup& s : setups) {
    bool completed = false;
    // The cut moves on by one operation until the post ends without being killed, so the number of
    // operations need not be known. A failure stops the loop too.
    for (uint64_t cut = 1; !completed && !HasFailure(); ++cut) {
      for (uint32_t keep : {0u, 7u}) {
        SCOPED_TRACE(std::string(s.what) + ", killed at operation " + std::to_string(cut) +
                     " keeping " + std::to_string(keep) + " bytes");
        SquishBase base;
        ASSERT_NO_FATAL_FAILURE(s.make(base));
        // The kill ends the whole process, so the post runs in a child and the parent examines the
        // files it left.
        const int exit = ExitCodeInChild([&] {
          FaultEnv env(Real());
          env.DieAt(Operation::kAny, cut, keep);
          return PostOnce(env, AreaFormat::kSquish, base.Path(), OfLength(20)) == 0 ? 0 : 1;
        });
        completed = exit != FaultEnv::kDiedExitCode;
        const CheckResult result = Check(base);
        EXPECT_EQ(result.code, 0);
        // The count is compared with a separate raw reading of the index, and so holds whether or
        // not the killed message became visible.
        EXPECT_EQ(result.messages, static_cast<int32_t>(ReadRaw(base).index.size()));
        for (const AreaProblem& p : result.problems) {
          // These words mark what the next writer mends; any problem without them would mean real
          // damage left by a killed post.
          EXPECT_NE(p.text.find("cut short"), std::string::npos) << Lines(result.problems);
          kinds.insert(p.text);
        }
        if (completed) break;
      }
    }
  }
  std::string all;
  for (const std::string& k : kinds) all += k + "\n";
  // Without this check the loop above would also pass if the walk reported nothing at all.
  for (const char* kind : {"a post cut short", "bytes behind the end", "its post was cut",
                           "the free chain breaks"}) {
    EXPECT_NE(all.find(kind), std::string::npos) << kind << " not met in\n" << all;
  }
}

// A writer's lock is no obstacle to a reader: the walk neither waits nor
// fails, and changes nothing.
TEST(SquishCheck, RunsBesideAWriteLockOfAnotherProcess) {
  SquishBase base;
  base.CopyFixture("read");
  // The first byte of the data file is the one a writer locks; a post that finds it taken waits
  // and then gives up.
  LockHolder holder(base.Path() + ".sqd", 0, 1);
  ASSERT_TRUE(holder.locked());
  const std::string before = Files(base);
  // No fault is set here; the wrapper only counts the calls the walk makes.
  FaultEnv env(Real());
  const CheckResult result = Check(base, env);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(Lines(result.problems), "");
  EXPECT_EQ(result.messages, 3);
  EXPECT_EQ(env.PauseCount(), 0u);
  // The walk must not even try the lock: a try that failed and was ignored would still leave the
  // code at 0.
  EXPECT_EQ(env.Calls(Operation::kLock), 0u);
  EXPECT_EQ(env.Calls(Operation::kWrite), 0u);
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(Files(base), before);
}

}  // namespace
}  // namespace qv::test::squish
