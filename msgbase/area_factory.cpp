/*
 * Turns the first letter of an area specification into a format and builds that format's object,
 * bare for reading and maintenance or wrapped by WriterOver for posting; the rest of the
 * specification reaches the object as its location.
 */
#include "msgbase/area_factory.h"

#include "msgbase/ezycom/ezycom_area.h"
#include "msgbase/fido/fido_area.h"
#include "msgbase/area_writer.h"
#include "msgbase/hudson/hudson_area.h"
#include "msgbase/jam/jam_area.h"
#include "msgbase/squish/squish_area.h"

namespace qv::msgbase {

AreaFormat FormatOfSpec(const std::string& spec) {
  if (spec.empty()) return AreaFormat::kImproper;
  switch (spec[0]) {
    case 'S': case 's': return AreaFormat::kSquish;
    case 'H': case 'h': return AreaFormat::kHudson;
    case 'F': case 'f': return AreaFormat::kFido;
    case 'E': case 'e': return AreaFormat::kEzycom;
    case 'J': case 'j': return AreaFormat::kJam;
    default: return AreaFormat::kImproper;
  }
}

std::string LocationOfSpec(const std::string& spec) {
  // A letter alone has no location: "E" gives the empty text, while "E12  C:\MSG" gives "12
  // C:\MSG".
  if (spec.size() < 2) return {};
  return spec.substr(1);
}

// Each format built into the program has its one line here.
std::unique_ptr<MessageArea> NewMessageArea(platform::Env& env, AreaFormat format) {
  switch (format) {
    case AreaFormat::kSquish: return std::make_unique<SquishArea>(env);
    case AreaFormat::kHudson: return std::make_unique<HudsonArea>(env);
    case AreaFormat::kFido: return std::make_unique<FidoArea>(env);
    case AreaFormat::kEzycom: return std::make_unique<EzycomArea>(env);
    case AreaFormat::kJam: return std::make_unique<JamArea>(env);
    default: return nullptr;
  }
}

std::unique_ptr<MessageWriter> NewMessageWriter(platform::Env& env, AreaFormat format,
                                                const std::string& location) {
  std::unique_ptr<MessageArea> area = NewMessageArea(env, format);
  // The writer made by WriterOver calls the object at once to set its path, so a null area must
  // stop here.
  if (!area) return nullptr;
  return WriterOver(std::move(area), location);
}

}  // namespace qv::msgbase
