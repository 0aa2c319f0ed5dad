// Choosing the format from the first letter of an area specification.
#include "msgbase/area_factory.h"

#include <gtest/gtest.h>

#include <new>
#include <typeinfo>

#include "msgbase/ezycom/ezycom_area.h"
#include "msgbase/fido/fido_area.h"
#include "msgbase/hudson/hudson_area.h"
#include "msgbase/jam/jam_area.h"
#include "msgbase/squish/squish_area.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::msgbase {
namespace {

// The first character alone decides, in either case: a lone "s" is already Squish, while "NONE" is
// improper because N stands for no format. Nothing is trimmed, so a leading space is improper too.
TEST(AreaFactory, FirstLetterWithoutCase) {
  struct Case {
    const char* spec;
    AreaFormat format;
  } cases[] = {
      {"FC:\\MAIL\\REPORTS", AreaFormat::kFido},
      {"fC:\\MSGS", AreaFormat::kFido},
      {"SC:\\MSG\\Private\\Private", AreaFormat::kSquish},
      {"s", AreaFormat::kSquish},
      {"H012C:\\BBS\\MSG", AreaFormat::kHudson},
      {"E0001C:\\MSG\\MAIL", AreaFormat::kEzycom},
      {"jC:\\MSG\\PRIV_MSG", AreaFormat::kJam},
      {"XC:\\MSGS", AreaFormat::kImproper},
      {"NONE", AreaFormat::kImproper},
      {" FC:\\MSGS", AreaFormat::kImproper},
      {"", AreaFormat::kImproper},
  };
  for (const Case& c : cases) {
    // The quotes make an empty specification or a leading space visible in a failure message.
    EXPECT_EQ(FormatOfSpec(c.spec), c.format) << '"' << c.spec << '"';
  }
  // An improper format gives a null pointer, not an object that fails later, so a caller has to
  // check before using the result.
  EXPECT_EQ(NewMessageArea(platform::DefaultEnv(), AreaFormat::kImproper),
            nullptr);
  EXPECT_NE(NewMessageArea(platform::DefaultEnv(), AreaFormat::kFido),
            nullptr);
}

// Each letter gives its format's object.
TEST(AreaFactory, EachFormatItsObject) {
  platform::Env& env = platform::DefaultEnv();
  // Dereferencing gives typeid the object's dynamic type, not the declared base. The reference
  // stays good after the area is destroyed, since type_info objects live until the program ends;
  // they can't be copied, hence the spelled-out return type.
  auto inner = [&](AreaFormat format) -> const std::type_info& {
    auto area = NewMessageArea(env, format);
    return typeid(*area);
  };
  EXPECT_EQ(inner(FormatOfSpec("SC:\\MSG")), typeid(SquishArea));
  EXPECT_EQ(inner(FormatOfSpec("h001C:\\MSG")), typeid(HudsonArea));
  EXPECT_EQ(inner(FormatOfSpec("FC:\\MSG")), typeid(FidoArea));
  EXPECT_EQ(inner(FormatOfSpec("e0007C:\\EZY")), typeid(EzycomArea));
  EXPECT_EQ(inner(FormatOfSpec("jC:\\MSG\\REPORT")), typeid(JamArea));
}

// Only one character is taken off: the digits in "H012C:" stay at the front of the location. A
// lone letter and an empty specification both give an empty location, so the result doesn't tell
// them apart.
TEST(AreaFactory, LocationIsEverythingAfterTheLetter) {
  EXPECT_EQ(LocationOfSpec("FC:\\MAIL\\REPORTS"), "C:\\MAIL\\REPORTS");
  EXPECT_EQ(LocationOfSpec("H012C:\\BBS\\MSG"), "012C:\\BBS\\MSG");
  EXPECT_EQ(LocationOfSpec("F"), "");
  EXPECT_EQ(LocationOfSpec(""), "");
  // 255 characters with the letter; the 254 behind it must come back uncut.
  const std::string longSpec = "F" + std::string(254, 'a');
  EXPECT_EQ(LocationOfSpec(longSpec), std::string(254, 'a'));
}

// An Env whose reads and writes throw, as an allocation failure deep in a
// format would: nothing leaves the writer, the operations give kNoMemory,
// the message composed is not written and no other after it.
class ThrowingEnv : public test::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Off at first, so that a test can open its writer normally and switch the failure on
  // afterwards.
  bool throwing = false;
  platform::DosError Write(platform::Handle h, const void* buf, uint32_t n,
                           uint32_t* written) override {
    // Thrown before the call is passed on, so the failing write puts no bytes in the file.
    if (throwing) throw std::bad_alloc();
    return EnvWrapper::Write(h, buf, n, written);
  }
  platform::DosError Read(platform::Handle h, void* buf, uint32_t n, uint32_t* got) override {
    if (throwing) throw std::bad_alloc();
    return EnvWrapper::Read(h, buf, n, got);
  }
};

TEST(MessageWriterGuard, AnExceptionBecomesACode) {
  for (AreaFormat format : {AreaFormat::kFido, AreaFormat::kHudson, AreaFormat::kEzycom,
                            AreaFormat::kSquish, AreaFormat::kJam}) {
    SCOPED_TRACE(static_cast<int>(format));
    test::TempDir dir;
    const std::string path = test::PrepareArea(format, dir.path());
    // Declared before the writer that uses it, so it is destroyed after it.
    ThrowingEnv env(platform::DefaultEnv());
    auto writer = NewMessageWriter(env, format, path);
    ASSERT_EQ(writer->Open(), 0);
    env.throwing = true;
    int32_t number = 0;
    uint16_t code = 0;
    // The whole composition is inside the guard, because a format may touch its files before
    // WriteMessage. The steps before it return nothing that is looked at here; the failure shows
    // in the code WriteMessage gives.
    EXPECT_NO_THROW({
      writer->StartMessage(OutgoingHeader{});
      writer->AddKludge("\x01MSGID: 2:250/1 00000001");
      writer->AddLine("a line");
      code = writer->WriteMessage(&number);
    });
    EXPECT_EQ(code, kNoMemory);
    // The search has no code to return, so after the failure its answer is plain false. That alone
    // does not prove that the message is absent.
    EXPECT_NO_THROW(EXPECT_FALSE(writer->HoldsAbove(0, "\x01MSGID: 2:250/1 00000001")));
    // The Env works again from here, so the second kNoMemory can only come from the writer
    // remembering its failure.
    env.throwing = false;
    writer->StartMessage(OutgoingHeader{});  // refused from now on
    writer->AddLine("a line");
    EXPECT_EQ(writer->WriteMessage(&number), kNoMemory);
    writer->Close();
    // Read back through the default Env with the writer closed: neither the message that failed
    // nor the refused one may show up.
    EXPECT_TRUE(test::ReadArea(platform::DefaultEnv(), format, path).empty());
  }
}

}  // namespace
}  // namespace qv::msgbase
