// Choosing the message-base format from an area specification.
//
// An area specification is a format letter followed by where the area
// lives. The letter is compared without case, in the order S (Squish),
// H (Hudson), F (Fido), E (Ezycom), J (JAM); any other first character,
// and the empty specification, make it improper.
#pragma once

#include <memory>
#include <string>

#include "msgbase/message_area.h"
#include "msgbase/message_writer.h"
#include "platform/env.h"

namespace qv::msgbase {

enum class AreaFormat { kImproper, kSquish, kHudson, kFido, kEzycom, kJam };

AreaFormat FormatOfSpec(const std::string& spec);

// The area specification from its second character on: what SetAreaPath is
// given. The record's field holds 255 characters; none of them is cut.
std::string LocationOfSpec(const std::string& spec);

// A new object of the format, working through env (which must outlive
// it), with every operation of reading and maintenance; null for kImproper
// and for a format not built into this program. The formats return codes
// for their own failures, but allocating can still throw.
std::unique_ptr<MessageArea> NewMessageArea(platform::Env& env, AreaFormat format);

// The poster's writer of the area at `location` (LocationOfSpec), from
// which no exception leaves; null as for NewMessageArea.
std::unique_ptr<MessageWriter> NewMessageWriter(platform::Env& env, AreaFormat format,
                                                const std::string& location);

}  // namespace qv::msgbase
